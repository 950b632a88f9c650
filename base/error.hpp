// Error values that carry a chain of short context texts.
//
// A failing step wraps its cause in a context text ("leyendo punto"); the outermost text is
// what a caller shows, and the chain below it stays available for diagnostics. A cause is
// a plain message, an operating-system error (errno with its strerror text) or a decoding
// error of some library, kept as its display text.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class Error {
 public:
  // A plain message: the error's own text.
  static Error mensaje(std::string texto);
  // An operating-system error; its text is strerror(errnum).
  static Error io(int errnum);
  // Any other cause, kept as its display text.
  static Error causa(std::string texto) { return mensaje(std::move(texto)); }

  // Wraps this error in a context text, which becomes the outermost text.
  [[nodiscard]] Error contexto(std::string texto) &&;

  // The outermost text: the last context added, else the cause's own text.
  [[nodiscard]] const std::string& texto() const { return capas_.back(); }
  // Every text from the outermost to the root cause, joined by ": ".
  [[nodiscard]] std::string cadena() const;
  // The texts from the outermost to the root cause.
  [[nodiscard]] std::vector<std::string> capas() const;
  // errno of the root cause when it is an operating-system error, else 0.
  [[nodiscard]] int errno_raiz() const { return errno_; }

 private:
  Error() = default;
  std::vector<std::string> capas_;  // root cause first, outermost last
  int errno_ = 0;
};

template <class T>
using Resultado = std::expected<T, Error>;

// Wraps the error of a failed result in a context text; a success passes through.
template <class T>
Resultado<T> con_contexto(Resultado<T> r, std::string texto) {
  if (r) return r;
  return std::unexpected(std::move(r.error()).contexto(std::move(texto)));
}

}  // namespace base
