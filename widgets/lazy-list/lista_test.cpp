#include "widgets/lazy-list/lista.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "orbelin-compositor/render/hit.hpp"
#include "orbelin-compositor/render/montaje.hpp"

namespace widgets::lazy_list {
namespace {

using namespace orbelin::compositor;
using platform::layout::Dimension;

struct Desplazar {
  float px = 0;
};
using V = View<Desplazar>;

// A list of `count` 74 px rows in a 400 px viewport (overscan 3), mounted and laid out
// headless at 300 × 400, with the row indices built recorded.
struct Lista {
  std::vector<size_t> construidas;
  LayoutTree tree;
  Mounted m;
  ComputedLayout l;
  Lista(size_t count, float offset, float row_height = 74) {
    V v = lazy_list_fixed<Desplazar>(
        count, row_height, offset, 400, 3,
        [&](size_t i) {
          construidas.push_back(i);
          V fila;
          fila.style.size = {Dimension::percent(1), Dimension::length(64)};
          fila.background = Color{0.1f, 0.1f, 0.1f, 1};
          return fila;
        },
        scroll::ScrollPalette::default_palette(), [](float px) { return Desplazar{px}; });
    m = render::montaje::mount(tree, std::move(v.nodo()));
    l = *tree.compute(m.root, 300, 400);
  }
  const orbelin::layout::Rect& rect(size_t i) const { return *l.find(m.nodes[i].layout_node.bits); }
  static std::optional<float> px(OptMsg m) {
    if (!m) return std::nullopt;
    return std::move(*m).take<Desplazar>().px;
  }
  // The wheel (dy in wheel units) offered over the list's middle: messages and what is left.
  std::pair<std::optional<float>, float> rueda(float dy) const {
    auto cadena = render::hit::hit_test_scroll_chain(m.nodes, l, 150, 200);
    EXPECT_EQ(cadena.size(), 1u);
    ScrollTake t = m.nodes[cadena.at(0)].raro().on_scroll_take(0, dy);
    return {px(std::move(t.msg)), t.left_y};
  }
};

TEST(ListaVista, BuildsOnlyTheWindowAndPlacesItsColumn) {
  // Offset 740: rows 7..18 (first 10 − 3, last ceil(1140/74) = 16 + 3 = 19, end 19).
  Lista a(100, 740);
  std::vector<size_t> esperadas;
  for (size_t i = 7; i < 19; ++i) esperadas.push_back(i);
  EXPECT_EQ(a.construidas, esperadas);
  // Viewport, column, 12 row boxes each with its row, track, thumb.
  ASSERT_EQ(a.m.nodes.size(), 1 + 1 + 12 * 2 + 2);
  EXPECT_TRUE(a.m.nodes[0].clip);
  EXPECT_FLOAT_EQ(a.rect(0).h, 400);
  EXPECT_FLOAT_EQ(a.rect(1).y, 7 * 74 - 740.0f);
  // Rows stack at 74 px without shrinking, at full width.
  EXPECT_FLOAT_EQ(a.rect(2).h, 74);
  EXPECT_FLOAT_EQ(a.rect(4).y - a.rect(2).y, 74);
  EXPECT_FLOAT_EQ(a.rect(2).w, 300);
  // The track covers the right 10 px; the thumb is at its place and at least 28 px long.
  const size_t pista = a.m.nodes.size() - 2, pulgar = pista + 1;
  EXPECT_FLOAT_EQ(a.rect(pista).x, 290);
  EXPECT_FLOAT_EQ(a.rect(pista).h, 400);
  const auto g = scroll::thumb_geometry(740, 7400, 400);
  EXPECT_FLOAT_EQ(a.rect(pulgar).h, 28);
  EXPECT_NEAR(a.rect(pulgar).y, g.thumb_offset, 0.5);  // the layout rounds to pixels
  EXPECT_FLOAT_EQ(a.m.nodes[pulgar].corner_radius, 5);
  EXPECT_FLOAT_EQ(a.m.nodes[pulgar].background->a, 0.55f);
  // The track is the last child, so it wins the hit test over the rows' right edge.
  EXPECT_EQ(render::hit::hit_test_click(a.m.nodes, a.l, 295, 5), pista);
}

TEST(ListaVista, ShortAndEmptyListsHaveNoScrollbar) {
  for (size_t count : {0u, 1u, 5u}) {
    Lista a(count, 0);
    EXPECT_EQ(a.construidas.size(), count);
    EXPECT_EQ(a.m.nodes.size(), 2 + 2 * count) << count;
    EXPECT_EQ(a.rueda(1).first, std::nullopt);
    EXPECT_FLOAT_EQ(a.rueda(1).second, 1);
  }
}

TEST(ListaVista, WheelScrollsAndHandsTheRestOn) {
  // 100 rows: max_scroll 7000.
  Lista medio(100, 740);
  EXPECT_EQ(medio.rueda(1).first, 48.0f);
  EXPECT_FLOAT_EQ(medio.rueda(1).second, 0);
  EXPECT_EQ(medio.rueda(-2).first, -96.0f);
  // 20 px from the end: 20 px taken, the other 28 px of the turn handed on.
  Lista casi(100, 6980);
  EXPECT_EQ(casi.rueda(1).first, 20.0f);
  EXPECT_FLOAT_EQ(casi.rueda(1).second, 28.0f / 48);
  // At the end the whole turn goes on; back up still scrolls.
  Lista fin(100, 7000);
  EXPECT_EQ(fin.rueda(1).first, std::nullopt);
  EXPECT_FLOAT_EQ(fin.rueda(1).second, 1);
  EXPECT_EQ(fin.rueda(-1).first, -48.0f);
  // At the top an upward turn goes on.
  Lista arriba(100, 0);
  EXPECT_EQ(arriba.rueda(-1).first, std::nullopt);
  EXPECT_FLOAT_EQ(arriba.rueda(-1).second, -1);
}

TEST(ListaVista, TrackClickPagesAndTheThumbIgnoresIt) {
  Lista a(100, 740);
  const size_t pista = a.m.nodes.size() - 2;
  const auto& clic = a.m.nodes[pista].raro().on_click_at;
  const auto g = scroll::thumb_geometry(740, 7400, 400);
  const float w = 10, h = 400;
  EXPECT_EQ(Lista::px(clic(5, g.thumb_offset - 1, w, h)), -360.0f);
  EXPECT_EQ(Lista::px(clic(5, g.thumb_offset + g.thumb_length + 1, w, h)), 360.0f);
  for (float y : {g.thumb_offset, g.thumb_offset + 14, g.thumb_offset + g.thumb_length})
    EXPECT_EQ(Lista::px(clic(5, y, w, h)), std::nullopt) << y;
}

TEST(ListaVista, ThumbDragMovesByTheRatioWhileMoving) {
  Lista a(100, 740);
  const auto& drag = a.m.nodes.back().raro().on_drag;
  ASSERT_TRUE(drag);
  const auto g = scroll::thumb_geometry(740, 7400, 400);
  EXPECT_FLOAT_EQ(*Lista::px(drag(DragPhase::Move, 50, 10)), 10 * g.content_per_track_px);
  EXPECT_FLOAT_EQ(*Lista::px(drag(DragPhase::Move, 0, -3)), -3 * g.content_per_track_px);
  EXPECT_EQ(Lista::px(drag(DragPhase::End, 0, 10)), std::nullopt);
}

TEST(ListaVista, HandlersOutliveTheCallAndKeepTheirRebuild) {
  std::optional<ScrollTake> t;
  {
    Lista a(100, 6980);
    t = a.m.nodes[0].raro().on_scroll_take(0, 1);
    auto copia = a.m.nodes[0].raro().on_scroll_take;
    a.m = {};
    EXPECT_EQ(Lista::px(copia(0, 1).msg), 20.0f);
  }
  EXPECT_EQ(Lista::px(std::move(t->msg)), 20.0f);
}

TEST(ListaVista, NonFiniteAndHugeOffsetsStayDefined) {
  for (float off : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    1e30f, -1e30f}) {
    Lista a(100000, off);
    EXPECT_LE(a.construidas.size(), 12u) << off;
    (void)a.rueda(1);
  }
}

}  // namespace
}  // namespace widgets::lazy_list
