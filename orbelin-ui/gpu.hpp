// The main window's GPU stack: device, window surface, renderer, the post-processing
// passes and the typesetter, brought up in that order on the main thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <expected>
#include <memory>
#include <string>

#include "orbelin-hal/hal.hpp"
#include "orbelin-hal/pases.hpp"
#include "orbelin-hal/window_surface.hpp"
#include "orbelin-raster/renderer.hpp"
#include "orbelin-text/typesetter.hpp"
#include "orbelin-ui/cuadro/perf.hpp"
#include "orbelin-ui/cuadro/redraw.hpp"
#include "orbelin-ui/cuadro/ritmo.hpp"
#include "orbelin-ui/runtime.hpp"
#include "orbelin-ui/secundarias/secondary_gpu.hpp"
#include "platform/window/window.hpp"

namespace orbelin::ui {

struct PilaGpu {
  // The window surface as frames see it: presents are counted.
  class SuperficieContada final : public hal::Surface {
   public:
    explicit SuperficieContada(PilaGpu& p) : p_(p) {}
    void resize(uint32_t w, uint32_t h) override { p_.surface->resize(w, h); }
    [[nodiscard]] std::expected<hal::Frame, hal::SurfaceError> acquire() override {
      return p_.surface->acquire();
    }
    void present(hal::Frame f, const hal::Hal& hal) override {
      p_.surface->present(std::move(f), hal);
      ++p_.presentes;
    }

   private:
    PilaGpu& p_;
  };

  hal::Hal ctx;
  std::unique_ptr<hal::WindowSurface> surface;
  std::unique_ptr<raster::Renderer> renderer;
  std::unique_ptr<hal::OverlayCompositor> overlay;
  std::unique_ptr<hal::BlurCompositor> blur;
  std::unique_ptr<hal::ColorFilterCompositor> filtro;
  std::unique_ptr<text::Typesetter> typesetter;
  uint32_t ancho_ = 0, alto_ = 0;  // the size last asked of the surface

  // Fails with "hal: …", "surface: …" or "renderer: …", writing the milestones on the way.
  [[nodiscard]] static std::expected<std::unique_ptr<PilaGpu>, std::string> levantar(
      std::shared_ptr<platform::window::Window> ventana);

  uint64_t presentes = 0;  // frames presented, across rebuilds
  SuperficieContada contada{*this};

