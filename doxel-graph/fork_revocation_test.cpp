// A revocation justified by a fork proof: each condition of the check, in its order.
#include "doxel-graph/fork_revocation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "doxel-graph/testing/registros.hpp"
#include "doxel-graph/trust_graph.hpp"
#include "fork-proof/testing/logs.hpp"

namespace doxel::graph {
namespace {

using testing::par;

struct Bifurcacion {
  // An author who showed two histories of its log, and the proof of it.
  fork_proof::ForkProof prueba = *fork_proof::detectar_fork(
      fork_proof::testing::log("autora", 5), fork_proof::testing::bifurcado("autora", 2, 3));
  // The pairs come before `guardianes` because members are initialised in declaration order and
  // the list reads both ids.
  Keypair g1 = par("g1"), g2 = par("g2");
  std::vector<IdentityId> guardianes{g1.identity_id(), g2.identity_id()};

  // Signed by both guardians and in force from 40 with no end; `motivo` lets a case change the
  // reason while the target and signers stay the same.
  Revocation revocacion(uint8_t motivo = 0) const {
    return Revocation::create(prueba.autor, static_cast<RevReason>(motivo), 40, std::nullopt,
                              std::vector{g1, g2});
  }
};

TEST(RevocacionPorBifurcacion, Verificar) {
  const Bifurcacion f;
  ASSERT_TRUE(f.prueba.verificar());
  const RevocacionPorBifurcacion buena{f.revocacion(), f.prueba};
  EXPECT_EQ(buena.objetivo(), IdentityId::from_public_key(f.prueba.autor));
  EXPECT_TRUE(buena.verificar(2, f.guardianes));
  // A count of 0 passes even with an empty allow-list, which lets the cases below use 0 to take
  // the guardian threshold out of play.
  EXPECT_TRUE(buena.verificar(0, {}));

  // Each case spoils one part of a pair that passes. Those about the proof, the reason or the
  // target ask for 0 guardians, so a shortage of signatures cannot be what makes them fail; the
  // last two ask for 2.
  struct Caso {
    const char* nombre;
    std::function<void(RevocacionPorBifurcacion&)> cambio;
    uint64_t required;
  } casos[] = {
      {"prueba con una firma estropeada",
       [](RevocacionPorBifurcacion& r) {
         r.prueba.b.firma = doxel::testing::estropeada(r.prueba.b.firma);
       },
       0},
      {"prueba de dos entradas iguales",
       [](RevocacionPorBifurcacion& r) { r.prueba.b = r.prueba.a; }, 0},
      {"motivo 1", [&](RevocacionPorBifurcacion& r) { r.revocacion = f.revocacion(1); }, 0},
      {"revoca otra clave",
       [&](RevocacionPorBifurcacion& r) {
         r.revocacion = Revocation::create(par("otra").public_key(), RevReason::Compromise, 40,
                                           std::nullopt, std::vector{f.g1, f.g2});
       },
       0},
      {"un guardián no basta para dos",
       [&](RevocacionPorBifurcacion& r) { r.revocacion.signatures.pop_back(); }, 2},
      {"la firma de un guardián estropeada",
       [&](RevocacionPorBifurcacion& r) {
         // Both signatures are still present, but one no longer verifies, so one valid guardian is
         // left where two are required.
         r.revocacion.signatures[0].signature =
             doxel::testing::estropeada(r.revocacion.signatures[0].signature);
       },
       2},
  };
  // Every case works on a fresh copy of `buena`, so one change never carries over into the next.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    RevocacionPorBifurcacion r = buena;
    c.cambio(r);
    EXPECT_FALSE(r.verificar(c.required, f.guardianes));
  }
}

// Accepting the pair and admitting its revocation are separate steps: the graph is still empty
// after `verificar`. Once admitted, the start is inclusive: with start 40 the key is revoked at 40
// and still current at 39.
TEST(RevocacionPorBifurcacion, VerificarNoTocaElGrafoYSuRevocacionSeAdmite) {
  const Bifurcacion f;
  const RevocacionPorBifurcacion r{f.revocacion(), f.prueba};
  TrustGraph g;
  ASSERT_TRUE(r.verificar(2, f.guardianes));
  EXPECT_TRUE(g.revocations().empty());
  ASSERT_TRUE(g.add_revocation(r.revocacion, 2, f.guardianes));
  EXPECT_TRUE(g.is_revoked_at(r.objetivo(), 40));
  EXPECT_EQ(g.current_key_at(r.objetivo(), 40), std::nullopt);
  EXPECT_EQ(g.current_key_at(r.objetivo(), 39), r.objetivo());
}

}  // namespace
}  // namespace doxel::graph
