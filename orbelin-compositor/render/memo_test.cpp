/*
 * Runs whole window frames through the memo registry and checks when a memo's content is rebuilt,
 * what is spliced into the mounted array and which entries survive. VentanaMemo holds the state
 * that passes from one frame to the next. The scene helpers build trees whose builders count their
 * own calls, so reuse shows as a count that stands still. Fixed trees pin exact indices and
 * rectangles, and a property test at the end checks the array's rules on random trees.
 */
#include "orbelin-compositor/render/memo.hpp"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <memory>
#include <optional>
#include <set>

#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "orbelin-compositor/testing/lista_custodia.hpp"
#include "orbelin-compositor/testing/vistas.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;
using render::medicion::MedidorHojas;
using render::medicion::Tablas;

// A message whose copy must be deep: its rows live on the heap.
struct Cargado {
  std::vector<std::string> filas;
  // Null after a default construction or a move, so the copy constructor tests it before
  // dereferencing.
  std::unique_ptr<std::string> grafo;
  Cargado() = default;
  Cargado(std::vector<std::string> f, std::string g)
      : filas(std::move(f)), grafo(std::make_unique<std::string>(std::move(g))) {}
  Cargado(const Cargado& o)
      : filas(o.filas), grafo(o.grafo ? std::make_unique<std::string>(*o.grafo) : nullptr) {}
  Cargado(Cargado&&) noexcept = default;
};

// One window's per-frame sequence: take builders, mount, lay out, splice.
struct VentanaMemo {
  LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted> mounted;
  std::optional<ComputedLayout> layout;
  MemoRegistry memos;

  // The retained ids, the mounted nodes and the layout are moved into the calls and replaced by
  // their results, which is how one frame recycles the last. The fatal assertion inside returns
  // from this method alone and requires it to return void.
  void frame(ViewNode v, float w = 400, float h = 300) {
    std::vector<MemoDecl> decls;
    // Must come before mounting: mounting resets the memo in each view's rare part and leaves only
    // a flag and the key on the node.
    render::memo::take_memo_builders(v, decls);
    auto r = render::retenido::mount_incremental_reciclando(tree, std::move(v), std::move(retained),
                                                            std::move(mounted));
    retained = std::move(r.retained);
    mounted = std::move(r.mounted);
    MedidorHojas medir(ts(), *mounted, Tablas::TextoEIntrinsecos);
    auto l = tree.compute_with_measure_reciclando(mounted->root, w, h, medir, std::move(layout));
    ASSERT_TRUE(l);
    layout = std::move(*l);
    // Needs the finished layout, because content is sized and placed by the placeholder's
    // rectangle. The nodes and rectangles it adds go into mounted and layout, where rect() finds
    // them.
    render::memo::splice_memos(*mounted, *layout, decls, memos, ts());
  }
  // The node must have a rectangle in the current layout, since the lookup's result is
  // dereferenced directly.
  [[nodiscard]] Rect rect(size_t i) const { return *layout->get(mounted->nodes[i].layout_node); }
  [[nodiscard]] const std::vector<MountedNode>& nodes() const { return mounted->nodes; }
};

// A column of `filas` 20 px rows.
V columna(int filas) {
  std::vector<V> hijos;
  for (int i = 0; i < filas; ++i) {
    V f = caja(50, 20);
    // The row's index is its message, so a copied node can be traced back to the row it came from.
    f.nodo().on_click = MsgBox(i);
    hijos.push_back(std::move(f));
  }
  V c = V().children(std::move(hijos));
  c.style.flex_direction = FlexDirection::Column;
  return c;
}

// root: [before (30×30), memo placeholder at (x, 0) of size w×h, after (10×10)]
V escena(int* llamadas, uint64_t deps, float x, float w, float h, int filas = 3) {
  V memo = caja(w, h);
  memo.style.margin.left = px(x);
  // The builder runs later, during splicing, so the counter is held by pointer and must outlive
  // the frame, while filas is copied.
  memo = std::move(memo).memo(7, deps, [llamadas, filas] {
    ++*llamadas;
    return columna(filas);
  });
  V raiz = V().children(lista(caja(30, 30), std::move(memo), caja(10, 10)));
  raiz.style.align_items = AlignItems::FlexStart;
  return raiz;
}

