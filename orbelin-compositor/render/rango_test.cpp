/*
 * Builds small view trees, paints them with `paint_range` and checks the drawing commands decoded
 * from the scene. Most tests go through `Pintura`, which mounts a tree, lays it out in 400 x 400
 * and then paints ranges of it on request; node indices count in pre-order from the root at 0. The
 * text wrapping test does its own layout, because it needs the text measured during layout. The
 * mask tests call the mask functions on a bare scene, except for one that also checks the order of
 * mask layers within a whole tree. Expected numbers follow from the rectangles and offsets given
 * in each test.
 */
#include "orbelin-compositor/render/rango.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "orbelin-compositor/render/mascara.hpp"
#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/testing/vistas.hpp"
#include "platform/vector/decode.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;
using platform::vector::Command;
using platform::vector::Scene;
using K = Command::Kind;

const Color kC{0, 0, 1, 1};

// The mounted array and the layout outlive each painting, so a test can edit `m.nodes` or replace
// `l` and paint again without a new mount. Such an edit reaches the painting but not the
// rectangles already computed.
struct Pintura {
  LayoutTree tree;
  Mounted m;
  ComputedLayout l;
  Scene scene;
  explicit Pintura(V raiz) {
    m = render::montaje::mount(tree, std::move(raiz.nodo()));
    l = *tree.compute(m.root, 400, 400);
  }
  // Paints [start, end) and returns the decoded commands; without an `end` the range runs to the
  // last node. `hovered` and `drop` are indices into the whole array, not offsets from `start`.
  std::vector<Command> pintar(size_t start = 0, std::optional<size_t> end = {},
                              Affine base = Affine::identity(), std::optional<size_t> hovered = {},
                              std::optional<size_t> drop = {}) {
    // The scene is reused, so without the reset a second call would also return the commands of
    // the first.
    scene.reset();
    // `paint_range` takes the transform by reference and may leave it changed, so it works on a
    // copy.
    Affine xf = base;
    render::paint_range(scene, m.nodes, l, ts(), hovered, drop, start, end.value_or(m.nodes.size()),
                        xf);
    EXPECT_EQ(scene.open_layers(), 0u) << "the scene is balanced";
    return platform::vector::decode(scene.encoding());
  }
};

size_t cuenta(const std::vector<Command>& cs, K k) {
  return size_t(std::count_if(cs.begin(), cs.end(), [&](const Command& c) { return c.kind == k; }));
}
// Keeps the order of the commands, so an index into the result is a position in painting order
// among commands of that kind.
std::vector<Command> de(const std::vector<Command>& cs, K k) {
  std::vector<Command> out;
  for (const auto& c : cs)
    if (c.kind == k) out.push_back(c);
  return out;
}
// A gradient or image brush gives no value, so comparing it with a colour fails the expectation
// instead of throwing.
std::optional<Color> solido(const Command& c) {
  if (auto* col = std::get_if<Color>(&c.brush)) return *col;
  return std::nullopt;
}
// The deepest nesting of layers in the commands.
int profundidad(const std::vector<Command>& cs) {
  int d = 0, max = 0;
  for (const auto& c : cs) {
    // The depth is raised before it is compared, so a single layer counts as 1.
    if (c.kind == K::PushLayer) max = std::max(max, ++d);
    if (c.kind == K::PopLayer) --d;
  }
  return max;
}

// The filled box is the usual probe: it adds one Fill whose transform and colour tell where and
// how it was painted.
V relleno(float x, float y, float w, float h, Color c) {
  V v = en(x, y, w, h);
  v.background = c;
  return v;
}

// The inner fill must combine both translations, (100, 0) and (0, 5), into (100, 5). The last
// sibling must be back at the identity, which fails if the outer transform leaks out of its
// subtree.
TEST(PaintRange, NestedTransformsAreRestoredAfterTheSubtree) {
  V interno = relleno(0, 0, 10, 10, kB);
  interno.raro().transform = Affine::translate(0, 5);
  V externo = relleno(0, 0, 10, 10, kA).children(lista(std::move(interno)));
  externo.raro().transform = Affine::translate(100, 0);
  Pintura p(caja(400, 400).children(lista(std::move(externo), relleno(0, 0, 10, 10, kC))));
  auto fills = de(p.pintar(), K::Fill);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[0].transform, Affine::translate(100, 0));
  EXPECT_EQ(fills[1].transform, Affine::translate(100, 5));
  EXPECT_EQ(fills[2].transform, Affine::identity()) << "the sibling after the subtree";
}

