/*
 * Turns a raw wheel event into a signed step and finds the pinch target under a point. Both
 * functions work only from their arguments; the header's templates decide whether a step is
 * applied or held.
 */
#include "orbelin-ui/entrada/rueda.hpp"

namespace orbelin::ui {

std::pair<float, float> paso_de_rueda(const platform::window::ev::MouseWheel& w,
                                      const entrada::PoliticaRueda& politica) {
  using Unit = platform::window::ev::MouseWheel::Unit;
  float dx, dy;
  bool natural;
  if (w.unit == Unit::Line) {
    dx = float(w.x);
    dy = float(-w.y);
    natural = politica.raton_natural;
  } else {
    dx = float(w.x / 20.0);
    dy = float(-w.y / 20.0);
    natural = politica.touchpad_natural;
  }
  if (natural) return {-dx, -dy};
  return {dx, dy};
}

std::optional<EscalaHit> scale_hit_from_cache(const RenderCache& cache, float x, float y) {
  auto nodos = cache.nodos_objetivo();
  auto i = compositor::render::hit::hit_test_scale(nodos, cache.rects_objetivo(), x, y);
  // The index refers to nodos, so the handler and rectangle lookups below must use that same list.
  if (!i) return std::nullopt;
  const auto& fn = nodos[*i].raro().on_pinch;
  if (!fn) return std::nullopt;
  EscalaHit h{fn};
  // A pointer at (110, 120) over a rectangle starting at (100, 100) gives (10, 20).
  if (auto r = cache.rects_objetivo().get(nodos[*i].layout_node)) {
    h.x = x - r->x;
    h.y = y - r->y;
  }
  return h;
}

}  // namespace orbelin::ui