TEST(Memo, ReusedWhileDepsAndSizeHoldRebuiltOtherwise) {
  int llamadas = 0;
  VentanaMemo w;
  w.frame(std::move(escena(&llamadas, 1, 0, 100, 80).nodo()));
  EXPECT_EQ(llamadas, 1);
  // The root and its three children make 4 nodes; the column and its three rows make another 4.
  ASSERT_EQ(w.nodes().size(), 3u + 1 + 4);
  // Index 3 is the column, the first spliced node: root, before and placeholder come ahead of it.
  const Rect antes = w.rect(3);
  w.frame(std::move(escena(&llamadas, 1, 0, 100, 80).nodo()));
  EXPECT_EQ(llamadas, 1) << "same key, deps and size: reused";

  // A move of 10 px: reused, every spliced rectangle moves with it.
  w.frame(std::move(escena(&llamadas, 1, 10, 100, 80).nodo()));
  EXPECT_EQ(llamadas, 1);
  EXPECT_EQ(w.rect(3).x, antes.x + 10);
  EXPECT_EQ(w.rect(3).y, antes.y);

  struct Caso {
    uint64_t deps;
    float ancho;
  };
  // From a count of 1: new deps at width 100 give 2, the same deps at 100.5 give 3, and the
  // identical third case stays at 3. Half a pixel is enough to count as another size.
  for (Caso c : {Caso{2, 100}, Caso{2, 100.5f}, Caso{2, 100.5f}})
    w.frame(std::move(escena(&llamadas, c.deps, 10, c.ancho, 80).nodo()));
  EXPECT_EQ(llamadas, 3) << "a deps change and a width change rebuild; the repeat does not";
}

TEST(Memo, SplicedNodesAreThePlaceholdersDescendants) {
  int llamadas = 0;
  VentanaMemo w;
  w.frame(std::move(escena(&llamadas, 1, 0, 100, 80, 3).nodo()));
  const auto& n = w.nodes();
  // root, before, placeholder, column, 3 rows, after
  ASSERT_EQ(n.size(), 8u);
  // The root ended at 4 before splicing; a range that contains the placeholder grows by the four
  // spliced nodes, so it ends at 8.
  EXPECT_EQ(n[0].subtree_end, 8u);
  EXPECT_EQ(n[1].subtree_end, 2u) << "a node ending before the placeholder is untouched";
  EXPECT_TRUE(n[2].memo);
  // The placeholder's own range was [2, 3) and now also takes in the column and the rows, indices
  // 3 to 6.
  EXPECT_EQ(n[2].subtree_end, 7u);
  EXPECT_EQ(n[3].subtree_end, 7u);
  for (size_t k = 4; k < 7; ++k) EXPECT_EQ(n[k].subtree_end, k + 1);
  // This node was index 3 with end 4; being after the placeholder, it shifts by four in both.
  EXPECT_EQ(n[7].subtree_end, 8u);
  // Synthetic ids count down from the top.
  for (size_t k = 3; k < 7; ++k) EXPECT_EQ(n[k].layout_node.bits, UINT64_MAX - (k - 3));
  // Rows stack inside the placeholder's box, at window coordinates.
  const Rect p = w.rect(2);
  // Row k = 4 starts at the placeholder's top, k = 5 is 20 px lower and k = 6 is 40 px lower.
  for (size_t k = 4; k < 7; ++k) {
    EXPECT_EQ(w.rect(k).x, p.x);
    EXPECT_EQ(w.rect(k).y, p.y + 20.0f * float(k - 4));
    EXPECT_EQ(w.rect(k).w, 50);
  }
  // The copy's message has the source's value.
  EXPECT_EQ(*MsgBox(*n[5].on_click).get<int>(), 1);
}

TEST(Memo, ASingleViewSplicesOneNode) {
  VentanaMemo w;
  V memo = caja(40, 40).memo(1, 0, [] { return caja(5, 5); });
  w.frame(std::move(V().children(lista(std::move(memo), caja(1, 1))).nodo()));
  // Root, placeholder, the single content node and the sibling after it.
  ASSERT_EQ(w.nodes().size(), 4u);
  EXPECT_EQ(w.nodes()[1].subtree_end, 3u);
  EXPECT_EQ(w.nodes()[3].subtree_end, 4u);
  // The content keeps its own width of 5 inside the 40 px placeholder; it is not stretched to fill
  // it.
  EXPECT_EQ(w.rect(2).w, 5);
}