TEST(PaintRange, LayerAndClipLimits) {
  // Five nested opacities: four layers.
  auto anidar = [](int n, auto marcar) {
    // Wraps one filled leaf in `n` boxes from the inside out, each changed by `marcar`, so the
    // marked boxes form a single chain below an unmarked root.
    V v = relleno(0, 0, 10, 10, kA);
    for (int i = 0; i < n; ++i) {
      V padre = en(0, 0, 50, 50);
      marcar(padre);
      v = std::move(padre).children(lista(std::move(v)));
    }
    return caja(400, 400).children(lista(std::move(v)));
  };
  Pintura opacidades(anidar(5, [](V& v) { v.opacity = 0.5f; }));
  // The fifth opacity finds four layers open, the default limit, and is left out.
  EXPECT_EQ(cuenta(opacidades.pintar(), K::PushLayer), 4u);
  // Blend and opacity on one node at depth 3: the blend only.
  V doble = relleno(0, 0, 10, 10, kA);
  doble.opacity = 0.5f;
  doble.raro().blend = platform::vector::BlendMode{platform::vector::Mix::Multiply,
                                                   platform::vector::Compose::SrcOver};
  // An unmarked box between the layers; it opens nothing and so uses up none of the limit.
  V tres = en(0, 0, 10, 10).children(lista(std::move(doble)));
  for (int i = 0; i < 3; ++i) {
    V padre = en(0, 0, 50, 50);
    padre.opacity = 0.9f;
    tres = std::move(padre).children(lista(std::move(tres)));
  }
  auto cs = Pintura(caja(400, 400).children(lista(std::move(tres)))).pintar();
  auto capas = de(cs, K::PushLayer);
  // The three outer opacities take layers 1 to 3 and the blend takes the fourth. The node's own
  // opacity then finds the limit reached, so the total stays 4.
  ASSERT_EQ(capas.size(), 4u);
  EXPECT_EQ(capas[3].blend.mix, platform::vector::Mix::Multiply);
  // Four nested clips: three clip layers, and an image inside the fourth has no rounded clip.
  V img = en(0, 0, 10, 10);
  // The blob holds 16 bytes: 2 x 2 pixels of 4 bytes.
  img.raro().image = platform::vector::ImageBrush{
      platform::vector::Blob::copy(std::vector<uint8_t>(4 * 4, 255)), {}, {}, 2, 2};
  V c = en(0, 0, 50, 50).children(lista(std::move(img)));
  // The innermost of the four clips, and so the one that is dropped.
  c.clip = true;
  for (int i = 0; i < 3; ++i) {
    V padre = en(0, 0, 50, 50);
    padre.clip = true;
    c = std::move(padre).children(lista(std::move(c)));
  }
  auto cc = Pintura(caja(400, 400).children(lista(std::move(c)))).pintar();
  // An image normally adds a rounded clip of its own, as the ImageFit test shows. Here three clips
  // are already open, so that one is left out too and the count stays 3.
  EXPECT_EQ(cuenta(cc, K::PushLayer), 3u);
  EXPECT_EQ(profundidad(cc), 3);
  // The image itself is still painted, without its clip.
  EXPECT_EQ(cuenta(cc, K::Fill), 1u);
}

