// One frame of the main window, and the GPU passes that follow its rasterisation.
//
// A frame takes one of two roads. The retained road renders the last full frame's scene into
// a new surface frame and presents it, without calling the application: nothing changed but
// the surface wants a new image. The full road builds the view from the model, mounts it
// reusing the last tree, lays it out, animates, paints, rasterises, runs the GPU passes
// (backdrop blurs, filters, GPU painters, over-layers), presents, and leaves behind the render
// cache that input hit-tests against. A lost device is never handled here: the frame sets the
// device-lost flag and the caller rebuilds.
//
// Sections of redraw.cpp:
//   1. choosing the road, the retained road
//   2. the full road (view, mount, layout, animations, painting, raster, passes, present,
//      statistics, render cache, accessibility push, held wheel)
//   3. failed acquisitions
//   4. the GPU passes: blurs, filters, GPU painters
//   5. over-layers: the 32-pixel box, the scratch texture and its debug lines
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orbelin-compositor/render/over.hpp"
#include "orbelin-hal/hal.hpp"
#include "orbelin-hal/pases.hpp"
#include "orbelin-hal/window_surface.hpp"
#include "orbelin-raster/renderer.hpp"
#include "orbelin-text/typesetter.hpp"
#include "orbelin-ui/ventana/estado.hpp"
#include "orbelin-ui/cuadro/informe.hpp"
#include "platform/window/clock.hpp"

namespace orbelin::ui {

// The GPU objects one frame uses; `ancho` × `alto` is the surface's current configuration.
struct PilaCuadro {
  hal::Hal& ctx;
  hal::Surface& surface;
  uint32_t ancho = 0, alto = 0;
  raster::Renderer& renderer;
  hal::BlurCompositor& blur;
  hal::ColorFilterCompositor& filtro;
  hal::OverlayCompositor& overlay;
  text::Typesetter& typesetter;
};

// Builds and presents one frame of the main window (the model must be present: "model").
// Sets `st.dispositivo_perdido` on a lost device or after eight failed acquisitions in a row,
// and does nothing while it is set.
void handle_redraw(EstadoVentana& st, PilaCuadro& gpu, FuenteCuadro& fuente,
                   const platform::window::Clock& reloj,
                   InformeCuadros& informe = informe_apagado());

// The frame's view: `view` once, or twice when it holds layout builders (the first tree is
// laid out at ancho × alto to size them).
[[nodiscard]] compositor::ViewNode resolve_layout_builders(FuenteCuadro& fuente, float ancho,
                                                           float alto, text::Typesetter& ts);

// The first-present milestone (once per process) and the window's pre-present notification.
void timing_primer_present();
void notificar_present(platform::window::LoopWindow& ventana);

// ---------------------------------------------------------------------------------------
// The passes, apart for tests.

struct BackdropBlur {
  std::array<float, 4> rect{};
  float radio = 0;
};
struct FilterPass {
  compositor::FilterOp op;
  std::array<float, 4> rect{};
};

// Outermost nodes with a backdrop blur and a rectangle; blurred nodes inside them are not
// collected, while a blurred node without a rectangle does not hide its children.
[[nodiscard]] std::vector<BackdropBlur> recoger_blurs(
    std::span<const compositor::MountedNode> nodos, const layout::ComputedLayout& rects);
// The same walk over nodes with filters: one pass per blur or matrix, drop shadows skipped.
[[nodiscard]] std::vector<FilterPass> recoger_filtros(
    std::span<const compositor::MountedNode> nodos, const layout::ComputedLayout& rects);

// Where over-layers are composited: the whole frame, or their box snapped outward to 32
// pixels and limited to the frame (`recorte`).
struct CajaComposicion {
  float x = 0, y = 0, w = 0, h = 0;
  bool recorte = false;
  friend bool operator==(const CajaComposicion&, const CajaComposicion&) = default;
};
[[nodiscard]] CajaComposicion caja_composicion(std::optional<compositor::render::CajaOver> bbox,
                                               uint32_t ancho, uint32_t alto, bool fullframe);

// "[over] recorte 128x64 en (0,32) — 1.7% del frame 800x600".
[[nodiscard]] std::string linea_recorte(const CajaComposicion& c, uint32_t ancho, uint32_t alto);
// The changed stream names ("nada" when none) and the first six changed coordinates.
[[nodiscard]] std::string tramos_cambiados(const std::array<uint64_t, 6>& antes,
                                           const std::array<uint64_t, 6>& ahora);
[[nodiscard]] std::string coords_cambiadas(std::span<const float> antes,
                                           std::span<const float> ahora);

struct ResultadoPases {
  bool gpu_work = false;
  double over_paint = 0, over_tex = 0, over_raster = 0;
  bool over_hit = false;
};

// Records the passes of a full frame into `enc`, over the frame's target.
ResultadoPases pasar_gpu(EstadoVentana& st, PilaCuadro& gpu, platform::gpu::CommandEncoder& enc,
                         const hal::Frame& frame, const compositor::Mounted& m,
                         const layout::ComputedLayout& rects, std::optional<size_t> hovered,
                         std::optional<size_t> drop, bool stats,
                         const platform::window::Clock& reloj);

// Forgets the over-layer texture (it belongs to the device that made it).
void soltar_over(EstadoVentana& st);

}  // namespace orbelin::ui
