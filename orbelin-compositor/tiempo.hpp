// Time arithmetic shared by the animation and transition records: durations as seconds, and
// the time elapsed since a start that a clock read before it cannot make negative.
#pragma once

#include <chrono>

#include "orbelin-compositor/view.hpp"

namespace orbelin::compositor::detail {

inline float segundos(Duracion d) { return std::chrono::duration<float>(d).count(); }

inline Duracion transcurrido(Instante start, Instante now) {
  return now > start ? now - start : Duracion::zero();
}

}  // namespace orbelin::compositor::detail
