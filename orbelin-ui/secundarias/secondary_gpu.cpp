/*
 * Draws a secondary window's frame in one pass: acquire, mount the view, lay it out, test what
 * lies under the cursor, paint, present. The steps feed each other: the hit tests and both
 * painting passes read the rectangles that layout gives. The tree and rectangles are then kept in
 * the window, where the input handlers look nodes up until the next frame. A failed acquire
 * returns before any of this and leaves that cache as it was.
 */
#include "orbelin-ui/secundarias/secondary_gpu.hpp"

#include <utility>

#include "base/panic.hpp"
#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/over.hpp"
#include "orbelin-compositor/render/rango.hpp"
#include "orbelin-ui/bucle/diagnostico.hpp"
#include "orbelin-ui/cuadro/redraw.hpp"

namespace orbelin::ui {

namespace {
namespace render = compositor::render;
constexpr platform::vector::Color kFondoSecundaria{0, 0, 0, 1};
}  // namespace

void pintar_secundaria(SecondaryState& s, PilaSecundaria gpu, compositor::ViewNode vista,
                       EstadoVentana& principal) {
  auto frame = gpu.surface.acquire();
  if (!frame) {
    using T = hal::SurfaceError::Tipo;
    switch (frame.error().tipo) {
      case T::Occluded:
        break;
      case T::DeviceLost:
        s.window->request_redraw();
        principal.dispositivo_perdido = true;
        principal.ventana->request_redraw();
        break;
      default:
        gpu.surface.resize(s.ancho, s.alto);
        s.window->request_redraw();
        break;
    }
    return;
  }
  const uint32_t W = frame->width, H = frame->height;
  text::Typesetter& ts = *s.typesetter;

  s.layout.clear();
  compositor::Mounted m = render::montaje::mount(s.layout, std::move(vista));
  render::medicion::MedidorHojas medir(ts, m, render::medicion::Tablas::TextoEIntrinsecos);
  auto rects =
      s.layout.compute_with_measure_reciclando(m.root, float(W), float(H), medir, std::nullopt);
  if (!rects) base::panic("layout secundario");

  // Worked out afresh from the cursor: `s.hover` is an index into the nodes of an earlier mount
  // and may not fit this one.
  const float px = float(s.cursor.x), py = float(s.cursor.y);
  const std::optional<size_t> hovered = render::hit::hit_test_hover(m.nodes, *rects, px, py);
  std::optional<size_t> drop;
  if (s.drag && s.drag->drag_id) drop = render::hit::hit_test_drop(m.nodes, *rects, px, py);

  s.scene.reset();
  compositor::Affine xf = compositor::Affine::identity();
  render::paint_range(s.scene, m.nodes, *rects, ts, hovered, drop, 0, m.nodes.size(), xf);
  if (auto r = gpu.renderer.render(gpu.ctx, s.scene, *frame, kFondoSecundaria); !r)
    aviso_error("render secundario error: " + r.error().texto());

  std::optional<platform::gpu::CommandEncoder> enc =
      gpu.ctx.device->create_command_encoder("orbelin-ui-sec-gpu");
  // Runs after the scene is rendered, so that GPU painters draw on top of it. When it gives false
  // the encoder is dropped without a submit.
  if (render::paint_gpu(m.nodes, *rects, *gpu.ctx.device, *gpu.ctx.queue, *enc,
                        *frame->intermediate_view, W, H))
    gpu.ctx.queue->submit(enc->finish());
  enc.reset();

  notificar_present(*s.window);
  gpu.surface.present(std::move(*frame), gpu.ctx);
  // Moved here at the very end, since painting still needs both.
  s.sec_render_cache.reset();
  s.sec_render_cache.emplace(SecRenderCache{std::move(m), std::move(*rects)});
}

}  // namespace orbelin::ui
