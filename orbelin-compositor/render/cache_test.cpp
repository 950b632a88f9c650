/*
 * Mounts small trees, lays them out at 400 × 400 and paints them through a RepaintCache, then
 * judges the cache by how far its hit and miss counters moved and by what reached the scene. The
 * cache lives across frames while the tree, nodes and layout are rebuilt, so a hit means the
 * content was recognised, not that objects were reused. Frame order within a test matters: a frame
 * is measured against the recordings left by earlier ones. The last tests call boundary_hash
 * directly, feed DetectorBoundaries a run of identical frames and check the text from describir.
 */
#include "orbelin-compositor/render/cache.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "orbelin-compositor/render/rango.hpp"
#include "orbelin-compositor/sugerencia.hpp"
#include "orbelin-compositor/testing/vistas.hpp"
#include "platform/vector/decode.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;
using platform::vector::Command;
using platform::vector::Scene;

// A tree with one boundary (key 7) at (x, 10): a box with a text and a coloured child.
using Cambio = std::function<void(V& boundary)>;
// Pre-order indices are 0 root, 1 boundary, 2 coloured child, 3 text, 4 the trailing box. Inside
// `cambio`, children[0] is therefore the coloured child and children[1] the text. The change runs
// last, so it overrides whatever is set here.
V arbol(float x, const Cambio& cambio = {}) {
  V hijo = en(5, 5, 20, 20);
  hijo.background = kB;
  V b = en(x, 10, 100, 50).children(lista(std::move(hijo), en(30, 5, 60, 20).text("hola", 12, kA)));
  b.background = kA;
  b.raro().repaint_boundary = 7;
  if (cambio) cambio(b);
  return caja(400, 400).children(lista(std::move(b), en(0, 300, 10, 10)));
}

struct Cuadros {
  render::RepaintCache cache;
  Scene scene;
  uint64_t hits0 = 0, misses0 = 0;
  // Paints one frame; the hits and misses it added.
  std::pair<uint64_t, uint64_t> frame(V v, std::optional<size_t> hovered = {}) {
    LayoutTree tree;
    Mounted m = render::montaje::mount(tree, std::move(v.nodo()));
    ComputedLayout l = *tree.compute(m.root, 400, 400);
    // Without the reset the scene would still hold the previous frame's commands, and the checks
    // that decode it would read both.
    scene.reset();
    // The counters are cumulative over the cache's life, so they are sampled just before painting
    // and subtracted after it.
    hits0 = cache.hits(), misses0 = cache.misses();
    render::paint_cached(scene, m.nodes, l, ts(), hovered, std::nullopt, cache);
    // A layer still open here would mean that recording or replaying pushed one without popping
    // it.
    EXPECT_EQ(scene.open_layers(), 0u);
    return {cache.hits() - hits0, cache.misses() - misses0};
  }
};

using HM = std::pair<uint64_t, uint64_t>;

TEST(RepaintCache, MovesHitChangesMiss) {
  Cuadros c;
  EXPECT_EQ(c.frame(arbol(10)), (HM{0, 1}));
  EXPECT_EQ(c.frame(arbol(10)), (HM{1, 0}));
  // This must stay the last frame before the comparison below, because c.scene is read there and
  // has to show the tree at x = 50.
  EXPECT_EQ(c.frame(arbol(50)), (HM{1, 0})) << "moved by 40: served at the new position";
  // The replayed recording draws what direct painting draws.
  LayoutTree tree;
  V v = arbol(50);
  Mounted m = render::montaje::mount(tree, std::move(v.nodo()));
  ComputedLayout l = *tree.compute(m.root, 400, 400);
  Scene directo;
  Affine id;
  render::paint_range(directo, m.nodes, l, ts(), {}, {}, 0, m.nodes.size(), id);
  const auto a = platform::vector::decode(directo.encoding()),
             b = platform::vector::decode(c.scene.encoding());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].kind, b[i].kind);
    if (a[i].kind == Command::Kind::Fill) {
      // The boxes are compared after applying the transform, so it doesn't matter whether the move
      // by 40 sits in the path or in the transform of the replayed command.
      EXPECT_EQ(platform::geom::bounding_box(a[i].path.transformed(a[i].transform)),
                platform::geom::bounding_box(b[i].path.transformed(b[i].transform)));
    }
  }
  EXPECT_EQ(c.frame(arbol(50, [](V& b) { b.nodo().children[1].text->text = "adiós"; })),
            (HM{0, 1}));
  // The text is "hola" again, yet this misses: the recording made for "adiós" replaced the earlier
  // one under key 7. The frame also records with hover_background kB, which the next two frames
  // vary.
  EXPECT_EQ(c.frame(arbol(50, [](V& b) { b.hover_background = kB; })), (HM{0, 1}))
      << "back to the old text";
  EXPECT_EQ(c.frame(arbol(50, [](V& b) { b.hover_background = kA; })), (HM{1, 0}))
      << "hover colours stay out";
  // Here hover_background is gone and drop_hover_fill is new, and the recording still serves, as
  // nothing is hovered.
  EXPECT_EQ(c.frame(arbol(50, [](V& b) { b.raro().drop_hover_fill = kA; })), (HM{1, 0}));
}

