// Secondary windows: further top-level windows that an application opens and closes by
// posting `UserEvent::OpenWindow` and `UserEvent::CloseWindow`, identified by a 64-bit key of
// the application's choosing.
//
// Each one owns its surface (on the main window's device), typesetter, scene, layout tree and
// render cache, and shares the main window's device, rasteriser and model. Its frames are
// always built from scratch (no retained road, no animations). Its input is simpler than the
// main window's: a left press starts a drag or delivers a click at once; there is no double
// tap, long press, focus, selection, ripple or key repeat, and the right and middle buttons
// do nothing. A message produced here goes through `dispatch_model` like any other (the main
// window's frame is dropped and redrawn), and then this window is drawn again while it exists.
//
// The handlers are templates over the runtime (`Rt`), which offers: `secundarias()`,
// `estado()` (the main state or null), `presentacion()`, `app()`, `reloj()`,
// `dispatch_model(Msg)` and `view_secondary(key)`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "orbelin-compositor/msg.hpp"
#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-entrada/entrada.hpp"
#include "orbelin-entrada/rueda.hpp"
#include "orbelin-layout/layout_tree.hpp"
#include "orbelin-text/typesetter.hpp"
#include "orbelin-ui/bucle/diagnostico.hpp"
#include "orbelin-ui/entrada/gestos.hpp"
#include "orbelin-ui/entrada/rueda.hpp"
#include "orbelin-ui/entrada/teclado.hpp"
#include "platform/vector/scene.hpp"
#include "platform/window/event_loop.hpp"

namespace orbelin::ui {

// What a secondary window's frames are drawn with; the presentation that made it knows
// what it holds.
class SuperficieSecundaria {
 public:
  virtual ~SuperficieSecundaria() = default;
};

// The mounted tree and rectangles of a secondary window's last frame.
struct SecRenderCache {
  compositor::Mounted montado;
  layout::ComputedLayout rects;
};

struct SecondaryState {
  uint64_t key = 0;
  // First, so that it goes last: the surface is released before its window closes.
  std::shared_ptr<platform::window::LoopWindow> window;
  std::unique_ptr<SuperficieSecundaria> surface;
  uint32_t ancho = 0, alto = 0;  // the surface's configured size, physical pixels
  std::unique_ptr<orbelin::text::Typesetter> typesetter;
  platform::vector::Scene scene;
  layout::LayoutTree layout;
  std::optional<SecRenderCache> sec_render_cache;
  std::optional<size_t> hover;
  std::optional<DragState> drag;
  struct {
    double x = 0, y = 0;
  } cursor;  // physical pixels; (0, 0) until the first move
  entrada::Modifiers modifiers;
};

// What an open request carries.
struct PeticionVentana {
  std::string title;
  uint64_t key = 0;
  uint32_t width = 0, height = 0;  // logical inner size
};

// After the main window's GPU stack was rebuilt: a new surface for every secondary window
// from `nueva`, in order. A window whose surface cannot be made keeps its old one, with one
// line each; the others drop their render cache and ask for a redraw. Then the line that
// closes the rebuild, which counts every secondary window.
using FabricaSuperficie =
    std::function<std::expected<std::unique_ptr<SuperficieSecundaria>, std::string>(
        SecondaryState&)>;
void rehacer_secundarias(std::vector<SecondaryState>& ventanas, const FabricaSuperficie& nueva);

// ---------------------------------------------------------------------------------------

template <class Rt>
void render_secondary(Rt& rt, size_t i);

namespace secundaria_detail {

namespace hit = compositor::render::hit;

template <class Rt>
void despachar(Rt& rt, compositor::OptMsg m) {
  if (m) rt.dispatch_model(std::move(*m).template take<typename Rt::Msg>());
}

}  // namespace secundaria_detail

// One frame of secondary window `i` (an index outside the list is a broken invariant):
// nothing without the main state; its model must be present ("model").
template <class Rt>
void render_secondary(Rt& rt, size_t i) {
  auto& v = rt.secundarias();
  if (i >= v.size()) base::panic("render_secondary: ventana secundaria fuera de la lista");
  auto* st = rt.estado();
  if (!st) return;
  if (!st->modelo) base::panic("model");
  compositor::ViewNode vista = rt.view_secondary(v[i].key);
  rt.presentacion().redibujar_secundaria(*st, v[i], std::move(vista));
}

// Applies `m` with `dispatch_model`, then draws window `i` if it is still in the list.
template <class Rt>
void dispatch_and_render_secondary(Rt& rt, size_t i, typename Rt::Msg m) {
  rt.dispatch_model(std::move(m));
  if (i < rt.secundarias().size()) render_secondary(rt, i);
}
// The same for what a handler gave: nothing at all (no frame either) when it gave no message.
template <class Rt>
void dispatch_and_render_secondary(Rt& rt, size_t i, compositor::OptMsg m) {
  if (m) dispatch_and_render_secondary(rt, i, std::move(*m).template take<typename Rt::Msg>());
}

// An open request: focuses the window already open under that key (title and size
// ignored), or creates a window and its surface. Dropped without a main state.
template <class Rt>
void open_window(Rt& rt, platform::window::ActiveEventLoop& loop, const PeticionVentana& p) {
  auto& v = rt.secundarias();
  for (SecondaryState& s : v) {
    if (s.key == p.key) {
      s.window->focus_window();
      return;
    }
  }
  if (!rt.estado()) return;
  auto w = loop.create_window({.title = p.title, .width = p.width, .height = p.height});
  if (!w) {
    aviso_error("open_window: no pude crear la ventana: " + w.error());
    return;
  }
  auto sup = rt.presentacion().abrir_secundaria(*w);
  if (!sup) {
    aviso_error("open_window: no pude crear la surface: " + sup.error());
    return;  // the new window closes with its last handle
  }
  (*w)->request_redraw();
  SecondaryState s;
  s.key = p.key;
  s.window = std::move(*w);
  s.surface = std::move(*sup);
  const auto tam = s.window->physical_size();
  s.ancho = tam.width;
  s.alto = tam.height;
  s.typesetter = rt.presentacion().nuevo_typesetter();
  v.push_back(std::move(s));
}

// Closes the first window open under `key`; any other key changes nothing.
template <class Rt>
void close_window(Rt& rt, uint64_t key) {
  auto& v = rt.secundarias();
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->key == key) {
      v.erase(it);
      return;
    }
  }
}

