/*
 * Stores an error's texts root cause first, so wrapping is a push at the back and the
 * outward-facing readers walk the vector in reverse.
 */
#include "base/error.hpp"

#include <cstring>

namespace base {

Error Error::mensaje(std::string texto) {
  Error e;
  e.capas_.push_back(std::move(texto));
  return e;
}

Error Error::io(int errnum) {
  char buf[256];
  // GNU strerror_r returns the text, which may not be in buf.
  const char* t = strerror_r(errnum, buf, sizeof buf);
  Error e = mensaje(t);
  e.errno_ = errnum;
  return e;
}

Error Error::contexto(std::string texto) && {
  capas_.push_back(std::move(texto));
  return std::move(*this);
}

std::string Error::cadena() const {
  std::string out;
  for (auto it = capas_.rbegin(); it != capas_.rend(); ++it) {
    // The separator goes in only after some text: layers {"raíz", "capa"} give "capa: raíz".
    if (!out.empty()) out += ": ";
    out += *it;
  }
  return out;
}

std::vector<std::string> Error::capas() const { return {capas_.rbegin(), capas_.rend()}; }

}  // namespace base