TEST(Memo, WrapperTakesThePlaceholdersBox) {
  // Percent size, margin and min size on the placeholder are applied once, by the main layout.
  VentanaMemo w;
  V memo;
  memo.style.size = {pct(50), px(60)};
  memo.style.margin.left = px(20);
  memo.style.padding.left = lp(4);
  memo = std::move(memo).memo(1, 0, [] {
    // Content of 100 % by 100 % fills whatever box it is given, so its rectangle reveals the box
    // the placeholder passed on.
    V c;
    c.style.size = {pct(100), pct(100)};
    return c;
  });
  V raiz = V().children(lista(std::move(memo)));
  raiz.style.align_items = AlignItems::FlexStart;
  w.frame(std::move(raiz.nodo()), 400, 300);
  ASSERT_EQ(w.nodes().size(), 3u);
  const Rect p = w.rect(1);
  // 50 % of the 400 px window is 200. Applying the percentage again inside the content's layout
  // would give 100.
  EXPECT_EQ(p.w, 200);
  const Rect c = w.rect(2);
  EXPECT_EQ(c.x, p.x + 4) << "padding is kept";
  // The 200 px box less the 4 px of left padding.
  EXPECT_EQ(c.w, 196);
  EXPECT_EQ(c.h, 60);
}

TEST(Memo, PlaceholderWithoutRectangleKeepsItsEntry) {
  VentanaMemo w;
  int llamadas = 0;
  w.frame(std::move(escena(&llamadas, 1, 0, 100, 80).nodo()));
  ASSERT_EQ(w.memos.entries.size(), 1u);

  // The same declaration over a layout that has no rectangle for the placeholder.
  ViewNode v = std::move(escena(&llamadas, 1, 0, 100, 80).nodo());
  std::vector<MemoDecl> decls;
  // The second declaration goes by hand through the same steps as VentanaMemo::frame, with its own
  // tree and an empty layout but the window's registry, which already holds key 7.
  render::memo::take_memo_builders(v, decls);
  LayoutTree arbol;
  Mounted m = render::montaje::mount(arbol, std::move(v));
  ComputedLayout vacio;
  render::memo::splice_memos(m, vacio, decls, w.memos, ts());
  EXPECT_EQ(m.nodes.size(), 4u) << "nothing spliced";
  // Without a rectangle there is no size to compare, yet the key was declared this frame, so it is
  // marked as seen and eviction passes it over.
  EXPECT_EQ(w.memos.entries.size(), 1u);
  EXPECT_TRUE(w.memos.seen.contains(7));
  EXPECT_EQ(llamadas, 1);
}

TEST(Memo, UndeclaredKeysAreEvicted) {
  VentanaMemo w;
  int llamadas = 0;
  auto dos = [&](bool segundo) {
    std::vector<V> hijos;
    // The builders run after this lambda has returned, so they may refer to the test's locals,
    // such as llamadas, but not to hijos or segundo.
    hijos.push_back(caja(10, 10).memo(1, 0, [&] {
      ++llamadas;
      return caja(1, 1);
    }));
    if (segundo)
      hijos.push_back(caja(10, 10).memo(2, 0, [&] {
        ++llamadas;
        return caja(1, 1);
      }));
    return std::move(V().children(std::move(hijos)).nodo());
  };
  w.frame(dos(true));
  EXPECT_EQ(w.memos.entries.size(), 2u);
  w.frame(dos(false));
  EXPECT_EQ(w.memos.entries.size(), 1u);
  EXPECT_TRUE(w.memos.entries.contains(1));
  // Splicing runs with an empty declaration list here; it still has to reach the eviction step.
  w.frame(std::move(caja(10, 10).nodo()));
  EXPECT_TRUE(w.memos.entries.empty()) << "a frame without memos empties the registry";
  // Both calls come from the first frame; the second frame reused key 1.
  EXPECT_EQ(llamadas, 2);
}

