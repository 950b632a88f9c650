// The main window's GPU stack: device, window surface, renderer, the post-processing
// passes and the typesetter, brought up in that order on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "orbelin-hal/hal.hpp"
#include "orbelin-hal/pases.hpp"
#include "orbelin-hal/window_surface.hpp"
#include "orbelin-raster/renderer.hpp"
#include "orbelin-text/typesetter.hpp"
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
};

// The runtime's frames over the GPU stack: for now each redraw presents a cleared frame.
template <class Model>
class PresentacionGpu : public Presentacion<Model> {
 public:
  std::expected<void, std::string> preparar(RuntimeState<Model>& st) override {
    auto p = PilaGpu::levantar(st.ventana);
    if (!p) return std::unexpected(p.error());
    pila_ = std::move(*p);
    return {};
  }
  void redibujar(RuntimeState<Model>& st) override {
    if (!pila_ || st.dispositivo_perdido) return;
    if (pila_->presentar_limpio(st.ancho, st.alto) == PilaGpu::Resultado::DispositivoPerdido)
      st.dispositivo_perdido = true;
  }
  void soltar() override { pila_.reset(); }
  [[nodiscard]] PilaGpu* pila() { return pila_.get(); }

 private:
  std::unique_ptr<PilaGpu> pila_;
};

}  // namespace orbelin::ui