  // Configures the surface for width × height when that changed (the surface follows its
  // own size when it reports one).
  void ajustar(uint32_t ancho, uint32_t alto);
  // The objects one frame uses.
  [[nodiscard]] PilaCuadro frame();
  // Replaces device, surface, renderer and passes after a lost device. Fails with the
  // line to write; the stack is then left as it was, without its native surface.
  std::expected<void, std::string> reconstruir(std::shared_ptr<platform::window::Window> ventana);
  // A surface for a secondary window on this device; `vieja`, the window's surface from
  // before a rebuild, releases its native surface first.
  std::expected<std::unique_ptr<SuperficieSecundaria>, std::string> superficie_secundaria(
      std::shared_ptr<platform::window::Window> ventana, SuperficieSecundariaGpu* vieja);
};

// What a rebuilt stack drops of the window state: the retained frame, the over-layer texture
// (it belonged to the old device) and the last frame's flags.
void despues_de_reconstruir(EstadoVentana& st);

// The runtime's frames over the GPU stack (redraw.hpp), and the paced rebuild after a lost
// device.
template <class Model>
class PresentacionGpu : public Presentacion<Model> {
 public:
  std::expected<void, std::string> preparar(RuntimeState<Model>& st) override {
    auto p = PilaGpu::levantar(st.ventana);
    if (!p) return std::unexpected(p.error());
    pila_ = std::move(*p);
    st.typesetter = pila_->typesetter.get();
    return {};
  }
  void redibujar(RuntimeState<Model>& st, FuenteCuadro& fuente) override {
    if (!pila_) return;
    // No acquire or resize while the device is lost: only a paced rebuild.
    if (st.dispositivo_perdido) {
      if (!ritmo_.toca(reloj_->now())) return;
      st.dispositivo_perdido = false;
      if (auto r = pila_->reconstruir(st.ventana); !r) {
        aviso_error(r.error());
        st.dispositivo_perdido = true;
        ritmo_.fallo(reloj_->now());
        return;
      }
      ritmo_.exito();
      despues_de_reconstruir(st);
      std::vector<SecondaryState> ninguna;
      rehacer_secundarias(secundarias_ ? *secundarias_ : ninguna, [this](SecondaryState& s) {
        return pila_->superficie_secundaria(
            s.window, dynamic_cast<SuperficieSecundariaGpu*>(s.surface.get()));
      });
    }
    if (st.ancho == 0 || st.alto == 0) return;  // minimised
    pila_->ajustar(st.ancho, st.alto);
    PilaCuadro f = pila_->frame();
    handle_redraw(st, f, fuente, *reloj_, *informe_);
    // The frame asks for the rebuild; it runs on the next redraw, paced.
    if (st.dispositivo_perdido) st.ventana->request_redraw();
  }
  [[nodiscard]] std::optional<platform::window::Instant> proximo_intento(
      const RuntimeState<Model>& st) const override {
    if (!st.dispositivo_perdido) return std::nullopt;
    return ritmo_.siguiente();
  }
  void usar_reloj(const platform::window::Clock& c) override { reloj_ = &c; }
  void usar_informe(InformeCuadros& i) { informe_ = &i; }

  std::expected<std::unique_ptr<SuperficieSecundaria>, std::string> abrir_secundaria(
      const std::shared_ptr<platform::window::LoopWindow>& w) override {
    if (!pila_) return std::unexpected(std::string("no GPU device"));
    return pila_->superficie_secundaria(w, nullptr);
  }
  std::unique_ptr<text::Typesetter> nuevo_typesetter() override {
    return std::make_unique<text::Typesetter>();
  }
  void redimensionar_secundaria(EstadoVentana* principal, SecondaryState& s, uint32_t w,
                                uint32_t h) override {
    s.ancho = w;
    s.alto = h;
    // No resize while the device is lost; the rebuild makes the surface anew.
    if (principal && principal->dispositivo_perdido) return;
    auto* g = dynamic_cast<SuperficieSecundariaGpu*>(s.surface.get());
    if (g && g->surface->tiene_superficie()) g->surface->resize(w, h);
  }
  void redibujar_secundaria(RuntimeState<Model>& st, SecondaryState& s,
                            compositor::ViewNode vista) override {
    if (!pila_) return;
    auto* g = dynamic_cast<SuperficieSecundariaGpu*>(s.surface.get());
    if (!g) return;
    // A surface that a rebuild could not make anew counts as on a lost device.
    if (!g->surface->tiene_superficie()) {
      s.window->request_redraw();
      st.dispositivo_perdido = true;
      st.ventana->request_redraw();
      return;
    }
    pintar_secundaria(s, PilaSecundaria{pila_->ctx, *g->surface, *pila_->renderer},
                      std::move(vista), st);
  }
  void usar_secundarias(std::vector<SecondaryState>* v) override { secundarias_ = v; }
  [[nodiscard]] uint64_t presentados() const { return pila_ ? pila_->presentes : 0; }
  void soltar() override { pila_.reset(); }
  [[nodiscard]] PilaGpu* pila() { return pila_.get(); }

 private:
  std::unique_ptr<PilaGpu> pila_;
  RitmoReintento ritmo_;
  const platform::window::Clock* reloj_ = &platform::window::system_clock();
  InformeCuadros* informe_ = &perf::informe();
  std::vector<SecondaryState>* secundarias_ = nullptr;
};

}  // namespace orbelin::ui
