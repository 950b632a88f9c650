// One card of the custody list painted through the CPU rasteriser and checked pixel by pixel.
#include <gtest/gtest.h>

#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/rango.hpp"
#include "orbelin-compositor/testing/lista_custodia.hpp"
#include "platform/vector/raster_cpu.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;

// Splits 0xRRGGBB into bytes and adds full alpha: 0x6E8CDC gives 110, 140, 220, 255.
std::array<uint8_t, 4> rgba(uint32_t hex) {
  return {uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex), 255};
}

TEST(Pixels, OneCardOfTheCustodyList) {
  Typesetter ts = Typesetter::solo_embebidas();
  LayoutTree tree;
  Mounted m = render::montaje::mount(tree, std::move(lista_custodia(1).nodo()));
  render::medicion::MedidorHojas medir(ts, m, render::medicion::Tablas::TextoEIntrinsecos);
  // Laid out at the same 960 by 540 as the raster and painted with the identity transform, so
  // layout coordinates are pixel coordinates.
  auto l = tree.compute_with_measure_reciclando(m.root, 960, 540, medir, std::nullopt);
  ASSERT_TRUE(l);
  platform::vector::Scene scene;
  Affine id;
  render::paint_range(scene, m.nodes, *l, ts, std::nullopt, std::nullopt, 0, m.nodes.size(), id);
  platform::vector::RasterCpu r;
  ASSERT_TRUE(r.render(scene, 960, 540, Color{0, 0, 0, 1}));
  struct Caso {
    const char* donde;
    uint32_t x, y, hex;
  } casos[] = {
      {"window background", 5, 5, 0x0E1016},
      {"card", 400, 100, 0x161A24},
      {"card corner, outside its radius", 19, 73, 0x0E1016},
      {"Tomar, beside its text", 690, 90, 0x6E8CDC},
      {"Cadena, beside its text", 812, 118, 0x242A38},
      {"between the buttons", 804, 104, 0x161A24},
      {"below the card", 400, 140, 0x0E1016},
  };
  // The comparison is exact, so a sample point must lie in a flat area, away from smoothed edges
  // and text.
  for (const auto& c : casos) EXPECT_EQ(r.pixel(c.x, c.y), rgba(c.hex)) << c.donde;
  // The button label is drawn: some pixels of "Tomar" are dark ink on the blue.
  int tinta = 0;
  // Index 2 is the blue channel. The button's own blue is 0xDC, or 220, so a value below 120 can't
  // be plain background. The window covers 50 * 16 = 800 pixels, and more than 20 have to be dark,
  // which leaves room for small differences in glyph shapes.
  for (uint32_t x = 715; x < 765; ++x)
    for (uint32_t y = 96; y < 112; ++y)
      if (r.pixel(x, y)[2] < 120) ++tinta;
  EXPECT_GT(tinta, 20);
}

}  // namespace
}  // namespace orbelin::compositor
