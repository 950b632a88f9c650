// The custody list screen mounted, laid out and hit-tested headless at 960 × 540, and the
// steady frame that must not allocate.
#include "orbelin-compositor/testing/lista_custodia.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/medicion.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "base/testing/conteo_reservas.hpp"

namespace orbelin::compositor {
namespace {

using namespace testing;
using render::medicion::MedidorHojas;
using render::medicion::Tablas;

// Carries the state that one frame hands to the next. The reused flag and the measure count
// describe the latest frame only.
struct VentanaLista {
  LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted> mounted;
  std::optional<ComputedLayout> layout;
  bool reused = false;
  uint64_t medidas = 0;
  void frame(ViewNode v) {
    auto r = render::retenido::mount_incremental_reciclando(tree, std::move(v), std::move(retained),
                                                            std::move(mounted));
    retained = std::move(r.retained);
    mounted = std::move(r.mounted);
    reused = r.reused;
    // A new measurer per frame starts its call count at zero, so medidas never adds up over
    // several frames.
    MedidorHojas medir(ts(), *mounted, Tablas::TextoEIntrinsecos);
    auto l =
        tree.compute_with_measure_reciclando(mounted->root, 960, 540, medir, std::move(layout));
    base::invariante(l.has_value(), "layout");
    layout = std::move(*l);
    medidas = medir.llamadas();
  }
  // Returns the message of the node under the point, or nothing when no node is hit. The
  // dereferences rely on a hit node having an on_click message of type MsgLista.
  [[nodiscard]] std::optional<MsgLista> click(float x, float y) const {
    auto i = render::hit::hit_test_click(mounted->nodes, *layout, x, y);
    if (!i) return std::nullopt;
    return *mounted->nodes[*i].on_click->get<MsgLista>();
  }
};

TEST(ListaCustodia, HitPointsAt960x540) {
  VentanaLista w;
  w.frame(std::move(lista_custodia(3).nodo()));
  // Rows are 74 units apart, so the button heights 104, 178 and 252 belong to rows 0, 1 and 2.
  struct Caso {
    float x, y;
    std::optional<MsgLista> esperado;
  } casos[] = {
      {740, 104, MsgLista{MsgLista::Tipo::Tomar, 0}},
      {868, 104, MsgLista{MsgLista::Tipo::Cadena, 0}},
      {740, 178, MsgLista{MsgLista::Tipo::Tomar, 1}},
      {868, 252, MsgLista{MsgLista::Tipo::Cadena, 2}},  // the third row has "Cadena" only
      {740, 252, std::nullopt},
      {880, 40, MsgLista{MsgLista::Tipo::Refrescar, 0}},
      {300, 104, std::nullopt},  // the card itself is inert
  };
  for (const auto& c : casos) EXPECT_EQ(w.click(c.x, c.y), c.esperado) << c.x << "," << c.y;
  // The first card's first button, exactly where the screen puts it.
  const auto i = render::hit::hit_test_click(w.mounted->nodes, *w.layout, 740, 104);
  ASSERT_TRUE(i);
  // The button spans x from 680 to 800 and y from 84 to 124, so the probe at (740, 104) is its
  // exact centre.
  EXPECT_EQ(*w.layout->get(w.mounted->nodes[*i].layout_node), (Rect{680, 84, 120, 40}));
  EXPECT_EQ(w.mounted->nodes[*i].text->text, "Tomar");
  // The wheel over the list reaches the viewport.
  const auto chain = render::hit::hit_test_scroll_chain(w.mounted->nodes, *w.layout, 300, 200);
  ASSERT_EQ(chain.size(), 1u);
  // The vertical delta of 48 should come back unchanged as the value of the Scroll message.
  const auto msgs = render::hit::consume_scroll_chain(w.mounted->nodes, chain, 0, 48);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(*msgs[0].get<MsgLista>(), (MsgLista{MsgLista::Tipo::Scroll, 48}));
}

TEST(ListaCustodia, ASteadyFrameReusesEveryNodeMeasuresNothingAndAllocatesNothing) {
  VentanaLista w;
  {
    ViewNode primera = std::move(lista_custodia(30).nodo());
    // Counting a cold frame first proves that the counter works; otherwise the zero expected below
    // could pass with counting broken.
    contando = true;
    w.frame(std::move(primera));
    contando = false;
    EXPECT_GT(reservas.load(), 0u) << "the count sees a cold frame's allocations";
  }
  // With the cold frame these make three, so recycled storage has been through full frames before
  // the counted one.
  for (int i = 0; i < 2; ++i) w.frame(std::move(lista_custodia(30).nodo()));
  // This is a copy because the next frame moves the retained tree away and replaces it.
  const std::vector<LayoutId> ids = w.retained->node_ids;
  ViewNode v = std::move(lista_custodia(30).nodo());
  // The view is already built here, so only the frame's own allocations are counted. Counting
  // stops again before the assertions run.
  reservas = 0;
  contando = true;
  w.frame(std::move(v));
  contando = false;
  EXPECT_EQ(reservas.load(), 0u);
  EXPECT_TRUE(w.reused);
  EXPECT_EQ(w.retained->node_ids, ids);
  EXPECT_EQ(w.medidas, 0u);
  // The hit test allocates nothing either.
  reservas = 0;
  contando = true;
  auto hit = render::hit::hit_test_click(w.mounted->nodes, *w.layout, 740, 104);
  contando = false;
  EXPECT_TRUE(hit);
  EXPECT_EQ(reservas.load(), 0u);
}

TEST(ListaCustodia, ATextChangeMeasuresOnlyThatLeaf) {
  VentanaLista w;
  w.frame(std::move(lista_custodia(30).nodo()));
  w.frame(std::move(lista_custodia(30).nodo()));
  // The list is kept in a variable so that one text can be edited in place before the frame
  // consumes the view.
  VL v = lista_custodia(30);
  // Row 4's card's name text.
  ViewNode& nombre =
      v.nodo().children[1].children[0].children[4].children[0].children[0].children[0];
  // Confirms that the chain of child indices still leads to the name of row 4 before the text is
  // changed.
  ASSERT_EQ(nombre.text->text, "objeto 004");
  nombre.text->text = "objeto cuatro";
  w.frame(std::move(v.nodo()));
  EXPECT_TRUE(w.reused);
  // The lower bound shows that the change was noticed. The upper bound leaves room for one leaf to
  // be measured several times within a layout.
  EXPECT_GT(w.medidas, 0u);
  EXPECT_LE(w.medidas, 6u) << "only the changed leaf is measured again";
}

}  // namespace
}  // namespace orbelin::compositor
