/*
 * Checks the proof before anything else, so the revocation's target is compared with an author
 * whose fork has already been verified.
 */
#include "doxel-graph/fork_revocation.hpp"

namespace doxel::graph {

bool RevocacionPorBifurcacion::verificar(uint64_t required,
                                         std::span<const IdentityId> guardians) const {
  if (!prueba.verificar()) return false;
  if (static_cast<uint8_t>(revocacion.reason) != 0) return false;
  if (revocacion.target != prueba.autor) return false;
  return revocacion.verify(required, guardians).has_value();
}

}  // namespace doxel::graph
