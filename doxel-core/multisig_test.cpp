// Multi-signatures and their threshold checks.
#include "doxel-core/multisig.hpp"

#include <gtest/gtest.h>

#include "doxel-core/testing/pares.hpp"

namespace doxel {
namespace {

using testing::par;

const std::vector<uint8_t> kMensaje = {'a', 'c', 't', 'a'};

// Signing keeps one entry per pair, in order, even when a pair is repeated.
TEST(MultiSignature, CrearEnOrden) {
  const std::vector<Keypair> pares = {par("ana"), par("beto"), par("ana")};
  const MultiSignature m = MultiSignature::create(pares, kMensaje);
  ASSERT_EQ(m.signatures.size(), 3u);
  for (size_t i = 0; i < pares.size(); ++i) {
    EXPECT_EQ(m.signatures[i].signer, pares[i].identity_id());
    EXPECT_EQ(m.signatures[i].public_key, pares[i].public_key());
    EXPECT_TRUE(MultiSignature::firma_valida(m.signatures[i], kMensaje));
  }
  // All three signatures are valid, but ana signed twice, so only two signers are distinct.
  EXPECT_EQ(m.verdict(kMensaje), (Conteo{3, 0, 2}));
}

// Spoils one property at a time, so that each rejection has a single cause.
TEST(MultiSignature, FirmaValida) {
  const SingleSig buena = MultiSignature::create(std::vector{par("ana")}, kMensaje).signatures[0];
  SingleSig otro_firmante = buena;
  otro_firmante.signer = par("beto").identity_id();  // the signature itself verifies
  SingleSig otra_clave = buena;
  // Key and id both become beto's and agree with each other, so only the signature check can
  // reject this one.
  otra_clave.public_key = par("beto").public_key();
  otra_clave.signer = par("beto").identity_id();
  SingleSig estropeada = buena;
  estropeada.signature = testing::estropeada(buena.signature);
  SingleSig orden_pequeno{{}, {}, {}};
  orden_pequeno.public_key.bytes[0] = 0x01;  // the identity point: any signature would pass
  // The id is made to match the key, which leaves the rejection to strict verification.
  orden_pequeno.signer = IdentityId::from_public_key(orden_pequeno.public_key);
  // The signature's point is the identity too and its scalar is zero, so the plain equation would
  // hold for every message.
  orden_pequeno.signature.bytes[0] = 0x01;

  EXPECT_TRUE(MultiSignature::firma_valida(buena, kMensaje));
  EXPECT_FALSE(MultiSignature::firma_valida(buena, std::vector<uint8_t>{'o', 't', 'r', 'o'}));
  EXPECT_FALSE(MultiSignature::firma_valida(otro_firmante, kMensaje));
  EXPECT_FALSE(MultiSignature::firma_valida(otra_clave, kMensaje));
  EXPECT_FALSE(MultiSignature::firma_valida(estropeada, kMensaje));
  EXPECT_FALSE(MultiSignature::firma_valida(orden_pequeno, kMensaje));
}

// Runs the threshold with and without an allow-list, checking either the count or the exact error
// text.
TEST(MultiSignature, Umbrales) {
  const Keypair ana = par("ana"), beto = par("beto"), carla = par("carla");
  // Two valid signatures by one key and one invalid signature.
  MultiSignature repetida = MultiSignature::create(std::vector{ana, ana, beto}, kMensaje);
  // Spoiling beto's signature leaves ana's two: 2 valid, 1 invalid, 1 distinct.
  repetida.signatures[2].signature = testing::estropeada(repetida.signatures[2].signature);
  const MultiSignature tres = MultiSignature::create(std::vector{ana, beto, carla}, kMensaje);
  const MultiSignature vacia;

  const std::vector<IdentityId> solo_ana_beto = {ana.identity_id(), beto.identity_id()};
  // An empty list lets nobody count, unlike the absent list in other cases, which lets everybody
  // count.
  const std::vector<IdentityId> nadie;
  struct Caso {
    const char* nombre;
    // Held by reference, so the multi-signatures above must outlive the table.
    const MultiSignature& m;
    uint64_t requeridas;
    std::optional<std::vector<IdentityId>> lista;
    // Each case fills exactly one of `conteo` and `error`; the loop uses `conteo` to decide which
    // outcome to expect.
    std::optional<Conteo> conteo;      // when the threshold is met
    std::optional<std::string> error;  // when it is not
  } casos[] = {
      {"repetida, 1", repetida, 1, std::nullopt, Conteo{2, 1, 1}, std::nullopt},
      {"repetida, 2", repetida, 2, std::nullopt, std::nullopt,
       "multifirma insuficiente: 1 firmantes distintos válidos, se requerían 2"},
      {"tres, 3", tres, 3, std::nullopt, Conteo{3, 0, 3}, std::nullopt},
      {"tres en lista de dos, 3", tres, 3, solo_ana_beto, std::nullopt,
       "multifirma insuficiente: 2 firmantes distintos válidos, se requerían 3"},
      {"tres en lista de dos, 2", tres, 2, solo_ana_beto, Conteo{2, 0, 2}, std::nullopt},
      {"lista vacia, 0", tres, 0, nadie, Conteo{0, 0, 0}, std::nullopt},
      {"lista vacia, 1", tres, 1, nadie, std::nullopt,
       "multifirma insuficiente: 0 firmantes distintos válidos, se requerían 1"},
      {"vacia, 0", vacia, 0, std::nullopt, Conteo{0, 0, 0}, std::nullopt},
      {"vacia, 1", vacia, 1, std::nullopt, std::nullopt,
       "multifirma insuficiente: 0 firmantes distintos válidos, se requerían 1"},
  };
  for (const auto& c : casos) {
    // An absent list selects the unrestricted check. With carla outside the list, `tres` drops
    // from 3 distinct signers to 2.
    const auto r = c.lista ? c.m.verify_threshold_in(kMensaje, c.requeridas, *c.lista)
                           : c.m.verify_threshold(kMensaje, c.requeridas);
    if (c.conteo) {
      EXPECT_EQ(r, *c.conteo) << c.nombre;
    } else {
      // This must stop the test on a success, because `error()` may only be read when there is no
      // value.
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error().required, c.requeridas) << c.nombre;
      EXPECT_EQ(texto(r.error()), *c.error) << c.nombre;
    }
  }
}

}  // namespace
}  // namespace doxel
