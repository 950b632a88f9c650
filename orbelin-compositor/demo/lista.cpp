// Writes a PNG of the custody list screen painted by the compositor through the CPU
// rasteriser (960 × 540, five cards).
//
//   orbelin_compositor_lista salida.png
#include <cstdio>

#include "orbelin-compositor/render/cache.hpp"
#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "orbelin-compositor/testing/lista_custodia.hpp"
#include "platform/vector/raster_cpu.hpp"

int main(int argc, char** argv) {
  using namespace orbelin::compositor;
  const char* salida = argc > 1 ? argv[1] : "lista-custodia.png";
  Typesetter ts = Typesetter::solo_embebidas();
  LayoutTree tree;
  // This is a single cold frame, so there is no earlier retained tree or mounted list to recycle.
  auto m = render::retenido::mount_incremental_reciclando(
      tree, std::move(testing::lista_custodia(5).nodo()), std::nullopt, std::nullopt);
  render::medicion::MedidorHojas medir(ts, m.mounted, render::medicion::Tablas::TextoEIntrinsecos);
  auto l = tree.compute_with_measure_reciclando(m.mounted.root, 960, 540, medir, std::nullopt);
  // Each failing step prints its own error and exits with 1, so a zero exit status means the PNG
  // was written.
  if (!l) {
    std::fprintf(stderr, "%s\n", l.error().display().c_str());
    return 1;
  }
  // The pointer rests on the second card's "Cadena" button.
  const auto hover = render::hit::hit_test_hover(m.mounted.nodes, *l, 868, 178);
  platform::vector::Scene scene;
  render::RepaintCache cache;
  // The cache is new, so this call has nothing stored to draw from. The hover result goes in so
  // that painting knows which node is under the pointer.
  render::paint_cached(scene, m.mounted.nodes, *l, ts, hover, std::nullopt, cache);
  platform::vector::RasterCpu r;
  // The raster has the same 960 by 540 size as the layout, so layout units map one to one onto
  // pixels, over opaque black.
  if (auto ok = r.render(scene, 960, 540, platform::vector::Color{0, 0, 0, 1}); !ok) {
    std::fprintf(stderr, "raster: %s\n", ok.error().c_str());
    return 1;
  }
  if (auto ok = r.write_png(salida); !ok) {
    std::fprintf(stderr, "png: %s\n", ok.error().c_str());
    return 1;
  }
  return 0;
}
