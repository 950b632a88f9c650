// The runtime: the event loop's application handler for one main window. Every message,
// whatever produced it, goes through `dispatch_model`: the application's `update` under the
// stall watchdog, then the retained frame is invalidated and one redraw is asked for. Input
// between frames acts on the frame on screen.
//
// How a frame is made (GPU stack, surface, painting) is the `Presentacion`'s business; the
// runtime only decides when.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <source_location>
#include <string>
#include <utility>
#include <variant>

#include "base/panic.hpp"
#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-compositor/view.hpp"
#include "orbelin-entrada/entrada.hpp"
#include "orbelin-layout/layout_tree.hpp"
#include "orbelin-ui/accesibilidad/a11y_push.hpp"
#include "orbelin-ui/accesibilidad/a11y_rt.hpp"
#include "orbelin-ui/entrada/contexto.hpp"
#include "orbelin-ui/bucle/diagnostico.hpp"
#include "orbelin-ui/entrada/entrada_estado.hpp"
#include "orbelin-ui/ventana/estado.hpp"
#include "orbelin-ui/bucle/handle.hpp"
#include "orbelin-ui/bucle/llamadas.hpp"
#include "orbelin-ui/cuadro/perf.hpp"
#include "orbelin-ui/plaza.hpp"
#include "orbelin-ui/entrada/puntero.hpp"
#include "orbelin-ui/ventana/render_cache.hpp"
#include "orbelin-ui/entrada/rueda.hpp"
#include "orbelin-ui/secundarias/secondary.hpp"
#include "orbelin-ui/entrada/teclado.hpp"
#include "platform/window/event_loop.hpp"

namespace orbelin::ui {

// What the runtime asks of the application, all by static dispatch.
template <class A>
concept App = requires(A& a, const A& ca, typename A::Model m, const typename A::Model& cm,
                       typename A::Msg msg, Handle<typename A::Msg>& h, const entrada::KeyEvent& k,
                       const std::filesystem::path& p) {
  { a.init(h) } -> std::same_as<typename A::Model>;
  { ca.view(cm) } -> std::same_as<compositor::View<typename A::Msg>>;
  { a.update(std::move(m), std::move(msg), h) } -> std::same_as<typename A::Model>;
  { a.on_key(cm, k) } -> std::same_as<std::optional<typename A::Msg>>;
  { a.on_file_drop(cm, p) } -> std::same_as<std::optional<typename A::Msg>>;
  { ca.title() } -> std::convertible_to<std::string>;
};

// The main window's attributes: the application's title at 960 × 540, created hidden, and the
// least size its layout needs when it names one (`min_size()`, logical pixels), which the
// window manager is then asked to keep.
template <App A>
platform::window::WindowAttributes atributos_principal(const A& app) {
  platform::window::WindowAttributes a{
      .title = std::string(app.title()), .width = 960, .height = 540, .visible = false};
  if constexpr (requires {
                  { app.min_size() } -> std::convertible_to<platform::window::LogicalSize>;
                })
    a.min_size = app.min_size();
  return a;
}

// The main-window state, set up at each window creation.
template <class Model>
struct RuntimeState : EstadoVentana {
  std::optional<Model> modelo;                      // empty only while `update` runs
  orbelin::text::Typesetter* typesetter = nullptr;  // the GPU stack's, when there is one
  EstadoEntrada entrada;
};

// The main window's fullscreen state at its creation, from the model: applications of this
// program start windowed, so it changes nothing. A missing model stops the process ("model").
template <class Model>
void aplicar_fullscreen_inicial(const std::optional<Model>& modelo,
                                platform::window::LoopWindow& /*ventana*/) {
  if (!modelo) base::panic("model");
}

// The frame side of the runtime. The default makes no frames (tests of dispatch alone).
template <class Model>
class Presentacion {
 public:
  virtual ~Presentacion() = default;
  // The window exists (hidden); set up what frames need. An error text stops the process.
  virtual std::expected<void, std::string> preparar(RuntimeState<Model>&) { return {}; }
  // Builds and presents one frame of the main window.
  virtual void redibujar(RuntimeState<Model>&, FuenteCuadro&) {}
  // The window and its state are going away (suspension or exit).
  virtual void soltar() {}
  // While the device is lost: when the next rebuild attempt is due.
  [[nodiscard]] virtual std::optional<platform::window::Instant> proximo_intento(
      const RuntimeState<Model>&) const {
    return std::nullopt;
  }
  virtual void usar_reloj(const platform::window::Clock&) {}

