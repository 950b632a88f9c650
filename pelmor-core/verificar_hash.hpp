// The yes-or-no Ed25519 check of a signed 32-byte hash, as the guardian signatures of the
// signed registry are counted.
#pragma once

#include <cstdint>
#include <span>

namespace pelmor {

// True when `firma` is a valid Ed25519 signature of exactly the 32 bytes `hash` under the
// key `clave`, by the strict rule of doxel::verify_signature; false otherwise, also when
// the key is not a usable public key. No other effect, no error text.
[[nodiscard]] bool verificar_hash(std::span<const uint8_t, 32> clave,
                                  std::span<const uint8_t, 32> hash,
                                  std::span<const uint8_t, 64> firma);

}  // namespace pelmor