TEST(Memo, MemosInsideContentStayEmpty) {
  VentanaMemo w;
  int internas = 0;
  V memo = caja(50, 50).memo(1, 0, [&internas] {
    return V().children(lista(caja(10, 10).memo(2, 0, [&internas] {
      ++internas;
      return caja(3, 3);
    })));
  });
  w.frame(std::move(V().children(lista(std::move(memo))).nodo()));
  // Root, outer placeholder, the content's root and the inner placeholder. The inner one keeps its
  // mark and key but spans only itself, as its builder is not run.
  ASSERT_EQ(w.nodes().size(), 4u);
  EXPECT_TRUE(w.nodes()[3].memo);
  EXPECT_EQ(w.nodes()[3].memo_key, 2u);
  EXPECT_EQ(w.nodes()[3].subtree_end, 4u);
  EXPECT_EQ(internas, 0);
}

TEST(Memo, CopiedMessagesAreIndependentAndEqual) {
  VentanaMemo w;
  V memo = caja(50, 50).memo(1, 0, [] {
    V b = caja(10, 10);
    b.nodo().on_click = MsgBox(Cargado({"a", "b"}, "g"));
    return b;
  });
  w.frame(std::move(V().children(lista(std::move(memo))).nodo()));
  // Same key, deps and size but a builder without a message: if a message is found afterwards, it
  // can only have come from the cache.
  w.frame(
      std::move(V().children(lista(caja(50, 50).memo(1, 0, [] { return caja(1, 1); }))).nodo()));
  ASSERT_EQ(w.nodes().size(), 3u);
  const Cargado* copia = w.nodes()[2].on_click->get<Cargado>();
  ASSERT_NE(copia, nullptr) << "reused: the cached message, not the new builder's";
  // Index 1 in the entry's own array corresponds to index 2 in the frame's array.
  const Cargado* fuente = w.memos.entries.at(1).nodes[1].on_click->get<Cargado>();
  EXPECT_EQ(copia->filas, fuente->filas);
  EXPECT_EQ(*copia->grafo, *fuente->grafo);
  // Equal text at a different address shows that copying a message clones its payload instead of
  // sharing it.
  EXPECT_NE(copia->grafo.get(), fuente->grafo.get());
}

TEST(Memo, ASteadyFrameReusesAMemoisedList) {
  VentanaMemo w;
  int llamadas = 0;
  auto vista = [&] {
    V memo = caja(960, 2000).memo(9, 3, [&llamadas] {
      ++llamadas;
      return testing::lista_custodia(20);
    });
    return std::move(V().children(lista(caja(960, 40), std::move(memo))).nodo());
  };
  w.frame(vista(), 960, 540);
  const size_t total = w.nodes().size();
  std::vector<Rect> antes;
  for (size_t i = 0; i < total; ++i) antes.push_back(w.rect(i));
  // The view itself mounts only 3 nodes, so a total above 100 proves that the list was spliced and
  // the comparisons below cover it.
  ASSERT_GT(total, 100u);
  for (int f = 0; f < 3; ++f) w.frame(vista(), 960, 540);
  EXPECT_EQ(llamadas, 1);
  ASSERT_EQ(w.nodes().size(), total);
  for (size_t i = 0; i < total; ++i) EXPECT_EQ(w.rect(i), antes[i]) << i;
  EXPECT_TRUE(w.nodes()[5].text || w.nodes()[6].text || w.nodes()[7].text)
      << "spliced texts are copied";
}

// The flat pre-order invariant: ranges nest and lie within the array.
void comprobar_arbol(const std::vector<MountedNode>& n) {
  // Ends of the ranges still open at i, innermost on top. For ends {4, 3, 3, 4}, index 3 first
  // pops both 3s and is then checked against the root's 4.
  std::vector<uint32_t> pila;
  for (uint32_t i = 0; i < n.size(); ++i) {
    while (!pila.empty() && pila.back() <= i) pila.pop_back();
    RC_ASSERT(n[i].subtree_end > i);
    RC_ASSERT(n[i].subtree_end <= n.size());
    // Comparing with the top is enough: each end pushed is no larger than the one beneath it.
    if (!pila.empty()) RC_ASSERT(n[i].subtree_end <= pila.back());
    pila.push_back(n[i].subtree_end);
  }
  // Without this check, several trees laid side by side would pass as well.
  RC_ASSERT(n.empty() || n[0].subtree_end == n.size());
}

