/*
 * Checks how views become mounted nodes and how a second frame reuses the first one's layout
 * nodes. Ventana splits a frame into mounting and laying out, so tests can look at the engine's
 * dirty marks in between and count measure calls afterwards. The recycling tests compare a steady
 * tree with a changed one. The later tests call the measure signature and the measuring functions
 * directly, to pin which inputs matter and which widths limit a text.
 */
#include "orbelin-compositor/render/montaje.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "orbelin-compositor/testing/vistas.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;
using render::medicion::MedidorHojas;
using render::medicion::Tablas;
using render::retenido::Montaje;

const Color kTinta{0.9f, 0.9f, 0.9f, 1};

// One window's compositor state across frames: mount with recycling, then lay out.
struct Ventana {
  LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted> mounted;
  std::optional<ComputedLayout> layout;
  bool reused = false;
  uint64_t medidas = 0;  // measure calls of the last layout

  // Leaves the layout stale: until maquetar runs, the dirty marks show what this mount changed.
  void montar(ViewNode v) {
    Montaje r = render::retenido::mount_incremental_reciclando(
        tree, std::move(v), std::move(retained), std::move(mounted));
    retained = std::move(r.retained);
    mounted = std::move(r.mounted);
    reused = r.reused;
  }
  void maquetar(float w = 960, float h = 540) {
    MedidorHojas medir(ts(), *mounted, Tablas::TextoEIntrinsecos);
    auto l = tree.compute_with_measure_reciclando(mounted->root, w, h, medir, std::move(layout));
    ASSERT_TRUE(l);
    layout = std::move(*l);
    // The measurer is made anew for each layout, so the count starts from zero every time.
    medidas = medir.llamadas();
  }
  void frame(ViewNode v) {
    montar(std::move(v));
    maquetar();
  }
  // Meaningful between montar and maquetar, because computing the layout clears the marks.
  [[nodiscard]] bool sucio(size_t i) const {
    return tree.engine().is_dirty(mounted->nodes[i].layout_node);
  }
  [[nodiscard]] Rect rect(size_t i) const { return *layout->get(mounted->nodes[i].layout_node); }
  [[nodiscard]] std::vector<size_t> sucios() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < mounted->nodes.size(); ++i)
      if (sucio(i)) out.push_back(i);
    return out;
  }
};

// A column of a header text and a row of three labelled boxes: 0 root, 1 header, 2 row,
// 3..5 the labels. `cambio` adjusts the tree before it is returned.
ViewNode arbol(const std::function<void(ViewNode&)>& cambio = {}) {
  V raiz = V().children(
      lista(V().text("cabecera", 20, kTinta),
            V().children(lista(V().text("uno", 14, kTinta), V().text("dos", 14, kTinta),
                               V().text("tres", 14, kTinta)))));
  raiz.style.flex_direction = FlexDirection::Column;
  // Start alignment lets each text keep its measured width instead of being stretched to the
  // column's.
  raiz.style.align_items = AlignItems::Start;
  ViewNode n = std::move(raiz.nodo());
  if (cambio) cambio(n);
  return n;
}

TEST(Recycling, FirstAndSecondFrame) {
  Ventana w;
  w.frame(arbol());
  EXPECT_FALSE(w.reused);
  ASSERT_EQ(w.retained->node_ids.size(), 6u);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(w.retained->node_ids[i], w.mounted->nodes[i].layout_node);
  // Listed in pre-order: the root has 2 children, the header 0, the row 3 and each label 0.
  EXPECT_EQ(w.retained->child_counts, (std::vector<size_t>{2, 0, 3, 0, 0, 0}));
  EXPECT_GT(w.medidas, 0u);
  const std::vector<LayoutId> ids = w.retained->node_ids;

  w.frame(arbol());
  EXPECT_TRUE(w.reused);
  EXPECT_EQ(w.retained->node_ids, ids);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(w.mounted->nodes[i].layout_node, ids[i]);
  EXPECT_EQ(w.medidas, 0u) << "an identical frame measures nothing";
  EXPECT_EQ(w.mounted->nodes[0].subtree_end, 6u);
  EXPECT_EQ(w.mounted->nodes[2].subtree_end, 6u);
  // The first label is a leaf at index 3, so its range ends at 4.
  EXPECT_EQ(w.mounted->nodes[3].subtree_end, 4u);
}

