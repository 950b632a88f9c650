// Wheel input of the main window.
//
// A platform wheel event becomes one step in list lines: a mouse's line steps (x, y) give
// (x, -y), a touchpad's pixel deltas (x / 20, -y / 20), both negated when the wheel policy
// asks for the natural direction of that source. With a retained frame the step is applied
// at once: with Control held over a node that takes pinches it zooms that node by
// 1.1^(-dy); otherwise it is offered to the scroll chain under the pointer, innermost
// first. Without a retained frame the steps are summed and the next frame applies them.
#pragma once

#include <cmath>
#include <optional>
#include <utility>

#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-entrada/rueda.hpp"
#include "orbelin-ui/entrada/contexto.hpp"
#include "orbelin-ui/ventana/render_cache.hpp"
#include "platform/window/events.hpp"

namespace orbelin::ui {

// The step of one platform wheel event under a policy.
[[nodiscard]] std::pair<float, float> paso_de_rueda(const platform::window::ev::MouseWheel& w,
                                                    const entrada::PoliticaRueda& politica);

// The topmost node under the point with a pinch handler, and the point in its coordinates
// (zeros when the node has no rectangle).
struct EscalaHit {
  compositor::GestureFn fn;
  float x = 0, y = 0;
};
[[nodiscard]] std::optional<EscalaHit> scale_hit_from_cache(const RenderCache& cache, float x,
                                                            float y);

// Applies one step (lines) to the retained frame; nothing without one.
template <class Cx>
void process_wheel(Cx& cx, float dx, float dy) {
  RenderCache* c = cx.cache();
  const float x = float(cx.in().pointer.x), y = float(cx.in().pointer.y);
  if (cx.in().mods.ctrl && c) {
    if (auto s = scale_hit_from_cache(*c, x, y)) {
      cx.entregar(s->fn(1, float(std::pow(1.1, -double(dy))), s->x, s->y));
      return;
    }
  }
  if (!c) return;
  auto nodos = c->nodos_objetivo();
  const auto cadena =
      compositor::render::hit::hit_test_scroll_chain(nodos, c->rects_objetivo(), x, y);
  auto mensajes = compositor::render::hit::consume_scroll_chain(nodos, cadena, dx, dy);
  if (mensajes.empty()) return;
  for (compositor::MsgBox& m : mensajes) cx.aplicar(std::move(m));
  cx.invalidar();
  cx.redibujar();
}

// One platform wheel event: applied now, or held for the next frame.
template <class Cx>
void rueda(Cx& cx, const platform::window::ev::MouseWheel& w) {
  const auto [dx, dy] = paso_de_rueda(w, entrada::politica_rueda());
  if (cx.cache()) {
    process_wheel(cx, dx, dy);
    return;
  }
  auto& p = cx.in().held_wheel;
  if (!p) p.emplace(0.0f, 0.0f);
  p->first += dx;
  p->second += dy;
  cx.redibujar();
}

// The frame, once its retained frame exists: applies the held steps once.
template <class Cx>
void aplicar_rueda_pendiente(Cx& cx) {
  auto p = cx.in().held_wheel;
  cx.in().held_wheel.reset();
  if (p && cx.cache()) process_wheel(cx, p->first, p->second);
}

}  // namespace orbelin::ui