TEST(PaintRange, OverLayersAndMissingRectangles) {
  V capa = relleno(0, 0, 10, 10, kB).children(lista(relleno(0, 0, 5, 5, kB)));
  capa.over_layer = true;
  // Pre-order indices: root 0, first box 1, over-layer 2, its child 3, last box 4.
  Pintura p(caja(400, 400).children(
      lista(relleno(0, 0, 10, 10, kA), std::move(capa), relleno(0, 0, 10, 10, kC))));
  auto todo = de(p.pintar(), K::Fill);
  ASSERT_EQ(todo.size(), 2u) << "the over-layer subtree is skipped";
  EXPECT_EQ(solido(todo[1]), kC);
  // [2, 4) is exactly the over-layer and its child, so both fills come out while the last box
  // stays outside the range.
  auto sola = de(p.pintar(2, 4), K::Fill);
  EXPECT_EQ(sola.size(), 2u) << "a range that starts at it paints it";
  // A node without a rectangle paints nothing; its children still paint.
  Pintura q(caja(400, 400).children(
      lista(relleno(0, 0, 50, 50, kA).children(lista(relleno(0, 0, 5, 5, kB))))));
  ComputedLayout sin;
  // Copies the layout without the entry of node 1. Rectangles are keyed by the bits of the layout
  // id, not by the index in the array.
  q.l.for_each([&](uint64_t k, const Rect& r) {
    if (k != q.m.nodes[1].layout_node.bits) sin.insert(k, r);
  });
  q.l = std::move(sin);
  auto fq = de(q.pintar(), K::Fill);
  ASSERT_EQ(fq.size(), 1u);
  EXPECT_EQ(solido(fq[0]), kB);
  EXPECT_TRUE(Pintura(caja(1, 1)).pintar(0, 0).empty()) << "an empty range";
}

TEST(PaintRange, StickyOffsets) {
  // Builds a sticky box inside a 200 px high view at y = 100. `recorte` decides whether that view
  // clips, and so whether the sticky box has a clipping ancestor to stick to.
  auto con = [](float top_nodo, std::optional<float> top, std::optional<float> bottom,
                bool recorte) {
    V pegado = relleno(0, top_nodo, 10, 10, kA);
    pegado.raro().sticky = StickyOffsets{top, {}, bottom, {}};
    V vista = en(0, 100, 300, 200).children(lista(std::move(pegado)));
    vista.clip = recorte;
    // The sticky node's top lies at 100 + top_nodo - 120 in absolute terms.
    vista.nodo().children[0].style.inset.top = px(top_nodo - 120);
    return Pintura(caja(400, 400).children(lista(std::move(vista)))).pintar();
  };
  // Viewport top 100, offset 10, node top at 80: moved down by 30.
  auto a = de(con(100, 10.0f, {}, true), K::Fill);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].transform, Affine::translate(0, 30));
  auto b = de(con(220, 10.0f, {}, true), K::Fill);  // top at 200: nothing moves
  EXPECT_EQ(b[0].transform, Affine::identity());
  auto c = de(con(100, {}, 10.0f, false), K::Fill);  // no clipping ancestor: bottom never moves
  EXPECT_EQ(c[0].transform, Affine::identity());
}

TEST(PaintRange, StateColoursAndGradients) {
  // One node carries all three colours, so the index arguments alone decide which one is painted.
  // It is node 1, after the root.
  V n = relleno(0, 0, 10, 10, kA);
  n.hover_background = kB;
  n.raro().drop_hover_fill = kC;
  Pintura p(caja(400, 400).children(lista(std::move(n))));
  EXPECT_EQ(solido(de(p.pintar(), K::Fill)[0]), kA);
  EXPECT_EQ(solido(de(p.pintar(0, {}, {}, 1), K::Fill)[0]), kB);
  // Node 1 is hovered and is the drop target at once, which is the case where the two state
  // colours compete.
  EXPECT_EQ(solido(de(p.pintar(0, {}, {}, 1, 1), K::Fill)[0]), kC) << "the drop fill wins";
  // A gradient under a translated parent: the brush maps the unit square onto the node,
  // relative to the shape's transform, so the parent's translation applies once.
  V g = en(5, 0, 20, 10);
  g.raro().background_gradient =
      platform::vector::Gradient::linear({0, 0}, {1, 0}).with_colors(std::vector{kA, kB});
  V padre = en(0, 0, 100, 100).children(lista(std::move(g)));
  padre.raro().transform = Affine::translate(10, 0);
  Pintura q(caja(400, 400).children(lista(std::move(padre))));
  auto fg = de(q.pintar(), K::Fill);
  ASSERT_EQ(fg.size(), 1u);
  EXPECT_EQ(fg[0].transform, Affine::translate(10, 0));
  // The unit square is scaled by 20 x 10, the node's size, and moved by 5, its own offset. The
  // parent's 10 must not appear here, since it is already in the shape's transform.
  EXPECT_EQ(fg[0].brush_transform, (Affine{20, 0, 0, 10, 5, 0}));
  // A hovered gradient node takes its state colour.
  q.m.nodes[2].hover_background = kC;
  EXPECT_EQ(solido(de(q.pintar(0, {}, {}, 2), K::Fill)[0]), kC);
}