  // Secondary windows (secondary.hpp). The surface of a new window on the main window's
  // device; an error text is written by the caller and the window is not opened.
  [[nodiscard]] virtual std::expected<std::unique_ptr<SuperficieSecundaria>, std::string>
  abrir_secundaria(const std::shared_ptr<platform::window::LoopWindow>&) {
    return std::make_unique<SuperficieSecundaria>();
  }
  // Each secondary window measures with a typesetter of its own.
  [[nodiscard]] virtual std::unique_ptr<orbelin::text::Typesetter> nuevo_typesetter() {
    return std::make_unique<orbelin::text::Typesetter>(orbelin::text::Typesetter::solo_embebidas());
  }
  // The window was resized to w × h (physical pixels); `principal` is the main state, if any.
  virtual void redimensionar_secundaria(EstadoVentana* /*principal*/, SecondaryState& s, uint32_t w,
                                        uint32_t h) {
    s.ancho = w;
    s.alto = h;
  }
  // Builds and presents one full frame of a secondary window.
  virtual void redibujar_secundaria(RuntimeState<Model>&, SecondaryState&, compositor::ViewNode) {}
  // The runtime's list of secondary windows, which a GPU rebuild reaches too.
  virtual void usar_secundarias(std::vector<SecondaryState>*) {}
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
        pres_(presentacion ? std::move(presentacion) : std::make_unique<Presentacion<Model>>()) {
    pres_->usar_secundarias(&secundarias_);
  }

  void resumed(platform::window::ActiveEventLoop& loop) override {
    reloj_ = &loop.clock();
    pres_->usar_reloj(loop.clock());
    if (estado_) return;
    timing_hito("resumed:entrada");
    auto w = loop.create_window(atributos_principal(std::as_const(app_)));
    if (!w) base::panic("create window: " + w.error());
    if (!handle_.es_proxy()) {
      base::panic(handle_.es_sin_bucle()
                      ? "internal error: entered unreachable code: resumed sin event loop real"
                      : "internal error: entered unreachable code: el runtime nunca corre con un "
                        "handle lifteado");
    }
    Estado st;
    st.ventana = std::move(*w);
    const auto tam = st.ventana->physical_size();
    st.ancho = tam.width;
    st.alto = tam.height;
    // The accessibility adapter is attached before the window is first shown.
    adjuntar_a11y(st);
    st.ventana->set_visible(true);
    if (auto r = pres_->preparar(st); !r) base::panic(r.error());
    plaza::publicar(handle_);
    st.ventana->request_redraw();
    if (apartado_) {
      st.modelo = std::move(apartado_);
      apartado_.reset();
    } else if (!iniciado_) {
      iniciado_ = true;
      st.modelo.emplace(medir_init(*reloj_, [&] { return app_.init(handle_); }));
    }
    if (!st.modelo) base::panic("model");
    if (perf::boundary_hint()) st.detector.emplace();
    estado_.emplace(std::move(st));
    aplicar_fullscreen_inicial(estado_->modelo, *estado_->ventana);
  }

  void suspended(platform::window::ActiveEventLoop&) override {
    if (!estado_) return;
    apartado_ = std::move(estado_->modelo);
    secundarias_.clear();
    pres_->soltar();
    estado_.reset();
  }

