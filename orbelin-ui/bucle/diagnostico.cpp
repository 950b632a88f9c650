/*
 * Formats the runtime's diagnostics and hands each finished line to `base::aviso`.
 */
#include "orbelin-ui/bucle/diagnostico.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/aviso.hpp"

namespace orbelin::ui {

void aviso_error(std::string_view texto) { base::aviso::escribir(texto); }

void timing_hito(std::string_view etiqueta) {
  if (std::getenv("ORBELIN_TIMING") == nullptr) return;
  const auto desde = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(desde).count();
  std::string linea = "[orbelin-timing] ";
  linea += etiqueta;
  linea += " epoch_ms=";
  // A clock before the epoch gives a negative count, and casting -1 to unsigned would print
  // 18446744073709551615.
  linea += std::to_string(ms > 0 ? static_cast<uint64_t>(ms) : uint64_t{0});
  base::aviso::escribir(linea);
}

}  // namespace orbelin::ui
