// The runtime: the event loop's application handler for one main window. Every message,
// whatever produced it, goes through `dispatch_model`: the application's `update` under the
// stall watchdog, then the retained frame is dropped and one redraw is asked for.
//
// How a frame is made (GPU stack, surface, painting) is the `Presentacion`'s business; the
// runtime only decides when.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <variant>

#include "base/panic.hpp"
#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-compositor/view.hpp"
#include "orbelin-entrada/entrada.hpp"
#include "orbelin-layout/layout_tree.hpp"
#include "orbelin-ui/diagnostico.hpp"
#include "orbelin-ui/estado.hpp"
#include "orbelin-ui/handle.hpp"
#include "orbelin-ui/llamadas.hpp"
#include "platform/window/event_loop.hpp"

namespace orbelin::ui {

// What the runtime asks of the application, all by static dispatch.
template <class A>
concept App = requires(A& a, const A& ca, typename A::Model m, const typename A::Model& cm, typename A::Msg msg,
                       Handle<typename A::Msg>& h, const entrada::KeyEvent& k, const std::filesystem::path& p) {
  { a.init(h) } -> std::same_as<typename A::Model>;
  { ca.view(cm) } -> std::same_as<compositor::View<typename A::Msg>>;
  { a.update(std::move(m), std::move(msg), h) } -> std::same_as<typename A::Model>;
  { a.on_key(cm, k) } -> std::same_as<std::optional<typename A::Msg>>;
  { a.on_file_drop(cm, p) } -> std::same_as<std::optional<typename A::Msg>>;
  { ca.title() } -> std::convertible_to<std::string>;
};

// The main-window state: the window's (estado.hpp) and the model.
template <class Model>
struct RuntimeState : EstadoVentana {
  std::optional<Model> modelo;  // empty only while `update` runs
};

// The frame side of the runtime. The default makes no frames (tests of dispatch alone).
template <class Model>
class Presentacion {
 public:
  virtual ~Presentacion() = default;
  // The window exists (hidden); set up what frames need. An error text stops the process.
  virtual std::expected<void, std::string> preparar(RuntimeState<Model>&) { return {}; }
  // Builds and presents one frame of the main window.
  virtual void redibujar(RuntimeState<Model>&, FuenteFrame&) {}
  // The window and its state are going away (suspension or exit).
  virtual void soltar() {}
  // While the device is lost: when the next rebuild attempt is due.
  [[nodiscard]] virtual std::optional<platform::window::Instant> proximo_intento(const RuntimeState<Model>&) const {
    return std::nullopt;
  }
  virtual void usar_reloj(const platform::window::Clock&) {}
};

template <App A>
class Runtime final : public platform::window::ApplicationHandler<UserEvent<typename A::Msg>> {
 public:
  using Model = typename A::Model;
  using Msg = typename A::Msg;
  using Estado = RuntimeState<Model>;

  Runtime(A& app, Handle<Msg> handle, std::unique_ptr<Presentacion<Model>> presentacion = nullptr)
      : app_(app),
        handle_(std::move(handle)),
        pres_(presentacion ? std::move(presentacion) : std::make_unique<Presentacion<Model>>()) {}

  void resumed(platform::window::ActiveEventLoop& loop) override {
    reloj_ = &loop.clock();
    pres_->usar_reloj(loop.clock());
    if (estado_) return;
    timing_hito("resumed:entrada");
    auto w = loop.create_window({.title = std::string(app_.title()), .width = 960, .height = 540, .visible = false});
    if (!w) base::panic("create window: " + w.error());
    if (!handle_.es_proxy()) {
      base::panic(handle_.es_sin_bucle()
                      ? "internal error: entered unreachable code: resumed sin event loop real"
                      : "internal error: entered unreachable code: el runtime nunca corre con un handle lifteado");
    }
    Estado st;
    st.ventana = std::move(*w);
    const auto tam = st.ventana->physical_size();
    st.ancho = tam.width;
    st.alto = tam.height;
    // The accessibility adapter (a no-op on this platform) is attached; only now is the
    // window shown.
    st.ventana->set_visible(true);
    if (auto r = pres_->preparar(st); !r) base::panic(r.error());
    st.ventana->request_redraw();
    if (apartado_) {
      st.modelo = std::move(apartado_);
      apartado_.reset();
    } else if (!iniciado_) {
      iniciado_ = true;
      st.modelo.emplace(medir_init(*reloj_, [&] { return app_.init(handle_); }));
    }
    if (!st.modelo) base::panic("model");
    estado_.emplace(std::move(st));
  }

