// Starting and ending the event loop, with the exit codes the program promises: a loop
// that cannot be created (no display, or a second creation) and a loop that ends with an
// error both write their line through the diagnostics sink and exit with code 3. There
// is never a headless fallback.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/window/event_loop.hpp"

namespace orbelin::ui {

inline constexpr int kSalidaBucle = 3;

namespace detail {
// Writes the creation line with the window layer's reason, then exits with code 3.
[[noreturn]] void no_pude_crear_el_bucle(std::string_view razon);
// Makes a loop that dies under the runtime (the X connection) end the same way as one
// that returns an error.
void instalar_fin_por_error();
}  // namespace detail

// Creates the event loop on the main thread, or ends the process with code 3.
template <class T>
[[nodiscard]] platform::window::EventLoop<T> crear_bucle_eventos() {
  detail::instalar_fin_por_error();
  auto r = platform::window::EventLoop<T>::create();
  if (!r) detail::no_pude_crear_el_bucle(r.error());
  return std::move(*r);
}

// The exit code for how the loop ended: 0, or 3 after the line
// "orbelin-ui · el event loop terminó con error: {}".
[[nodiscard]] int codigo_de_salida(const std::expected<void, std::string>& fin);

}  // namespace orbelin::ui
