// The panic path: a broken internal invariant stops the process loudly.
//
// `panic` writes one line to standard error and ends the process with exit code 101,
// whatever thread calls it. `instalar_panico` makes std::terminate (an exception that
// escapes, a noexcept violation) take the same path.
#pragma once

#include <string_view>

namespace base {

inline constexpr int kCodigoPanico = 101;

[[noreturn]] void panic(std::string_view mensaje);

// Installs the terminate handler. Idempotent.
void instalar_panico();

// Stops with a panic when the condition is false; the text names the invariant.
inline void invariante(bool cond, std::string_view mensaje) {
  if (!cond) [[unlikely]]
    panic(mensaje);
}

}  // namespace base