TEST(PaintRange, ImageFit) {
  // The box is 40 / 20 = 2 times the image's width and 40 / 10 = 4 times its height. Fits 4 and 0
  // take the smaller factor, giving 40 x 20 moved down by (40 - 20) / 2 = 10. Fit 1 takes the
  // larger, giving 80 x 40 moved left by 20. Fit 2 scales each axis on its own. Fit 3 keeps the
  // size and centres it at (10, 15).
  struct Caso {
    uint8_t fit;
    Affine esperado;  // the image's transform for a 20 x 10 image in a 40 x 40 node at (0, 0)
  } casos[] = {
      {4, Affine{2, 0, 0, 2, 0, 10}},  {0, Affine{2, 0, 0, 2, 0, 10}},
      {1, Affine{4, 0, 0, 4, -20, 0}}, {2, Affine{2, 0, 0, 4, 0, 0}},
      {3, Affine{1, 0, 0, 1, 10, 15}},
  };
  for (const auto& c : casos) {
    V v = en(0, 0, 40, 40);
    v.raro().image = platform::vector::ImageBrush{
        platform::vector::Blob::copy(std::vector<uint8_t>(20 * 10 * 4, 9)), {}, {}, 20, 10};
    v.raro().image_fit = c.fit;
    auto cs = Pintura(caja(400, 400).children(lista(std::move(v)))).pintar();
    auto f = de(cs, K::Fill);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].transform, c.esperado) << int(c.fit);
    EXPECT_EQ(cuenta(cs, K::PushLayer), 1u) << "the rounded clip";
  }
  // A default image brush must leave no command at all, not even the rounded clip.
  V cero = en(0, 0, 40, 40);
  cero.raro().image = platform::vector::ImageBrush{};
  EXPECT_TRUE(Pintura(caja(400, 400).children(lista(std::move(cero)))).pintar().empty());
}

TEST(PaintRange, TextIsCentredButNeverAboveTheTop) {
  V alto = en(0, 0, 200, 100).text("hola", 16, kA);
  V bajo = en(0, 200, 200, 2).text("hola", 16, kA);
  Pintura p(caja(400, 400).children(lista(std::move(alto), std::move(bajo))));
  auto glifos = de(p.pintar(), K::GlyphRun);
  ASSERT_EQ(glifos.size(), 2u);
  const auto& runs = p.scene.encoding().resources.glyph_runs;
  // Element 5 of the transform is the vertical translation, so this is the y at which the text
  // block was placed.
  const double y0 = runs[glifos[0].glyph_run].transform.m[5];
  const double y1 = runs[glifos[1].glyph_run].transform.m[5];
  EXPECT_GT(y0, 30) << "centred in 100 px";
  // Centring a taller text in 2 px would give a negative offset and start above 200; the offset
  // stops at 0.
  EXPECT_EQ(y1, 200) << "a node shorter than its text: placed at its top";
}

using Rect4LP = platform::layout::Rect4<LengthPercentage>;

// The line origins (x, y) of every glyph run painted, in order, and the number of lines.
struct Lineas {
  std::vector<std::pair<double, double>> origenes;
  size_t lineas = 0;
};
Lineas lineas_de(const Scene& scene, const std::vector<Command>& cs) {
  Lineas out;
  const auto& res = scene.encoding().resources;
  // Distinct vertical glyph positions, one for each line. Several runs on one line share a
  // position and so count once.
  std::vector<double> ys;
  for (const Command& c : de(cs, K::GlyphRun)) {
    const auto& run = res.glyph_runs[c.glyph_run];
    out.origenes.emplace_back(run.transform.m[4], run.transform.m[5]);
    for (uint32_t g = run.glyphs_begin; g < run.glyphs_end; ++g) {
      // Glyph positions are relative to their run, so the run's translation is added before
      // comparing lines of different runs.
      const double y = run.transform.m[5] + res.glyphs[g].y;
      if (std::find(ys.begin(), ys.end(), y) == ys.end()) ys.push_back(y);
    }
  }
  out.lineas = ys.size();
  return out;
}

