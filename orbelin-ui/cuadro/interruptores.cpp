/*
 * Reads environment switches for the redraw code. Each macro line defines a function that applies
 * one of the two parsing rules to its variable on the first call and keeps the answer in a
 * function-local static, so changing the environment later has no effect.
 */
#include "orbelin-ui/cuadro/interruptores.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/utf8.hpp"
#include "orbelin-compositor/render/over.hpp"

namespace orbelin::ui {

bool over_debug() { return compositor::render::debug_over_enabled(); }

// The compositor reads ORBELIN_DEBUG_OVER by the same rule.
bool interruptor_puesto(const char* valor) { return compositor::render::interruptor_over(valor); }

bool interruptor_por_defecto(const char* valor) {
  // Null has to be tested first, because building a string_view from a null pointer is undefined.
  if (valor == nullptr || !base::utf8_valido(std::string_view(valor))) return true;
  return std::strcmp(valor, "0") != 0 && std::strcmp(valor, "no") != 0 &&
         std::strcmp(valor, "off") != 0;
}

// The static is initialised once even when several threads make the first call together.
#define ORBELIN_UI_INTERRUPTOR(nombre, variable, regla)  \
  bool nombre() {                                        \
    static const bool on = regla(std::getenv(variable)); \
    return on;                                           \
  }

ORBELIN_UI_INTERRUPTOR(over_nocache, "ORBELIN_OVER_NOCACHE", interruptor_puesto)
ORBELIN_UI_INTERRUPTOR(over_fullframe, "ORBELIN_OVER_FULLFRAME", interruptor_puesto)
ORBELIN_UI_INTERRUPTOR(over_off, "ORBELIN_OVER_OFF", interruptor_puesto)
ORBELIN_UI_INTERRUPTOR(skip_habilitado, "ORBELIN_SKIP", interruptor_puesto)
ORBELIN_UI_INTERRUPTOR(frame_callback, "ORBELIN_FRAME_CALLBACK", interruptor_por_defecto)
ORBELIN_UI_INTERRUPTOR(modo_vsync_activo, "ORBELIN_VSYNC_FRAMES", interruptor_por_defecto)

#undef ORBELIN_UI_INTERRUPTOR

}  // namespace orbelin::ui