TEST(Recycling, WhatEachChangeDirties) {
  struct Caso {
    const char* nombre;
    std::function<void(ViewNode&)> cambio;
    std::vector<size_t> sucios;  // the changed node with its ancestors
    // True when the change alters the tree's shape, so that nothing can be recycled and the dirty
    // list is not compared.
    bool remonta = false;
  } casos[] = {
      {"nothing", {}, {}},
      {"text of one leaf",
       [](ViewNode& n) { n.children[1].children[1].text->text = "dos!"; },
       {0, 2, 4}},
      {"colour of a text",
       [](ViewNode& n) {
         n.children[1].children[1].text->colour = Color{1, 0, 0, 1};
       },
       {}},
      {"underline", [](ViewNode& n) { n.children[0].text->underline = true; }, {}},
      {"strikethrough", [](ViewNode& n) { n.children[0].text->strikethrough = true; }, {}},
      {"padding of one node",
       [](ViewNode& n) { n.children[1].style.padding.left = lp(3); },
       {0, 2}},
      {"a NaN width", [](ViewNode& n) { n.children[1].style.size.width = px(NAN); }, {0, 2}},
      {"background",
       [](ViewNode& n) {
         n.children[1].background = Color{0, 1, 0, 1};
       },
       {}},
      {"spans", [](ViewNode& n) { n.children[0].text->spans.emplace(); }, {0, 1}},
      {"runs",
       [](ViewNode& n) { n.children[0].text->runs.emplace(); },
       {0, 1}},  // the signature 0 is new
      {"a child added",
       [](ViewNode& n) { n.children[1].children.push_back(ViewNode{}); },
       {},
       true},
      {"a child removed", [](ViewNode& n) { n.children[1].children.pop_back(); }, {}, true},
  };
  // Each case runs on its own window in two phases: first the changed tree repeated, to see what
  // never settles, then the change applied to a settled plain tree, to see what it dirties.
  for (const auto& c : casos) {
    Ventana w;
    w.frame(arbol(c.cambio));  // the changed tree twice: what stays dirty on a steady frame
    w.montar(arbol(c.cambio));
    const std::vector<size_t> estable = w.sucios();
    w.maquetar();
    // The first plain frame undoes the change and may itself dirty or remount nodes; the second
    // gives a settled base.
    w.frame(arbol());
    w.frame(arbol());
    // Mounted but not laid out, so the marks can still be read. Changing the middle label, node 4,
    // marks 4, its row 2 and the root 0.
    w.montar(arbol(c.cambio));
    EXPECT_EQ(w.reused, !c.remonta) << c.nombre;
    if (!c.remonta) {
      EXPECT_EQ(w.sucios(), c.sucios) << c.nombre;
    }
    w.maquetar();
    // Spans and NaN stay dirty on every frame; everything else settles.
    const bool siempre = std::string(c.nombre) == "spans" || std::string(c.nombre) == "a NaN width";
    // Spans have no comparable signature and a NaN length differs from itself, so repeating the
    // same tree still leaves those nodes dirty.
    EXPECT_EQ(estable.empty(), !siempre) << c.nombre;
  }
}

TEST(Recycling, RunsAreNeverMeasuredAndSpansAlways) {
  Ventana w;
  w.frame(arbol([](ViewNode& n) {
    n.children[0].text->runs.emplace();
    n.children[1].children[0].text->spans.emplace();
  }));
  // Node 1 is the header, with runs; node 3 is the first label, with spans.
  const LayoutId con_runs = w.mounted->nodes[1].layout_node;
  EXPECT_FALSE(w.mounted->text_measures.contains(con_runs.bits));
  EXPECT_TRUE(w.mounted->text_measures.contains(w.mounted->nodes[3].layout_node.bits));
  EXPECT_EQ(w.rect(1).w, 0);  // not measured: nothing sizes it
  w.frame(arbol([](ViewNode& n) {
    n.children[0].text->runs.emplace();
    n.children[1].children[0].text->spans.emplace();
  }));
  // The tree is identical to the last one, yet the label with spans is measured again.
  EXPECT_GT(w.medidas, 0u);
}

