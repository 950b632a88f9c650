// A runtime over the fake event loop whose application records every message it gets and
// builds its view from a function the test gives, and helpers that send window events
// straight to the runtime with the test's own clock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orbelin-ui/runtime.hpp"
#include "orbelin-ui/testing/caja.hpp"
#include "platform/window/testing/fake_event_loop.hpp"

namespace orbelin::ui::testing {

struct Msg {
  std::string t;
};

using V = compositor::View<Msg>;
using Recibidos = std::vector<std::string>;
inline std::optional<Msg> M(std::string t) { return Msg{std::move(t)}; }

struct AppGrabadora {
  using Model = std::vector<std::string>;
  using Msg = testing::Msg;
  std::function<V(const Model&)> vista;
  std::function<std::optional<Msg>(const entrada::KeyEvent&)> al_teclear;
  std::vector<entrada::KeyEvent> teclas;
  mutable int vistas = 0;

  Model init(Handle<Msg>&) { return {}; }
  [[nodiscard]] V view(const Model& m) const {
    ++vistas;
    return vista ? vista(m) : V{};
  }
  Model update(Model m, Msg msg, Handle<Msg>&) {
    m.push_back(std::move(msg.t));
    return m;
  }
  std::optional<Msg> on_key(const Model&, const entrada::KeyEvent& k) {
    teclas.push_back(k);
    return al_teclear ? al_teclear(k) : std::nullopt;
  }
  std::optional<Msg> on_file_drop(const Model&, const std::filesystem::path&) {
    return std::nullopt;
  }
  [[nodiscard]] std::string title() const { return "prueba de entrada"; }
};

// A node at (x, y) of size w × h, placed absolutely in its parent.
inline V caja(float x, float y, float w, float h, V v = {}) {
  return testing::caja<Msg>(x, y, w, h, std::move(v));
}
// The window-filling root over these children.
inline V raiz(std::vector<V> hijos) {
  using platform::layout::Dimension;
  V r = V().children(std::move(hijos));
  r.style.size = {Dimension::length(960), Dimension::length(540)};
  return r;
}

struct Puesto {
  platform::window::testing::FakeEventLoop<UserEvent<Msg>> f;
  AppGrabadora app;
  Runtime<AppGrabadora> rt{app, Handle<Msg>::proxy(f.loop.create_proxy())};
  platform::window::ActiveEventLoop bucle{*f.platform};

  explicit Puesto(std::function<V(const AppGrabadora::Model&)> vista) {
    app.vista = std::move(vista);
    f.loop.pump_app(rt);
  }

  platform::window::FakeClock& reloj() { return f.platform->fake_clock(); }
  RuntimeState<AppGrabadora::Model>& st() { return *rt.estado(); }
  [[nodiscard]] const std::vector<std::string>& recibidos() { return *st().modelo; }
  std::shared_ptr<platform::window::testing::FakeLoopWindow> ventana() {
    return f.platform->window(st().ventana->id());
  }

  void evento(platform::window::WindowEvent e) {
    rt.window_event(bucle, st().ventana->id(), std::move(e));
  }
  void mover(double x, double y) { evento(platform::window::ev::CursorMoved{x, y}); }
  void boton(platform::window::MouseButton b, bool pulsado) {
    evento(platform::window::ev::MouseInput{pulsado ? platform::window::ElementState::Pressed
                                                    : platform::window::ElementState::Released,
                                            b});
  }
  void pulsar(double x, double y) {
    mover(x, y);
    boton(platform::window::MouseButton::Left, true);
  }
  void soltar() { boton(platform::window::MouseButton::Left, false); }
  void clic(double x, double y) {
    pulsar(x, y);
    soltar();
  }
  // The loop about to wait: deadlines that fell due are served.
  platform::window::ControlFlow esperar() {
    rt.about_to_wait(bucle);
    return bucle.control_flow();
  }
  // Builds the retained frame as a press would.
  void retener() {
    auto cx = rt.contexto(&bucle);
    build_hit_cache(cx);
  }
  // Stands in for a frame: the retained frame of the current model, as if on screen.
  void presentar() {
    retener();
    st().cache->presentado = true;
  }
};

}  // namespace orbelin::ui::testing
