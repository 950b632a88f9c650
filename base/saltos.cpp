/*
 * Copies the text byte by byte, writing one space for each break and skipping the break's
 * remaining bytes.
 */
#include "base/saltos.hpp"

namespace base {

std::string saltos_como_espacios(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      r += ' ';
    } else if (c == '\n' || c == '\v' || c == '\f') {
      r += ' ';
    } else if (s.substr(i, 2) == "\u0085") {
      r += ' ';
      // NEL takes two bytes; the loop's own ++i passes the other.
      i += 1;
    } else if (s.substr(i, 3) == "\u2028" || s.substr(i, 3) == "\u2029") {
      r += ' ';
      i += 2;
    } else {
      r += c;
    }
  }
  return r;
}

}  // namespace base
