#include "orbelin-ui/gpu.hpp"

#include "orbelin-hal/ventana_gpu.hpp"
#include "orbelin-ui/diagnostico.hpp"
#include "platform/vector/scene.hpp"

namespace orbelin::ui {

namespace {
// After this many failed acquires in a row the device is taken as lost.
constexpr uint32_t kAcquiresAntesDePerdida = 8;
}  // namespace

std::expected<std::unique_ptr<PilaGpu>, std::string> PilaGpu::levantar(
    std::shared_ptr<platform::window::Window> ventana) {
  auto handle = std::make_shared<hal::VentanaGpu>(std::move(ventana));
  auto p = std::make_unique<PilaGpu>();
  timing_hito("resumed:antes-de-Hal");
  auto h = hal::Hal::new_con_display(handle);
  if (!h) return std::unexpected("hal: " + h.error().texto());
  p->ctx = std::move(*h);
  timing_hito("resumed:Hal-listo");
  auto s = hal::WindowSurface::nueva(p->ctx, handle);
  if (!s) return std::unexpected("surface: " + s.error().texto());
  p->surface = std::move(*s);
  auto r = raster::Renderer::nuevo(p->ctx);
  if (!r) return std::unexpected("renderer: " + r.error().texto());
  p->renderer = std::move(*r);
  timing_hito("resumed:renderer-listo");
  p->overlay = std::make_unique<hal::OverlayCompositor>(*p->ctx.device);
  p->blur = std::make_unique<hal::BlurCompositor>(*p->ctx.device);
  p->filtro = std::make_unique<hal::ColorFilterCompositor>(*p->ctx.device);
  p->typesetter = std::make_unique<text::Typesetter>();
  return p;
}

std::expected<void, std::string> PilaGpu::reconstruir(std::shared_ptr<platform::window::Window> ventana) {
  surface->soltar_vk_surface();
  auto handle = std::make_shared<hal::VentanaGpu>(std::move(ventana));
  auto r = hal::Hal::recreate_for_window(handle);
  if (!r) {
    return std::unexpected("orbelin-ui: rebuild de device tras DeviceLost falló: " + r.error().texto() +
                           "; reintento al próximo frame");
  }
  auto rend = raster::Renderer::nuevo(r->first);
  if (!rend) {
    return std::unexpected("orbelin-ui: el renderer vectorial no se reinicializó tras DeviceLost: " +
                           rend.error().texto() + "; reintento al próximo frame");
  }
  overlay = std::make_unique<hal::OverlayCompositor>(*r->first.device);
  blur = std::make_unique<hal::BlurCompositor>(*r->first.device);
  filtro = std::make_unique<hal::ColorFilterCompositor>(*r->first.device);
  surface = std::move(r->second);
  renderer = std::move(*rend);
  ctx = std::move(r->first);
  ancho_ = alto_ = 0;
  acquires_fallidos = 0;
  return {};
}

PilaGpu::Resultado PilaGpu::presentar_limpio(uint32_t ancho, uint32_t alto) {
  if (ancho == 0 || alto == 0) return Resultado::Omitido;  // minimised
  if (ancho != ancho_ || alto != alto_) {
    surface->resize(ancho, alto);
    ancho_ = ancho;
    alto_ = alto;
  }
  auto frame = surface->acquire();
  if (!frame) {
    using T = hal::SurfaceError::Tipo;
    if (frame.error().tipo == T::Occluded) return Resultado::Omitido;
    if (frame.error().tipo == T::DeviceLost || ++acquires_fallidos >= kAcquiresAntesDePerdida) {
      acquires_fallidos = 0;
      return Resultado::DispositivoPerdido;
    }
    return Resultado::Omitido;
  }
  acquires_fallidos = 0;
  const platform::vector::Scene vacia;
  if (auto r = renderer->render(ctx, vacia, *frame, {0, 0, 0, 1}); !r) aviso_error("render: " + r.error().texto());
  surface->present(std::move(*frame), ctx);
  return Resultado::Presentado;
}

}  // namespace orbelin::ui
