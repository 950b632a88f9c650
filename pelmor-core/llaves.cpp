/*
 * Derives Ed25519 pairs from 32-byte seeds, hashed or as given, and signs digests with them.
 */
#include "pelmor-core/llaves.hpp"

#include <sodium.h>

#include "format/hash.hpp"

namespace pelmor {

doxel::Keypair par_desde_semilla(std::span<const uint8_t, 32> semilla) {
  format::Bytes32 s = format::hash(semilla);
  doxel::Keypair par = doxel::Keypair::from_seed(s);
  // A plain memset of a buffer about to die may be optimised away; sodium_memzero is not.
  sodium_memzero(s.data(), s.size());
  return par;
}

std::optional<doxel::Keypair> par_desde_semilla_estandar(std::span<const uint8_t, 32> semilla) {
  if (sodium_is_zero(semilla.data(), semilla.size())) return std::nullopt;
  return doxel::Keypair::from_seed(semilla);
}

doxel::Signature firmar_hash(const doxel::Keypair& par, const format::Bytes32& digest) {
  return par.sign(digest);
}

}  // namespace pelmor
