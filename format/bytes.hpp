// Fixed-size byte arrays of the records: hashes, keys and ids (32 bytes), signatures (64).
// The compact encoding writes them raw, with no length.
#pragma once

#include <array>
#include <cstdint>

namespace format {

using Bytes8 = std::array<uint8_t, 8>;
using Bytes20 = std::array<uint8_t, 20>;
using Bytes32 = std::array<uint8_t, 32>;
using Bytes64 = std::array<uint8_t, 64>;

}  // namespace format