TEST(PaintRange, TextSitsInTheContentBoxInsideItsPaddingAndBorder) {
  using P = platform::layout::Rect4<LengthPercentage>;
  // The sides run left, right, top, bottom. Padding 8 and 5 moves the text from (20, 30) to (28,
  // 35); with border, 20 + 8 + 2 = 30 and 30 + 4 + 3 = 37. The percentage refers to the parent's
  // 400 px, not to the node's 200, so x is 20 + 40 = 60.
  struct Caso {
    const char* nombre;
    P padding, border;
    double x, y;  // the text's origin
  };
  const LengthPercentage cero = lp(0);
  for (const Caso& c : {
           Caso{"no padding", P{}, P{}, 20, 30},
           Caso{"padding", P{lp(8), lp(8), lp(5), cero}, P{}, 28, 35},
           Caso{"padding and border", P{lp(8), cero, lp(4), cero}, P{lp(2), cero, lp(3), cero}, 30,
                37},
           Caso{"percent of the parent's width",
                P{LengthPercentage::percent(0.1f), cero, cero, cero}, P{}, 60, 30},
           Caso{"negative padding counts 0", P{lp(-6), cero, lp(-6), cero}, P{}, 20, 30},
       }) {
    V t = en(20, 30, 200, 40).text("hola", 16, kA);
    t.nodo().text->alignment = 0;  // start: no vertical centring
    t.style.padding = c.padding;
    t.style.border = c.border;
    Pintura p(caja(400, 400).children(lista(std::move(t))));
    const Lineas l = lineas_de(p.scene, p.pintar());
    ASSERT_EQ(l.origenes.size(), 1u) << c.nombre;
    EXPECT_EQ(l.origenes[0].first, c.x) << c.nombre;
    EXPECT_EQ(l.origenes[0].second, c.y) << c.nombre;
  }
}

// What layout measured in the content box is what is painted there: a text that measured
// to one line at its content width stays one line, and one narrowed by its padding wraps.
TEST(PaintRange, TextWrapsAtTheContentWidthItWasMeasuredAt) {
  // Lays out with a measuring callback, unlike `Pintura`, because an automatic size depends on the
  // text's own measure. Returns the painted lines together with the rectangle layout gave the text
  // node.
  auto pintar = [](V t) {
    LayoutTree tree;
    Mounted m = render::montaje::mount(tree, caja(400, 400).children(lista(std::move(t))).nodo());
    render::medicion::MedidorHojas medir(ts(), m, render::medicion::Tablas::TextoEIntrinsecos);
    auto l = tree.compute_with_measure_reciclando(m.root, 400, 400, medir, std::nullopt);
    Scene scene;
    Affine xf = Affine::identity();
    render::paint_range(scene, m.nodes, *l, ts(), std::nullopt, std::nullopt, 0, m.nodes.size(),
                        xf);
    const Lineas lineas = lineas_de(scene, platform::vector::decode(scene.encoding()));
    return std::make_pair(lineas, *l->get(m.nodes[1].layout_node));
  };
  // A text whose size is left to measurement, so its rectangle shows what layout measured plus the
  // padding.
  auto suelta = [](Rect4LP padding) {
    V t = en(0, 0, 0, 0).text("uno dos tres", 16, kA);
    t.style.size = {Dimension::automatic(), Dimension::automatic()};
    t.style.padding = padding;
    return t;
  };
  // The width of the text on one line, used as the unit for the cases below so that they hold
  // whatever font is in use.
  const float texto = pintar(suelta({})).second.w;
  ASSERT_GT(texto, 40);
  // Auto size: as wide as the text plus its padding, painted on one line after the padding.
  const auto [una, r] = pintar(suelta({lp(14), lp(14), lp(6), lp(6)}));
  EXPECT_EQ(una.lineas, 1u);
  EXPECT_EQ(una.origenes.at(0).first, 14);
  EXPECT_EQ(una.origenes.at(0).second, 6);
  EXPECT_EQ(r.w, texto + 28);
  // A fixed width whose padding leaves less room than the text: wrapped to that room, and
  // measured to as many lines as are painted.
  V estrecha = suelta({lp(14), lp(14 + texto / 2), lp(0), lp(0)});
  estrecha.style.size.width = px(texto + 28);
  const auto [varias, r2] = pintar(std::move(estrecha));
  EXPECT_GE(varias.lineas, 2u);
  const float una_linea = pintar(suelta({})).second.h;
  // The measured height must match the number of painted lines, within 1 px. Measuring at the full
  // width but painting at the content width would give one line's height for several lines.
  EXPECT_NEAR(r2.h, float(varias.lineas) * una_linea, 1);
}

