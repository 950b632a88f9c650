/*
 * Brings up the main window's GPU stack, rebuilds it after a lost device and makes surfaces for
 * secondary windows on the same device. The device context comes first, since the surface, the
 * renderer and the three passes are all made from it, and failures come back as text. Each redraw
 * calls ajustar and then frame, which hands out the stack's own members. After a successful
 * reconstruir, despues_de_reconstruir clears the window state before the next frame is built.
 */
#include "orbelin-ui/gpu.hpp"

#include "orbelin-hal/ventana_gpu.hpp"
#include "orbelin-ui/bucle/diagnostico.hpp"

namespace orbelin::ui {

std::expected<std::unique_ptr<PilaGpu>, std::string> PilaGpu::levantar(
    std::shared_ptr<platform::window::Window> ventana) {
  auto handle = std::make_shared<hal::VentanaGpu>(std::move(ventana));
  // contada refers back to this object, so the stack keeps one heap address and only the pointer
  // moves. An early return below destroys whatever was already built.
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

std::expected<void, std::string> PilaGpu::reconstruir(
    std::shared_ptr<platform::window::Window> ventana) {
  surface->soltar_vk_surface();
  auto handle = std::make_shared<hal::VentanaGpu>(std::move(ventana));
  auto r = hal::Hal::recreate_for_window(handle);
  if (!r) {
    return std::unexpected("orbelin-ui: rebuild de device tras DeviceLost falló: " +
                           r.error().texto() + "; reintento al próximo frame");
  }
  // Both steps that can fail fill locals, so a failure returns before any member is replaced and a
  // later call can try again.
  auto rend = raster::Renderer::nuevo(r->first);
  if (!rend) {
    return std::unexpected(
        "orbelin-ui: el renderer vectorial no se reinicializó tras DeviceLost: " +
        rend.error().texto() + "; reintento al próximo frame");
  }
  // ctx is replaced last, so the old passes, surface and renderer are destroyed while it still
  // holds the old device. The typesetter is kept, which keeps the pointer in RuntimeState valid.
  overlay = std::make_unique<hal::OverlayCompositor>(*r->first.device);
  blur = std::make_unique<hal::BlurCompositor>(*r->first.device);
  filtro = std::make_unique<hal::ColorFilterCompositor>(*r->first.device);
  surface = std::move(r->second);
  renderer = std::move(*rend);
  ctx = std::move(r->first);
  // Drawn windows are never 0 × 0, so the next ajustar resizes the new surface even if the window
  // kept its size.
  ancho_ = alto_ = 0;
  return {};
}

std::expected<std::unique_ptr<SuperficieSecundaria>, std::string> PilaGpu::superficie_secundaria(
    std::shared_ptr<platform::window::Window> ventana, SuperficieSecundariaGpu* vieja) {
  if (vieja && vieja->surface && vieja->surface->tiene_superficie())
    vieja->surface->soltar_vk_surface();
  auto s = hal::WindowSurface::nueva(ctx, std::make_shared<hal::VentanaGpu>(std::move(ventana)));
  if (!s) return std::unexpected(s.error().texto());
  auto g = std::make_unique<SuperficieSecundariaGpu>();
  g->surface = std::move(*s);
  return g;
}

void PilaGpu::ajustar(uint32_t ancho, uint32_t alto) {
  if (ancho == ancho_ && alto == alto_) return;
  surface->resize(ancho, alto);
  ancho_ = ancho;
  alto_ = alto;
}

PilaCuadro PilaGpu::frame() {
  // The surface's own size, which may differ from the one the window layer last reported.
  const auto& c = surface->configuracion();
  return PilaCuadro{ctx, contada, c.width, c.height, *renderer, *blur, *filtro, *overlay, *typesetter};
}

void despues_de_reconstruir(EstadoVentana& st) {
  invalidar_render(st);
  soltar_over(st);
  st.last_frame.reset();
  st.acquires_fallidos = 0;
}

}  // namespace orbelin::ui
