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

// The content hashes of many short messages of one length, computed side by side on the
// widest vector unit (a Merkle level is thousands of 33- or 65-byte messages). Message i is
// the first `largo` bytes of slot i of `ranuras`; a slot is `ranura_corta(largo)` bytes and
// the bytes after the message are zero. Each result equals `hash` of its message. `largo`
// is at most 1024 and `ranuras` holds a slot for every output: anything else is a broken
// invariant (panic).
void hash_cortos(std::span<const uint8_t> ranuras, size_t largo, std::span<Bytes32> salida);

// The slot size of `hash_cortos`: whole 64-byte blocks, one for an empty message.
[[nodiscard]] constexpr size_t ranura_corta(size_t largo) {
  return largo == 0 ? 64 : (largo + 63) / 64 * 64;
}

}  // namespace format
