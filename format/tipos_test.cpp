// Stored-state records: golden bytes, version and name checks, cut and hostile input.
#include "format/tipos.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"

namespace {

using namespace format;

// Unwraps the decoded value without a check, so callers must pass well-formed hex literals.
std::vector<uint8_t> de_hex(std::string_view h) { return *base::deshex(h); }

TEST(Tipos, BytesConocidos) {
  // The first byte is the version, 7, and the second is the entry count, 0. An empty record
  // therefore takes five bytes.
  EXPECT_EQ(Manifiesto{}.serializar(), de_hex("0700000000"));
  EXPECT_EQ(Manifiesto::deserializar(de_hex("0700000000")), Manifiesto{});
  EXPECT_EQ(Configuracion{}.serializar(), de_hex("0100" + std::string(40, '0')));
  EXPECT_EQ(Objeto{}.serializar(), de_hex("0000"));
  EXPECT_EQ(SuperBloque{}.serializar()->size(), 16u);
  EXPECT_EQ(ManifiestoFirmado{}.serializar()->size(), 128u);
  Canal c{.nombre = "ab"};
  c.hash.fill(0x11);
  c.raices.push_back(RaizFirmada{.numero = 300});
  // Reads as version 01, name length 02 with "ab", 32 bytes of 0x11, then a count of one root. The
  // root's number 300 is the varint ac 02, since 0x2c + 2 * 128 = 300, and 96 zero bytes close it.
  EXPECT_EQ(base::hex(*c.serializar()),
            "01"
            "026162" +
                std::string(64, '1') +
                "01"
                "ac02" +
                std::string(192, '0'));
}

TEST(Tipos, IdaYVueltaLlena) {
  // All bits set in the 32-bit and 64-bit numbers forces their longest encodings, while 1, 2 and 3
  // differ so that swapped fields would show.
  SuperBloque s{.numero_1 = ~0u, .numero_2 = ~0ull, .numero_3 = 1, .numero_4 = 2, .numero_5 = 3};
  s.marca = {'v', 'o', 'r', 's', 'k', 0, 0, 1};
  s.hash_1 = Bytes32{};
  s.hash_2.emplace().fill(0xEE);
  s.sello = SelloEpoca{};
  EXPECT_EQ(SuperBloque::deserializar(*s.serializar()), s);

  Manifiesto m{.hash_3 = Bytes32{}};
  // The accented text takes 7 bytes for 5 characters, so a length counted in characters would
  // break the round trip.
  m.entradas.push_back(EntradaApp{.texto = "ñandú", .numero_7 = 9, .hash_2 = Bytes32{}});
  m.entradas.push_back(EntradaApp{.numero_1 = 1u << 31, .hash_1 = Bytes32{}});
  EXPECT_EQ(Manifiesto::deserializar(*m.serializar()), m);

  const Configuracion cf{.numero = 0xFFFF, .valor = {1, 2, 3}};
  EXPECT_EQ(Configuracion::deserializar(*cf.serializar()), cf);
  const Objeto o{{1, 2, 3}, {Bytes32{}, Bytes32{}}};
  EXPECT_EQ(Objeto::deserializar(*o.serializar()), o);
  // Whatever follows the record is ignored.
  auto b = *o.serializar();
  b.push_back(0xFF);
  EXPECT_EQ(Objeto::deserializar(b), o);
}

TEST(Tipos, Errores) {
  // Folds success and failure into one string, so a single comparison checks both the outcome and
  // the exact message.
  auto texto = [](const auto& r) { return r ? std::string("ok") : r.error().texto; };
  const auto firmado = *ManifiestoFirmado{}.serializar();
  EXPECT_EQ(texto(ManifiestoFirmado::deserializar(std::span(firmado).first(127))),
            "manifiesto_firmado :: deserializacion fallida");
  auto largo = firmado;
  largo.push_back(7);
  EXPECT_EQ(texto(ManifiestoFirmado::deserializar(largo)), "ok");

  // Version 6 is written without complaint and refused on reading, because this reader accepts 7.
  const auto v6 = *Manifiesto{.version = 6}.serializar();
  EXPECT_EQ(texto(Manifiesto::deserializar(v6)), "manifiesto :: version de format desconocida");
  // The same record cut to four bytes reports a decoding failure and not its version, so the body
  // must decode before the version is judged.
  EXPECT_EQ(texto(Manifiesto::deserializar(std::span(v6).first(4))),
            "manifiesto :: deserializacion fallida");
  // A hostile entry count reserves nothing and fails at once.
  EXPECT_EQ(texto(Manifiesto::deserializar(de_hex("07ffffffff0f"))),
            "manifiesto :: deserializacion fallida");
  // The first list is empty and the second claims 2^63 - 1 elements of 32 bytes (nine groups of
  // seven one bits). Multiplying that count by 32 would overflow 64 bits.
  EXPECT_EQ(texto(Objeto::deserializar(de_hex("00ffffffffffffffff7f"))),
            "objeto :: deserializacion fallida");
  // Here the same huge length sits on the leading byte list.
  EXPECT_EQ(texto(Objeto::deserializar(de_hex("ffffffffffffffff7f"))),
            "objeto :: deserializacion fallida");
  EXPECT_EQ(texto(Configuracion::deserializar(*Configuracion{.version = 0}.serializar())),
            "configuracion :: version de format desconocida");
  // One byte short: 21 bytes where the default record has 22.
  EXPECT_EQ(texto(Configuracion::deserializar(de_hex("0100" + std::string(38, '0')))),
            "configuracion :: deserializacion fallida");
  EXPECT_EQ(texto(SuperBloque::deserializar(de_hex("00000000000000000000000002"))),
            "superbloque :: deserializacion fallida");
  EXPECT_EQ(texto(SuperBloque::deserializar(de_hex(std::string(30, '0') + "01"))),
            "superbloque :: deserializacion fallida");

  // Channel names: 64 bytes pass, 65 do not; reading checks the version before the name.
  EXPECT_EQ(texto(Canal{.nombre = std::string(64, 'x')}.serializar()), "ok");
  std::string enes;
  // Each "ñ" is two bytes in UTF-8, so 32 of them fill the 64-byte limit exactly and one more
  // makes 66.
  for (int i = 0; i < 32; ++i) enes += "ñ";
  EXPECT_EQ(texto(Canal{.nombre = enes}.serializar()), "ok");  // bytes count, not characters
  EXPECT_EQ(texto(Canal{.nombre = enes + "ñ"}.serializar()), "canal :: nombre demasiado largo");
  EXPECT_EQ(texto(Canal{.nombre = std::string(65, 'x')}.serializar()),
            "canal :: nombre demasiado largo");
  // Encodes through codificar because serializar refuses names over 64 bytes, and the reader's own
  // limit needs such a record as input.
  auto canal = [](uint32_t version, size_t largo) {
    return codificar(Canal{.version = version, .nombre = std::string(largo, 'x')});
  };
  EXPECT_EQ(texto(Canal::deserializar(canal(2, 100))), "canal :: version de format desconocida");
  EXPECT_EQ(texto(Canal::deserializar(canal(1, 100))), "canal :: nombre excede el techo");
  EXPECT_EQ(texto(Canal::deserializar(canal(1, 64))), "ok");
  auto cortado = canal(1, 10);
  // With no roots the last byte is their count, so the name and hash are still whole when decoding
  // fails.
  cortado.pop_back();
  EXPECT_EQ(texto(Canal::deserializar(cortado)), "canal :: deserializacion fallida");
  auto no_utf8 = canal(1, 3);
  // Version and name length take one byte each, so index 2 is the first byte of the name. 0xFF
  // cannot occur in UTF-8.
  no_utf8[2] = 0xFF;
  EXPECT_EQ(texto(Canal::deserializar(no_utf8)), "canal :: deserializacion fallida");
}

TEST(Tipos, ClasesDeServicio) {
  EXPECT_EQ(nombre_de_clase_servicio(0x800), "tz");
  EXPECT_EQ(nombre_de_clase_servicio(0x100), "dns");
  EXPECT_EQ(nombre_de_clase_servicio(0x1000), "syslog");
  // 0x300 joins two known bits, 0x100 and 0x200, and still has no name: a mask must match a single
  // class exactly. 0x80 and 0x2000 lie just outside the named bits.
  for (uint32_t m : {0x300u, 0x80u, 0x2000u, 0u, 0xFFFFFFFFu})
    EXPECT_EQ(nombre_de_clase_servicio(m), std::nullopt) << m;
  EXPECT_EQ(clase_servicio_desde_nombre("random"), 0x400u);
  EXPECT_EQ(clase_servicio_desde_nombre("tls-certs"), 0x200u);
  // Names match exactly: case, a trailing space and a mere prefix of "tls-certs" all fail.
  for (std::string_view n : {"RANDOM", "random ", "", "tls"})
    EXPECT_EQ(clase_servicio_desde_nombre(n), std::nullopt) << n;
}

}  // namespace
