/*
 * Turns a loop that failed into a diagnostics line and exit code 3. Creation failures and the
 * hook's errors end the process here through `salir`; `codigo_de_salida` only returns the code,
 * leaving the caller to exit.
 */
#include "orbelin-ui/bucle/bucle.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/aviso.hpp"

namespace orbelin::ui {

namespace {
[[noreturn]] void salir(std::string linea) {
  base::aviso::escribir(linea);
  // `_Exit` does not flush stdio, so pending output would be lost.
  std::fflush(stdout);
  // Detached job and watcher threads may still run: no static destructors.
  std::_Exit(kSalidaBucle);
}

// Has the hook's signature, and must not return.
[[noreturn]] void fin_por_error(std::string_view razon) {
  salir(fmt::format("orbelin-ui · el event loop terminó con error: {}", razon));
}
}  // namespace

namespace detail {
void no_pude_crear_el_bucle(std::string_view razon) {
  salir(
      fmt::format("orbelin-ui · no pude crear el event loop ({}): no hay compositor/display "
                  "accesible. Salgo sin panichear.",
                  razon));
}
void instalar_fin_por_error() { platform::window::set_loop_error_hook(fin_por_error); }
}  // namespace detail

int codigo_de_salida(const std::expected<void, std::string>& fin) {
  if (fin) return 0;
  base::aviso::escribir(
      fmt::format("orbelin-ui · el event loop terminó con error: {}", fin.error()));
  return kSalidaBucle;
}

}  // namespace orbelin::ui