TEST(RepaintCache, EveryPaintedPropertyInvalidates) {
  // Every entry makes one change to the tree of `arbol`. The spans and runs cases just fill the
  // optional with a default value, so presence alone has to count. The last case moves a child
  // inside the boundary, which must miss, whereas moving the whole boundary hits.
  const std::pair<const char*, Cambio> casos[] = {
      {"family", [](V& b) { b.nodo().children[1].text->family = "DejaVu Sans"; }},
      {"max lines", [](V& b) { b.nodo().children[1].text->max_lines = 1; }},
      {"underline", [](V& b) { b.nodo().children[1].text->underline = true; }},
      {"letter spacing", [](V& b) { b.nodo().children[1].text->letter_spacing = 1; }},
      {"spans", [](V& b) { b.nodo().children[1].text->spans.emplace(); }},
      {"runs", [](V& b) { b.nodo().children[1].text->runs.emplace(); }},
      {"drop shadow filter",
       [](V& b) {
         b.raro().filters.push_back(FilterDropShadow{Shadow{kA, 2, 0, 0, 0}});
       }},
      {"blend", [](V& b) { b.nodo().children[0].raro().blend = platform::vector::BlendMode{}; }},
      {"clip inset",
       [](V& b) {
         b.nodo().children[0].raro().clip_inset = Edges{1, 1, 1, 1};
       }},
      {"sticky",
       [](V& b) {
         b.nodo().children[0].raro().sticky = StickyOffsets{1.0f, {}, {}, {}};
       }},
      {"border", [](V& b) { b = std::move(b).border(2, kB); }},
      {"radius", [](V& b) { b.corner_radius = 3; }},
      {"background", [](V& b) { b.background = kB; }},
      {"child moved", [](V& b) { b.nodo().children[0].style.inset.left = px(6); }},
  };
  for (const auto& [nombre, cambio] : casos) {
    // A fresh cache per case: the first frame records the unchanged tree and the second may differ
    // from it by this one change.
    Cuadros c;
    c.frame(arbol(10));
    EXPECT_EQ(c.frame(arbol(10, cambio)), (HM{0, 1})) << nombre;
  }
}

TEST(RepaintCache, DirectPaintingAndWhatIsNeverCached) {
  Cuadros c;
  c.frame(arbol(10));
  // Node 2 is the coloured child, inside the boundary's subtree. Direct painting counts as neither
  // a hit nor a miss.
  EXPECT_EQ(c.frame(arbol(10), 2), (HM{0, 0})) << "hovered inside: painted directly";
  EXPECT_FALSE(c.cache.contains(7)) << "and its recording dropped";
  EXPECT_EQ(c.frame(arbol(10)), (HM{0, 1})) << "recorded again once the pointer leaves";

  Cuadros pintado;
  auto con_paint = [](V& b) { b.nodo().children[0].paint = [](Scene&, Typesetter&, PaintRect) {}; };
  // A custom paint callback may draw anything, and its output can't be told from the node's
  // fields. The first frame records nothing and the second finds nothing, so both counters stay
  // put.
  EXPECT_EQ(pintado.frame(arbol(10, con_paint)), (HM{0, 0}));
  EXPECT_EQ(pintado.frame(arbol(10, con_paint)), (HM{0, 0}));
  EXPECT_EQ(pintado.cache.size(), 0u);

  // Under an opacity ancestor: never cached. The opacity node itself may be a boundary.
  Cuadros bajo;
  // Takes the boundary out of `arbol` and wraps it in a half-opaque node. With `boundary_arriba`
  // the wrapper gets key 9 and the inner key is removed, leaving a single boundary, the one that
  // carries the opacity.
  auto envuelto = [](bool boundary_arriba) {
    V v = arbol(10);
    V envoltura = en(0, 0, 300, 300).children(lista(V(std::move(v.nodo().children[0]))));
    envoltura.opacity = 0.5f;
    if (boundary_arriba) {
      envoltura.raro().repaint_boundary = 9;
      envoltura.nodo().children[0].rare->repaint_boundary.reset();
    }
    return caja(400, 400).children(lista(std::move(envoltura)));
  };
  EXPECT_EQ(bajo.frame(envuelto(false)), (HM{0, 0}));
  // The second frame matters: had the first stored something without counting a miss, it would
  // show up here as a hit.
  EXPECT_EQ(bajo.frame(envuelto(false)), (HM{0, 0}));
  Cuadros arriba;
  arriba.frame(envuelto(true));
  EXPECT_EQ(arriba.frame(envuelto(true)), (HM{1, 0}));

  // Nested boundaries: the outer one serves the inner one.
  Cuadros anidado;
  auto doble = [](V& b) { b.nodo().children[0].raro().repaint_boundary = 8; };
  anidado.frame(arbol(10, doble));
  // One hit, not two, and one stored entry: key 8 lies within the recording of key 7 and gets none
  // of its own.
  EXPECT_EQ(anidado.frame(arbol(10, doble)), (HM{1, 0}));
  EXPECT_EQ(anidado.cache.size(), 1u);

  // No boundary at all: the cache empties.
  EXPECT_EQ(c.cache.size(), 1u);
  // `c` still holds key 7 from the frames at the top of the test, so this frame has to evict it.
  c.frame(arbol(10, [](V& b) { b.rare->repaint_boundary.reset(); }));
  EXPECT_EQ(c.cache.size(), 0u);
}

