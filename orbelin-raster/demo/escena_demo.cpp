// The demo's frame.
#include "orbelin-raster/demo/escena_demo.hpp"

#include <cmath>

namespace orbelin::demo {

using platform::geom::Affine;
using platform::geom::Circle;
using platform::geom::Rect;
using platform::geom::RoundedRect;

// Fills a Cuadro for one frame: the main scene first, then the rectangles and values for the
// passes, then the over-layer in its own scene. Both scenes are reset before drawing, so one
// Cuadro can serve frame after frame. Positions in the main scene are mostly fractions of the
// window, while text sizes, corner radii and margins are in pixels. Shapes are painted in call
// order, so the opaque background must come first.
void construir(Cuadro& c, uint32_t w, uint32_t h, uint32_t t, const DibujarTexto& texto) {
  const double W = w;
  const double H = h;
  auto& s = c.principal;
  s.reset();
  const vec::Color fondo{0.09f, 0.10f, 0.13f, 1};
  s.fill(vec::FillRule::NonZero, Affine(), fondo, std::nullopt, Rect{0, 0, W, H});
  const vec::Color stops[] = {{0.20f, 0.45f, 0.95f, 1}, {0.85f, 0.30f, 0.55f, 1}};
  s.fill(vec::FillRule::NonZero, Affine(), vec::Gradient::linear({0, 0}, {W, 0}).with_colors(stops),
         std::nullopt, Rect{0, 0, W, H * 0.12});
  // Cards: the second one sits under the blur, the third under the colour filter.
  for (int i = 0; i < 3; ++i) {
    // The cards start at 0.05, 0.36 and 0.67 of the width. The last two values return in blur_rect
    // and filtro_rect, which must move with them.
    const double x = W * (0.05 + 0.31 * i);
    const Rect r{x, H * 0.22, x + W * 0.27, H * 0.62};
    s.fill(vec::FillRule::NonZero, Affine(), vec::Color{0.16f, 0.18f, 0.23f, 1}, std::nullopt,
           RoundedRect::from_rect(r, 14));
    s.stroke(vec::Stroke{2}, Affine(), vec::Color{0.35f, 0.40f, 0.50f, 1}, std::nullopt,
             RoundedRect::from_rect(r, 14));
    const vec::Color tinta[] = {
        {0.95f, 0.75f, 0.20f, 1}, {0.30f, 0.85f, 0.55f, 1}, {0.90f, 0.35f, 0.30f, 1}};
    s.fill(vec::FillRule::NonZero, Affine(), tinta[i], std::nullopt,
           Circle{{x + W * 0.135, H * 0.38}, H * 0.08});
    // Calling an empty std::function throws, so each use of texto is guarded.
    if (texto)
      texto(s, x + 16, H * 0.56, 20, {0.92f, 0.93f, 0.96f, 1},
            i == 0   ? "Taladro"
            : i == 1 ? "Escalera"
                     : "Sierra");
  }
  // A moving marker, so that frames differ.
  const double fase = std::fmod(t * 0.05, 1.0);
  // The phase grows by 0.05 per frame and wraps after 20. At t = 5 it is 0.25, so in a window 320
  // wide the marker starts at x = 320 * 0.2625 = 84.
  s.fill(vec::FillRule::NonZero, Affine(), vec::Color{1, 1, 1, 1}, std::nullopt,
         Rect{W * (0.05 + 0.85 * fase), H * 0.70, W * (0.05 + 0.85 * fase) + 12, H * 0.70 + 12});
  if (texto) {
    texto(s, 24, H * 0.085, 26, {1, 1, 1, 1}, "el común del barrio");
    texto(s, 24, H * 0.85, 16, {0.75f, 0.78f, 0.85f, 1}, "3 objetos · 1 en tu mano");
  }

  // These arrays hold x, y, width and height, unlike Rect, which takes two corners.
  c.blur_rect = {static_cast<float>(W * 0.36), static_cast<float>(H * 0.22),
                 static_cast<float>(W * 0.27), static_cast<float>(H * 0.40)};
  c.blur_sigma = 6;
  c.filtro_rect = {static_cast<float>(W * 0.67), static_cast<float>(H * 0.22),
                   static_cast<float>(W * 0.27), static_cast<float>(H * 0.40)};
  // Four rows of five factors: the first three are equal, so red, green and blue come out the
  // same, and the last keeps alpha.
  c.filtro = {0.2126f, 0.7152f, 0.0722f, 0, 0, 0.2126f, 0.7152f, 0.0722f, 0, 0,
              0.2126f, 0.7152f, 0.0722f, 0, 0, 0,       0,       0,       1, 0};

  // The over-layer: a half-transparent toast near the bottom right.
  c.encima_ancho = std::max<uint32_t>(w / 3, 1);
  // The minimum of 1 keeps the over-layer's texture from having a zero side in a tiny window.
  c.encima_alto = std::max<uint32_t>(h / 8, 1);
  c.encima_rect = {static_cast<float>(W - c.encima_ancho - 16),
                   static_cast<float>(H - c.encima_alto - 16), static_cast<float>(c.encima_ancho),
                   static_cast<float>(c.encima_alto)};
  auto& o = c.encima;
  o.reset();
  // Coordinates start at 0, 0 because this scene has its own texture; encima_rect places it in the
  // window.
  o.fill(vec::FillRule::NonZero, Affine(), vec::Color{0.05f, 0.05f, 0.08f, 0.75f}, std::nullopt,
         RoundedRect::from_rect(Rect{0, 0, double(c.encima_ancho), double(c.encima_alto)}, 10));
  if (texto) texto(o, 14, c.encima_alto * 0.62, 18, {1, 1, 1, 1}, "tomado: Escalera");
}

}  // namespace orbelin::demo
