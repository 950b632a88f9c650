// The text sample: Spanish, symbols through the fallback fonts, decorations, a monospace
// line, a clamped paragraph, coloured runs and right-to-left text, drawn into a scene of
// 600 x 320 pixels. The sample program writes it as a PNG; the pixel tests draw it both
// from the glyph cache and from the outlines.
#pragma once

#include "orbelin-text/dibujo.hpp"

namespace orbelin::text::demo {

inline constexpr uint32_t kMuestraAncho = 600;
inline constexpr uint32_t kMuestraAlto = 320;

void escena_muestra(Scene& s, Typesetter& ts);

// An alarm clock "⏰" from the colour emoji font and the same character in text
// presentation from Symbola's outlines, side by side at (x, y), `size` pixels, in `tinta`.
void reloj_en_color_y_contorno(Scene& s, Typesetter& ts, double x, double y, float size,
                               const Color& tinta);

}  // namespace orbelin::text::demo
