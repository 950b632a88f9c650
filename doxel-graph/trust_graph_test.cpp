// The trust graph: admission of each record kind, the live and retracted views, the
// corroboration and acceptance rules, guardians, the key walk and identity removal.
#include "doxel-graph/trust_graph.hpp"

#include <gtest/gtest.h>

#include "doxel-graph/testing/registros.hpp"

namespace doxel::graph {
namespace {

using namespace testing;

TEST(Admision, AttestationVerificadaEIdempotente) {
  TrustGraph g;
  const Keypair ana = par("ana");
  const Attestation a = atestar(ana, id_de("beto"), "vecino", "sí");
  ASSERT_TRUE(g.add_attestation(a));
  ASSERT_TRUE(g.add_attestation(a));
  ASSERT_EQ(g.attestations().size(), 1u);

  Attestation mala = atestar(ana, id_de("beto"), "vecino", "no");
  mala.signature = doxel::testing::estropeada(mala.signature);
  EXPECT_EQ(g.add_attestation(mala).error(), DoxelError::FirmaInvalida);
  EXPECT_EQ(g.attestations().size(), 1u);
}

}  // namespace
}  // namespace doxel::graph
