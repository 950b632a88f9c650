// Arithmetic of the post-processing passes.
#include "orbelin-hal/pases_calculo.hpp"

#include <algorithm>
#include <cmath>

#include "base/saturate.hpp"

namespace orbelin::hal {

// Computes the numbers the blur, colour and overlay passes hand to the GPU, as pure functions that
// share no state. A pixel rectangle becomes an integer scissor, which the horizontal blur pass can
// widen by the radius. That radius also sets how many taps the kernel has, and both blur uniform
// builders put the same eight-float header before their own layout of that kernel. Colour matrices
// and overlay rectangles are converted independently of the blur.
std::optional<Tijera> tijera_de(uint32_t tw, uint32_t th, float x, float y, float w, float h) {
  // fmax/fmin drop a NaN operand; the saturating cast turns a remaining NaN into 0.
  const auto x0 = base::saturar<uint32_t>(std::fmax(x, 0.0f));
  // The right edge uses the unclamped x, so a rectangle starting left of the target loses width: x
  // = -5, w = 10 gives columns 0 to 5.
  const auto x1 =
      base::saturar<uint32_t>(std::fmax(std::fmin(x + w, static_cast<float>(tw)), 0.0f));
  const auto y0 = base::saturar<uint32_t>(std::fmax(y, 0.0f));
  const auto y1 =
      base::saturar<uint32_t>(std::fmax(std::fmin(y + h, static_cast<float>(th)), 0.0f));
  // Must precede the unsigned subtractions below, which would wrap for a rectangle wholly outside.
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  return Tijera{x0, y0, x1 - x0, y1 - y0};
}

Tijera extender_filas(Tijera t, uint32_t radio, uint32_t th) {
  const uint32_t y0 = t.y > radio ? t.y - radio : 0;
  // The sum is taken in 64 bits so it cannot wrap before the cut at `th`. With y = 90, alto = 10,
  // radio = 32 and th = 100, rows 58 to 100 remain, 42 in all.
  const uint64_t fin = std::min<uint64_t>(uint64_t{t.y} + t.alto + radio, th);
  t.alto = static_cast<uint32_t>(fin - y0);
  t.y = y0;
  return t;
}

float radio_blur(float sigma) { return std::fmin(std::ceil(3.0f * sigma), 32.0f); }

std::array<float, 8> blur_params(float dx, float dy, uint32_t tw, uint32_t th, float sigma,
                                 float radio) {
  return {dx,   dy,  1.0f / static_cast<float>(tw), 1.0f / static_cast<float>(th), sigma, radio,
          0.0f, 0.0f};
}

NucleoBlur nucleo_blur(float sigma, float radio, FormaNucleo forma) {
  NucleoBlur k;
  // Keeps r within the 33 weights here and the 32 samples per side of `NucleoBlur`. Sigma must not
  // be zero, or the first exponent is 0/0.
  const int r = std::clamp(static_cast<int>(radio), 0, 32);
  double w[33];
  double total = 0;
  for (int i = 0; i <= r; ++i) {
    w[i] = std::exp(-double(i) * i / (2.0 * double(sigma) * sigma));
    // Taps other than the centre count twice, once per side.
    total += i == 0 ? w[i] : 2 * w[i];
  }
  k.centro = static_cast<float>(w[0] / total);
  const int paso = forma == FormaNucleo::MuestrasLineales ? 2 : 1;
  for (int i = 1; i <= r; i += paso) {
    const double a = w[i] / total;
    // With an odd radius the last tap has no partner, so b = 0 and its offset stays exactly i.
    const double b = paso == 2 && i + 1 <= r ? w[i + 1] / total : 0.0;
    k.desplazamiento[k.muestras] = static_cast<float>(i + b / (a + b));
    k.peso[k.muestras] = static_cast<float>(a + b);
    ++k.muestras;
  }
  return k;
}

std::array<float, kBlurUniformes> blur_uniformes(float dx, float dy, uint32_t tw, uint32_t th,
                                                 float sigma, float radio, FormaNucleo forma) {
  std::array<float, kBlurUniformes> u{};
  const auto cabecera = blur_params(dx, dy, tw, th, sigma, radio);
  std::copy(cabecera.begin(), cabecera.end(), u.begin());
  const NucleoBlur k = nucleo_blur(sigma, radio, forma);
  u[8] = k.centro;
  u[9] = static_cast<float>(k.muestras);
  u[10] = forma == FormaNucleo::MuestrasLineales ? 0.0f : 1.0f;
  for (uint32_t i = 0; i < k.muestras; ++i) {
    u[12 + 2 * i] = k.desplazamiento[i];
    u[13 + 2 * i] = k.peso[i];
  }
  return u;
}

std::array<float, kBlurUniformesVentana> blur_uniformes_ventana(float dx, float dy, uint32_t tw,
                                                                uint32_t th, float sigma,
                                                                float radio, Tijera t) {
  std::array<float, kBlurUniformesVentana> u{};
  const auto cabecera = blur_params(dx, dy, tw, th, sigma, radio);
  std::copy(cabecera.begin(), cabecera.end(), u.begin());
  u[8] = static_cast<float>(t.x);
  u[9] = static_cast<float>(t.y);
  u[10] = static_cast<float>(t.ancho);
  u[11] = static_cast<float>(t.alto);
  const NucleoBlur k = nucleo_blur(sigma, radio, FormaNucleo::Ventana);
  // In this form `muestras` equals the radius, so the centre sits at r + 15; for r = 6 that is
  // entry 21.
  const int centro = static_cast<int>(k.muestras) + kBlurVentana - 1;
  u[12 + centro] = k.centro;
  for (int i = 1; i <= static_cast<int>(k.muestras); ++i)
    u[12 + centro + i] = u[12 + centro - i] = k.peso[i - 1];
  return u;
}

std::array<float, 20> color_params(std::span<const float, 20> m) {
  std::array<float, 20> u{};
  for (size_t k = 0; k < 4; ++k) {
    // Input rows advance by five and output rows by four, so row 1's bias, m[9], lands in u[17].
    for (size_t j = 0; j < 4; ++j) u[4 * k + j] = m[5 * k + j];
    u[16 + k] = m[5 * k + 4];
  }
  return u;
}

std::array<float, 20> color_params_identidad() {
  std::array<float, 20> u{};
  for (size_t k = 0; k < 4; ++k) u[4 * k + k] = 1.0f;
  return u;
}

std::array<float, 4> ndc_de_rect(float x, float y, float w, float h, uint32_t tw, uint32_t th) {
  const float W = static_cast<float>(std::max<uint32_t>(tw, 1));
  const float H = static_cast<float>(std::max<uint32_t>(th, 1));
  return {2.0f * x / W - 1.0f, 1.0f - 2.0f * y / H, 2.0f * (x + w) / W - 1.0f,
          1.0f - 2.0f * (y + h) / H};
}

}  // namespace orbelin::hal