// A pointer move to (x, y) in window `i`.
template <class Rt>
void mover_secundaria(Rt& rt, size_t i, double x, double y) {
  namespace hit = secundaria_detail::hit;
  SecondaryState& s = rt.secundarias()[i];
  s.cursor.x = x;
  s.cursor.y = y;
  compositor::OptMsg m;
  bool cambio = false;
  if (s.drag) {
    DragState& d = *s.drag;
    const float dx = float(x - d.last_x), dy = float(y - d.last_y);
    d.last_x = x;
    d.last_y = y;
    if (dx != 0 || dy != 0) {  // true for NaN too
      if (d.kind == DragHandlerKind::WithVelocity) d.muestrear(rt.reloj().now(), dx, dy);
      m = d.llamar(compositor::DragPhase::Move, dx, dy);
    }
    cambio = true;
  } else {
    const float fx = float(x), fy = float(y);
    std::optional<size_t> h;
    if (s.sec_render_cache)
      h = hit::hit_test_hover(s.sec_render_cache->montado.nodes, s.sec_render_cache->rects, fx, fy);
    if (h != s.hover) {
      s.hover = h;
      cambio = true;
    }
    if (const auto& c = s.sec_render_cache) {
      if (auto n = hit::hit_test_pointer_move(c->montado.nodes, c->rects, fx, fy)) {
        const compositor::MountedNode& nodo = c->montado.nodes[*n];
        if (auto r = c->rects.get(nodo.layout_node))
          m = nodo.raro().on_pointer_move(fx - r->x, fy - r->y, r->w, r->h);
      }
    }
  }
  if (m) dispatch_and_render_secondary(rt, i, std::move(m));
  else if (cambio) render_secondary(rt, i);
}

// A wheel event in window `i`: the scroll chain under the pointer.
template <class Rt>
void rueda_secundaria(Rt& rt, size_t i, const platform::window::ev::MouseWheel& w) {
  namespace hit = secundaria_detail::hit;
  const auto [dx, dy] = paso_de_rueda(w, entrada::politica_rueda());
  SecondaryState& s = rt.secundarias()[i];
  if (!s.sec_render_cache) return;
  const auto& c = *s.sec_render_cache;
  const auto cadena =
      hit::hit_test_scroll_chain(c.montado.nodes, c.rects, float(s.cursor.x), float(s.cursor.y));
  auto mensajes = hit::consume_scroll_chain(c.montado.nodes, cadena, dx, dy);
  for (compositor::MsgBox& m : mensajes) dispatch_and_render_secondary(rt, i, std::move(m));
}

