/*
 * Pins the byte encoding and digest of a Gestion, its validity rules, and how the signatures of a
 * Traspaso are tallied against a guardian list. Expected bytes are built by hand, so a change of
 * field order or integer width fails here. The tally tests sign with labelled key pairs and then
 * ask both the Traspaso methods and the free functions of `gestion`, which must agree.
 */
#include "pelmor-core/gestion.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "doxel-core/testing/pares.hpp"
#include "format/codec.hpp"
#include "format/hash.hpp"
#include "pelmor-core/testing/llaves.hpp"

namespace pelmor {
namespace {

using doxel::testing::par;
using testing::llena;

TEST(Gestion, GenesisEncodingAndDigestGolden) {
  const PublicKey g1 = llena(0x11), g2 = llena(0x22);
  const Gestion g{.generacion = 0, .guardianes = {g1, g2}, .umbral = 2, .marca = 0};
  EXPECT_EQ(base::hex(g.canonico()),
            "75318a19eb9238afb8dabc2255ca447f1c4a08ee37657ae648a2d5a79e0edac2");

  // Generation and guardian count take one byte each, then two 32-byte keys, then threshold, mark
  // and the absent-key tag: 2 + 64 + 3 = 69.
  std::vector<uint8_t> esperado{0x00, 0x02};
  esperado.insert(esperado.end(), g1.bytes.begin(), g1.bytes.end());
  esperado.insert(esperado.end(), g2.bytes.begin(), g2.bytes.end());
  esperado.insert(esperado.end(), {0x02, 0x00, 0x00});
  EXPECT_EQ(format::codificar(g), esperado);
  ASSERT_EQ(esperado.size(), 69u);
  // A Traspaso is the management followed by its signatures; an empty list adds a single zero
  // count byte.
  auto traspaso = esperado;
  traspaso.push_back(0x00);
  EXPECT_EQ(format::codificar(Traspaso{g, {}}), traspaso);
  EXPECT_EQ(format::decodificar<Traspaso>(traspaso), (Traspaso{g, {}}));

  // An incoming-key tag of 2 is refused.
  auto mala = traspaso;
  // Byte 68 is the last management byte, the tag of the optional key; the signature count sits
  // after it at 69.
  mala[68] = 0x02;
  EXPECT_EQ(format::decodificar<Traspaso>(mala).error(), format::ErrorCodec::OpcionInvalida);
}

TEST(Gestion, DigestLayoutWideThresholdAndIncomingKey) {
  const PublicKey g1 = llena(0x11), k = llena(0x33);
  const Gestion g{
      .generacion = 7, .guardianes = {g1}, .umbral = 258, .marca = 9, .llave_entrante = k};
  // Unlike the encoding, the digest input has fixed-width little-endian integers: 258 is 0x0102,
  // so bytes 8 and 9 are 02 01. The total is 24 + 32 + 1 + 32 = 89.
  std::vector<uint8_t> pre{7, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0, 0,
                           0, 0, 0, 0, 9, 0, 0, 0, 0,    0,    0, 0};
  pre.insert(pre.end(), g1.bytes.begin(), g1.bytes.end());
  pre.push_back(0x01);
  pre.insert(pre.end(), k.bytes.begin(), k.bytes.end());
  ASSERT_EQ(pre.size(), 57u + 32);
  EXPECT_EQ(g.canonico(), format::hash(pre));

  // Each field the digest covers changes it.
  const Gestion base{.guardianes = {g1, k}, .umbral = 1};
  // Edits a fresh copy of `base`, so each check sees the effect of one change alone.
  auto cambia = [&](auto f) {
    Gestion o = base;
    f(o);
    return o.canonico() != base.canonico();
  };
  EXPECT_TRUE(cambia([](Gestion& o) { o.guardianes[1] = llena(0x44); }));
  // Guardian order is part of the digest: the same set reordered needs new signatures.
  EXPECT_TRUE(cambia([](Gestion& o) { std::swap(o.guardianes[0], o.guardianes[1]); }));
  EXPECT_TRUE(cambia([](Gestion& o) { o.marca = 1; }));
  // A default key still counts as present, so the digest differs from that of no key.
  EXPECT_TRUE(cambia([](Gestion& o) { o.llave_entrante = PublicKey{}; }));
}

TEST(Gestion, Validity) {
  const PublicKey a = llena(1), b = llena(2);
  struct Caso {
    const char* nombre;
    Gestion g;
    bool valida;
  } casos[] = {
      {"no guardians", {.guardianes = {}, .umbral = 1}, false},
      {"threshold 0", {.guardianes = {a, b}, .umbral = 0}, false},
      {"threshold above count", {.guardianes = {a, b}, .umbral = 3}, false},
      {"guardian twice", {.guardianes = {a, b, a}, .umbral = 2}, false},
      {"two of two", {.guardianes = {a, b}, .umbral = 2}, true},
      {"one of one", {.guardianes = {a}, .umbral = 1}, true},
  };
  // Valid means at least one guardian, none repeated, and a threshold from 1 to the count. {a, b,
  // a} with threshold 2 is within range and fails on the repeat alone.
  for (const Caso& c : casos) EXPECT_EQ(c.g.valida(), c.valida) << c.nombre;
}

TEST(Gestion, ThresholdTallies) {
  const auto g1 = par("g1"), g2 = par("g2"), ajeno = par("ajeno");
  const std::vector<PublicKey> guardianes{g1.public_key(), g2.public_key()};
  const Gestion g{.guardianes = guardianes, .umbral = 2};
  const std::span<const PublicKey> lista(guardianes);

  const Traspaso dos = Traspaso::firmar(g, std::vector{g1, g2});
  // The three numbers are valid signatures, invalid signatures and distinct valid signers; the
  // threshold is compared with the last.
  EXPECT_EQ(dos.verdicto(lista), (umbral::Conteo{2, 0, 2}));
  EXPECT_TRUE(dos.autorizado_por(lista, 2));

  // One guardian twice is one voice.
  const Traspaso doble = Traspaso::firmar(g, std::vector{g1, g1});
  EXPECT_EQ(doble.verdicto(lista), (umbral::Conteo{2, 0, 1}));
  EXPECT_FALSE(doble.autorizado_por(lista, 2));

  // An unlisted signer neither helps nor counts against; without a list it counts.
  const Traspaso con_ajeno = Traspaso::firmar(g, std::vector{g1, ajeno});
  EXPECT_EQ(con_ajeno.verdicto(lista), (umbral::Conteo{1, 0, 1}));
  EXPECT_EQ(con_ajeno.verdicto(std::nullopt), (umbral::Conteo{2, 0, 2}));

  // A signature over another management is invalid.
  Traspaso cambiado = dos;
  // The mark is hashed, so changing it after signing makes both signatures fail.
  cambiado.gestion.marca = 1;
  EXPECT_EQ(cambiado.verdicto(lista), (umbral::Conteo{0, 2, 0}));
  EXPECT_TRUE(cambiado.autorizado_por(lista, 0));
  // A malformed signer key is one invalid signature.
  Traspaso roto = dos;
  roto.firmas[0].llave = PublicKey{};
  EXPECT_EQ(roto.verdicto(std::nullopt), (umbral::Conteo{1, 1, 1}));

  const Bytes32 d = g.canonico();
  // Whole signature lists can be compared because Ed25519 signing is deterministic.
  EXPECT_EQ(gestion::firmar_guardianes(d, std::vector{g1, g2}), dos.firmas);
  EXPECT_TRUE(gestion::umbral_alcanzado(d, dos.firmas, lista, 2));
  EXPECT_FALSE(gestion::umbral_alcanzado(d, dos.firmas, lista, 3));
}

TEST(Gestion, WhoAuthorises) {
  const Gestion vigente{.guardianes = {llena(1), llena(2)}, .umbral = 2};
  const Gestion propuesta{.generacion = 1, .guardianes = {llena(3)}, .umbral = 1};
  // With no management in force, the proposal's own guardians and threshold decide; otherwise
  // those in force do, whatever the proposal lists.
  EXPECT_EQ(gestion::autorizantes_de(std::nullopt, propuesta),
            std::make_pair(propuesta.guardianes, 1u));
  EXPECT_EQ(gestion::autorizantes_de(vigente, propuesta), std::make_pair(vigente.guardianes, 2u));
}

}  // namespace
}  // namespace pelmor