TEST(Recycling, AChangedIntrinsicSizeRelaysTheLeafOut) {
  auto imagen = [](float w, float h) {
    V raiz = V().children(lista(V()));
    raiz.style.flex_direction = FlexDirection::Column;
    raiz.style.align_items = AlignItems::Start;
    // Set on the root's only child, which has neither text nor children, so this size is all that
    // measuring can use.
    raiz.nodo().children[0].raro().intrinsic_size = IntrinsicSize{w, h};
    return std::move(raiz.nodo());
  };
  Ventana w;
  w.frame(imagen(200, 100));
  EXPECT_EQ(w.rect(1), (Rect{0, 0, 200, 100}));
  // The shape and the styles match the previous frame; only the measure signature can tell that
  // the leaf must be laid out again.
  w.frame(imagen(300, 50));
  EXPECT_TRUE(w.reused);
  EXPECT_EQ(w.rect(1), (Rect{0, 0, 300, 50}));
  w.frame(imagen(300, 50));
  EXPECT_EQ(w.medidas, 0u);
  EXPECT_FALSE(w.mounted->nodes[1].rare->intrinsic_size)
      << "kept as the node's signature input only";
  EXPECT_EQ(w.mounted->nodes[1].intrinsic_size, (IntrinsicSize{300, 50}));
}

TEST(Recycling, TogglingAMemoOverChildrenRemounts) {
  auto vista = [](bool memo) {
    return arbol([memo](ViewNode& n) {
      // The builder may be null because mounting reads only the memo's presence and key, and this
      // test never splices.
      if (memo) n.children[1].raro().memo = MemoNode{nullptr, 42, 0};
    });
  };
  Ventana w;
  w.frame(vista(false));
  w.frame(vista(true));
  EXPECT_FALSE(w.reused) << "the memo's children are not mounted: the shape changed";
  // Root, header and row: the three labels under the row are left out, which changes the row's
  // child count from 3 to 0.
  ASSERT_EQ(w.mounted->nodes.size(), 3u);
  EXPECT_TRUE(w.mounted->nodes[2].memo);
  EXPECT_EQ(w.mounted->nodes[2].memo_key, 42u);
  EXPECT_EQ(w.mounted->nodes[2].subtree_end, 3u);
  EXPECT_EQ(w.retained->child_counts, (std::vector<size_t>{2, 0, 0}));
  w.frame(vista(true));
  EXPECT_TRUE(w.reused);
  // Taking the memo away brings the labels back, so the shape changes again and the nodes are made
  // anew.
  w.frame(vista(false));
  EXPECT_FALSE(w.reused);
  ASSERT_EQ(w.mounted->nodes.size(), 6u);
  // Layout ids and rectangles line up with the nodes again.
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(w.layout->get(w.mounted->nodes[i].layout_node)) << i;
  EXPECT_GT(w.rect(3).w, 0);
}

