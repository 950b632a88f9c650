// The geometry and gesture arithmetic of a fixed-row lazy list, apart from its views.
//
// A list view is built from a `PlanLista`: the rows of the visible window stacked in a
// column placed at `columna_top` inside a clipped viewport, and, when there is anything
// to scroll, a track at the right edge holding the thumb. Its three handlers turn gestures
// into scroll deltas in pixels with the functions below, each from the numbers of the
// rebuild that made it; the caller adds the delta to its offset and clamps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "widgets/lazy-list/ventana.hpp"
#include "widgets/scroll/scroll.hpp"

namespace widgets::lazy_list {

// The f32 machine epsilon: smaller wheel deltas emit nothing.
inline constexpr float kEpsilonRueda = 1.1920929e-7f;

struct PlanLista {
  VisibleWindow ventana;
  float columna_top = 0;  // window top − offset: where the row column sits in the viewport
  float contenido = 0;    // max(row_height, 0) × count
  float max_scroll = 0;   // max(contenido − viewport_height, 0)
  // Present only when max_scroll > 0.
  std::optional<scroll::ThumbGeometry> barra;
};

// `offset` is the caller's offset, already clamped by it.
[[nodiscard]] PlanLista plan_lista(size_t count, float row_height, float offset,
                                   float viewport_height, size_t overscan);

struct RuedaLista {
  std::optional<float> delta;  // pixels to scroll, when it is not negligible
  float resto_dy = 0;          // what is left for the enclosing scroller, in wheel units
};

// A wheel turn of dy units (positive towards the end) over the list: scrolls as far as the
// list can go from `offset` and hands the rest back. `wheel_step` must be > 0.
[[nodiscard]] RuedaLista rueda_lista(float dy, float wheel_step, float offset, float max_scroll);

// A click on the track at y (relative to the track): a page of 0.9 × viewport towards the
// click, nothing on the thumb (its edges included).
[[nodiscard]] std::optional<float> clic_en_pista(float y, const scroll::ThumbGeometry& barra,
                                                 float viewport_height);

// A thumb drag step: dy track pixels in content pixels while moving (phase 0), nothing at
// any other phase. A thumb that cannot move has ratio 0 and gives 0.
[[nodiscard]] std::optional<float> arrastre_de_pulgar(uint8_t fase, float dy,
                                                      const scroll::ThumbGeometry& barra);

// The thumb's fill alpha factor: the palette's `thumb_alpha` clamped to [0, 1].
[[nodiscard]] float alfa_de_pulgar(float thumb_alpha);

}  // namespace widgets::lazy_list