TEST(PaintRange, ClipShapes) {
  // A clipping 100 x 50 box at (10, 10) with one filled child; `marcar` changes only the shape of
  // the clip.
  auto con = [](auto marcar) {
    V v = en(10, 10, 100, 50).children(lista(relleno(0, 0, 5, 5, kA)));
    v.clip = true;
    marcar(v);
    return Pintura(caja(400, 400).children(lista(std::move(v)))).pintar();
  };
  auto plano = con([](V&) {});
  ASSERT_EQ(cuenta(plano, K::PushLayer), 1u);
  EXPECT_EQ(de(plano, K::PushLayer)[0].layer, Command::LayerKind::Clip);
  auto malo = con([](V& v) { v.raro().clip_path = ClipPath{0, std::string("no es un camino")}; });
  EXPECT_EQ(cuenta(malo, K::PushLayer), 0u) << "unparsable path data: no clip";
  auto camino = con([](V& v) {
    v.raro().clip_path = ClipPath{1, std::string("M0 0 L10 0 L10 10 Z")};
  });
  auto capa = de(camino, K::PushLayer);
  ASSERT_EQ(capa.size(), 1u);
  // The first field of `ClipPath` selects the fill rule; 1 gives even-odd.
  EXPECT_EQ(capa[0].style.fill_rule, platform::vector::FillRule::EvenOdd);
  // The path is given relative to the node: 0 to 10 becomes 10 to 20 after adding the node's
  // origin.
  EXPECT_EQ(platform::geom::bounding_box(capa[0].path), (platform::geom::Rect{10, 10, 20, 20}))
      << "moved to the box";
  // The edges run top, right, bottom, left. The box from (10, 10) to (110, 60) loses 10 on the
  // left and right and 5 above and below, leaving (20, 15) to (100, 55).
  auto recorte = con([](V& v) { v.raro().clip_inset = Edges{5, 10, 5, 10}; });
  EXPECT_EQ(platform::geom::bounding_box(de(recorte, K::PushLayer)[0].path),
            (platform::geom::Rect{20, 15, 100, 55}));
  // A clip the walk cannot open leaves the next clips at their depth.
  V malo_arriba = en(0, 0, 200, 200);
  malo_arriba.clip = true;
  malo_arriba.raro().clip_path = ClipPath{0, std::string("Z Z")};
  V c = relleno(0, 0, 5, 5, kA);
  for (int i = 0; i < 3; ++i) {
    V padre = en(0, 0, 50, 50);
    padre.clip = true;
    c = std::move(padre).children(lista(std::move(c)));
  }
  auto cs =
      Pintura(caja(400, 400).children(lista(std::move(malo_arriba).children(lista(std::move(c))))))
          .pintar();
  // The outer path opens no layer, so all three inner clips fit. If it still counted towards the
  // depth, only two would open.
  EXPECT_EQ(cuenta(cs, K::PushLayer), 3u);
}