TEST(Mount, TablesAndMarks) {
  LayoutTree tree;
  V v =
      V().children(lista(V().text("a", 10, kTinta),
                         V().text("b", 10, kTinta).layout_builder([](Constraints) { return V(); }),
                         V().children(lista(V().text("oculto", 10, kTinta)))));
  // This leaf has both a text and an intrinsic size, so it must appear in both tables under one
  // id.
  v.nodo().children[0].raro().intrinsic_size = IntrinsicSize{4, 5};
  v.nodo().children[2].text = texto_por_defecto("padre", 10, kTinta);  // not a leaf: no entry
  Mounted m = render::montaje::mount(tree, std::move(v.nodo()));
  // In order: root, the leaf a, the leaf b with a layout builder, the box with its own text, and
  // the text inside that box.
  ASSERT_EQ(m.nodes.size(), 5u);
  EXPECT_EQ(m.root, m.nodes[0].layout_node);
  const uint64_t a = m.nodes[1].layout_node.bits;
  EXPECT_TRUE(m.text_measures.contains(a));
  EXPECT_EQ(*m.intrinsic_sizes.find(a), (IntrinsicSize{4, 5}));
  EXPECT_EQ((*m.text_measures.find(a))->text, "a");
  EXPECT_TRUE(m.nodes[2].has_layout_builder);
  EXPECT_FALSE(m.text_measures.contains(m.nodes[3].layout_node.bits));
  EXPECT_TRUE(m.text_measures.contains(m.nodes[4].layout_node.bits));
  // Nodes 1, 2 and 4. Node 3 has text but also a child, and a layout builder does not keep node 2
  // out.
  EXPECT_EQ(m.text_measures.size(), 3u);
  EXPECT_EQ(m.intrinsic_sizes.size(), 1u);
}

TEST(Recycling, TheNodeArrayShrinksOnlyBelowAQuarter) {
  // The tree has one node. Capacity 5 is more than four times that and drops to 2; capacity 4 is
  // exactly four times and is kept.
  for (auto [capacidad, esperada] : {std::pair<size_t, size_t>{5, 2}, {4, 4}}) {
    LayoutTree tree;
    Mounted prev;
    prev.nodes.reserve(capacidad);
    // The standard lets reserve allocate more than asked, and the case only makes sense with the
    // exact capacity.
    ASSERT_EQ(prev.nodes.capacity(), capacidad);
    // With no retained layout everything is mounted from scratch, but the previous node array's
    // storage is still taken over.
    Montaje r = render::retenido::mount_incremental_reciclando(tree, ViewNode{}, std::nullopt,
                                                               std::move(prev));
    EXPECT_EQ(r.mounted.nodes.size(), 1u);
    EXPECT_EQ(r.mounted.nodes.capacity(), esperada) << capacidad;
  }
}

TEST(Signature, OnlySizeChangingFieldsEnter) {
  auto firma = [](const std::function<void(TextSpec&)>& f) {
    MountedNode n;
    n.text = texto_por_defecto("hola", 14, kTinta);
    if (f) f(*n.text);
    return render::retenido::measure_sig_of(n);
  };
  const auto base = firma({});
  ASSERT_TRUE(base);
  // Zero is the signature of a node that is not measured as text, as the last two checks show, so
  // real text must not produce it here.
  EXPECT_NE(*base, 0u);
  EXPECT_EQ(firma([](TextSpec& t) { t.colour = Color{}; }), base);
  EXPECT_EQ(firma([](TextSpec& t) { t.underline = true; }), base);
  EXPECT_EQ(firma([](TextSpec& t) { t.strikethrough = true; }), base);
  // Each entry changes one field from the base text. A field that affects size but not the
  // signature would let a recycled leaf keep its old size.
  const std::function<void(TextSpec&)> distintos[] = {
      [](TextSpec& t) { t.text = "hola!"; },
      [](TextSpec& t) { t.size = 15; },
      [](TextSpec& t) { t.alignment = 0; },
      [](TextSpec& t) { t.italic = true; },
      [](TextSpec& t) { t.weight = 700; },
      [](TextSpec& t) { t.line_height = 1.5f; },
      [](TextSpec& t) { t.max_lines = 2; },
      [](TextSpec& t) { t.max_lines = 0; },
      [](TextSpec& t) { t.family = "Inter"; },
      [](TextSpec& t) { t.family = ""; },
      [](TextSpec& t) { t.ellipsis = true; },
      [](TextSpec& t) { t.letter_spacing = 1; },
      [](TextSpec& t) { t.no_wrap = true; },
      [](TextSpec& t) { t.word_spacing = 1; },
      [](TextSpec& t) { t.overflow_anywhere = true; },
      [](TextSpec& t) { t.features = "liga"; },
      [](TextSpec& t) { t.variations = "wght"; },
      [](TextSpec& t) { t.width = 90; },
  };
  for (const auto& f : distintos) EXPECT_NE(firma(f), base);
  // No value means that the signature cannot be compared, which is why a node with spans is dirty
  // on every frame.
  EXPECT_EQ(firma([](TextSpec& t) { t.spans.emplace(); }), std::nullopt);
  // Runs are excluded from measuring, so such a node shares the signature of an empty one.
  EXPECT_EQ(firma([](TextSpec& t) { t.runs.emplace(); }), 0u);
  EXPECT_EQ(render::retenido::measure_sig_of(MountedNode{}), 0u);
}

