/*
 * Decodes, checks, encodes and trims UTF-8 text. One strict decoder does the reading: validation
 * stops at its first refusal, while the stepping function turns a refusal into U+FFFD and moves
 * on. Lossy conversion, trimming and cutting loop over that stepping function, so they agree on
 * where a character ends. Counting decodes nothing and looks only at the bytes' top bits.
 */
#include "base/utf8.hpp"

namespace base {

namespace {

// Length of the well-formed sequence at pos, or 0 when ill-formed; `cp` gets the value.
size_t decodificar(std::string_view s, size_t pos, char32_t& cp, size_t& prefijo_malo) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data()) + pos;
  const size_t resto = s.size() - pos;
  // Read without a check: callers must pass pos < s.size().
  const uint8_t b0 = p[0];
  prefijo_malo = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // A second byte below A0 would be overlong here; after ED, one above 9F would give a
    // surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    // F0 90 starts at U+10000 and F4 8F ends at U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < len; ++i) {
    if (i >= resto) return 0;
    const uint8_t b = p[i];
    const uint8_t l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    cp = (cp << 6) | (b & 0x3F);
    // For E2 82 41 this stays at 2 when 41 is refused, so decoding resumes at 41.
    prefijo_malo = i + 1;
  }
  return len;
}

}  // namespace

bool utf8_valido(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    // Fast path over ASCII runs.
    if (static_cast<uint8_t>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp;
    size_t malo;
    const size_t n = decodificar(s, pos, cp, malo);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

char32_t utf8_siguiente(std::string_view s, size_t& pos) {
  char32_t cp;
  size_t malo;
  const size_t n = decodificar(s, pos, cp, malo);
  if (n == 0) {
    // At least 1, so loops over this function end on any input.
    pos += malo;
    return U'\uFFFD';
  }
  pos += n;
  return cp;
}

void utf8_agregar(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  // Only a first guess: one bad byte becomes the three of U+FFFD.
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) utf8_agregar(out, utf8_siguiente(s, pos));
  return out;
}

bool es_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view recortar_espacios(std::string_view s) {
  size_t ini = 0;
  while (ini < s.size()) {
    size_t p = ini;
    if (!es_white_space(utf8_siguiente(s, p))) break;
    ini = p;
  }
  size_t fin = s.size();
  while (fin > ini) {
    // Backs up over continuation bytes to the last character's lead, never before ini.
    size_t p = fin - 1;
    while (p > ini && (static_cast<uint8_t>(s[p]) & 0xC0) == 0x80) --p;
    size_t q = p;
    if (!es_white_space(utf8_siguiente(s, q))) break;
    fin = p;
  }
  return s.substr(ini, fin - ini);
}

std::string_view cortar_escalares(std::string_view s, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < s.size(); ++i) utf8_siguiente(s, pos);
  return s.substr(0, pos);
}

size_t contar_escalares(std::string_view s) {
  size_t n = 0;
  // C3 A9 counts once, for C3.
  for (char c : s) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace base
