// The arithmetic of the post-processing passes, apart from the GPU work: scissor
// rectangles, blur radius, the uniform blocks as the shaders read them, and the overlay's
// destination in normalised device coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace orbelin::hal {

struct Tijera {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t ancho = 0;
  uint32_t alto = 0;
  friend bool operator==(const Tijera&, const Tijera&) = default;
};

// The part of the pixel rectangle (x, y, w, h) inside a target of `tw` x `th`, converted
// with saturation (negative and NaN give 0); none when it is empty.
[[nodiscard]] std::optional<Tijera> tijera_de(uint32_t tw, uint32_t th, float x, float y, float w,
                                              float h);

// The horizontal blur pass writes `radio` extra rows above and below the rectangle (cut at
// the target), so that the vertical pass only reads rows blurred by this call.
[[nodiscard]] Tijera extender_filas(Tijera t, uint32_t radio, uint32_t th);

// min(ceil(3 sigma), 32).
[[nodiscard]] float radio_blur(float sigma);

// `BlurParams`: direction, pixel size (1/w, 1/h), sigma, radius, two zeros.
[[nodiscard]] std::array<float, 8> blur_params(float dx, float dy, uint32_t tw, uint32_t th,
                                               float sigma, float radio);

// The kernel of taps -r..r with weights exp(-i^2 / (2 sigma^2)) divided by their sum, as the
// blur shader reads it: the weight of the centre tap, then each side's samples (offset in
// texels, weight), mirrored on the other side.
//
// `MuestrasLineales` merges each side's taps in pairs (1 and 2, 3 and 4, ...) into one
// linearly filtered sample between them, at offset i + w(i+1) / (w(i) + w(i+1)) with weight
// w(i) + w(i+1): the filter returns exactly that weighted pair (also where clamping to the
// edge repeats a texel), so the sum is the per-tap sum with half the samples; an odd radius
// leaves the outermost tap alone. That is the fast form where the GPU filters in hardware.
// `Texeles` keeps one sample per tap at whole offsets, read unfiltered: the fast form on a
// CPU rasteriser (lavapipe), where a filtered sample costs four texel reads.
// `Ventana` is the compute form for CPU devices: the kernel as whole taps (as `Texeles`),
// read by invocations that each blur `kBlurVentana` pixels from one window of texels.
enum class FormaNucleo : uint8_t { MuestrasLineales, Texeles, Ventana };
struct NucleoBlur {
  float centro = 1;
  uint32_t muestras = 0;                   // samples per side, at most 32
  std::array<float, 32> desplazamiento{};  // in texels
  std::array<float, 32> peso{};
};
[[nodiscard]] NucleoBlur nucleo_blur(float sigma, float radio,
                                     FormaNucleo forma = FormaNucleo::MuestrasLineales);

// The blur's whole uniform block: `BlurParams` (8 floats), then the centre weight, the
// samples per side, 1 when they are whole texels (else 0) and a zero, then the samples two
// to a vec4 (offset, weight, offset, weight).
inline constexpr size_t kBlurUniformes = 8 + 4 + 64;
[[nodiscard]] std::array<float, kBlurUniformes> blur_uniformes(float dx, float dy, uint32_t tw,
                                                               uint32_t th, float sigma,
                                                               float radio, FormaNucleo forma);

// The compute form's uniform block: `BlurParams` (8 floats), the rectangle written (x, y,
// width, height), then the kernel as a table padded with zeros, entry d + r + K - 1 the
// weight of the tap at offset d (K = `kBlurVentana`, |d| <= r); the shader reads four texels
// a turn and the weights one turn ahead, up to entry 2r + 2K + 5.
inline constexpr int kBlurVentana = 16;
inline constexpr size_t kBlurUniformesVentana = 8 + 4 + 112;
[[nodiscard]] std::array<float, kBlurUniformesVentana> blur_uniformes_ventana(
    float dx, float dy, uint32_t tw, uint32_t th, float sigma, float radio, Tijera t);

// `ColorParams` from a 4 x 5 row-major matrix: rows r, g, b, a of elements 5k..5k+3, then
// the biases (elements 5k+4).
[[nodiscard]] std::array<float, 20> color_params(std::span<const float, 20> m);
[[nodiscard]] std::array<float, 20> color_params_identidad();

// The destination rectangle (x0, y0, x1, y1) in normalised device coordinates of a pixel
// rectangle, y downwards; a target dimension of 0 counts as 1.
[[nodiscard]] std::array<float, 4> ndc_de_rect(float x, float y, float w, float h, uint32_t tw,
                                               uint32_t th);
inline constexpr std::array<float, 4> kNdcCompleto = {-1.0f, 1.0f, 1.0f, -1.0f};

}  // namespace orbelin::hal
