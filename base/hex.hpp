// Lowercase hexadecimal text of bytes, and its strict inverse.
#pragma once

#include <array>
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

// The 32 bytes of a text that, with white space trimmed at both ends, is exactly 64
// hexadecimal digits of either case (a hash or key as file names carry it).
[[nodiscard]] std::optional<std::array<uint8_t, 32>> deshex32(std::string_view texto);

}  // namespace base
