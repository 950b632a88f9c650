// Sectioned lists: section tops, the sticky header and the visible units.
#include "widgets/lazy-list/secciones.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

namespace widgets::lazy_list {
namespace {

// Sections of 2, 0 and 3 rows of 10 px under 5 px headers: tops 0, 25, 30; total 65.
const std::vector<size_t> kCuentas{2, 0, 3};

TEST(SectionTops, Tabla) {
  EXPECT_EQ(section_tops(kCuentas, 10, 5), (std::pair{std::vector<float>{0, 25, 30}, 65.0f}));
  EXPECT_EQ(section_tops(kCuentas, -10, 5), (std::pair{std::vector<float>{0, 5, 10}, 15.0f}));
  EXPECT_EQ(section_tops(kCuentas, 10, -5), (std::pair{std::vector<float>{0, 20, 20}, 50.0f}));
  EXPECT_EQ(section_tops({}, 10, 5), (std::pair{std::vector<float>{}, 0.0f}));
}

TEST(StickySection, Tabla) {
  using R = std::optional<std::pair<size_t, float>>;
  struct Caso {
    float offset;
    R esperado;
  } casos[] = {
      {0, R{{0, 0}}},   {22, R{{0, -2}}},  // the next header pushes the first one up
      {26, R{{1, -1}}},                    // the empty section's header, pushed by the third
      {40, R{{2, 0}}},  {500, R{{2, -440}}},
      {-7, R{{0, 7}}},  // above the first section: the header sits below the top edge
      {NAN, R{{0, 0}}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(sticky_section(kCuentas, 10, 5, c.offset), c.esperado) << c.offset;
  EXPECT_EQ(sticky_section({}, 10, 5, 0), std::nullopt);
  EXPECT_EQ(sticky_section(kCuentas, 0, 5, 0), std::nullopt);
  EXPECT_EQ(sticky_section(kCuentas, NAN, 5, 0), std::nullopt);
}

TEST(SectionsWindow, Tabla) {
  using H = SectionHeader;
  using F = SectionRow;
  struct Caso {
    const char* nombre;
    float offset, viewport;
    size_t overscan;
    std::vector<SectionUnit> esperado;
  } casos[] = {
      {"sin overscan", 12, 15, 0, {F{5, 0, 0}, F{15, 0, 1}, H{25, 1}}},
      {"overscan 1",
       12,
       15,
       1,
       {H{0, 0}, F{5, 0, 0}, F{15, 0, 1}, H{25, 1}, H{30, 2}, F{35, 2, 0}}},
      {"todo",
       0,
       1000,
       0,
       {H{0, 0}, F{5, 0, 0}, F{15, 0, 1}, H{25, 1}, H{30, 2}, F{35, 2, 0}, F{45, 2, 1},
        F{55, 2, 2}}},
      {"final", 50, 100, 0, {F{45, 2, 1}, F{55, 2, 2}}},
      {"mas alla", 1e30f, 400, 3, {}},
      {"offset NaN", NAN, 400, 3, {}},
      {"overscan enorme",
       12,
       15,
       std::numeric_limits<size_t>::max(),
       {H{0, 0}, F{5, 0, 0}, F{15, 0, 1}, H{25, 1}, H{30, 2}, F{35, 2, 0}, F{45, 2, 1},
        F{55, 2, 2}}},
      {"viewport 0", 12, 0, 3, {}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(sections_window(kCuentas, 10, 5, c.offset, c.viewport, c.overscan), c.esperado)
        << c.nombre;
  EXPECT_TRUE(sections_window({}, 10, 5, 0, 100, 0).empty());
  EXPECT_TRUE(sections_window(kCuentas, 0, 5, 0, 100, 0).empty());
}

}  // namespace
}  // namespace widgets::lazy_list
