// Lowercase hexadecimal text of bytes, and its strict inverse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Two lowercase digits per byte.
[[nodiscard]] std::string hex(std::span<const uint8_t> bytes);

// The bytes of an even-length text of hexadecimal digits (either case); absent when the
// length is odd or a character is not a digit.
[[nodiscard]] std::optional<std::vector<uint8_t>> deshex(std::string_view texto);

}  // namespace base
