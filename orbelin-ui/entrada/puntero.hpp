// Pointer input of the main window: button presses and releases, pointer motion, touchpad
// gestures and the end of a drag when the window loses focus.
//
// A left press is one pass over the node under the pointer, in this order: a screen click
// (which ends the press), the keyboard focus, the text selection, a double tap, a long
// press, a ripple, and finally the click target, which gives a held click or starts a drag.
// The press hit-tests the retained frame, which is the frame on screen: a message that moves
// the model on leaves a presented frame in place, marked behind, because the user aims at
// what is drawn. A step that changes what the frame must show (a focus change, a selection
// started or cleared, a delivered double-tap message, a ripple) invalidates it for the rest
// of the press, and the steps after it that need the frame (selection, double tap, long
// press, ripple, the drag payload) are skipped: one press arms no more gestures once it has
// changed what is drawn, just as when an invalidation drops the frame. The click target, what
// the user aimed at, is still found in the frame on screen; only when the frame was built for
// this press and never presented, and so dropped, is it found in a throw-away mount. The left
// release delivers the held click (unless a double tap may still follow), publishes the
// selection, drops onto the target under the pointer and ends the drag.
//
// Pointer moves run hit tests on the retained frame only: no view, no layout. They extend a
// selection, cancel press gestures the pointer left (long press past 8 px, held clicks past
// 6 px), drive a drag (handler, drop target and dwell, pointer shape, hand-off when it leaves
// the window), or update the hovered node and call pointer-move handlers.
//
// Every handler takes a `Contexto` (contexto.hpp).
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/rango.hpp"
#include "orbelin-ui/entrada/contexto.hpp"
#include "orbelin-ui/bucle/diagnostico.hpp"
#include "orbelin-ui/entrada/gestos.hpp"
#include "orbelin-ui/entrada/rueda.hpp"
#include "orbelin-ui/entrada/seleccion.hpp"

