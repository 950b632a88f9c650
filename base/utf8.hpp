// UTF-8 helpers: strict validation, lossy decoding, Unicode White_Space and cuts by
// scalar value. Text positions elsewhere are byte offsets; these helpers keep cuts on
// character boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF, no truncated sequence.
[[nodiscard]] bool utf8_valido(std::string_view s);
[[nodiscard]] inline bool utf8_valido(std::span<const uint8_t> b) {
  return utf8_valido(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Decodes the scalar value starting at byte `pos`; on an ill-formed sequence returns
// U+FFFD and advances by the maximal ill-formed prefix (as the Unicode standard's
// "substitution of maximal subparts"). `pos` is advanced past what was read.
char32_t utf8_siguiente(std::string_view s, size_t& pos);

// Replaces every ill-formed sequence by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view s);

// Appends the UTF-8 encoding of a scalar value.
void utf8_agregar(std::string& out, char32_t c);

// Unicode's White_Space property.
[[nodiscard]] bool es_white_space(char32_t c);

// Removes leading and trailing White_Space characters (of well-formed UTF-8).
[[nodiscard]] std::string_view recortar_espacios(std::string_view s);

// The first `n` scalar values of well-formed UTF-8 text (all of it when shorter).
[[nodiscard]] std::string_view cortar_escalares(std::string_view s, size_t n);

// Number of scalar values of well-formed UTF-8 text.
[[nodiscard]] size_t contar_escalares(std::string_view s);

// True when byte offset `i` is 0, the end, or the start of a character.
[[nodiscard]] inline bool es_limite_utf8(std::string_view s, size_t i) {
  if (i == 0 || i == s.size()) return true;
  if (i > s.size()) return false;
  return (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80;
}

}  // namespace base
