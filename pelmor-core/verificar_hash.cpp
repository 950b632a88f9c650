// Guardian signatures over hashes, through the system's one signature check.
#include "pelmor-core/verificar_hash.hpp"

#include <algorithm>

#include "doxel-core/identity.hpp"

namespace pelmor {

bool verificar_hash(std::span<const uint8_t, 32> clave, std::span<const uint8_t, 32> hash,
                    std::span<const uint8_t, 64> firma) {
  doxel::PublicKey pk;
  std::copy(clave.begin(), clave.end(), pk.bytes.begin());
  doxel::Signature sig;
  std::copy(firma.begin(), firma.end(), sig.bytes.begin());
  return doxel::verify_signature(pk, hash, sig).has_value();
}

}  // namespace pelmor