// A random view tree whose nodes may be memos with random content; returns the count of
// nodes the content of each key should splice.
V vista_azar(int prof, uint64_t deps, uint64_t& clave,
             std::vector<std::pair<uint64_t, size_t>>& esperado);

V contenido_azar(int prof, size_t& cuenta) {
  // Counts this node too, so after the outermost call cuenta is the size of the whole content
  // tree.
  ++cuenta;
  V v = caja(float(*rc::gen::inRange(0, 40)), float(*rc::gen::inRange(0, 40)));
  if (prof > 0) {
    const int k = *rc::gen::inRange(0, 4);
    std::vector<V> hijos;
    for (int i = 0; i < k; ++i) hijos.push_back(contenido_azar(prof - 1, cuenta));
    v = std::move(v).children(std::move(hijos));
  }
  return v;
}

V vista_azar(int prof, uint64_t deps, uint64_t& clave,
             std::vector<std::pair<uint64_t, size_t>>& esperado) {
  V v = caja(float(*rc::gen::inRange(0, 60)), float(*rc::gen::inRange(0, 60)));
  if (*rc::gen::inRange(0, 4) == 0) {
    // Incremented before use and shared by the whole frame's recursion, so keys start at 1 and
    // none repeats within a frame.
    const uint64_t k = ++clave;
    size_t cuenta = 0;
    // Drawn now and not inside the builder, so the node count is known before splicing. The
    // builder returns a copy of this tree.
    auto contenido = std::make_shared<V>(contenido_azar(*rc::gen::inRange(0, 3), cuenta));
    esperado.emplace_back(k, cuenta);
    // A memo view's own children are never mounted.
    if (*rc::gen::arbitrary<bool>()) v = std::move(v).children(lista(caja(1, 1)));
    return std::move(v).memo(k, deps, [contenido] { return V(*contenido); });
  }
  if (prof > 0) {
    const int n = *rc::gen::inRange(0, 4);
    std::vector<V> hijos;
    for (int i = 0; i < n; ++i) hijos.push_back(vista_azar(prof - 1, deps, clave, esperado));
    v = std::move(v).children(std::move(hijos));
  }
  return v;
}

TEST(Memo, SplicingKeepsTheFlatPreOrderTree) {
  const bool ok =
      rc::check("the spliced array is a flat pre-order tree holding every memo's content", [] {
        // One window serves both frames, so the second one meets the first one's registry and
        // retained layout.
        VentanaMemo w;
        for (int frame = 0; frame < 2; ++frame) {
          // Each frame draws new content under the same keys, so it declares new deps.
          const uint64_t deps = uint64_t(frame) + 1;
          // Restarts at 1 each frame, so the second frame declares keys that the first has already
          // cached, possibly at other places in the tree.
          uint64_t clave = 0;
          std::vector<std::pair<uint64_t, size_t>> esperado;
          V raiz = V().children(
              lista(vista_azar(3, deps, clave, esperado), vista_azar(3, deps, clave, esperado)));
          w.frame(std::move(raiz.nodo()), float(*rc::gen::inRange(1, 800)), 600);
          const auto& n = w.nodes();
          comprobar_arbol(n);
          // Collects the ids of ordinary and spliced nodes alike: the synthetic ids of several
          // memos must not collide with each other or with the engine's.
          std::set<uint64_t> ids;
          for (const MountedNode& m : n) {
            RC_ASSERT(w.layout->find(m.layout_node.bits) != nullptr);
            RC_ASSERT(ids.insert(m.layout_node.bits).second);
          }
          for (auto [k, cuenta] : esperado) {
            size_t p = 0;
            while (!(n[p].memo && n[p].memo_key == k)) ++p;
            // The range also counts the placeholder: content of 3 nodes gives a range of 4.
            RC_ASSERT(n[p].subtree_end - p == cuenta + 1);
          }
          // Holds in the second frame only if keys cached by the first and no longer declared have
          // been evicted.
          RC_ASSERT(w.memos.entries.size() == esperado.size());
        }
      });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace orbelin::compositor