  void window_event(platform::window::ActiveEventLoop& loop, platform::window::WindowId id,
                    platform::window::WindowEvent e) override {
    namespace ev = platform::window::ev;
    // Frames keep their own statistics.
    std::optional<perf::CronometroOtros> otros;
    if (!std::holds_alternative<ev::RedrawRequested>(e)) otros.emplace(cronometro());
    for (size_t i = 0; i < secundarias_.size(); ++i) {
      if (secundarias_[i].window->id() == id) {
        handle_secondary_event(*this, i, e);
        return;
      }
    }
    // Whatever its window id, an event that is not a secondary window's is the main window's.
    if (!estado_) return;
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
    } else if (std::holds_alternative<ev::ScaleFactorChanged>(e)) {
      estado_->ventana->request_redraw();
    } else {
      evento_de_entrada(loop, e);
    }
  }

  // The input deadlines (key repeat, long press, held click) fall due here; a paced
  // rebuild after a lost device wakes the loop when it is due.
  void about_to_wait(platform::window::ActiveEventLoop& loop) override {
    perf::CronometroOtros otros(cronometro());
    if (!estado_) return;
    auto flujo = vencer_plazos(loop);
    if (!estado_) return;
    if (auto t = pres_->proximo_intento(*estado_)) {
      if (loop.clock().now() >= *t) {
        estado_->ventana->request_redraw();
      } else if (flujo.kind == platform::window::ControlFlow::Kind::Wait ||
                 (flujo.kind == platform::window::ControlFlow::Kind::WaitUntil &&
                  *t < flujo.until)) {
        flujo = platform::window::ControlFlow::wait_until(*t);
      }
    }
    loop.set_control_flow(flujo);
  }

  void user_event(platform::window::ActiveEventLoop& loop, UserEvent<Msg> u) override {
    perf::CronometroOtros otros(cronometro());
    auto& v = u.valor;
    switch (v.index()) {
      case 0:
        dispatch_model(std::get<0>(std::move(v)));
        break;
      case 1:
        evento_a11y(loop, std::move(std::get<1>(v).evento));
        break;
      case 2: {
        const OpenWindow& w = std::get<2>(v);
        open_window(*this, loop, {w.title, w.key, w.width, w.height});
        break;
      }
      case 3:
        close_window(*this, std::get<3>(v).key);
        break;
      case 4:
        pres_->soltar();
        loop.exit();
        break;
      case 5:
        if (estado_) estado_->ventana->set_minimized(std::get<5>(v).on);
        break;
      case 6:
        if (estado_) estado_->ventana->set_fullscreen(std::get<6>(v).on);
        break;
      case 7:
        break;  // its only effect is this iteration
      case 8:
        aplicar_file_drop(std::get<8>(v).path);
        break;
      case 9:
        // A requester that has gone away is no error; neither is a promise already kept.
        try {
          std::get<9>(v).reply.set_value(std::nullopt);
        } catch (const std::future_error&) {}
        break;
      default:
        break;
    }
  }

  // Where each main window gets its accessibility adapter; without one it gets the adapter
  // that never has a client.
  void usar_a11y(FabricaA11y f) { fabrica_a11y_ = std::move(f); }

  // Applies one message to the main window's model and asks for one redraw.
  void dispatch_model(Msg msg) {
    if (!estado_) return;
    contexto().entregar(std::move(msg));
  }

  // A file dropped on the main window, offered to the application with the model.
  void aplicar_file_drop(const std::filesystem::path& p) {
    if (!estado_) return;
    if (!estado_->modelo) base::panic("model");
    if (auto m = app_.on_file_drop(*estado_->modelo, p)) dispatch_model(std::move(*m));
  }

  // The input handlers' view of the runtime; needs the window state.
  Contexto<A, Estado> contexto(platform::window::ActiveEventLoop* loop = nullptr) {
    return Contexto<A, Estado>{app_, handle_, *estado_, *reloj_, loop};
  }

  [[nodiscard]] Estado* estado() { return estado_ ? &*estado_ : nullptr; }
  [[nodiscard]] const std::optional<Model>& apartado() const { return apartado_; }
  [[nodiscard]] Handle<Msg>& handle() { return handle_; }
  [[nodiscard]] uint64_t redibujos() const { return redibujos_; }

