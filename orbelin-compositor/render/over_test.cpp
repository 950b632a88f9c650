/*
 * Checks the over-layer pass, the layer limit and the probe on small view trees laid out in a 400
 * by 400 area. Expected boxes and rectangles are worked out by hand from the node's position, and
 * painting is checked by decoding the scene's commands or by capturing the rectangle a callback
 * receives. The probe tests pass in their own clock values and file, so they need no waiting.
 */
#include "orbelin-compositor/render/over.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "orbelin-compositor/render/rango.hpp"
#include "orbelin-compositor/testing/vistas.hpp"
#include "platform/vector/decode.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;
using namespace render;
using platform::vector::Command;
using platform::vector::Scene;

// Mounts a view and keeps the tree, the mounted nodes and the layout together, since the functions
// under test need nodes and rectangles that match.
struct Arbol {
  LayoutTree tree;
  Mounted m;
  ComputedLayout l;
  explicit Arbol(V raiz) {
    m = render::montaje::mount(tree, std::move(raiz.nodo()));
    l = *tree.compute(m.root, 400, 400);
  }
};

// An over-layer spanning x 10 to 110 and y 20 to 70, the base of the numbers expected below.
V capa(std::optional<Shadow> sombra = {}) {
  V c = en(10, 20, 100, 50);
  c.over_layer = true;
  c.background = Color{1, 0, 0, 1};
  if (sombra) c.raro().shadow = *sombra;
  return c;
}

TEST(OverLayers, BoundingBox) {
  EXPECT_EQ(over_bbox(Arbol(caja(400, 400).children(lista(en(0, 0, 5, 5)))).m.nodes, {}),
            std::nullopt);
  Arbol a(caja(400, 400).children(lista(capa())));
  // The 8 pixel margin turns 10, 20, 110, 70 into 2, 12, 118, 78.
  EXPECT_EQ(over_bbox(a.m.nodes, a.l), (CajaOver{2, 12, 118, 78}));
  // The shadow reaches 3 * 4 + 2 = 14 pixels beyond the box and is moved down by 6: y1 is 70 + 6 +
  // 14 + 8 = 98 and x1 is 110 + 14 + 8 = 132.
  Arbol b(caja(400, 400).children(lista(capa(Shadow{Color{0, 0, 0, 1}, 4, 0, 6, 2}))));
  const auto caja_b = over_bbox(b.m.nodes, b.l);
  ASSERT_TRUE(caja_b);
  EXPECT_EQ(caja_b->y1, 98);
  EXPECT_EQ(caja_b->x1, 132);
  // A node with only `over_paint` counts alone; a plain node does not.
  V p = en(300, 300, 10, 10);
  p.raro().over_paint = [](Scene&, Typesetter&, PaintRect) {};
  Arbol c(caja(400, 400).children(lista(std::move(p), en(0, 0, 390, 390))));
  // Had the plain 390 by 390 sibling counted, the box would start at -8 and end at 398.
  EXPECT_EQ(over_bbox(c.m.nodes, c.l), (CajaOver{292, 292, 318, 318}));
  EXPECT_TRUE(has_over_painter(c.m.nodes));
  EXPECT_FALSE(has_gpu_painter(c.m.nodes));
}

TEST(OverLayers, PaintedAtThePassOrigin) {
  PaintRect visto{}, visto_over{};
  V c = capa().children(
      lista(en(0, 0, 10, 10).paint_with([&](Scene&, Typesetter&, PaintRect r) { visto = r; })));
  c.raro().over_paint = [&](Scene&, Typesetter&, PaintRect r) { visto_over = r; };
  Arbol a(caja(400, 400).children(lista(std::move(c))));
  Scene s;
  EXPECT_TRUE(paint_over_layers_at(s, a.m.nodes, a.l, ts(), {}, {}, 2, 12));
  auto cs = platform::vector::decode(s.encoding());
  ASSERT_FALSE(cs.empty());
  // The first command is the layer's background, so its bounds are the layer's rectangle less the
  // origin (2, 12).
  EXPECT_EQ(platform::geom::bounding_box(cs[0].path.transformed(cs[0].transform)),
            (platform::geom::Rect{8, 8, 108, 58}));
  EXPECT_EQ(visto, (PaintRect{8, 8, 10, 10}))
      << "custom painting inside an over-layer lands at the pass origin";
  EXPECT_TRUE(paint_over_at(s, a.m.nodes, a.l, ts(), 2, 12));
  EXPECT_EQ(visto_over, (PaintRect{8, 8, 100, 50}));
  Scene vacia;
  Arbol sin(caja(400, 400));
  EXPECT_FALSE(paint_over_layers_at(vacia, sin.m.nodes, sin.l, ts(), {}, {}, 0, 0));
  EXPECT_FALSE(paint_over_at(vacia, sin.m.nodes, sin.l, ts(), 0, 0));
}

