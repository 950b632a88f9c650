/*
 * Turns bytes into hexadecimal digits, high half first, and back again. Decoding reads digits in
 * pairs and gives up at the first bad one, while the 32-byte form trims and measures before
 * decoding.
 */
#include "base/hex.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace base {

std::string hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigitos[bytes[i] >> 4];
    out[2 * i + 1] = kDigitos[bytes[i] & 0xF];
  }
  return out;
}

namespace {
int valor(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::vector<uint8_t>> deshex(std::string_view texto) {
  if (texto.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out(texto.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int a = valor(texto[2 * i]), b = valor(texto[2 * i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    // Both values are 0 to 15 here, so "fa" gives 15 << 4 | 10 = 250, which fits a byte.
    out[i] = static_cast<uint8_t>(a << 4 | b);
  }
  return out;
}

std::optional<std::array<uint8_t, 32>> deshex32(std::string_view texto) {
  const std::string_view t = recortar_espacios(texto);
  // 64 digits decode to 32 bytes, so the copy below fills the array exactly.
  if (t.size() != 64) return std::nullopt;
  const auto b = deshex(t);
  if (!b) return std::nullopt;
  std::array<uint8_t, 32> out{};
  std::copy(b->begin(), b->end(), out.begin());
  return out;
}

}  // namespace base