TEST(RepaintCache, OverLayersNeverReachTheMainScene) {
  // 0 root, 1 boundary (2 its child), 3 an over-layer right after it (4 its child), 5 plain.
  auto vista = [](bool capa_es_boundary) {
    V b = en(0, 0, 50, 50).children(lista(en(0, 0, 5, 5)));
    b.raro().repaint_boundary = 1;
    // The boundary is painted kA and the over-layer kB, so a kB brush found in the main scene can
    // have come from nowhere but the over-layer.
    b.background = kA;
    V capa = en(100, 0, 50, 50).children(lista(en(0, 0, 5, 5)));
    capa.over_layer = true;
    capa.background = kB;
    capa.nodo().children[0].background = kB;
    if (capa_es_boundary) capa.raro().repaint_boundary = 2;
    return caja(400, 400).children(lista(std::move(b), std::move(capa), en(0, 200, 5, 5)));
  };
  for (bool capa_es_boundary : {false, true}) {
    Cuadros c;
    // Two frames, because the first one records and the second replays; over-layer content could
    // leak in through either path.
    for (int i = 0; i < 2; ++i) {
      c.frame(vista(capa_es_boundary));
      for (const Command& cmd : platform::vector::decode(c.scene.encoding()))
        if (auto* col = std::get_if<Color>(&cmd.brush)) {
          EXPECT_NE(*col, kB) << "over-layer content in the main scene";
        }
    }
    EXPECT_FALSE(c.cache.contains(2));
  }
}

// Leaves `relleno` in the stack memory that the next call's locals occupy, in a shape that
// looks like a hasher state left behind with the boundary seed: a hash that reads any of
// its locals before writing them changes with `relleno`.
[[gnu::noinline]] void ensuciar_pila(uint64_t relleno) {
  // Volatile keeps the compiler from dropping stores that nobody reads, and noinline gives the
  // array a frame of its own, released on return. It covers 4096 × 8 bytes = 32 KiB of stack.
  volatile uint64_t pila[4096];
  for (size_t i = 0; i < std::size(pila); ++i)
    pila[i] = i % 8 == 5 ? render::kSemillaBoundary : i % 8 == 7 ? 0 : relleno * (i | 1);
}

