// A revocation justified by a fork proof.
//
// A key that signed two different entries at one position of its log has equivocated,
// and the proof of it needs nothing but itself to be checked. `RevocacionPorBifurcacion`
// pairs such a proof with a reason-0 revocation of that very key, so guardians can show
// why they revoked it. Checking it adds nothing to any graph: a caller that accepts it
// admits its revocation with `TrustGraph::add_revocation`.
#pragma once

#include <cstdint>
#include <span>

#include "doxel-core/identity.hpp"
#include "doxel-core/lifecycle.hpp"
#include "fork-proof/log.hpp"

namespace doxel::graph {

struct RevocacionPorBifurcacion {
  Revocation revocacion;
  fork_proof::ForkProof prueba;  // its `autor` is the key that equivocated
  bool operator==(const RevocacionPorBifurcacion&) const = default;

  // The id of the revoked key.
  [[nodiscard]] IdentityId objetivo() const { return revocacion.target_id(); }
  // True when, tested in this order, the proof verifies, the revocation's reason is 0,
  // its target key is the proof's author, and at least `required` distinct guardians of
  // the allow-list signed it validly.
  [[nodiscard]] bool verificar(uint64_t required, std::span<const IdentityId> guardians) const;
};

}  // namespace doxel::graph
