// The content hash: BLAKE3-256 of the given bytes, unkeyed, 32-byte output.
//
// It is the system's only hash: record ids, movement hashes, place ids and identity ids
// are all this function. Inputs of more than one 1024-byte chunk are hashed with SSE4.1,
// AVX2 or AVX-512 when the processor has them (chosen once, at the first call): up to 16
// chunks side by side, then their parent nodes side by side, level by level. The result
// never depends on the path taken.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "format/bytes.hpp"

namespace format {

// BLAKE3-256 of the bytes. Pure, thread-safe, cannot fail.
[[nodiscard]] Bytes32 hash(std::span<const uint8_t> datos);
[[nodiscard]] inline Bytes32 hash(std::string_view s) {
  return hash(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

}  // namespace format