TEST(PaintRange, CustomPaintLandsAtThePassOrigin) {
  PaintRect visto{};
  // The callback draws nothing and only records the rectangle it receives. `visto` is captured by
  // reference, so it must outlive both paintings.
  V v = en(30, 40, 10, 10).paint_with([&visto](Scene&, Typesetter&, PaintRect r) { visto = r; });
  Pintura p(caja(400, 400).children(lista(std::move(v))));
  p.pintar(0, {}, Affine::identity());
  EXPECT_EQ(visto, (PaintRect{30, 40, 10, 10}));
  p.pintar(0, {}, Affine::translate(-20, -30));
  // The base translation is added to the window rectangle: 30 - 20 = 10 and 40 - 30 = 10.
  EXPECT_EQ(visto, (PaintRect{10, 10, 10, 10}));
}

TEST(PaintRange, ShadowsAndBorders) {
  V v = relleno(10, 10, 100, 50, kA);
  v.corner_radius = 4;
  v.raro().shadow = Shadow{kB, 6, 2, 3, 1};
  v.raro().filters.push_back(FilterDropShadow{Shadow{kC, 1, 0, 0, 0}});
  v.raro().filters.push_back(FilterBlur{3});
  v.raro().filters.push_back(FilterDropShadow{Shadow{kA, 2, 0, 0, 0}});
  v.raro().border = Border{kC, 4};
  auto cs = Pintura(caja(400, 400).children(lista(std::move(v)))).pintar();
  auto sombras = de(cs, K::BlurRrect);
  // One box shadow and two drop shadow filters; the blur filter between them adds no rectangle.
  ASSERT_EQ(sombras.size(), 3u);
  // The node spans (10, 10) to (110, 60). The offset (2, 3) moves it to (12, 13) to (112, 63), and
  // the spread of 1 grows each side. The spread also takes the corner radius from 4 to 5.
  EXPECT_EQ(sombras[0].rect, (platform::geom::Rect{11, 12, 113, 64}));
  EXPECT_EQ(sombras[0].radius, 5);
  EXPECT_EQ(sombras[0].std_dev, 6);
  EXPECT_EQ(sombras[1].color, kA) << "filter shadows from the last";
  EXPECT_EQ(sombras[2].color, kC) << "the first filter shadow lands on top";
  auto fills = de(cs, K::Fill);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_TRUE(fills[1].style.is_stroke);
  EXPECT_EQ(fills[1].style.stroke.width, 4);
  // A stroke is centred on its path, so a width of 4 needs the path 2 px inside the edges to keep
  // the border within the node.
  EXPECT_EQ(platform::geom::bounding_box(fills[1].path), (platform::geom::Rect{12, 12, 108, 58}))
      << "inside the node";
}

// Masks.

platform::vector::ImageBrush img(uint32_t w, uint32_t h) {
  // Widening to `size_t` before multiplying keeps the byte count from overflowing 32 bits.
  return platform::vector::ImageBrush{
      platform::vector::Blob::copy(std::vector<uint8_t>(size_t(w) * h * 4, 200)), {}, {}, w, h};
}

// Draws one mask straight into a scene and returns only its fills, one for each tile, so the size
// of the result is the number of tiles.
std::vector<Command> mascara(const std::optional<MaskPlacement>& p, platform::geom::Rect area,
                             uint32_t w = 10, uint32_t h = 10) {
  Scene s;
  render::draw_mask_layer(s, img(w, h), area, Affine::identity(), p);
  return de(platform::vector::decode(s.encoding()), K::Fill);
}

