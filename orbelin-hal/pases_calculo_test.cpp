// Scissors, radius, uniform blocks and overlay coordinates of the passes.
#include "orbelin-hal/pases_calculo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbelin::hal {
namespace {

TEST(Tijera, Casos) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct C {
    const char* nombre;
    float x, y, w, h;
    std::optional<Tijera> t;
  };
  const C casos[] = {
      {"dentro", 10, 20, 30, 20, Tijera{10, 20, 30, 20}},
      {"sale por la derecha y abajo", 90, 40, 50, 50, Tijera{90, 40, 10, 10}},
      {"x negativa empieza en 0", -5, 0, 10, 10, Tijera{0, 0, 5, 10}},
      {"toda fuera", 200, 0, 10, 10, std::nullopt},
      {"toda a la izquierda", -50, 0, 10, 10, std::nullopt},
      {"vacía", 10, 10, 0, 5, std::nullopt},
      {"NaN en x empieza en 0", nan, 0, 10, 10, Tijera{0, 0, 100, 10}},
      {"fracciones truncan", 1.9f, 2.9f, 3.0f, 3.0f, Tijera{1, 2, 3, 3}},
  };
  for (const auto& c : casos) EXPECT_EQ(tijera_de(100, 50, c.x, c.y, c.w, c.h), c.t) << c.nombre;
}

TEST(Tijera, LaPasadaHorizontalCubreElAlcanceVertical) {
  EXPECT_EQ(extender_filas({5, 20, 10, 10}, 6, 100), (Tijera{5, 14, 10, 22}));
  EXPECT_EQ(extender_filas({5, 2, 10, 10}, 6, 100), (Tijera{5, 0, 10, 18}));
  EXPECT_EQ(extender_filas({5, 90, 10, 10}, 32, 100), (Tijera{5, 58, 10, 42}));
}

TEST(Blur, RadioYParametros) {
  EXPECT_EQ(radio_blur(2.0f), 6.0f);
  EXPECT_EQ(radio_blur(20.0f), 32.0f);
  EXPECT_EQ(radio_blur(0.5f), 2.0f);
  auto p = blur_params(0, 1, 200, 100, 2.0f, 6.0f);
  EXPECT_EQ(p, (std::array<float, 8>{0, 1, 0.005f, 0.01f, 2.0f, 6.0f, 0, 0}));
}

TEST(ColorParams, FilasYSesgos) {
  std::array<float, 20> m{};
  for (int i = 0; i < 20; ++i) m[i] = static_cast<float>(i);
  auto u = color_params(m);
  EXPECT_EQ(u, (std::array<float, 20>{0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 4, 9, 14, 19}));
  auto id = color_params_identidad();
  EXPECT_EQ(id, (std::array<float, 20>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(Overlay, RectanguloANdc) {
  EXPECT_EQ(ndc_de_rect(0, 0, 200, 100, 200, 100), kNdcCompleto);
  EXPECT_EQ(ndc_de_rect(50, 25, 100, 50, 200, 100), (std::array<float, 4>{-0.5f, 0.5f, 0.5f, -0.5f}));
  // A target of width 0 counts as 1.
  EXPECT_EQ(ndc_de_rect(0, 0, 1, 1, 0, 2), (std::array<float, 4>{-1.0f, 1.0f, 1.0f, 0.0f}));
}

}  // namespace
}  // namespace orbelin::hal
