// The fixed-row list's geometry and the deltas its handlers give.
#include "widgets/lazy-list/plan.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace widgets::lazy_list {
namespace {

TEST(PlanLista, ListaDeObjetos) {
  // 100 rows of 74 in a 400 px viewport at offset 740.
  const auto p = plan_lista(100, 74, 740, 400, 3);
  // 740 / 74 is row 10, less 3 of overscan is 7. The bottom edge, 1140 / 74, rounds up to 16, plus
  // 3 is 19, so 12 rows are built and the first one starts at 7 × 74 = 518.
  EXPECT_EQ(p.ventana, (VisibleWindow{7, 12, 518}));
  EXPECT_EQ(p.columna_top, -222);
  EXPECT_EQ(p.contenido, 7400);
  EXPECT_EQ(p.max_scroll, 7000);
  ASSERT_TRUE(p.barra);
  EXPECT_EQ(p.barra->thumb_length, 28);
  // The thumb can travel 400 − 28 = 372 px of track while the content travels 7000, so both
  // expectations are ratios of those two distances.
  EXPECT_FLOAT_EQ(p.barra->thumb_offset, 740.0f / 7000.0f * 372.0f);
  EXPECT_FLOAT_EQ(p.barra->content_per_track_px, 7000.0f / 372.0f);
}

TEST(PlanLista, SinBarra) {
  const auto vacia = plan_lista(0, 74, 30, 400, 3);
  // A zero count returns the default window, with top 0, before the offset is used; the column top
  // is then 0 − 30.
  EXPECT_EQ(vacia.ventana, VisibleWindow{});
  EXPECT_EQ(vacia.columna_top, -30);
  EXPECT_FALSE(vacia.barra);
  const auto corta = plan_lista(5, 74, 0, 400, 3);  // 370 px fit in 400
  EXPECT_EQ(corta.ventana, (VisibleWindow{0, 5, 0}));
  EXPECT_EQ(corta.max_scroll, 0);
  EXPECT_FALSE(corta.barra);
  EXPECT_TRUE(plan_lista(6, 74, 0, 400, 3).barra);  // 444 px do not
}

// Each delta plus 48 times its remainder adds up to the pixels asked for: −10 and −38 make the −48
// of one upward unit from offset 10.
TEST(RuedaLista, Tabla) {
  struct Caso {
    const char* nombre;
    float dy, offset, max_scroll;
    std::optional<float> delta;
    float resto;
  } casos[] = {
      {"en medio", 1, 100, 7000, 48, 0},
      {"al final: todo al padre", 1, 7000, 7000, std::nullopt, 1},
      {"al final, tres pasos", 3, 7000, 7000, std::nullopt, 3},
      {"cerca del final", 1, 6980, 7000, 20, 28.0f / 48.0f},
      {"hacia arriba cerca del principio", -1, 10, 7000, -10, -38.0f / 48.0f},
      {"hacia arriba al principio", -1, 0, 7000, std::nullopt, -1},
      {"lista vacia", 2, 0, 0, std::nullopt, 2},
      {"sin giro", 0, 100, 7000, std::nullopt, 0},
      {"offset NaN hacia abajo", 1, NAN, 7000, std::nullopt, 1},
  };
  for (const auto& c : casos) {
    const auto r = rueda_lista(c.dy, 48, c.offset, c.max_scroll);
    EXPECT_EQ(r.delta, c.delta) << c.nombre;
    EXPECT_FLOAT_EQ(r.resto_dy, c.resto) << c.nombre;
  }
}

TEST(ClicEnPista, PaginaONada) {
  const auto barra = *plan_lista(100, 74, 740, 400, 3).barra;
  const float arriba = barra.thumb_offset, abajo = barra.thumb_offset + barra.thumb_length;
  // The thumb spans about 39.3 to 67.3 here, so 10 lies above it and 300 below; a page is 0.9 ×
  // 400 = 360.
  EXPECT_EQ(clic_en_pista(10, barra, 400), -360);
  EXPECT_EQ(clic_en_pista(arriba, barra, 400), std::nullopt);  // the thumb's top edge
  EXPECT_EQ(clic_en_pista(abajo, barra, 400), std::nullopt);
  EXPECT_EQ(clic_en_pista((arriba + abajo) / 2, barra, 400), std::nullopt);
  EXPECT_EQ(clic_en_pista(300, barra, 400), 360);
  // NaN fails both comparisons against the thumb's edges, so it counts as a click on the thumb.
  EXPECT_EQ(clic_en_pista(NAN, barra, 400), std::nullopt);
  // Although 10 is above the thumb, the page is −0.9 × 0, and negative zero compares equal to 0.
  EXPECT_EQ(clic_en_pista(10, barra, 0), std::nullopt);  // a zero delta emits nothing
}

TEST(ArrastreDePulgar, SoloAlMoverse) {
  const auto barra = *plan_lista(100, 74, 740, 400, 3).barra;
  EXPECT_FLOAT_EQ(*arrastre_de_pulgar(0, 10, barra), 10 * 7000.0f / 372.0f);
  EXPECT_EQ(arrastre_de_pulgar(1, 10, barra), std::nullopt);
  // A 20 px track: the thumb fills it, so drags give 0.
  const auto llena = *plan_lista(100, 74, 0, 20, 3).barra;
  EXPECT_EQ(llena.thumb_length, 20);
  // The result is an engaged optional holding 0, unlike phase 1, which gives no value at all.
  EXPECT_EQ(arrastre_de_pulgar(0, 10, llena), 0.0f);
  EXPECT_EQ(alfa_de_pulgar(0.55f), 0.55f);
  EXPECT_EQ(alfa_de_pulgar(3), 1);
  EXPECT_EQ(alfa_de_pulgar(NAN), 0);
}

}  // namespace
}  // namespace widgets::lazy_list