// A left press in window `i`: a drag starts, or the click is delivered now.
template <class Rt>
void pulsar_secundaria(Rt& rt, size_t i) {
  SecondaryState& s = rt.secundarias()[i];
  if (!s.sec_render_cache) return;
  const double px = s.cursor.x, py = s.cursor.y;
  auto o = lookup_click_hit(s.sec_render_cache->montado.nodes, s.sec_render_cache->rects, float(px),
                            float(py));
  if (!o) return;
  auto arrastre = [&](DragHandlerKind k) {
    DragState d;
    d.drag_id = o->drag_id;
    d.kind = k;
    d.plain = o->drag;
    d.at = o->drag_at;
    d.velocity = o->drag_velocity;
    d.last_x = px;
    d.last_y = py;
    return d;
  };
  if (o->drag_velocity) {
    s.drag = arrastre(DragHandlerKind::WithVelocity);
    s.drag->muestras.reserve(kMuestrasVelocidad);
    render_secondary(rt, i);
  } else if (o->drag_at && o->rect) {
    DragState d = arrastre(DragHandlerKind::AtPoint);
    d.x0 = float(px - o->rect->x);
    d.y0 = float(py - o->rect->y);
    if (o->click_at)
      secundaria_detail::despachar(rt, o->click_at(d.x0, d.y0, o->rect->w, o->rect->h));
    if (i >= rt.secundarias().size()) return;
    rt.secundarias()[i].drag = std::move(d);
    render_secondary(rt, i);
  } else if (o->drag) {
    s.drag = arrastre(DragHandlerKind::Plain);
    render_secondary(rt, i);
  } else if (o->click_at && o->rect) {
    dispatch_and_render_secondary(
        rt, i, o->click_at(float(px - o->rect->x), float(py - o->rect->y), o->rect->w, o->rect->h));
  } else if (o->on_click) {
    dispatch_and_render_secondary(rt, i, o->on_click);
  }
}

// A left release in window `i`: the drop, then the drag's end.
template <class Rt>
void soltar_secundaria(Rt& rt, size_t i) {
  namespace hit = secundaria_detail::hit;
  SecondaryState& s = rt.secundarias()[i];
  if (!s.drag) return;
  DragState d = std::move(*s.drag);
  s.drag.reset();
  if (d.drag_id && s.sec_render_cache) {
    const auto& c = *s.sec_render_cache;
    if (auto t =
            hit::hit_test_drop(c.montado.nodes, c.rects, float(s.cursor.x), float(s.cursor.y))) {
      if (compositor::DropFn soltar = c.montado.nodes[*t].raro().on_drop)
        secundaria_detail::despachar(rt, soltar(*d.drag_id));
    }
  }
  float vx = 0, vy = 0;
  if (d.kind == DragHandlerKind::WithVelocity)
    std::tie(vx, vy) = compute_drag_velocity(d.muestras, rt.reloj().now());
  secundaria_detail::despachar(rt, d.llamar(compositor::DragPhase::End, 0, 0, vx, vy));
  if (i < rt.secundarias().size()) render_secondary(rt, i);
}

// A key in window `i`: offered to the application's key hook.
template <class Rt>
void tecla_secundaria(Rt& rt, size_t i, const platform::window::PlatformKeyEvent& k) {
  const entrada::KeyEvent e = evento_de_tecla(k, rt.secundarias()[i].modifiers);
  auto* st = rt.estado();
  if (!st) return;
  if (!st->modelo) base::panic("model");
  if (auto m = rt.app().on_key(*st->modelo, e)) dispatch_and_render_secondary(rt, i, std::move(*m));
}

// Every event of window `i`; kinds not listed are ignored.
template <class Rt>
void handle_secondary_event(Rt& rt, size_t i, const platform::window::WindowEvent& e) {
  namespace ev = platform::window::ev;
  using platform::window::ElementState;
  using platform::window::MouseButton;
  auto& v = rt.secundarias();
  if (auto* r = std::get_if<ev::Resized>(&e)) {
    rt.presentacion().redimensionar_secundaria(rt.estado(), v[i], r->width, r->height);
    render_secondary(rt, i);
  } else if (std::holds_alternative<ev::CloseRequested>(e)) {
    v.erase(v.begin() + std::ptrdiff_t(i));
    if (auto* st = rt.estado(); st && !st->modelo) base::panic("model");
  } else if (auto* k = std::get_if<ev::KeyboardInput>(&e)) {
    tecla_secundaria(rt, i, k->key);
  } else if (auto* m = std::get_if<ev::ModifiersChanged>(&e)) {
    v[i].modifiers = modificadores_de(m->mods);
  } else if (auto* c = std::get_if<ev::CursorMoved>(&e)) {
    mover_secundaria(rt, i, c->x, c->y);
  } else if (auto* w = std::get_if<ev::MouseWheel>(&e)) {
    rueda_secundaria(rt, i, *w);
  } else if (auto* b = std::get_if<ev::MouseInput>(&e)) {
    if (b->button != MouseButton::Left) return;
    if (b->state == ElementState::Pressed) pulsar_secundaria(rt, i);
    else soltar_secundaria(rt, i);
  } else if (std::holds_alternative<ev::ScaleFactorChanged>(e) ||
             std::holds_alternative<ev::RedrawRequested>(e)) {
    render_secondary(rt, i);
  }
}

}  // namespace orbelin::ui