TEST(Masks, PlacementAndTiling) {
  MaskPlacement p;
  p.tile_size.kind = 3;
  p.repeat_x = true;
  p.position_x = {1, 25};
  auto cols = mascara(p, {0, 0, 100, 10});
  // Tiles are 10 wide and anchored at 25, so going back in steps of 10 the first that touches the
  // area starts at -5. Eleven tiles from -5 to 95 cover 0 to 100.
  ASSERT_EQ(cols.size(), 11u);
  for (size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(cols[i].transform.e, -5.0 + 10.0 * double(i));

  MaskPlacement q;
  // Only the width is set. The height follows the image's 2:1 ratio, so a 200 x 100 image is
  // scaled by 50 / 200 = 0.25.
  q.tile_size = {1, 50, 0, 0};
  auto t = mascara(q, {0, 0, 300, 300}, 200, 100);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].transform, (Affine{0.25, 0, 0, 0.25, 0, 0})) << "50 x 25 tiles";

  MaskPlacement c;
  c.tile_size = {2, 100, 2, 100};
  c.position_x = {2, 50};
  // A percentage position applies to the space left over, here 80 - 80 = 0, and not to the area's
  // width.
  EXPECT_EQ(mascara(c, {0, 0, 80, 40})[0].transform.e, 0) << "50 % with a tile of the area's size";

  MaskPlacement diminuto;
  // A tile 0.4 px wide paints nothing, although its height is valid.
  diminuto.tile_size = {1, 0.4f, 1, 10};
  EXPECT_TRUE(mascara(diminuto, {0, 0, 100, 100}).empty());

  MaskPlacement lejos;
  lejos.tile_size = {1, 1, 1, 1};
  lejos.repeat_x = lejos.repeat_y = true;
  // Stepping back from 1e30 one tile at a time would never arrive, since 1e30 - 1 rounds to 1e30
  // again. The time limit below covers this call and the NaN one, which must paint nothing.
  lejos.position_x = {1, 1e30f};
  lejos.position_y = {1, std::nanf("")};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(mascara(lejos, {0, 0, 100, 100}).empty());
  lejos.position_y = {1, 1e30f};
  EXPECT_LE(mascara(lejos, {0, 0, 100, 100}).size(), 4096u * 4096u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));

  auto estirada = mascara(std::nullopt, {10, 20, 110, 70});
  ASSERT_EQ(estirada.size(), 1u);
  // Without a placement the image is stretched over the area: 100 / 10 = 10 across and 50 / 10 = 5
  // down, moved to its corner.
  EXPECT_EQ(estirada[0].transform, (Affine{10, 0, 0, 5, 10, 20}));
}

TEST(Masks, LayersAndComposeOrder) {
  V v = relleno(0, 0, 100, 50, kA);
  v.raro().mask = img(4, 4);
  v.raro().masks = {{img(4, 4), MaskCompose::Intersect}, {img(4, 4), MaskCompose::Add}};
  auto cs = Pintura(caja(400, 400).children(lista(std::move(v)))).pintar();
  // Reduces each command to a word, so that one comparison checks nesting and order together. The
  // luminance test comes first because it looks at the kind of layer, the other at its blend.
  std::vector<std::string> orden;
  for (const auto& c : cs) {
    if (c.kind == K::PushLayer) {
      orden.push_back(c.layer == Command::LayerKind::LuminanceMask          ? "luminancia"
                      : c.blend.compose == platform::vector::Compose::SrcIn ? "interseccion"
                                                                            : "capa");
    } else if (c.kind == K::PopLayer) {
      orden.push_back("pop");
    } else if (c.kind == K::Fill) {
      orden.push_back(std::holds_alternative<platform::vector::ImageBrush>(c.brush) ? "imagen"
                                                                                    : "fondo");
    }
  }
  // The background is drawn in an outer layer so that the mask affects only this subtree. Within
  // the luminance layer the Intersect mask gets a layer of its own, while the other two images are
  // drawn directly. The last two pops close the luminance layer and then the outer one.
  EXPECT_EQ(orden,
            (std::vector<std::string>{"capa", "fondo", "luminancia", "imagen", "interseccion",
                                      "imagen", "pop", "imagen", "pop", "pop"}));
  MaskPlacement alfa;
  alfa.alpha_mode = true;
  alfa.layer_inset = Edges{5, 5, 5, 5};
  Scene s;
  render::paint_mask_close(s, img(2, 2), {}, {0, 0, 100, 50}, Affine::identity(), alfa);
  auto ca = platform::vector::decode(s.encoding());
  ASSERT_EQ(ca[0].kind, K::PushLayer);
  // In alpha mode the mask layer is an ordinary one blended with DestIn, which keeps what lies
  // beneath only where the mask is opaque.
  EXPECT_EQ(ca[0].blend.compose, platform::vector::Compose::DestIn);
  // The inset shrinks the layer's own shape: 100 x 50 less 5 on each side.
  EXPECT_EQ(platform::geom::bounding_box(ca[0].path), (platform::geom::Rect{5, 5, 95, 45}));
}

}  // namespace
}  // namespace orbelin::compositor
