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
#include "orbelin-ui/ritmo.hpp"
#include "orbelin-ui/runtime.hpp"
#include "platform/window/window.hpp"

namespace orbelin::ui {

struct PilaGpu {
  hal::Hal ctx;
  std::unique_ptr<hal::WindowSurface> surface;
  std::unique_ptr<raster::Renderer> renderer;
  std::unique_ptr<hal::OverlayCompositor> overlay;
  std::unique_ptr<hal::BlurCompositor> blur;
  std::unique_ptr<hal::ColorFilterCompositor> filtro;
  std::unique_ptr<text::Typesetter> typesetter;
  uint32_t acquires_fallidos = 0;  // in a row
  uint32_t ancho_ = 0, alto_ = 0;  // the surface's configured size

  // Fails with "hal: …", "surface: …" or "renderer: …", writing the milestones on the way.
  [[nodiscard]] static std::expected<std::unique_ptr<PilaGpu>, std::string> levantar(
      std::shared_ptr<platform::window::Window> ventana);

  enum class Resultado : uint8_t { Presentado, Omitido, DispositivoPerdido };
  // Acquires, clears and presents one frame at width × height.
  Resultado presentar_limpio(uint32_t ancho, uint32_t alto);
  // Replaces device, surface, renderer and passes after a lost device. Fails with the
  // line to write; the stack is then left as it was, without its native surface.
  std::expected<void, std::string> reconstruir(std::shared_ptr<platform::window::Window> ventana);
};

// The runtime's frames over the GPU stack: for now each redraw presents a cleared frame.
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
  void redibujar(RuntimeState<Model>& st) override {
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
      invalidar_render(st);
      aviso_error("orbelin-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+0 "
                  "secundaria/s).");
    }
    switch (pila_->presentar_limpio(st.ancho, st.alto)) {
      case PilaGpu::Resultado::Presentado: ++presentados_; break;
      case PilaGpu::Resultado::DispositivoPerdido:
        st.dispositivo_perdido = true;
        st.ventana->request_redraw();
        break;
      case PilaGpu::Resultado::Omitido: break;
    }
  }
  [[nodiscard]] std::optional<platform::window::Instant> proximo_intento(const RuntimeState<Model>& st) const override {
    if (!st.dispositivo_perdido) return std::nullopt;
    return ritmo_.siguiente();
  }
  void usar_reloj(const platform::window::Clock& c) override { reloj_ = &c; }
  [[nodiscard]] uint64_t presentados() const { return presentados_; }
  void soltar() override { pila_.reset(); }
  [[nodiscard]] PilaGpu* pila() { return pila_.get(); }

 private:
  std::unique_ptr<PilaGpu> pila_;
  RitmoReintento ritmo_;
  const platform::window::Clock* reloj_ = &platform::window::system_clock();
  uint64_t presentados_ = 0;
};

}  // namespace orbelin::ui
