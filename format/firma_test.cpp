// The capability, notebook and revocation records: sizes, golden bytes, texts and reads of
// cut or hostile input.
#include "format/firma.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/hex.hpp"

namespace {

using namespace format;

Bytes32 lleno32(uint8_t b) {
  Bytes32 x;
  x.fill(b);
  return x;
}
Bytes64 lleno64(uint8_t b) {
  Bytes64 x;
  x.fill(b);
  return x;
}

std::string rep(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// `momento` is 300 because its varint takes two bytes (AC 02), which the offsets in the error
// cases count on. Signature i is filled with 0x10 + i and 0x20 + i, so lost or reordered
// signatures compare unequal.
RevocacionFirmada revocacion(uint8_t motivo, std::optional<uint64_t> hasta, size_t firmas) {
  RevocacionFirmada r{lleno32(0x01), motivo, 300, hasta, {}};
  for (size_t i = 0; i < firmas; ++i)
    r.firmas.push_back(
        {lleno32(static_cast<uint8_t>(0x10 + i)), lleno64(static_cast<uint8_t>(0x20 + i))});
  return r;
}

TEST(Firma, Tamanos) {
  EXPECT_EQ(codificar(FirmaRevocacion{}).size(), 96u);
  EXPECT_EQ(codificar(RaizFirmada{}).size(), 97u);
  // `numero` is a varint: zero takes one byte (1 + 32 + 64 = 97), the largest u64 takes ten (10 +
  // 96 = 106).
  EXPECT_EQ(codificar(RaizFirmada{.numero = ~uint64_t{0}}).size(), 106u);
  EXPECT_EQ(CuadernoFirmado{}.serializar()->size(), 128u);
  EXPECT_EQ(ConcesionCapacidad{}.serializar()->size(), 129u);
  // A full u32 needs five varint bytes where zero needs one, hence 32 + 5 + 32 + 64 = 133 against
  // 129.
  EXPECT_EQ(ConcesionCapacidad{.permisos = ~uint32_t{0}}.serializar()->size(), 133u);
  EXPECT_EQ(OverlayRevocacion{}.serializar(), (std::vector<uint8_t>{0x01, 0x00}));
}

TEST(Firma, BytesDeUnaRevocacion) {
  // 255 shows that `motivo` is one raw byte, since a varint would take two; 0x80 is the smallest
  // `hasta` that needs a second varint byte.
  const OverlayRevocacion o{1, {revocacion(255, 0x80, 1)}};
  const auto b = *o.serializar();
  // The 01 between ac02 and 8001 is the tag of a present `hasta`, not part of its value.
  EXPECT_EQ(base::hex(b),
            "01"
            "01"                 // version, one revocation
                + rep("01", 32)  // objetivo
                +
                "ff"
                "ac02"
                "01"
                "8001"  // motivo, momento, hasta
                + "01"  // one signature
                + rep("10", 32) + rep("20", 64));
  // The result is compared directly with the record, so a failed decode counts as unequal and
  // needs no separate check.
  EXPECT_EQ(OverlayRevocacion::deserializar(b), o);
}

TEST(Firma, IdaYVuelta) {
  const ConcesionCapacidad cap{lleno32(1), 0xDEADBEEF, lleno32(2), lleno64(3)};
  EXPECT_EQ(ConcesionCapacidad::deserializar(*cap.serializar()), cap);
  const CuadernoFirmado cua{lleno32(4), lleno32(5), lleno64(6)};
  EXPECT_EQ(CuadernoFirmado::deserializar(*cua.serializar()), cua);
  // Reason codes and versions pass unchanged: any byte is a reason.
  for (uint8_t motivo : {0, 1, 127, 128, 255}) {
    // One revocation has no end and no signatures, the other the largest end and three signatures,
    // so the second is read correctly only if the first consumed exactly its own bytes.
    const OverlayRevocacion o{
        1, {revocacion(motivo, std::nullopt, 0), revocacion(motivo, ~uint64_t{0}, 3)}};
    EXPECT_EQ(OverlayRevocacion::deserializar(*o.serializar()), o) << int(motivo);
  }
}

TEST(Firma, Errores) {
  const auto cuaderno = *CuadernoFirmado{lleno32(4), lleno32(5), lleno64(6)}.serializar();
  const auto cap = *ConcesionCapacidad{lleno32(1), 7, lleno32(2), lleno64(3)}.serializar();
  // Encoded size: version 1, count 1, `objetivo` 32, `motivo` 1, `momento` 2, `hasta` 2 (tag and
  // 05), signature count 1 and two signatures of 96, 232 bytes in all.
  const auto overlay = *OverlayRevocacion{1, {revocacion(9, 5, 2)}}.serializar();
  auto cortado = [](const std::vector<uint8_t>& v, size_t n) {
    // `n` must not exceed the size of `v`, or the end iterator would pass the vector's end.
    return std::vector<uint8_t>(v.begin(), v.begin() + n);
  };
  auto con = [](std::vector<uint8_t> v, std::initializer_list<uint8_t> extra) {
    v.insert(v.end(), extra);
    return v;
  };
  const std::string malo = " :: deserializacion fallida";
  struct Caso {
    const char* nombre;
    std::function<std::optional<std::string>()> leer;  // the error text, absent on success
    std::optional<std::string> esperado;
  } casos[] = {
      {"cuaderno de 127",
       [&] { return CuadernoFirmado::deserializar(cortado(cuaderno, 127)).error().texto; },
       "cuaderno_firmado" + malo},
      {"cuaderno de 129",
       [&]() -> std::optional<std::string> {
         auto r = CuadernoFirmado::deserializar(con(cuaderno, {0x99}));
         if (!r) return r.error().texto;
         // The extra 0x99 is ignored rather than kept: encoding the decoded value again gives the
         // original 128 bytes.
         EXPECT_EQ(codificar(*r), cuaderno);
         return std::nullopt;
       },
       std::nullopt},
      {"capacidad vacia", [&] { return ConcesionCapacidad::deserializar({}).error().texto; },
       "concesion_capacidad" + malo},
      {"capacidad sin firma",
       [&] { return ConcesionCapacidad::deserializar(cortado(cap, 65 + 32)).error().texto; },
       "concesion_capacidad" + malo},
      {"permisos de 6 bytes",
       [&] {
         std::vector<uint8_t> b(32, 0);
         // The fifth byte still has its continuation bit set, so the number runs past the five
         // bytes a u32 can take.
         b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
         return ConcesionCapacidad::deserializar(b).error().texto;
       },
       "concesion_capacidad" + malo},
      {"permisos con ultimo byte 0x10",
       [&] {
         std::vector<uint8_t> b(32, 0);
         // Four bytes carry 28 bits, so the fifth may hold only the top four, up to 0x0F; 0x10
         // would set bit 32.
         b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x10});
         // Room for the key and the signature, so the record has its full length and the failure
         // can come only from the number.
         b.resize(b.size() + 96);
         return ConcesionCapacidad::deserializar(b).error().texto;
       },
       "concesion_capacidad" + malo},
      {"overlay vacio", [&] { return OverlayRevocacion::deserializar({}).error().texto; },
       "overlay_revocacion" + malo},
      {"overlay cortado en la ultima firma",
       [&] {
         return OverlayRevocacion::deserializar(cortado(overlay, overlay.size() - 1)).error().texto;
       },
       "overlay_revocacion" + malo},
      {"hasta con etiqueta 2",
       [&] {
         auto b = overlay;
         // Index 37 is the presence tag of `hasta`, 01 in the valid bytes; 2 means neither absent
         // nor present.
         b[2 + 32 + 1 + 2] = 0x02;  // version, count, objetivo, motivo, momento (AC 02)
         return OverlayRevocacion::deserializar(b).error().texto;
       },
       "overlay_revocacion" + malo},
      {"version 2",
       [&] {
         // The writer stores the version as held, so these bytes are 02 00: they decode cleanly
         // and fail only at the version check.
         return OverlayRevocacion::deserializar(*OverlayRevocacion{2, {}}.serializar())
             .error()
             .texto;
       },
       "overlay_revocacion :: version de format desconocida"},
      {"version 0 con revocaciones",
       [&] {
         return OverlayRevocacion::deserializar(
                    *OverlayRevocacion{0, {revocacion(1, {}, 1)}}.serializar())
             .error()
             .texto;
       },
       "overlay_revocacion :: version de format desconocida"},
      // A bad record wins over a bad version: decoding comes first.
      {"version 2 cortada",
       [&] {
         auto b = *OverlayRevocacion{2, {revocacion(1, {}, 1)}}.serializar();
         // Takes the last byte of the only signature, so the record is cut and its version is
         // wrong too.
         b.pop_back();
         return OverlayRevocacion::deserializar(b).error().texto;
       },
       "overlay_revocacion" + malo},
      // Hostile counts reserve nothing and fail at the first missing item.
      {"cuenta hostil de revocaciones",
       [&] {
         // After version 1, the ten-byte count is 2^64 - 1 and no revocation follows it.
         return OverlayRevocacion::deserializar(std::vector<uint8_t>{0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                     0x01})
             .error()
             .texto;
       },
       "overlay_revocacion" + malo},
      {"cuenta hostil de firmas",
       [&] {
         // Keeps 39 bytes, up to and including `hasta`, so the next byte read is the signature
         // count.
         auto b = cortado(overlay, 2 + 32 + 1 + 2 + 2);
         // The count reads as 2^32 - 1, and a single byte of the first key follows it.
         b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00});
         return OverlayRevocacion::deserializar(b).error().texto;
       },
       "overlay_revocacion" + malo},
  };
  for (const auto& c : casos) EXPECT_EQ(c.leer(), c.esperado) << c.nombre;
}

}  // namespace
