// What the main window's input handlers work with: the application, its handle, the
// window state and the loop's clock; and the two ways a message obtained from input reaches
// `update`.
//
// `entregar` is the ordinary road, and the only one (the runtime's `dispatch_model` takes
// it too): the update under the stall watchdog, then the retained frame is invalidated (a
// presented one stays for input until the next frame, see render_cache.hpp) and one redraw
// is asked for.
// `aplicar` only updates the model: messages of a running drag leave the retained frame as
// it is, so that the next move still hit-tests against it.
//
// `build_hit_cache` builds a retained frame off-frame (view, mount, layout, no paint) for an
// input that finds none.
#pragma once

#include <optional>
#include <source_location>
#include <utility>

#include "base/panic.hpp"
#include "orbelin-compositor/layout_builder.hpp"
#include "orbelin-compositor/msg.hpp"
#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "orbelin-text/typesetter.hpp"
#include "orbelin-ui/entrada/entrada_estado.hpp"
#include "orbelin-ui/bucle/handle.hpp"
#include "orbelin-ui/bucle/llamadas.hpp"
#include "orbelin-ui/ventana/render_cache.hpp"
#include "platform/window/event_loop.hpp"

namespace orbelin::ui {

template <class A, class Estado>
struct Contexto {
  using Msg = typename A::Msg;

  A& app;
  Handle<Msg>& handle;
  Estado& st;
  const platform::window::Clock& reloj;
  platform::window::ActiveEventLoop* loop = nullptr;  // the clipboard; absent in some tests

  [[nodiscard]] EstadoEntrada& in() { return st.entrada; }
  [[nodiscard]] Instant ahora() const { return reloj.now(); }
  [[nodiscard]] RenderCache* cache() { return st.cache ? &*st.cache : nullptr; }

  // The window's typesetter, or a private one with only the embedded fonts.
  orbelin::text::Typesetter& ts() {
    if (st.typesetter) return *st.typesetter;
    if (!st.entrada.ts_propio)
      st.entrada.ts_propio =
          std::make_unique<orbelin::text::Typesetter>(orbelin::text::Typesetter::solo_embebidas());
    return *st.entrada.ts_propio;
  }

  // The application must have its model whenever it is asked anything.
  [[nodiscard]] const typename A::Model& modelo() const {
    if (!st.modelo) base::panic("model");
    return *st.modelo;
  }

  // Updates the model with the message, timed under the caller's site; the retained frame
  // stays. A missing model stops the process ("model").
  void aplicar(Msg msg, std::source_location donde = std::source_location::current()) {
    if (!st.modelo) base::panic("model");
    auto modelo = std::move(*st.modelo);
    st.modelo.reset();
    st.modelo.emplace(medir_update(
        reloj, donde, [&] { return app.update(std::move(modelo), std::move(msg), handle); }));
  }
  void aplicar(compositor::MsgBox m, std::source_location donde = std::source_location::current()) {
    if (!st.modelo) base::panic("model");
    aplicar(std::move(m).template take<Msg>(), donde);
  }
  // Updates the model, invalidates the retained frame and asks for one redraw.
  void entregar(Msg msg, std::source_location donde = std::source_location::current()) {
    aplicar(std::move(msg), donde);
    invalidar_y_redibujar();
  }
  void entregar(compositor::MsgBox m,
                std::source_location donde = std::source_location::current()) {
    aplicar(std::move(m), donde);
    invalidar_y_redibujar();
  }
  void entregar(compositor::OptMsg m,
                std::source_location donde = std::source_location::current()) {
    if (m) entregar(std::move(*m), donde);
  }

  void invalidar() { invalidar_render(st); }
  void redibujar() { st.ventana->request_redraw(); }
  // What follows every delivered message: the frame no longer shows the model.
  void invalidar_y_redibujar() {
    invalidar();
    redibujar();
  }
  void poner_cursor(platform::window::CursorIcon c) {
    if (st.entrada.cursor_ventana == c) return;
    st.entrada.cursor_ventana = c;
    st.ventana->set_cursor(c);
  }
};

namespace detail {
// The application's current view at the window size, layout builders expanded; its
// over-layer view is built too (both timed by the stall watchdog) and dropped.
template <class Cx>
compositor::ViewNode vista_actual(Cx& cx) {
  const auto& modelo = cx.modelo();
  compositor::ViewNode vista = compositor::layout_builder::expandir(
      [&] {
        return compositor::ViewNode(medir_view(cx.reloj, [&] { return cx.app.view(modelo); }));
      },
      float(cx.st.ancho), float(cx.st.alto), cx.ts());
  if constexpr (requires { cx.app.view_overlay(modelo); }) {
    auto descartada = medir_view_overlay(cx.reloj, [&] { return cx.app.view_overlay(modelo); });
    (void)descartada;
  }
  return vista;
}

template <class Cx>
layout::ComputedLayout disponer(Cx& cx, layout::LayoutTree& arbol, const compositor::Mounted& m) {
  compositor::render::medicion::MedidorHojas medir(
      cx.ts(), m, compositor::render::medicion::Tablas::TextoEIntrinsecos);
  auto rects = arbol.compute_with_measure_reciclando(m.root, float(cx.st.ancho), float(cx.st.alto),
                                                     medir, std::nullopt);
  if (!rects) base::panic("layout");
  return std::move(*rects);
}
}  // namespace detail

// Mounts and lays out the application's current view at the window size and stores it as
// the retained frame, with no over-layer and no drop target; nothing is painted. The next
// frame is then built in full. A missing model stops the process ("model"), and so does a
// layout failure ("layout").
template <class Cx>
void build_hit_cache(Cx& cx) {
  auto& st = cx.st;
  compositor::ViewNode vista = detail::vista_actual(cx);
  // The frame's own layout tree and retained layout, so the next frame recycles this mount.
  std::optional<compositor::Mounted> previo = std::move(st.reciclar_montado);
  st.reciclar_montado.reset();
  auto m = compositor::render::retenido::mount_incremental_reciclando(
      st.arbol, std::move(vista), std::move(st.retenido), std::move(previo));
  st.retenido = std::move(m.retained);
  layout::ComputedLayout rects = detail::disponer(cx, st.arbol, m.mounted);
  st.cache.reset();
  st.cache.emplace(RenderCache{std::move(m.mounted), std::move(rects), std::nullopt, std::nullopt,
                               std::nullopt});
  // The cache holds no painted scene: the next frame must be a full one.
  st.last_frame.reset();
}

// A throw-away mount and layout of the current view, for a press whose earlier steps
// dropped a retained frame built off-frame.
template <class Cx>
std::pair<compositor::Mounted, layout::ComputedLayout> montaje_suelto(Cx& cx) {
  compositor::ViewNode vista = detail::vista_actual(cx);
  layout::LayoutTree arbol;
  compositor::Mounted m = compositor::render::montaje::mount(arbol, std::move(vista));
  layout::ComputedLayout rects = detail::disponer(cx, arbol, m);
  return {std::move(m), std::move(rects)};
}

}  // namespace orbelin::ui
