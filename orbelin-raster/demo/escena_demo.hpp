// The demo's frame: a main scene (panels, gradient, shapes and text), the rectangles that
// the blur and the colour filter work on, and an over-layer scene composited on top.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/vector/scene.hpp"

namespace orbelin::demo {

namespace vec = platform::vector;

// Draws a line of text at (x, baseline y) of `size` pixels in `color`.
using DibujarTexto = std::function<void(vec::Scene&, double x, double y, float size,
                                        vec::Color color, std::string_view texto)>;

struct Cuadro {
  vec::Scene principal;
  vec::Scene encima;                 // the over-layer, drawn into its own texture
  std::array<float, 4> blur_rect{};  // x, y, w, h in pixels
  float blur_sigma = 6;
  std::array<float, 4> filtro_rect{};
  std::array<float, 20> filtro{};      // grey by luminance
  std::array<float, 4> encima_rect{};  // where the over-layer goes
  uint32_t encima_ancho = 0, encima_alto = 0;
};

// The frame for a window of `w` x `h`; `t` (frames since start) moves one shape so that
// consecutive frames differ. `texto` may be empty (no text is drawn).
void construir(Cuadro& c, uint32_t w, uint32_t h, uint32_t t, const DibujarTexto& texto);

}  // namespace orbelin::demo
