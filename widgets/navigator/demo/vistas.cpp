// Writes PNGs of the widgets painted by the compositor through the CPU rasteriser: a
// 1,000-row lazy list scrolled into its middle, and a forked custody chain of 12 movements
// in the navigator with one node selected.
//
//   widgets_vistas lista.png cadena.png
#include <cstdio>
#include <string>

#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/rango.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "platform/vector/raster_cpu.hpp"
#include "vorsk-core/grafo.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "widgets/lazy-list/lista.hpp"
#include "widgets/navigator/vista.hpp"

namespace {

using namespace orbelin::compositor;
using Msg = int;

// Paints two widget views to PNG files without a window. A view is mounted into a layout tree,
// measured and laid out, painted into a scene, rasterised on the CPU and written out, and a failed
// layout, raster or write goes to stderr and ends the run with status 1. The list and the chain
// share this path and differ just in the view and the picture size. Handlers return a constant 0,
// since no input is ever delivered.
bool pintar(View<Msg> v, float w, float h, const char* salida) {
  Typesetter ts = Typesetter::solo_embebidas();
  LayoutTree tree;
  auto m = render::retenido::mount_incremental_reciclando(tree, std::move(v.nodo()), std::nullopt,
                                                          std::nullopt);
  render::medicion::MedidorHojas medir(ts, m.mounted, render::medicion::Tablas::TextoEIntrinsecos);
  auto l = tree.compute_with_measure_reciclando(m.mounted.root, w, h, medir, std::nullopt);
  if (!l) {
    std::fprintf(stderr, "%s\n", l.error().display().c_str());
    return false;
  }
  platform::vector::Scene scene;
  Affine identidad{};
  render::paint_range(scene, m.mounted.nodes, *l, ts, std::nullopt, std::nullopt, 0,
                      m.mounted.nodes.size(), identidad);
  platform::vector::RasterCpu r;
  if (auto ok =
          r.render(scene, static_cast<uint32_t>(w), static_cast<uint32_t>(h), Color{0, 0, 0, 1});
      !ok) {
    std::fprintf(stderr, "raster: %s\n", ok.error().c_str());
    return false;
  }
  if (auto ok = r.write_png(salida); !ok) {
    std::fprintf(stderr, "png: %s\n", ok.error().c_str());
    return false;
  }
  return true;
}

View<Msg> lista() {
  const auto paleta = widgets::scroll::ScrollPalette::default_palette();
  // Row 500 is at the top of the view. With 400 px and overscan 3 the window is rows 497 to 508,
  // so the row builder is needed for 12 of the 1,000 rows.
  const float offset = 74.0f * 500;
  return widgets::lazy_list::lazy_list_fixed<Msg>(
      1000, 74, offset, 400, 3,
      [](size_t i) {
        View<Msg> t = View<Msg>().text_aligned("Fila " + std::to_string(i), 18,
                                               Color{0.84f, 0.87f, 0.91f, 1}, 0);
        // The card is 64 px tall in a 74 px row, which leaves 10 px between neighbouring cards.
        t.style.size = {platform::layout::Dimension::percent(1),
                        platform::layout::Dimension::length(64)};
        t.style.padding.left = platform::layout::LengthPercentage::length(16);
        t.background = Color{0.09f, 0.1f, 0.14f, 1};
        t.corner_radius = 8;
        return t;
      },
      paleta, [](float) { return 0; });
}

}  // namespace

int main(int argc, char** argv) {
  const char* a = argc > 1 ? argv[1] : "lista.png";
  const char* b = argc > 2 ? argv[2] : "cadena.png";
  // A failure here returns before the chain is built, so the second file is not written.
  if (!pintar(lista(), 480, 400, a)) return 1;

  // The event with previo=9 names the same predecessor as the return before it, and this makes the
  // fork at event 9, the node selected below.
  const auto c = vorsk::core::testing::cadena(
      "nace ana nombre=taladro; toma beto; devuelve beto; toma carla; devuelve carla; toma beto; "
      "devuelve beto; "
      "toma dani; devuelve dani; toma beto; devuelve beto; toma carla previo=9; devuelve beto");
  const vorsk::core::GrafoCustodia g(c);
  // The camera is fitted to 924 by 452, the size passed to pintar at the end. Change both
  // together, or the chain will no longer be framed.
  const auto camara = widgets::navigator::grafo_fit_camera(g, 924, 452, false);
  widgets::navigator::NavegadorHandlers<Msg> h;
  h.on_select = [](uint64_t) { return 0; };
  auto v = widgets::navigator::cockpit_grafo_view<Msg>(
      g, camara, 9, widgets::navigator::NavPalette::default_palette(), false, {}, 0.3f, h);
  return pintar(std::move(v), 924, 452, b) ? 0 : 1;
}