  void suspended(platform::window::ActiveEventLoop&) override {
    if (!estado_) return;
    apartado_ = std::move(estado_->modelo);
    pres_->soltar();
    estado_.reset();
  }

  void window_event(platform::window::ActiveEventLoop& loop, platform::window::WindowId id,
                    platform::window::WindowEvent e) override {
    if (!estado_ || id != estado_->ventana->id()) return;
    namespace ev = platform::window::ev;
    if (std::holds_alternative<ev::CloseRequested>(e)) {
      pres_->soltar();
      loop.exit();
    } else if (std::holds_alternative<ev::RedrawRequested>(e)) {
      ++redibujos_;
      Fuente f{*this};
      pres_->redibujar(*estado_, f);
    } else if (auto* r = std::get_if<ev::Resized>(&e)) {
      estado_->ancho = r->width;
      estado_->alto = r->height;
      invalidar_render(*estado_);
      estado_->ventana->request_redraw();
    } else if (auto* d = std::get_if<ev::DroppedFile>(&e)) {
      aplicar_file_drop(d->path);
    }
  }

  // A paced rebuild after a lost device wakes the loop when it is due.
  void about_to_wait(platform::window::ActiveEventLoop& loop) override {
    if (!estado_) return;
    if (auto t = pres_->proximo_intento(*estado_)) {
      if (loop.clock().now() >= *t) {
        estado_->ventana->request_redraw();
      } else {
        loop.set_control_flow(platform::window::ControlFlow::wait_until(*t));
        return;
      }
    }
    loop.set_control_flow(platform::window::ControlFlow::wait());
  }

  void user_event(platform::window::ActiveEventLoop&, UserEvent<Msg> u) override {
    if (u.valor.index() == 0) dispatch_model(std::get<0>(std::move(u.valor)));
    // Accessibility requests need the adapter, which is a no-op on this platform.
  }

  // Applies one message to the main window's model and asks for one redraw.
  void dispatch_model(Msg msg) {
    if (!estado_) return;
    Estado& st = *estado_;
    if (!st.modelo) base::panic("model");
    Model m = std::move(*st.modelo);
    st.modelo.reset();
    st.modelo.emplace(medir_update(*reloj_, std::source_location::current(),
                                   [&] { return app_.update(std::move(m), std::move(msg), handle_); }));
    invalidar_render(st);
    st.ventana->request_redraw();
  }

  // A file dropped on the main window, offered to the application with the model.
  void aplicar_file_drop(const std::filesystem::path& p) {
    if (!estado_) return;
    if (!estado_->modelo) base::panic("model");
    if (auto m = app_.on_file_drop(*estado_->modelo, p)) dispatch_model(std::move(*m));
  }

  [[nodiscard]] Estado* estado() { return estado_ ? &*estado_ : nullptr; }
  [[nodiscard]] const std::optional<Model>& apartado() const { return apartado_; }
  [[nodiscard]] Handle<Msg>& handle() { return handle_; }
  [[nodiscard]] uint64_t redibujos() const { return redibujos_; }

 private:
  // What a frame reads of the application and of input.
  struct Fuente final : FuenteFrame {
    explicit Fuente(Runtime& r) : rt(r) {}
    [[nodiscard]] bool hay_modelo() const override { return rt.estado_ && rt.estado_->modelo.has_value(); }
    [[nodiscard]] compositor::ViewNode vista() override {
      if (!hay_modelo()) base::panic("model");
      return compositor::ViewNode(medir_view(*rt.reloj_, [&] { return rt.app_.view(*rt.estado_->modelo); }));
    }
    [[nodiscard]] std::string titulo() const override { return std::string(rt.app_.title()); }
    Runtime& rt;
  };

  A& app_;
  Handle<Msg> handle_;
  std::unique_ptr<Presentacion<Model>> pres_;
  const platform::window::Clock* reloj_ = &platform::window::system_clock();
  std::optional<Estado> estado_;
  std::optional<Model> apartado_;  // the model set aside during a suspension
  bool iniciado_ = false;
  uint64_t redibujos_ = 0;
};

}  // namespace orbelin::ui
