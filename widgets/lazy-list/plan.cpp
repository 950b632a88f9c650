// The fixed-row list's geometry and gesture deltas.
#include "widgets/lazy-list/plan.hpp"

#include <cmath>

namespace widgets::lazy_list {

// The window comes from the clamped offset inside visible_window, but columna_top subtracts the
// offset as given, so an empty list at offset 30 still gets a column top of −30.
PlanLista plan_lista(size_t count, float row_height, float offset, float viewport_height,
                     size_t overscan) {
  PlanLista p;
  p.ventana = visible_window(count, row_height, offset, viewport_height, overscan);
  p.columna_top = p.ventana.top - offset;
  p.contenido = std::fmax(row_height, 0.0f) * static_cast<float>(count);
  p.max_scroll = std::fmax(p.contenido - viewport_height, 0.0f);
  if (p.max_scroll > 0) p.barra = scroll::thumb_geometry(offset, p.contenido, viewport_height);
  return p;
}

// With a step of 48, offset 6980 and max_scroll 7000, one unit asks for 48 px, takes the 20 that
// remain and returns 28/48 of a unit.
RuedaLista rueda_lista(float dy, float wheel_step, float offset, float max_scroll) {
  const float d = dy * wheel_step;
  float e = 0;
  // A NaN offset makes the inner fmax give 0, so there is no room and the whole turn is handed on.
  if (d > 0) e = std::fmin(d, std::fmax(max_scroll - offset, 0.0f));
  else if (d < 0) e = std::fmax(d, -std::fmax(offset, 0.0f));
  RuedaLista r;
  if (std::fabs(e) > kEpsilonRueda) r.delta = e;
  r.resto_dy = (d - e) / wheel_step;
  return r;
}

std::optional<float> clic_en_pista(float y, const scroll::ThumbGeometry& barra,
                                   float viewport_height) {
  float d = 0;
  if (y < barra.thumb_offset) d = -0.9f * viewport_height;
  else if (y > barra.thumb_offset + barra.thumb_length) d = 0.9f * viewport_height;
  if (d == 0) return std::nullopt;
  return d;
}

std::optional<float> arrastre_de_pulgar(uint8_t fase, float dy,
                                        const scroll::ThumbGeometry& barra) {
  if (fase != 0) return std::nullopt;
  return dy * barra.content_per_track_px;
}

// The inner fmax must run first: it turns NaN into 0, where fmin first would give 1.
float alfa_de_pulgar(float thumb_alpha) { return std::fmin(std::fmax(thumb_alpha, 0.0f), 1.0f); }

}  // namespace widgets::lazy_list
