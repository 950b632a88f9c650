// Decoding of compressed Edwards25519 points (RFC 8032 §5.1.3), used to tell a bad key
// from a bad signature; libsodium has no call that decodes without also refusing points
// outside the main subgroup.
#pragma once

#include <cstdint>
#include <span>

namespace doxel::curva {

// True when the 32 bytes decode to a curve point: y < p, x² = (y² − 1)/(d·y² + 1) has a
// root, and not x = 0 with the sign bit set.
[[nodiscard]] bool decodifica(std::span<const uint8_t, 32> a);

// True for the eight canonical encodings of the points of small order.
[[nodiscard]] bool orden_pequeno(std::span<const uint8_t, 32> a);

}  // namespace doxel::curva