TEST(RepaintCache, HashDoesNotDependOnStaleMemory) {
  // Every kind of node record the hash reads: text, border, shadow, image, sticky, clips.
  V hijo = en(5, 5, 20, 20).shadow(Shadow{kB, 2, 1, 1, 0});
  // Two by two pixels at four bytes each account for the 16 bytes of the blob.
  hijo.raro().image = platform::vector::ImageBrush{
      platform::vector::Blob::copy(std::vector<uint8_t>(16, 7)),
      platform::vector::ImageFormat::Rgba8, platform::vector::ImageAlphaType::Alpha, 2, 2};
  hijo.raro().sticky = StickyOffsets{1.0f, {}, 2.0f, {}};
  hijo.raro().clip_inset = Edges{1, 2, 3, 4};
  hijo.raro().corner_radii = std::array<double, 4>{1, 2, 3, 4};
  V b =
      en(10, 10, 100, 50)
          .children(lista(std::move(hijo), en(30, 5, 60, 20).text("hola", 12, kA), en(0, 30, 5, 5)))
          .border(1, kA);
  b.background = kA;
  LayoutTree tree;
  V v = caja(400, 400).children(lista(std::move(b)));
  Mounted m = render::montaje::mount(tree, std::move(v.nodo()));
  ComputedLayout l = *tree.compute(m.root, 400, 400);
  std::vector<uint64_t> hashes;
  for (uint64_t relleno : {0x0ull, 0x1111'2222'3333'4444ull, ~0ull, 0x5a5a'5a5a'5a5a'5a5aull}) {
    // Has to come directly before the hash: another call in between could overwrite the stack area
    // just filled.
    ensuciar_pila(relleno);
    // The box is node 1 and the last subtree in the tree, so its range ends at nodes.size(). The
    // two 10s are its position.
    hashes.push_back(render::boundary_hash(m.nodes, l, 1, m.nodes.size(), 10, 10));
  }
  for (uint64_t h : hashes) EXPECT_EQ(h, hashes[0]);
}

TEST(BoundaryDetector, SuggestsLargeStillSubtrees) {
  // Node 0 is the root, 1 the custom-painted leaf and 2 the container with `hijos` leaves, so the
  // container's subtree has hijos + 1 nodes. The first leaf carries the text expected later as the
  // label.
  auto vista = [](int hijos) {
    std::vector<V> hs;
    for (int i = 0; i < hijos; ++i) hs.push_back(en(0, float(i), 5, 1));
    hs[0] = std::move(hs[0]).text("etiqueta", 10, kA);
    // The root holds custom painting, so only the subtree is a candidate.
    V vivo = en(0, 0, 1, 1).paint_with([](Scene&, Typesetter&, PaintRect) {});
    return caja(400, 400).children(
        lista(std::move(vivo), en(10, 10, 100, 100).children(std::move(hs))));
  };
  for (auto [hijos, sugerido] : {std::pair{19, true}, std::pair{14, false}}) {  // 20 and 15 nodes
    DetectorBoundaries d;
    for (int frame = 1; frame <= 32; ++frame) {
      // The tree is rebuilt on every pass while the detector persists, so stillness has to be
      // recognised from content.
      LayoutTree tree;
      V v = vista(hijos);
      Mounted m = render::montaje::mount(tree, std::move(v.nodo()));
      ComputedLayout l = *tree.compute(m.root, 400, 400);
      auto s = d.observar(m.nodes, l, std::nullopt, std::nullopt);
      // Frames 30, 31 and 32 must all suggest: the first sighting counts as frame 1, and a
      // suggestion goes on being made while the subtree stays still.
      const bool esperado = sugerido && frame >= 30;
      ASSERT_EQ(!s.empty(), esperado) << hijos << " at frame " << frame;
      if (!s.empty()) {
        ASSERT_EQ(s.size(), 1u) << "nothing inside a suggestion is suggested";
        EXPECT_EQ(s[0].index, 2u);
        EXPECT_EQ(s[0].node_count, 20u);
        EXPECT_EQ(s[0].still_frames, uint32_t(frame));
        EXPECT_EQ(s[0].label, "etiqueta");
        EXPECT_EQ(s[0].rect, (Rect{10, 10, 100, 100}));
      }
    }
  }
}

TEST(BoundaryDetector, Describir) {
  SugerenciaBoundary s;
  s.index = 12;
  s.node_count = 40;
  // Rounds to the nearest integer: 10.4 prints as 10 and 20.6 as 21.
  s.rect = Rect{10.4f, 20.6f, 300, 48};
  s.still_frames = 31;
  EXPECT_EQ(sugerencia::describir(s), "  nodo 12 · 40 nodos · (10,21 300×48) · 31 cuadros quieto");
  // The expected text keeps the first 28 of 46 characters. These take 30 bytes, as ñ and ú need
  // two each in UTF-8, so a cut at 28 bytes would end two letters early.
  s.label = "ñandú corre por la pampa sin parar nunca jamás";  // 40+ characters, not bytes
  EXPECT_EQ(
      sugerencia::describir(s),
      "  nodo 12 · 40 nodos · (10,21 300×48) · 31 cuadros quieto «ñandú corre por la pampa sin»");
  // 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2. Rounding halves up would print (1,2 3×0).
  s.rect = Rect{0.5f, 1.5f, 2.5f, 0};
  s.label.reset();
  EXPECT_EQ(sugerencia::describir(s), "  nodo 12 · 40 nodos · (0,2 2×0) · 31 cuadros quieto")
      << "halves to even";
}

}  // namespace
}  // namespace orbelin::compositor
