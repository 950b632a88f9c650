/*
 * Pins the records' byte formats and signed digests, so a change of layout shows up as a failing
 * test. Encodings are compared with hand-written bytes, sent through a round trip, then cut short
 * or altered to check that the family decoders answer with one fixed text. Digests are compared
 * with a layout rebuilt by hand, and fields are changed one at a time to see which ones the digest
 * covers. The two sample builders supply the heads and the act that these checks start from.
 */
#include "pelmor-core/tipos.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "doxel-core/testing/pares.hpp"
#include "format/canonico.hpp"
#include "format/hash.hpp"
#include "pelmor-core/llaves.hpp"
#include "pelmor-core/testing/llaves.hpp"

namespace pelmor {
namespace {

using doxel::testing::par;
using testing::llena;

// Kept as full literals rather than built from the family name, so a change to the name or to the
// wording fails the tests.
constexpr std::string_view kCargaMal = "pelmor::carga :: deserializacion fallida";
constexpr std::string_view kConstanciaMal = "pelmor::constancia :: deserializacion fallida";

// Root and log digest differ, as do count and anchor, so a layout that swapped either pair would
// give a different digest.
Cabeza cabeza_de_prueba() {
  return Cabeza{.nombre = "barrio",
                .cuenta = 3,
                .raiz = format::hash("raiz"),
                .cabeza_log = format::hash("log"),
                .ancla = 100,
                .autoridad = llena(7),
                .firma = {}};
}

// Holds one absent and one present optional, two attachments whose order can be swapped, and a
// non-ASCII letter in the text.
Acto acto_de_prueba() {
  return Acto{.registro = "x",
              .descripcion = "préstamo",
              .documento = format::hash("doc"),
              .fecha = 42,
              .adjuntos = {format::hash("a"), format::hash("b")},
              .anterior = std::nullopt,
              .fecha_declarada = 41};
}

TEST(Carga, DelegationGoldenBytes) {
  const PublicKey k = llena(0xAB);
  const Carga c = Delegacion{.llave = k, .registro = "ab", .desde = 1, .hasta = 300};
  std::vector<uint8_t> esperado{0x00};
  esperado.insert(esperado.end(), k.bytes.begin(), k.bytes.end());
  // After the tag and key come the name as length 2 and "ab", then 1, then 300 as 0xAC 0x02 (44
  // with the continuation bit, plus 2 × 128), then a signature count of 0. In all 1 + 32 + 3 + 1 +
  // 2 + 1 = 40 bytes.
  esperado.insert(esperado.end(), {0x02, 0x61, 0x62, 0x01, 0xAC, 0x02, 0x00});
  ASSERT_EQ(esperado.size(), 40u);
  EXPECT_EQ(c.serializar(), esperado);

  // Trailing bytes are ignored.
  auto mas = esperado;
  mas.insert(mas.end(), {1, 2, 3});
  EXPECT_EQ(Carga::deserializar(mas), c);
}

TEST(Carga, EveryVariantRoundTrips) {
  const auto firmante = par("delegado");
  // Listed in the order of the variant's alternatives, because the loop expects the first encoded
  // byte to equal the array index.
  const Carga cargas[] = {
      Delegacion::firmar({.llave = llena(1), .registro = "r", .desde = 5, .hasta = 9},
                         std::vector{par("g")}),
      Revocacion{.llave = llena(2), .registro = "r", .desde = 7, .motivo = "perdió la llave"},
      ActoAsentado{acto_de_prueba(), firmante.public_key(), firmante.sign(std::string_view("x"))},
      Traspaso{Gestion{.generacion = 2,
                       .guardianes = {llena(3)},
                       .umbral = 1,
                       .marca = 8,
                       .llave_entrante = llena(4)},
               {FirmaGuardian{llena(3), {}}}},
  };
  for (size_t i = 0; i < std::size(cargas); ++i) {
    const auto bytes = cargas[i].serializar();
    ASSERT_TRUE(bytes);
    // The tag is the alternative's position, so reordering the variant would give bytes already
    // written another meaning.
    EXPECT_EQ((*bytes)[0], i);
    EXPECT_EQ(Carga::deserializar(*bytes), cargas[i]) << i;
    // Every cut of the bytes fails with the one fixed text.
    for (size_t n = 0; n < bytes->size(); ++n)
      EXPECT_EQ(Carga::deserializar(std::span(bytes->data(), n)).error().mensaje(), kCargaMal)
          << i << " " << n;
  }
}

TEST(Carga, HostileBytesGiveTheFixedText) {
  auto texto = [](std::vector<uint8_t> b) {
    auto r = Carga::deserializar(b);
    return r ? std::string("ok") : r.error().mensaje();
  };
  std::vector<uint8_t> delegacion{0x00};
  // Keeps the tag 0 and fills up to 33 bytes, giving a complete key. What `con` appends is
  // therefore read as name, `desde`, `hasta` and signature count.
  delegacion.resize(33, 0x01);
  auto con = [&](std::initializer_list<uint8_t> resto) {
    auto b = delegacion;
    b.insert(b.end(), resto);
    return b;
  };
  // Some inputs break one rule each. A 64-bit varint needs at most 10 bytes of 7 bits, so an
  // eleventh is an error. The signature count 0xFF 0xFF 0xFF 0xFF 0x0F reads as 2^32 - 1 with no
  // signature behind it.
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> bytes;
  } casos[] = {
      {"empty", {}},
      {"tag 4", {0x04, 0x00}},
      {"tag too long", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
      {"text not UTF-8", con({0x01, 0xFF, 0x00, 0x00, 0x00})},
      {"varint of 11 bytes",
       con({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"huge signature count", con({0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"act option byte 2", {0x02, 0x00, 0x00}},
  };
  for (const Caso& c : casos) EXPECT_EQ(texto(c.bytes), kCargaMal) << c.nombre;
}

TEST(Digests, DelegationLayoutAndGolden) {
  EXPECT_EQ(base::hex(Delegacion{}.canonico()),
            "e4738a59496d1cd69b96d6ada5f6e63277608fa4459f0c320b61ac3c4860d022");
  const Delegacion d{.llave = llena(5), .registro = "ab", .desde = 1, .hasta = 2};
  std::vector<uint8_t> pre(d.llave.bytes.begin(), d.llave.bytes.end());
  // The digest layout is not the compact encoding: the name has no length in front, and 1 and 2
  // take eight bytes each, lowest byte first, instead of one.
  pre.insert(pre.end(), {'a', 'b', 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(d.canonico(), format::hash(pre));
  // Signatures are not covered.
  const Delegacion firmada = Delegacion::firmar(d, std::vector{par("g1"), par("g2")});
  EXPECT_EQ(firmada.canonico(), d.canonico());
  ASSERT_EQ(firmada.firmas.size(), 2u);
  // Signatures keep the order of the pairs given, so the second belongs to g2.
  EXPECT_EQ(firmada.firmas[1].llave, par("g2").public_key());
  EXPECT_TRUE(
      verificar_hash(firmada.firmas[1].llave.bytes, d.canonico(), firmada.firmas[1].firma.bytes));
}

TEST(Digests, HeadLayoutSignatureOutsideAnchorInside) {
  const Cabeza c = cabeza_de_prueba();
  format::Canonico pre;
  pre.etiqueta("barrio")
      .u8(0xFF)
      .u64(3)
      .crudo(c.raiz)
      .crudo(c.cabeza_log)
      .u64(100)
      .crudo(c.autoridad.bytes);
  EXPECT_EQ(c.canonico(), format::hash(std::move(pre).tomar()));
  Cabeza firmada = c;
  // The signature is made over this digest, so it has to stay outside it; otherwise filling it in
  // would change what was signed.
  firmada.firma.bytes[5] = 1;
  EXPECT_EQ(firmada.canonico(), c.canonico());
  EXPECT_NE(firmada, c);  // equality covers the signature
  Cabeza otra = c;
  // With the anchor inside the digest, a signed head cannot be given another anchor without being
  // signed again.
  otra.ancla = 101;
  EXPECT_NE(otra.canonico(), c.canonico());
}

TEST(Digests, ActCoversEveryField) {
  const Acto a = acto_de_prueba();
  // The digest is taken over the codec's bytes, so the field order in `Acto::campos` is part of
  // what delegates sign; reordering it would invalidate their signatures.
  EXPECT_EQ(a.canonico(), format::hash(format::codificar(a)));
  // Applies one change to a fresh copy each time, so the changes do not add up or hide one
  // another.
  auto cambia = [&](auto f) {
    Acto o = a;
    f(o);
    return o.canonico() != a.canonico();
  };
  EXPECT_TRUE(cambia([](Acto& o) { std::swap(o.adjuntos[0], o.adjuntos[1]); }));
  EXPECT_TRUE(cambia([](Acto& o) { o.anterior = Bytes32{}; }));  // tag 1 and zeros against tag 0
  EXPECT_TRUE(cambia([](Acto& o) { o.fecha_declarada.reset(); }));
  EXPECT_TRUE(cambia([](Acto& o) { o.descripcion += "."; }));
  EXPECT_TRUE(cambia([](Acto& o) { o.fecha = 43; }));
}

TEST(Constancia, EncodingRoundTripAndHostileBytes) {
  Constancia c{.registro = "barrio",
               .numero = 0,
               .hoja = format::hash("h"),
               .prueba = {},
               .cabeza = cabeza_de_prueba()};
  const auto bytes = *c.serializar();
  // registro, numero, hoja, then the empty step list as one byte 0.
  ASSERT_GT(bytes.size(), 1u + 6 + 1 + 32 + 1);
  // Offset 40 follows the name's length byte, 6 letters, one byte for number 0 and the 32-byte
  // digest.
  EXPECT_EQ(bytes[1 + 6 + 1 + 32], 0x00);
  // With no steps the head starts at byte 41 and runs to the end, with no length of its own.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 41, bytes.end()), format::codificar(c.cabeza));
  EXPECT_EQ(Constancia::deserializar(bytes), c);

  c.prueba.pasos = {{format::hash("s"), true}, {format::hash("t"), false}};
  const auto con_pasos = *c.serializar();
  EXPECT_EQ(Constancia::deserializar(con_pasos), c);
  for (size_t n = 0; n < con_pasos.size(); ++n)
    EXPECT_EQ(Constancia::deserializar(std::span(con_pasos.data(), n)).error().mensaje(),
              kConstanciaMal)
        << n;
  auto flag = con_pasos;
  // Byte 73 is the first step's flag, after the 40 bytes above, the step count and the 32-byte
  // digest. A flag must be 0 or 1, so 2 is refused rather than taken as true.
  flag[1 + 6 + 1 + 32 + 1 + 32] = 2;
  EXPECT_EQ(Constancia::deserializar(flag).error().mensaje(), kConstanciaMal);
}

TEST(Cabezas, SequenceRoundTripAndHostileCount) {
  Cabeza b = cabeza_de_prueba();
  b.cuenta = 4;
  const std::vector<Cabeza> lista{cabeza_de_prueba(), b};
  const auto bytes = encode_sequence(lista);
  EXPECT_EQ(bytes[0], 2);
  format::Lector l(bytes);
  EXPECT_EQ(decode_sequence(l), lista);
  // The reader stops right after the last head, so a caller could go on reading from there.
  EXPECT_EQ(l.restantes(), 0u);

  // A count of 0 is a valid empty list, not an error.
  const std::vector<uint8_t> vacia{0};
  format::Lector lv(vacia);
  EXPECT_EQ(decode_sequence(lv), std::vector<Cabeza>{});
  // The count reads as 2^32 - 1 with a single byte behind it, so decoding must end with the
  // codec's own end-of-input error; no family text is involved here.
  const std::vector<uint8_t> enorme{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00};
  format::Lector le(enorme);
  EXPECT_EQ(decode_sequence(le).error(), format::ErrorCodec::FinInesperado);
}

}  // namespace
}  // namespace pelmor