namespace orbelin::ui {

namespace puntero_detail {

namespace hit = compositor::render::hit;
using platform::window::CursorIcon;

inline CursorIcon icono(std::optional<uint8_t> forma) {
  if (!forma || *forma >= platform::window::kCursorIconCount) return CursorIcon::Default;
  return CursorIcon(*forma);
}

inline double distancia(double x0, double y0, double x1, double y1) {
  return std::hypot(x1 - x0, y1 - y0);
}

// One left press as its steps see it: where and when, and what its double tap decided for
// the click that ends it.
struct Pulsacion {
  double px = 0, py = 0;
  float fx = 0, fy = 0;
  Instant ahora;
  bool suprimido = false;   // an exclusive double tap fired: no click
  bool con_espera = false;  // the click waits in case a second tap follows
  bool invalidado = false;  // an earlier step of this press invalidated the retained frame
};

// The retained frame for a step that needs it: none once this press invalidated it.
template <class Cx>
RenderCache* marco(Cx& cx, const Pulsacion& p) {
  return p.invalidado ? nullptr : cx.cache();
}

// A step changed what the frame must show.
template <class Cx>
void invalidar(Cx& cx, Pulsacion& p) {
  p.invalidado = true;
  cx.invalidar();
}

// Steps of a left press, in the order `handle_left_press` runs them. Each step after the
// screen click asks `marco` for the retained frame, since an earlier one may have
// invalidated it.
//   1. a retained frame to hit-test (built when missing) and the press diagnostics
//   2. a screen click, which ends the press
//   3. the keyboard focus
//   4. the text selection
//   5. a double tap
//   6. a long press
//   7. a ripple
//   8. the click target: a drag starts, or the click is held or delivered

// Step 1: builds a retained frame when there is none, and writes the press diagnostics when
// they are on.
template <class Cx>
void preparar_pulsacion(Cx& cx, const Pulsacion& p) {
  bool reconstruida = false;
  if (!cx.cache()) {
    build_hit_cache(cx);
    reconstruida = true;
  }
  if (!click_diag_enabled()) return;
  aviso_error(diag_press(p.px, p.py, reconstruida));
  if (RenderCache* c = cx.cache()) {
    aviso_error(
        diag_ganador(p.px, p.py, c->nodos_objetivo(), c->rects_objetivo(),
                     hit::hit_test_click(c->nodos_objetivo(), c->rects_objetivo(), p.fx, p.fy)));
    for (const std::string& l : diag_over(p.px, p.py, c->nodos_objetivo(), c->rects_objetivo()))
      aviso_error(l);
  }
}

// Step 2: a screen click's message waits for the release; true when the press ends here.
template <class Cx>
bool retener_clic_de_pantalla(Cx& cx, const Pulsacion& p) {
  RenderCache* c = cx.cache();
  if (!c) return false;
  auto h = lookup_click_hit(c->nodos_objetivo(), c->rects_objetivo(), p.fx, p.fy);
  if (!h || !h->click_screen) return false;
  compositor::OptMsg m = (h->rect && h->rect->w > 0.5f)
                             ? h->click_screen(h->rect->x, h->rect->y, h->rect->w, h->rect->h)
                             : h->click_screen(p.fx, p.fy, 0, 0);
  if (m) cx.in().plazos.retener_clic(PendingClick{std::move(*m), p.px, p.py}, p.ahora, false);
  return true;
}

// Step 3: focuses the focusable node under the pointer; a press elsewhere unfocuses nothing.
template <class Cx>
void enfocar(Cx& cx, Pulsacion& p) {
  RenderCache* c = marco(cx, p);
  if (!c) return;
  EstadoEntrada& in = cx.in();
  if (auto k = hit::hit_test_focusable(c->nodos_objetivo(), c->rects_objetivo(), p.fx, p.fy);
      k && in.focused_key != k) {
    in.focused_key = k;
    invalidar(cx, p);
  }
}

// Step 4: a press on selectable text starts a collapsed selection at the cursor under the
// pointer; any other press clears the selection there is.
template <class Cx>
void empezar_seleccion(Cx& cx, Pulsacion& p) {
  EstadoEntrada& in = cx.in();
  bool empezada = false;
  if (RenderCache* c = marco(cx, p)) {
    auto nodos = c->nodos_objetivo();
    if (auto i = hit::hit_test_selectable(nodos, c->rects_objetivo(), p.fx, p.fy)) {
      const uint64_t clave = *nodos[*i].raro().selection_key;
      const auto& n = nodos[*i];
      auto r = c->rects_objetivo().get(n.layout_node);
      if (r && n.text && !n.text->runs && !n.text->spans) {
        const layout::Rect caja =
            compositor::render::caja_de_texto(nodos, *i, *r, c->rects_objetivo());
        auto l = build_selectable_layout(cx.ts(), *n.text, caja.w);
        auto cursor =
            platform::text::Cursor::from_point(l, float(p.px - caja.x), float(p.py - caja.y));
        in.seleccion = SeleccionTexto{clave, platform::text::Selection::collapsed(cursor), true};
        empezada = true;
      }
    }
  }
  if (!empezada && !in.seleccion) return;
  if (!empezada) in.seleccion.reset();
  publicar_seleccion(std::nullopt);
  invalidar(cx, p);
  cx.redibujar();
}

// Step 5: the second tap of a double tap delivers its message (an exclusive one also drops
// the held click and swallows this press's click); a first tap is remembered.
template <class Cx>
void probar_doble_toque(Cx& cx, Pulsacion& p) {
  RenderCache* c = marco(cx, p);
  if (!c) return;
  EstadoEntrada& in = cx.in();
  auto nodos = c->nodos_objetivo();
  auto i = hit::hit_test_double_tap(nodos, c->rects_objetivo(), p.fx, p.fy);
  if (!i) return;
  const compositor::ViewRare& r = nodos[*i].raro();
  GestureResolved g = gesto(r.on_double_tap, r.on_double_tap_at,
                            c->rects_objetivo().get(nodos[*i].layout_node), p.px, p.py);
  const bool espera = r.double_tap_exclusive;
  if (double_tap_qualifies(in.last_tap, p.ahora, p.px, p.py)) {
    in.last_tap.reset();
    if (espera) {
      (void)in.plazos.descartar_clic();
      p.suprimido = true;
    }
    compositor::OptMsg m = g.resolver();
    if (m) p.invalidado = true;
    cx.entregar(std::move(m));
  } else {
    in.last_tap = Toque{p.ahora, p.px, p.py};
    p.con_espera = espera;
  }
}

// Step 6: arms the long press of the node under the pointer.
template <class Cx>
void armar_pulsacion_larga(Cx& cx, const Pulsacion& p) {
  RenderCache* c = marco(cx, p);
  if (!c) return;
  auto nodos = c->nodos_objetivo();
  auto i = hit::hit_test_long_press(nodos, c->rects_objetivo(), p.fx, p.fy);
  if (!i) return;
  const compositor::ViewRare& r = nodos[*i].raro();
  cx.in().plazos.armar_pulsacion_larga(
      LargaArmada{gesto(r.on_long_press, r.on_long_press_at,
                        c->rects_objetivo().get(nodos[*i].layout_node), p.px, p.py),
                  p.px, p.py},
      p.ahora);
}

// Step 7: starts the ripple of the node under the pointer, from the pressed point.
template <class Cx>
void lanzar_ripple(Cx& cx, Pulsacion& p) {
  RenderCache* c = marco(cx, p);
  if (!c) return;
  auto nodos = c->nodos_objetivo();
  auto i = hit::hit_test_ripple(nodos, c->rects_objetivo(), p.fx, p.fy);
  if (!i) return;
  const auto& rp = nodos[*i].raro().ripple;
  if (!rp) return;
  const auto r = c->rects_objetivo().get(nodos[*i].layout_node);
  const float ox = r ? float(p.px - r->x) : p.fx, oy = r ? float(p.py - r->y) : p.fy;
  cx.in().ripples.trigger(rp->key, ox, oy, rp->colour, rp->duration, p.ahora);
  invalidar(cx, p);
  cx.redibujar();
}

// Step 8: the click target, in the frame on screen, or in a fresh mount when this press
// dropped a frame built off-frame. A drag payload comes only from a frame this press left
// as it was.
template <class Cx>
std::optional<ClickHit> objetivo_de_clic(Cx& cx, const Pulsacion& p,
                                         std::shared_ptr<const compositor::CargaArrastre>& carga) {
  if (RenderCache* c = cx.cache()) {
    std::optional<ClickHit> o =
        lookup_click_hit(c->nodos_objetivo(), c->rects_objetivo(), p.fx, p.fy);
    if (!p.invalidado) carga = carga_hit(*c, p.fx, p.fy);
    return o;
  }
  auto [montado, rects] = montaje_suelto(cx);
  return lookup_click_hit(montado.nodes, rects, p.fx, p.fy);
}

// Step 8, continued: a drag handler starts a drag (a point-drag also gives its click at
// once, unless it must wait); otherwise the click is held for the release.
template <class Cx>
void arrastrar_o_retener_clic(Cx& cx, const Pulsacion& p, ClickHit& o,
                              std::shared_ptr<const compositor::CargaArrastre> carga) {
  EstadoEntrada& in = cx.in();
  auto nuevo_drag = [&](DragHandlerKind k) {
    DragState d;
    d.drag_id = o.drag_id;
    d.kind = k;
    d.plain = o.drag;
    d.at = o.drag_at;
    d.velocity = o.drag_velocity;
    d.carga = carga;
    d.last_x = p.px;
    d.last_y = p.py;
    return d;
  };
  auto retener = [&](compositor::OptMsg m) {
    if (m && !p.suprimido)
      in.plazos.retener_clic(PendingClick{std::move(*m), p.px, p.py}, p.ahora, p.con_espera);
  };
  if (o.drag_velocity) {
    in.drag = nuevo_drag(DragHandlerKind::WithVelocity);
    in.drag->muestras.reserve(kMuestrasVelocidad);
    cx.redibujar();
  } else if (o.drag_at && o.rect) {
    const float x0 = float(p.px - o.rect->x), y0 = float(p.py - o.rect->y);
    if (o.click_at) {
      compositor::OptMsg m = o.click_at(x0, y0, o.rect->w, o.rect->h);
      if (m && !p.suprimido) {
        if (o.drag_id || p.con_espera) retener(std::move(m));
        else cx.entregar(std::move(m));
      }
    }
    in.drag = nuevo_drag(DragHandlerKind::AtPoint);
    in.drag->x0 = x0;
    in.drag->y0 = y0;
    cx.redibujar();
  } else if (o.drag) {
    in.drag = nuevo_drag(DragHandlerKind::Plain);
    RenderCache* c = marco(cx, p);
    if (o.drag_id && c) {
      auto t = hit::hit_test_drop(c->montado.nodes, c->rects, p.fx, p.fy);
      if (t != c->drop_target) {
        c->drop_target = t;
        cx.redibujar();
      }
    }
  } else if (o.click_at && o.rect) {
    retener(o.click_at(float(p.px - o.rect->x), float(p.py - o.rect->y), o.rect->w, o.rect->h));
  } else if (o.on_click) {
    retener(o.on_click);
  }
}

}  // namespace puntero_detail

// A left press at the pointer: the steps listed in `puntero_detail`, in order.
template <class Cx>
void handle_left_press(Cx& cx) {
  namespace d = puntero_detail;
  const EstadoEntrada& in = cx.in();
  d::Pulsacion p{in.pointer.x, in.pointer.y, float(in.pointer.x), float(in.pointer.y), cx.ahora()};
  d::preparar_pulsacion(cx, p);
  if (d::retener_clic_de_pantalla(cx, p)) return;
  d::enfocar(cx, p);
  d::empezar_seleccion(cx, p);
  d::probar_doble_toque(cx, p);
  d::armar_pulsacion_larga(cx, p);
  d::lanzar_ripple(cx, p);
  std::shared_ptr<const compositor::CargaArrastre> carga;
  std::optional<ClickHit> objetivo = d::objetivo_de_clic(cx, p, carga);
  if (objetivo) d::arrastrar_o_retener_clic(cx, p, *objetivo, std::move(carga));
}

template <class Cx>
void handle_left_release(Cx& cx) {
  namespace hit = puntero_detail::hit;
  EstadoEntrada& in = cx.in();
  const Instant ahora = cx.ahora();
  const float fx = float(in.pointer.x), fy = float(in.pointer.y);

  if (in.cursor_arrastre) {
    in.cursor_arrastre.reset();
    std::optional<uint8_t> forma;
    if (RenderCache* c = cx.cache())
      forma = hit::hit_test_cursor(c->nodos_objetivo(), c->rects_objetivo(), fx, fy);
    cx.poner_cursor(puntero_detail::icono(forma));
  }
  (void)in.plazos.cancelar_pulsacion_larga();
  in.entregado_fuera = false;

  if (auto clic = in.plazos.soltar_clic(ahora)) cx.entregar(std::move(clic->msg));

  if (in.seleccion) {
    in.seleccion->arrastrando = false;
    publicar_seleccion(texto_de_seleccion(cx.cache(), *in.seleccion));
  }

  if (!in.drag) return;
  DragState d = std::move(*in.drag);
  in.drag.reset();
  // The drop comes first, then the drag's end.
  if (d.drag_id) {
    if (!cx.cache()) build_hit_cache(cx);
    if (RenderCache* c = cx.cache()) {
      if (auto t = hit::hit_test_drop(c->montado.nodes, c->rects, fx, fy)) {
        compositor::DropFn soltar = c->montado.nodes[*t].raro().on_drop;
        if (soltar) cx.entregar(soltar(*d.drag_id));
      }
    }
  }
  float vx = 0, vy = 0;
  if (d.kind == DragHandlerKind::WithVelocity)
    std::tie(vx, vy) = compute_drag_velocity(d.muestras, ahora);
  cx.entregar(d.llamar(compositor::DragPhase::End, 0, 0, vx, vy));
  cx.invalidar();
  cx.redibujar();
}

template <class Cx>
void handle_right_press(Cx& cx) {
  namespace hit = puntero_detail::hit;
  EstadoEntrada& in = cx.in();
  if (!cx.cache()) build_hit_cache(cx);
  RenderCache* c = cx.cache();
  if (!c) return;
  const double px = in.pointer.x, py = in.pointer.y;
  auto nodos = c->nodos_objetivo();
  auto i = hit::hit_test_right_click(nodos, c->rects_objetivo(), float(px), float(py));
  if (!i) return;
  const compositor::ViewRare& r = nodos[*i].raro();
  const auto rect = c->rects_objetivo().get(nodos[*i].layout_node);
  const float w = rect ? rect->w : 0, h = rect ? rect->h : 0;
  compositor::OptMsg m;
  if (r.on_right_click_screen) {
    m = r.on_right_click_screen(float(px), float(py), w, h);
  } else if (r.on_right_click_at) {
    m = r.on_right_click_at(rect ? float(px - rect->x) : float(px),
                            rect ? float(py - rect->y) : float(py), w, h);
  } else {
    m = r.on_right_click;
  }
  if (m) in.held_right_click = PendingClick{std::move(*m), px, py};
}

template <class Cx>
void handle_right_release(Cx& cx) {
  EstadoEntrada& in = cx.in();
  if (!in.held_right_click) return;
  compositor::MsgBox m = std::move(in.held_right_click->msg);
  in.held_right_click.reset();
  cx.entregar(std::move(m));
}

template <class Cx>
void handle_middle_press(Cx& cx) {
  namespace hit = puntero_detail::hit;
  if (!cx.cache()) build_hit_cache(cx);
  RenderCache* c = cx.cache();
  if (!c) return;
  auto nodos = c->nodos_objetivo();
  auto i = hit::hit_test_middle_click(nodos, c->rects_objetivo(), float(cx.in().pointer.x),
                                      float(cx.in().pointer.y));
  if (!i) return;
  compositor::OptMsg m = nodos[*i].raro().on_middle_click;
  cx.entregar(std::move(m));
}

namespace puntero_detail {

// One move of a running drag.
template <class Cx>
void mover_arrastre(Cx& cx, double x, double y) {
  EstadoEntrada& in = cx.in();
  DragState& d = *in.drag;
  const double dx = x - d.last_x, dy = y - d.last_y;
  d.last_x = x;
  d.last_y = y;
  bool pedir = false;
  if (dx != 0 || dy != 0) {
    if (d.kind == DragHandlerKind::WithVelocity) d.muestrear(cx.ahora(), dx, dy);
    if (auto m = d.llamar(compositor::DragPhase::Move, float(dx), float(dy))) {
      cx.aplicar(std::move(*m));
      pedir = true;
    }
  }
  if (!d.drag_id) {
    if (pedir) cx.redibujar();
    return;
  }
  bool cambio = false, resorte = false, entregado = false;
  if (RenderCache* c = cx.cache()) {
    auto t = hit::hit_test_drop(c->montado.nodes, c->rects, float(x), float(y));
    if (t != c->drop_target) {
      c->drop_target = t;
      cambio = true;
    }
    d.sobre_destino = t.has_value();
    if (auto f = paso_del_resorte(&d, t.has_value(), t.value_or(0), cx.ahora())) {
      if (*f >= c->montado.nodes.size())
        base::panic("orbelin-ui: destino de arrastre fuera del árbol");
      if (const auto& m = c->montado.nodes[*f].raro().on_drop_dwell) {
        cx.aplicar(*m);
        resorte = true;
      }
    }
  }
  const CursorIcon forma = in.mods.ctrl      ? CursorIcon::Copy
                           : d.sobre_destino ? CursorIcon::Grabbing
                                             : CursorIcon::NoDrop;
  if (in.cursor_arrastre != forma) {
    in.cursor_arrastre = forma;
    cx.poner_cursor(forma);
  }
  const bool fuera = x < 0 || y < 0 || x >= double(cx.st.ancho) || y >= double(cx.st.alto);
  if (!in.entregado_fuera && fuera) {
    std::vector<std::string> rutas = d.carga ? d.carga->items : std::vector<std::string>{};
    if (!rutas.empty()) {
      aviso_error(
          fmt::format("orbelin: arrastre entregado al compositor — {} archivo(s)", rutas.size()));
      if (in.puente) in.puente->arrastrar(std::move(rutas));
      else aviso_error("orbelin: …pero no hay puente (¿X11?), se queda adentro");
      in.entregado_fuera = true;
      d.carga.reset();
      if (in.cursor_arrastre) {
        in.cursor_arrastre.reset();
        cx.poner_cursor(CursorIcon::Default);
      }
      entregado = true;
    }
  }
  if (pedir || cambio || d.carga || entregado || resorte) cx.redibujar();
}

// Hover without a drag: the hovered node, its cursor shape, its leave and enter messages.
template <class Cx>
void mover_hover(Cx& cx, std::optional<size_t> h, float x, float y) {
  EstadoEntrada& in = cx.in();
  if (h == in.hover) return;
  RenderCache* c = cx.cache();
  auto nodos = c->nodos_objetivo();
  compositor::OptMsg salir, entrar;
  if (in.hover && *in.hover < nodos.size()) salir = nodos[*in.hover].raro().on_hover_leave;
  if (h) entrar = nodos[*h].raro().on_hover_enter;
  in.hover = h;
  cx.poner_cursor(icono(hit::hit_test_cursor(nodos, c->rects_objetivo(), x, y)));
  cx.invalidar();
  cx.redibujar();
  cx.entregar(std::move(salir));
  cx.entregar(std::move(entrar));
}

}  // namespace puntero_detail

// A pointer move to (x, y), physical pixels.
template <class Cx>
void mover_puntero(Cx& cx, double x, double y) {
  namespace hit = puntero_detail::hit;
  EstadoEntrada& in = cx.in();
  in.pointer.x = x;
  in.pointer.y = y;
  const float fx = float(x), fy = float(y);

  if (in.seleccion && in.seleccion->arrastrando) {
    if (RenderCache* c = cx.cache()) {
      if (auto s = selectable_by_key(*c, in.seleccion->clave)) {
        auto l = build_selectable_layout(cx.ts(), s->spec, s->rect.w);
        in.seleccion->seleccion.extend_to_point(l, float(x - s->rect.x), float(y - s->rect.y));
        publicar_seleccion(texto_de_seleccion(c, *in.seleccion));
        cx.invalidar();
        cx.redibujar();
      }
    }
  }

  if (const LargaArmada* l = in.plazos.pulsacion_larga();
      l && puntero_detail::distancia(l->x, l->y, x, y) > kCancelaPulsacionLarga)
    (void)in.plazos.cancelar_pulsacion_larga();
  if (const PendingClick* k = in.plazos.clic();
      k && puntero_detail::distancia(k->x, k->y, x, y) > kCancelaClic)
    (void)in.plazos.descartar_clic();
  if (in.held_right_click && puntero_detail::distancia(in.held_right_click->x,
                                                       in.held_right_click->y, x, y) > kCancelaClic)
    in.held_right_click.reset();

  const bool arrastrando = in.drag.has_value();
  // Without a drag both hit tests of a move share one walk over the tree.
  std::optional<std::optional<size_t>> movimiento;
  if (arrastrando) {
    puntero_detail::mover_arrastre(cx, x, y);
  } else if (RenderCache* c = cx.cache()) {
    const auto h =
        hit::hit_test_hover_y_movimiento(c->nodos_objetivo(), c->rects_objetivo(), fx, fy);
    movimiento = h.pointer_move;
    puntero_detail::mover_hover(cx, h.hover, fx, fy);
  }

  if (RenderCache* c = cx.cache()) {
    auto nodos = c->nodos_objetivo();
    if (auto i = movimiento ? *movimiento
                            : hit::hit_test_pointer_move(nodos, c->rects_objetivo(), fx, fy)) {
      if (auto r = c->rects_objetivo().get(nodos[*i].layout_node)) {
        compositor::RectPointerFn fn = nodos[*i].raro().on_pointer_move;
        compositor::OptMsg m = fn(float(x - r->x), float(y - r->y), r->w, r->h);
        // A drag keeps the retained frame.
        if (m && arrastrando) {
          cx.aplicar(std::move(*m));
          cx.redibujar();
        } else {
          cx.entregar(std::move(m));
        }
      }
    }
  }
}

// The window lost the focus: a running drag ends with a move of (0, 0).
template <class Cx>
void perder_foco(Cx& cx) {
  EstadoEntrada& in = cx.in();
  if (!in.drag) return;
  DragState d = std::move(*in.drag);
  in.drag.reset();
  if (auto m = d.llamar(compositor::DragPhase::End, 0, 0, 0, 0)) cx.aplicar(std::move(*m));
  cx.invalidar();
  cx.redibujar();
}

// The platform's gesture phase as the handlers see it: started 0, moved 1, ended and
// cancelled 2.
[[nodiscard]] inline uint8_t fase_gesto(platform::window::GesturePhase f) {
  switch (f) {
    case platform::window::GesturePhase::Started:
      return 0;
    case platform::window::GesturePhase::Moved:
      return 1;
    default:
      return 2;
  }
}

// A pinch on the node under the pointer that takes one.
template <class Cx>
void pellizco(Cx& cx, double delta, platform::window::GesturePhase f) {
  const uint8_t fase = fase_gesto(f);
  float escala = 1.0f;
  if (fase == 1 && std::isfinite(delta)) escala = float(1.0 + delta);
  RenderCache* c = cx.cache();
  if (!c) return;
  if (auto s = scale_hit_from_cache(*c, float(cx.in().pointer.x), float(cx.in().pointer.y)))
    cx.entregar(s->fn(fase, escala, s->x, s->y));
}

// A rotation on the node under the pointer that takes one.
template <class Cx>
void rotacion(Cx& cx, double grados, platform::window::GesturePhase f) {
  namespace hit = puntero_detail::hit;
  const uint8_t fase = fase_gesto(f);
  float angulo = 0.0f;
  if (fase == 1 && std::isfinite(grados)) angulo = float(grados * 0.017453292);
  RenderCache* c = cx.cache();
  if (!c) return;
  const float x = float(cx.in().pointer.x), y = float(cx.in().pointer.y);
  auto nodos = c->nodos_objetivo();
  auto i = hit::hit_test_rotate(nodos, c->rects_objetivo(), x, y);
  if (!i) return;
  compositor::GestureFn fn = nodos[*i].raro().on_rotate;
  const auto r = c->rects_objetivo().get(nodos[*i].layout_node);
  cx.entregar(fn(fase, angulo, r ? x - r->x : 0.0f, r ? y - r->y : 0.0f));
}

}  // namespace orbelin::ui
