// Visible windows of fixed and varied row heights.
#include "widgets/lazy-list/ventana.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

namespace widgets::lazy_list {
namespace {

// Checks the row-window arithmetic of the lazy list through two tables, one for rows of equal
// height and one for rows given by their tops. A case lists the inputs and the expected start,
// length and top in pixels, and its name is printed on failure. Unusable inputs such as NaN,
// infinity and the largest size_t sit beside ordinary ones, so clamping is tested together with
// the plain result.
constexpr size_t kMax = std::numeric_limits<size_t>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

// At offset 740 the first visible row is 740 / 74 = 10 and the view ends inside row 15; overscan 3
// widens that to rows 7 to 18, hence {7, 12, 518} with 518 = 7 × 74.
TEST(VisibleWindow, Tabla) {
  struct Caso {
    const char* nombre;
    size_t count;
    float row_height, offset, viewport;
    size_t overscan;
    VisibleWindow esperado;
  } casos[] = {
      // The object list: 100 rows of 74 px in 400 px, overscan 3.
      {"offset 0", 100, 74, 0, 400, 3, {0, 9, 0}},
      {"offset 740", 100, 74, 740, 400, 3, {7, 12, 518}},
      {"al final", 100, 74, 7000, 400, 3, {91, 9, 6734}},
      {"offset negativo", 100, 74, -300, 400, 3, {0, 9, 0}},
      {"offset NaN", 100, 74, NAN, 400, 3, {0, 9, 0}},
      {"offset enorme", 100, 74, 1e30f, 400, 3, {100, 0, 7400}},
      {"offset infinito", 100, 74, kInf, 400, 3, {100, 0, 7400}},
      {"overscan enorme", 100, 74, 740, 400, kMax, {0, 100, 0}},
      {"cuenta enorme", kMax, 74, 0, 400, 3, {0, 9, 0}},
      {"viewport infinito", 100, 74, 740, kInf, 3, {7, 93, 518}},
      {"sin filas", 0, 74, 0, 400, 3, {}},
      {"alto de fila 0", 100, 0, 0, 400, 3, {}},
      {"alto de fila NaN", 100, NAN, 0, 400, 3, {}},
      {"viewport 0", 100, 74, 0, 0, 3, {}},
      {"sin overscan", 100, 74, 740, 400, 0, {10, 6, 740}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(visible_window(c.count, c.row_height, c.offset, c.viewport, c.overscan), c.esperado)
        << c.nombre;
}

TEST(VisibleWindowVaried, Tabla) {
  // Four rows of heights 10, 20, 30 and 40.
  const std::vector<float> prefijo{0, 10, 30, 60, 100};
  // Rows that merely touch the view stay out: offset 30 with viewport 30 covers 30 to 60, so just
  // row 2 is returned.
  struct Caso {
    const char* nombre;
    float offset, viewport;
    size_t overscan;
    VisibleWindow esperado;
  } casos[] = {
      {"dos filas", 15, 20, 0, {1, 2, 10}},
      {"con overscan", 15, 20, 1, {0, 4, 0}},
      {"offset en un borde", 30, 30, 0, {2, 1, 30}},
      {"mas alla del final", 200, 20, 0, {4, 0, 100}},
      {"offset NaN", NAN, 5, 0, {0, 1, 0}},
      {"offset enorme", 1e30f, 5, 2, {2, 2, 30}},
      {"overscan enorme", 15, 20, kMax, {0, 4, 0}},
      {"viewport 0", 15, 0, 0, {}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(visible_window_varied(prefijo, c.offset, c.viewport, c.overscan), c.esperado)
        << c.nombre;
  // A lone 0 is the prefix of zero rows.
  EXPECT_EQ(visible_window_varied(std::vector<float>{0}, 0, 100, 3), VisibleWindow{});
  EXPECT_EQ(visible_window_varied({}, 0, 100, 3), VisibleWindow{});
  // A NaN entry breaks the caller's promise of sorted tops; the answer stays in range.
  const std::vector<float> roto{0, NAN, 30, 60};
  // Four tops describe three rows, hence the bound of 3.
  const auto w = visible_window_varied(roto, 35, 10, 1);
  EXPECT_LE(w.start + w.len, 3u);
}

}  // namespace
}  // namespace widgets::lazy_list
