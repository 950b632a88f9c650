// The drag ghost: while a drag carries a payload, a small label box follows the pointer. It
// is its own view tree, mounted, laid out and painted from scratch on every full frame of the
// drag, above the main scene; it never enters the render cache and is never hit-tested.
#pragma once

#include "orbelin-compositor/view.hpp"
#include "orbelin-layout/rect.hpp"
#include "orbelin-text/typesetter.hpp"

namespace orbelin::ui::fantasma {

// The label's width at size 12; with two items or more, plus the count's width at size 11
// plus 18 (the badge).
[[nodiscard]] float ancho_contenido(text::Typesetter& ts, const compositor::CargaArrastre& carga);

// The ghost box: content + 20 wide (64..260), 26 high, 14 pixels right of and below the
// pointer when it fits in the surface, else 14 pixels left of or above it, never below 0.
[[nodiscard]] layout::Rect caja(float x, float y, float ancho_contenido, float ancho_superficie,
                                float alto_superficie);

// The ghost's view: a full-size root holding the box at `caja`, with the label and, for a
// count above 1, a round badge with the count.
[[nodiscard]] compositor::ViewNode vista(const compositor::CargaArrastre& carga,
                                         const layout::Rect& caja);

}  // namespace orbelin::ui::fantasma