TEST(MeasureTextNode, WidthLimits) {
  TextSpec spec = texto_por_defecto("una frase bastante larga para partirse", 16, kTinta);
  const TextMeasure tm{&spec};
  // An alias of the same spec that tm points to, so setting no_wrap through it further down also
  // reaches tm.
  TextSpec& m = spec;
  using A = layout::AvailableSpace;
  // The expected size, laid out without the measuring function: the width is the wrapped one under
  // a limit and the full one without.
  auto directo = [&](std::optional<float> limite) {
    auto l = ts().layout_clamped(m.text, m.size, limite, m.alignment, m.line_height, m.italic,
                                 std::nullopt, m.weight, m.max_lines, m.ellipsis, m.underline,
                                 m.strikethrough, m.letter_spacing, m.word_spacing,
                                 m.overflow_anywhere, m.features, m.variations, m.width);
    return std::pair{limite ? l.width() : l.full_width(), l.height()};
  };
  // A known width wins over the available 500 and gets one extra pixel: 100 is laid out with a
  // limit of 101.
  EXPECT_EQ(render::medicion::measure_text_node(ts(), tm, 100.0f, A::definite(500)),
            directo(101.0f));
  // With no known width, the definite available space is the limit as it stands, with no extra
  // pixel.
  EXPECT_EQ(render::medicion::measure_text_node(ts(), tm, std::nullopt, A::definite(80)),
            directo(80.0f));
  // Minimum content is laid out with a limit of 0, so the text breaks wherever it can.
  EXPECT_EQ(render::medicion::measure_text_node(ts(), tm, std::nullopt, A::min_content()),
            directo(0.0f));
  EXPECT_EQ(render::medicion::measure_text_node(ts(), tm, std::nullopt, A::max_content()),
            directo(std::nullopt));
  // Without wrapping, both the known width of 100 and the available 50 are ignored and the text is
  // measured unlimited.
  m.no_wrap = true;
  EXPECT_EQ(render::medicion::measure_text_node(ts(), tm, 100.0f, A::definite(50)),
            directo(std::nullopt));
  const auto una_linea = directo(std::nullopt);
  const auto partida = directo(101.0f);
  // If the sample fitted on one line, the limited and unlimited results would have the same height
  // and the checks above would prove little.
  EXPECT_GT(partida.second, una_linea.second) << "the sample wraps at 101";
}

TEST(MeasureTables, TheMainFrameAlsoReadsIntrinsicSizes) {
  LayoutTree tree;
  V v;
  v.raro().intrinsic_size = IntrinsicSize{200, 100};
  Mounted m = render::montaje::mount(tree, std::move(v.nodo()));
  using A = layout::AvailableSpace;
  const layout::Size<std::optional<float>> nada{};
  const layout::Size<A> a50{A::definite(50), A::max_content()};
  MedidorHojas principal(ts(), m, Tablas::TextoEIntrinsecos);
  MedidorHojas solo_texto(ts(), m, Tablas::SoloTexto);
  // The 200 by 100 size is scaled down to the available width of 50, and its 2:1 ratio gives a
  // height of 25.
  EXPECT_EQ(principal(nada, a50, m.root), (layout::Size<float>{50, 25}));
  // The same node measured from the text table alone has no entry there, so it comes out as zero.
  EXPECT_EQ(solo_texto(nada, a50, m.root), (layout::Size<float>{0, 0}));
  // An id found in neither table also measures as zero.
  EXPECT_EQ(principal(nada, a50, LayoutId{999}), (layout::Size<float>{0, 0}));
}

}  // namespace
}  // namespace orbelin::compositor