TEST(OverLayers, TheLayerLimitIsProcessWide) {
  // Expects the starting value, so a test that changes the limit has to put it back.
  EXPECT_EQ(max_capas(), 4u);
  set_max_capas(0);
  EXPECT_EQ(max_capas(), 4u) << "0 is ignored";
  V v = en(0, 0, 10, 10);
  v.background = Color{};
  // Four nested parents at half opacity, each wanting a layer of its own.
  for (int i = 0; i < 4; ++i) {
    V padre = en(0, 0, 50, 50);
    padre.opacity = 0.5f;
    v = std::move(padre).children(lista(std::move(v)));
  }
  Arbol a(caja(400, 400).children(lista(std::move(v))));
  auto capas = [&] {
    Scene s;
    Affine id;
    paint_range(s, a.m.nodes, a.l, ts(), {}, {}, 0, a.m.nodes.size(), id);
    auto cs = platform::vector::decode(s.encoding());
    return std::count_if(cs.begin(), cs.end(),
                         [](const Command& c) { return c.kind == Command::Kind::PushLayer; });
  };
  EXPECT_EQ(capas(), 4);
  set_max_capas(2);
  // With two layers open the limit is reached, and the inner two parents open none.
  EXPECT_EQ(capas(), 2);
  // Restored because the limit outlives this test within the process.
  set_max_capas(4);
}

TEST(LayerProbe, ReportsOncePerSecond) {
  // The process id in the name keeps test runs that overlap from sharing a directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("orbelin-sonda-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto archivo = dir / "capas.txt";
  SondaCapas s(archivo);
  const Instante t0{};
  using std::chrono::milliseconds;
  // First call starts the clock: less than a second since, no report.
  EXPECT_EQ(s.reportar(2, 3, 5, 120, t0), std::nullopt);
  // With the call above this makes 59 paints, and the one at 1000 ms is the 60th: 60 * 3 = 180
  // images drawn of 60 * 5 = 300.
  for (int i = 1; i < 59; ++i)
    EXPECT_EQ(s.reportar(1, 3, 5, 120, t0 + milliseconds(10 * i)), std::nullopt);
  auto linea = s.reportar(0, 3, 5, 120, t0 + milliseconds(1000));
  ASSERT_TRUE(linea);
  // The depth of 2 comes from the first call alone, as a row keeps its maximum.
  EXPECT_EQ(*linea,
            "orbelin-capas · en 1s por árbol: 120n×60 img 180/300 prof 2 · pico histórico 2");
  // Rows sorted by paints, ties in order of appearance; the peak only grows.
  (void)s.reportar(1, 0, 0, 7, t0 + milliseconds(1100));
  (void)s.reportar(5, 0, 0, 9, t0 + milliseconds(1200));
  (void)s.reportar(1, 0, 0, 9, t0 + milliseconds(1300));
  (void)s.reportar(1, 0, 0, 8, t0 + milliseconds(1400));
  // Exactly 1000 ms after the previous report is enough. Trees 7 and 9 both have two paints, and 7
  // came first.
  auto segunda = s.reportar(1, 0, 0, 7, t0 + milliseconds(2000));
  ASSERT_TRUE(segunda);
  EXPECT_EQ(*segunda,
            "orbelin-capas · en 1s por árbol: 7n×2 img 0/0 prof 1 | 9n×2 img 0/0 prof 5 | 8n×1 img "
            "0/0 prof 1"
            " · pico histórico 5");
  std::ifstream in(archivo);
  std::string l1, l2, l3;
  std::getline(in, l1);
  std::getline(in, l2);
  EXPECT_EQ(l1, *linea);
  EXPECT_EQ(l2, *segunda);
  EXPECT_FALSE(std::getline(in, l3)) << "one line per report";
  struct stat st;
  ASSERT_EQ(::stat(archivo.c_str(), &st), 0);
  // Only the permission bits are compared; st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A symbolic link planted at the report path is not written through.
  const auto victima = dir / "victima";
  std::ofstream(victima) << "intacto\n";
  const auto enlace = dir / "enlace.txt";
  std::filesystem::create_symlink(victima, enlace);
  SondaCapas t(enlace);
  (void)t.reportar(1, 0, 0, 1, t0);
  // The line is returned although opening the link fails, so the untouched target below is what
  // proves the refusal.
  EXPECT_TRUE(t.reportar(1, 0, 0, 1, t0 + milliseconds(1000)));
  std::ifstream v(victima);
  std::string contenido;
  std::getline(v, contenido);
  EXPECT_EQ(contenido, "intacto");
  EXPECT_FALSE(std::getline(v, contenido));
  std::filesystem::remove_all(dir);
}

TEST(LayerProbe, Switches) {
  EXPECT_FALSE(interruptor_over(nullptr));
  EXPECT_TRUE(interruptor_over(""));
  EXPECT_TRUE(interruptor_over("0"));
  // The byte 0xff never occurs in UTF-8, and 0xc3 further down is a lead byte without its
  // continuation.
  EXPECT_FALSE(interruptor_over("\xff"));
  EXPECT_FALSE(interruptor_capas(nullptr));
  EXPECT_FALSE(interruptor_capas("0"));
  EXPECT_TRUE(interruptor_capas(""));
  EXPECT_TRUE(interruptor_capas("00"));
  EXPECT_FALSE(interruptor_capas("\xc3"));
}

}  // namespace
}  // namespace orbelin::compositor
