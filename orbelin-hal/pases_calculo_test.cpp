// Scissors, radius, uniform blocks and overlay coordinates of the passes.
#include "orbelin-hal/pases_calculo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbelin::hal {
namespace {

// Checks the pass arithmetic on the CPU alone, with no device involved. Scissors, radii, colour
// blocks and overlay coordinates are compared with literal results, while blur kernels are
// compared with weights recomputed in double precision from the Gaussian. The kernel tests take
// their radius from `radio_blur`, then check the weights both as `nucleo_blur` returns them and as
// the uniform builders lay them out.
TEST(Tijera, Casos) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct C {
    const char* nombre;
    float x, y, w, h;
    std::optional<Tijera> t;
  };
  // The NaN row expects the full width of 100: `fmax` turns the left edge into 0, and `fmin` drops
  // the NaN sum in favour of the target width.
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
  // Only two rows exist above y = 2, so the extension of 6 is cut there: rows 0 to 18.
  EXPECT_EQ(extender_filas({5, 2, 10, 10}, 6, 100), (Tijera{5, 0, 10, 18}));
  EXPECT_EQ(extender_filas({5, 90, 10, 10}, 32, 100), (Tijera{5, 58, 10, 42}));
}

TEST(Blur, RadioYParametros) {
  EXPECT_EQ(radio_blur(2.0f), 6.0f);
  // 3 sigma is 60 here, so the cap of 32 applies; the next case rounds 1.5 up to 2.
  EXPECT_EQ(radio_blur(20.0f), 32.0f);
  EXPECT_EQ(radio_blur(0.5f), 2.0f);
  auto p = blur_params(0, 1, 200, 100, 2.0f, 6.0f);
  EXPECT_EQ(p, (std::array<float, 8>{0, 1, 0.005f, 0.01f, 2.0f, 6.0f, 0, 0}));
}

// Normalised weight of tap i of a kernel of radius r.
double w_de(float sigma, int r, int i) {
  // Sums both sides tap by tap instead of doubling one side, which checks the doubling in
  // `nucleo_blur` independently.
  double total = 0;
  for (int j = -r; j <= r; ++j) total += std::exp(-double(j) * j / (2.0 * sigma * sigma));
  return std::exp(-double(i) * i / (2.0 * sigma * sigma)) / total;
}

TEST(Blur, NucleoEnMuestrasLinealesComoLosTaps) {
  // The radii are 1, 5, 6, 30 and 32, covering odd, even and capped kernels.
  for (float sigma : {0.3f, 1.5f, 2.0f, 10.0f, 20.0f}) {
    const float radio = radio_blur(sigma);
    const int r = static_cast<int>(radio);
    const NucleoBlur tx = nucleo_blur(sigma, radio, FormaNucleo::Texeles);
    ASSERT_EQ(tx.muestras, uint32_t(r)) << sigma;
    for (int i = 1; i <= r; ++i) {
      EXPECT_EQ(tx.desplazamiento[i - 1], float(i));
      EXPECT_NEAR(tx.peso[i - 1], w_de(sigma, r, i), 1e-7);
    }
    const NucleoBlur k = nucleo_blur(sigma, radio);
    double w[33], total = 0;
    for (int i = 0; i <= r; ++i)
      total += (i ? 2 : 1) * (w[i] = std::exp(-double(i) * i / (2.0 * sigma * sigma)));
    // Rounds up because an unpaired outer tap still needs a sample: radii 5 and 6 both give 3.
    EXPECT_EQ(k.muestras, uint32_t((r + 1) / 2)) << sigma;
    EXPECT_NEAR(k.centro, w[0] / total, 1e-7) << sigma;
    double suma = k.centro;
    for (uint32_t m = 0; m < k.muestras; ++m) {
      // Sample m stands for taps 2m+1 and 2m+2: a linear read at the offset gives each its weight.
      const int i = int(2 * m + 1);
      const double a = w[i] / total, b = i + 1 <= r ? w[i + 1] / total : 0.0;
      // A linear read at fraction t gives texel i the share 1 - t and texel i + 1 the share t, so
      // multiplying by the sample's weight must recover both tap weights. For an unpaired tap t is
      // 0.
      const double t = k.desplazamiento[m] - i;
      EXPECT_GE(t, 0.0);
      EXPECT_LT(t, 1.0);
      EXPECT_NEAR(k.peso[m] * (1 - t), a, 1e-7) << sigma << " tap " << i;
      EXPECT_NEAR(k.peso[m] * t, b, 1e-7) << sigma << " tap " << i + 1;
      // Each sample is mirrored on the other side, so it counts twice towards the total of 1.
      suma += 2 * k.peso[m];
    }
    EXPECT_NEAR(suma, 1.0, 1e-6) << sigma;
  }
  // An odd radius leaves the last tap alone, at its own offset.
  const NucleoBlur k = nucleo_blur(1.5f, 5.0f);
  // Radius 5 yields the samples (1, 2), (3, 4) and 5 alone, the last at index 2.
  EXPECT_EQ(k.desplazamiento[2], 5.0f);
  const auto u = blur_uniformes(1, 0, 200, 100, 2.0f, 6.0f, FormaNucleo::MuestrasLineales);
  EXPECT_EQ((std::array<float, 8>{u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7]}),
            blur_params(1, 0, 200, 100, 2.0f, 6.0f));
  EXPECT_EQ(u[9], 3.0f);
  EXPECT_EQ(u[10], 0.0f);
  EXPECT_EQ(blur_uniformes(1, 0, 200, 100, 2.0f, 6.0f, FormaNucleo::Texeles)[10], 1.0f);
  EXPECT_EQ(u[12], nucleo_blur(2.0f, 6.0f).desplazamiento[0]);
  // Samples start at u[12] as offset and weight pairs, so u[17] is the weight of the third and
  // last sample.
  EXPECT_EQ(u[17], nucleo_blur(2.0f, 6.0f).peso[2]);
}