  // What the secondary windows' handlers use (secondary.hpp).
  [[nodiscard]] std::vector<SecondaryState>& secundarias() { return secundarias_; }
  [[nodiscard]] Presentacion<Model>& presentacion() { return *pres_; }
  [[nodiscard]] A& app() { return app_; }
  [[nodiscard]] const platform::window::Clock& reloj() const { return *reloj_; }
  // A secondary window's view: the application's, or an empty one when it declares none.
  [[nodiscard]] compositor::ViewNode view_secondary(uint64_t key) {
    if (!estado_ || !estado_->modelo) base::panic("model");
    if constexpr (requires { app_.view_secondary(*estado_->modelo, key); }) {
      return compositor::ViewNode(app_.view_secondary(*estado_->modelo, key));
    } else {
      return compositor::ViewNode{};
    }
  }

 private:
  // What a frame reads of the application and of input.
  struct Fuente final : FuenteCuadro {
    explicit Fuente(Runtime& r) : rt(r) {}
    [[nodiscard]] bool hay_modelo() const override {
      return rt.estado_ && rt.estado_->modelo.has_value();
    }
    [[nodiscard]] compositor::ViewNode vista() override {
      if (!hay_modelo()) base::panic("model");
      return compositor::ViewNode(
          medir_view(*rt.reloj_, [&] { return rt.app_.view(*rt.estado_->modelo); }));
    }
    // Applications without an overlay view have none; one that has it is timed like a view.
    [[nodiscard]] std::optional<compositor::ViewNode> vista_overlay() override {
      if constexpr (requires { rt.app_.view_overlay(*rt.estado_->modelo); }) {
        if (!hay_modelo()) base::panic("model");
        auto v = medir_view_overlay(*rt.reloj_,
                                    [&] { return rt.app_.view_overlay(*rt.estado_->modelo); });
        if (!v) return std::nullopt;
        return compositor::ViewNode(std::move(*v));
      } else {
        return std::nullopt;
      }
    }
    [[nodiscard]] std::string titulo() const override { return std::string(rt.app_.title()); }
    [[nodiscard]] std::pair<double, double> puntero() const override {
      return {rt.estado_->entrada.pointer.x, rt.estado_->entrada.pointer.y};
    }
    [[nodiscard]] std::optional<uint64_t> foco() const override {
      return rt.estado_->entrada.focused_key;
    }
    [[nodiscard]] std::optional<ArrastreCuadro> arrastre() const override {
      const auto& d = rt.estado_->entrada.drag;
      if (!d) return std::nullopt;
      return ArrastreCuadro{d->drag_id, d->carga};
    }
    [[nodiscard]] bool pulsacion_larga_armada() const override {
      return rt.estado_->entrada.plazos.pulsacion_larga() != nullptr;
    }
    [[nodiscard]] std::optional<SeleccionCuadro> seleccion() const override {
      const auto& s = rt.estado_->entrada.seleccion;
      if (!s) return std::nullopt;
      return SeleccionCuadro{s->clave, s->seleccion};
    }
    [[nodiscard]] compositor::RippleRegistry& ripples() override {
      return rt.estado_->entrada.ripples;
    }
    void aplicar_rueda_retenida() override {
      auto cx = rt.contexto();
      aplicar_rueda_pendiente(cx);
    }
    Runtime& rt;
  };

  // The clock of the event-handling stopwatch: none while sampling is off.
  [[nodiscard]] const platform::window::Clock* cronometro() const {
    return perf::interval() ? reloj_ : nullptr;
  }

