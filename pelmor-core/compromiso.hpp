// A hash commitment to data under a 32-byte nonce: publish the commitment now, reveal the
// data and the nonce later. The nonce comes first in the hashed bytes although it is the
// second argument. Pure.
#pragma once

#include <cstdint>
#include <span>

#include "format/bytes.hpp"

namespace pelmor::compromiso {

// BLAKE3 of nonce (32) ‖ datos. Empty data commits to the nonce alone.
[[nodiscard]] format::Bytes32 comprometer(std::span<const uint8_t> datos,
                                          const format::Bytes32& nonce);

// True exactly when `comprometer(datos, nonce)` equals the commitment in all 32 bytes.
[[nodiscard]] bool abrir(const format::Bytes32& compromiso, std::span<const uint8_t> datos,
                         const format::Bytes32& nonce);

}  // namespace pelmor::compromiso