// The compute form's table: entry d + r + K - 1 is the tap at offset d, zeros around, for
// the shortest and the widest kernel (whose last used entry is the table's last).
TEST(Blur, TablaDeLaVentana) {
  // These give radii 1, 6 and 32.
  for (float sigma : {0.3f, 2.0f, 20.0f}) {
    const float radio = radio_blur(sigma);
    const int r = static_cast<int>(radio);
    const auto u = blur_uniformes_ventana(0, 1, 200, 100, sigma, radio, Tijera{3, 4, 50, 60});
    EXPECT_EQ((std::array<float, 8>{u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7]}),
              blur_params(0, 1, 200, 100, sigma, radio));
    EXPECT_EQ((std::array<float, 4>{u[8], u[9], u[10], u[11]}),
              (std::array<float, 4>{3, 4, 50, 60}));
    constexpr int K = kBlurVentana;
    // The shader reads up to table entry 2r + 2K + 5, after the 12 leading floats; at r = 32 that
    // needs 114 floats.
    ASSERT_LE(12 + 2 * r + 2 * K + 6, int(u.size()));
    double suma = 0;
    // Walks the whole table, not just the 2r + 1 weights, so a stray value in the padding fails
    // too. For r = 1 the centre, d = 0, is at m = 16.
    for (int m = 0; m < int(u.size()) - 12; ++m) {
      const int d = m - r - (K - 1);
      const double esperado = std::abs(d) <= r ? w_de(sigma, r, std::abs(d)) : 0.0;
      EXPECT_NEAR(u[12 + m], esperado, 1e-7) << sigma << " offset " << d;
      suma += u[12 + m];
    }
    EXPECT_NEAR(suma, 1.0, 1e-6) << sigma;
  }
}

TEST(ColorParams, FilasYSesgos) {
  std::array<float, 20> m{};
  // Each element holds its own index, so the expected array reads as the list of source positions,
  // with biases 4, 9, 14 and 19 last.
  for (int i = 0; i < 20; ++i) m[i] = static_cast<float>(i);
  auto u = color_params(m);
  EXPECT_EQ(u, (std::array<float, 20>{0,  1,  2,  3,  5,  6,  7, 8, 10, 11,
                                      12, 13, 15, 16, 17, 18, 4, 9, 14, 19}));
  auto id = color_params_identidad();
  EXPECT_EQ(id,
            (std::array<float, 20>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(Overlay, RectanguloANdc) {
  EXPECT_EQ(ndc_de_rect(0, 0, 200, 100, 200, 100), kNdcCompleto);
  // The left edge is 2 * 50 / 200 - 1 = -0.5, and the top edge is 1 - 2 * 25 / 100 = 0.5 because y
  // is flipped.
  EXPECT_EQ(ndc_de_rect(50, 25, 100, 50, 200, 100),
            (std::array<float, 4>{-0.5f, 0.5f, 0.5f, -0.5f}));
  // A target of width 0 counts as 1.
  EXPECT_EQ(ndc_de_rect(0, 0, 1, 1, 0, 2), (std::array<float, 4>{-1.0f, 1.0f, 1.0f, 0.0f}));
}

}  // namespace
}  // namespace orbelin::hal