  // Keyboard, pointer, wheel and gesture events of the main window.
  void evento_de_entrada(platform::window::ActiveEventLoop& loop,
                         const platform::window::WindowEvent& e) {
    namespace ev = platform::window::ev;
    using platform::window::ElementState;
    using platform::window::MouseButton;
    auto cx = contexto(&loop);
    if (auto* k = std::get_if<ev::KeyboardInput>(&e)) {
      teclado(cx, k->key);
    } else if (auto* m = std::get_if<ev::ModifiersChanged>(&e)) {
      estado_->entrada.mods = modificadores_de(m->mods);
    } else if (auto* c = std::get_if<ev::CursorMoved>(&e)) {
      mover_puntero(cx, c->x, c->y);
    } else if (auto* b = std::get_if<ev::MouseInput>(&e)) {
      const bool pulsado = b->state == ElementState::Pressed;
      if (b->button == MouseButton::Left) pulsado ? handle_left_press(cx) : handle_left_release(cx);
      else if (b->button == MouseButton::Right)
        pulsado ? handle_right_press(cx) : handle_right_release(cx);
      else if (b->button == MouseButton::Middle && pulsado) handle_middle_press(cx);
    } else if (auto* w = std::get_if<ev::MouseWheel>(&e)) {
      rueda(cx, *w);
    } else if (auto* p = std::get_if<ev::PinchGesture>(&e)) {
      pellizco(cx, p->delta, p->phase);
    } else if (auto* r = std::get_if<ev::RotationGesture>(&e)) {
      rotacion(cx, r->delta_degrees, r->phase);
    } else if (auto* f = std::get_if<ev::Focused>(&e)) {
      if (!f->focused) perder_foco(cx);
    } else if (auto* t = std::get_if<ev::Touch>(&e)) {
      tactil(cx, *t);
    }
  }

  // The first finger down drives the pointer and the left button; others are ignored
  // while it is down. A new start of that finger presses again.
  void tactil(Contexto<A, Estado>& cx, const platform::window::ev::Touch& t) {
    using platform::window::TouchPhase;
    auto& dedo = estado_->entrada.dedo;
    if (t.phase == TouchPhase::Started) {
      if (dedo && *dedo != t.finger) return;
      dedo = t.finger;
      mover_puntero(cx, t.x, t.y);
      handle_left_press(cx);
      return;
    }
    if (dedo != t.finger) return;
    mover_puntero(cx, t.x, t.y);
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled) {
      dedo.reset();
      handle_left_release(cx);
    }
  }

  // The adapter's callbacks post their requests through the loop's queue.
  void adjuntar_a11y(Estado& st) {
    std::random_device azar;
    for (auto& b : st.id_arbol_a11y) b = uint8_t(azar());
    if (!fabrica_a11y_) return;
    st.a11y = fabrica_a11y_(std::string(app_.title()),
                            [h = handle_, id = st.ventana->id()](platform::a11y::Event e) {
                              (void)h.post(UserEvent<Msg>::accesibilidad({id, std::move(e)}));
                            });
  }

  // The first tree is pushed at once when a frame is retained, else after the next frame.
  void evento_a11y(platform::window::ActiveEventLoop& loop, platform::a11y::Event e) {
    if (!estado_) return;
    if (std::holds_alternative<platform::a11y::InitialTreeRequested>(e)) {
      if (!estado_->cache) {
        estado_->ventana->request_redraw();
        return;
      }
      Fuente f{*this};
      push_a11y_tree(*estado_, f);
    } else if (auto* a = std::get_if<platform::a11y::ActionRequested>(&e)) {
      auto cx = contexto(&loop);
      accion_a11y(cx, *a);
    }
  }

  // Serves the input deadlines that fell due; the control flow until the next one.
  platform::window::ControlFlow vencer_plazos(platform::window::ActiveEventLoop& loop) {
    auto v = estado_->entrada.plazos.vencer(loop.clock().now());
    auto cx = contexto(&loop);
    if (v.repetir) repetir_tecla(cx, *v.repetir);
    if (v.larga) cx.entregar(v.larga->gesto.resolver());
    if (v.clic) cx.entregar(std::move(v.clic->msg));
    return v.flujo;
  }

  A& app_;
  Handle<Msg> handle_;
  std::unique_ptr<Presentacion<Model>> pres_;
  const platform::window::Clock* reloj_ = &platform::window::system_clock();
  std::optional<Estado> estado_;
  std::optional<Model> apartado_;  // the model set aside during a suspension
  bool iniciado_ = false;
  uint64_t redibujos_ = 0;
  FabricaA11y fabrica_a11y_;
  std::vector<SecondaryState> secundarias_;  // in opening order
};

}  // namespace orbelin::ui
