// The passes on the real devices (Vulkan and OpenGL: lavapipe and llvmpipe), read back and
// compared with references computed here from the same formulas, to within one 8-bit step.
#include "orbelin-hal/pases.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "orbelin-hal/pases_calculo.hpp"
#include "orbelin-hal/testing/backends_reales.hpp"
#include "orbelin-hal/testing/gpu_real.hpp"

namespace orbelin::hal {
namespace {

using Img = std::vector<uint8_t>;
// The two sides differ, so a pass that mixes up width and height, or x and y, shows up in any
// image with detail.
constexpr uint32_t W = 48;
constexpr uint32_t H = 32;

// Runs each test once per backend. A test uploads an image with `con`, records a pass through
// `correr` and compares the bytes that come back. When no adapter opens, the skip in SetUp keeps
// the test body from running, so the bodies use `c` without checking it.
struct Gpu : ::testing::TestWithParam<gpu::Backend> {
  std::optional<Hal> c;
  void SetUp() override {
    c = testing::abrir(GetParam());
    if (!c) GTEST_SKIP() << "sin adapter " << gpu::name(GetParam());
  }
  // Makes a new texture on each call, so no result of an earlier pass can leak into the next one.
  // `px` holds tightly packed RGBA rows, w * h * 4 bytes for the size given.
  std::shared_ptr<gpu::Texture> con(const Img& px, uint32_t w = W, uint32_t h = H) {
    auto t = testing::textura_rgba8(*c->device, w, h);
    testing::llenar(*c->queue, t, px);
    return t;
  }
  template <class F>
  Img correr(const std::shared_ptr<gpu::Texture>& t, F&& grabar) {
    // `grabar` only records commands; the GPU does nothing until the submit. The encoder must be
    // finished before submitting, and the texture is read only after that, so the returned bytes
    // include the pass.
    auto enc = c->device->create_command_encoder("orbelin-test");
    grabar(enc, t->create_view());
    c->queue->submit(enc.finish());
    return testing::leer(*c->device, *c->queue, t);
  }
};

// Clamps before scaling, because converting a float outside 0..255 to a byte gives no usable
// value. Halves round away from zero: 0.5 becomes 127.5 and then 128, and 1.2 becomes 255.
uint8_t q8(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// A dark image with a white vertical line at column `col` and a white horizontal line at
// row `fila`.
Img lineas(uint32_t col, uint32_t fila) {
  Img px(W * H * 4);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      uint8_t* p = &px[(y * W + x) * 4];
      const bool blanco = x == col || y == fila;
      // Both lines are 255 and the ground is 20, a step of 235 for the blur to spread. Alpha is
      // 255 everywhere, so it must come out of a blur unchanged.
      p[0] = p[1] = p[2] = blanco ? 255 : 20;
      p[3] = 255;
    }
  return px;
}

// The separable blur as the passes compute it: the horizontal result is stored in 8 bits
// (the scratch), the vertical pass reads it with clamped edges; only the rectangle changes.
Img blur_referencia(const Img& src, Tijera t, float sigma) {
  // The radius comes from the same rule the passes use, so this reference checks the weights and
  // the edges but not the choice of radius. Sigma must be above zero, since the weights divide by
  // its square.
  const int r = static_cast<int>(radio_blur(sigma));
  auto pesos = [&](int i) { return std::exp(-float(i * i) / (2 * sigma * sigma)); };
  float total = 0;
  // The sum covers the full window even for pixels near an edge. A clamped tap repeats the edge
  // pixel with its own weight, so dividing by this total keeps a flat image flat up to the border.
  for (int i = -r; i <= r; ++i) total += pesos(i);
  Img h(src.size());
  // The horizontal step covers every row, not just those of the rectangle, because the vertical
  // taps below read rows above and under it.
  for (int y = 0; y < int(H); ++y)
    for (int x = 0; x < int(W); ++x)
      for (int k = 0; k < 4; ++k) {
        float acc = 0;
        for (int i = -r; i <= r; ++i)
          acc += pesos(i) * src[(y * W + std::clamp(x + i, 0, int(W) - 1)) * 4 + k];
        // Rounding here, before the vertical sum, repeats the loss of the 8-bit scratch. Keeping
        // floats would drift from what the passes can produce.
        h[(y * W + x) * 4 + k] = q8(acc / total / 255.0f);
      }
  // Starting from a copy of the source leaves all pixels outside the rectangle as they were, so
  // the comparison also catches writes beyond it. The rectangle must already lie inside the image;
  // nothing here clips it.
  Img out = src;
  for (uint32_t y = t.y; y < t.y + t.alto; ++y)
    for (uint32_t x = t.x; x < t.x + t.ancho; ++x)
      for (int k = 0; k < 4; ++k) {
        // Taps are clamped to the image and not to the rectangle. With t.y = 8, the tap at i = -2
        // reads row 6, although that row is never written.
        float acc = 0;
        for (int i = -r; i <= r; ++i)
          acc += pesos(i) * h[(std::clamp(int(y) + i, 0, int(H) - 1) * W + x) * 4 + k];
        out[(y * W + x) * 4 + k] = q8(acc / total / 255.0f);
      }
  return out;
}

// Returns the largest difference of any single byte, so one bad pixel is enough to fail a test.
// The loop follows the length of `a`, so `b` must be at least as long.
int max_diferencia(const Img& a, const Img& b) {
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

TEST_P(Gpu, BlurDeUnaLineaComoLaReferencia) {
  for (auto forma : {FormaNucleo::MuestrasLineales, FormaNucleo::Texeles, FormaNucleo::Ventana}) {
    BlurCompositor blur(*c->device, forma);
    const Img src = lineas(20, 6);
    // The rectangle starts two rows below the horizontal line: its top rows must pick the
    // line up through the vertical taps (rows this call blurred horizontally, not stale ones).
    const Tijera t{10, 8, 24, 16};
    auto tex = con(src);
    auto out = correr(tex, [&](gpu::CommandEncoder& e, auto v) {
      blur.blur(*c->device, *c->queue, e, v, W, H, {10, 8, 24, 16}, 2.0f);
    });
    const Img ref = blur_referencia(src, t, 2.0f);
    EXPECT_LE(max_diferencia(out, ref), 1);
    // Looks at the red byte of column 12, row 8. The white row is two rows up, where the weight is
    // exp(-4/8) = 0.61 out of a total near 5, which adds about 28 to the ground's 20. The vertical
    // line, 8 columns away, adds almost nothing, so passing 30 depends on the vertical taps.
    EXPECT_GT(out[(8 * W + 12) * 4], 20 + 10) << "the line above bleeds into the top row";
    // The scratch takes the size of the whole target, even though the blurred rectangle is only 24
    // by 16.
    EXPECT_EQ(blur.scratch_size(), (std::pair<uint32_t, uint32_t>{W, H}));
  }
}

// Kernels of every shape the radius rule gives: short, odd, even, wide and cut at 32 texels,
// over an image with detail in every channel, against the per-tap reference.
TEST_P(Gpu, BlurDeCadaRadioComoLaReferencia) {
  Img src(W * H * 4);
  for (uint32_t i = 0; i < W * H; ++i) {
    const uint32_t x = i % W, y = i / W;
    // Each channel has its own pattern: a wrapping ramp in red, blocks of 3 by 2 pixels in green,
    // a quadratic in blue. Swapped channels or a tap shifted by one texel therefore change the
    // result.
    src[i * 4 + 0] = static_cast<uint8_t>((x * 37 + y * 11) % 256);
    src[i * 4 + 1] = static_cast<uint8_t>(((x / 3 + y / 2) % 2) * 255);
    src[i * 4 + 2] = static_cast<uint8_t>((x * x + 3 * y) % 256);
    // x ^ y stays below 64 at this size, so alpha runs from 128 to 191 and no pixel is opaque. The
    // blur has to treat alpha like the other channels.
    src[i * 4 + 3] = static_cast<uint8_t>(128 + (x ^ y) % 128);
  }
  // The names are indexed by the numeric value of the form, so their order must follow the
  // enumerators.
  const char* nombres[] = {"linear samples", "texels", "compute window"};
  for (auto forma : {FormaNucleo::MuestrasLineales, FormaNucleo::Texeles, FormaNucleo::Ventana}) {
    BlurCompositor blur(*c->device, forma);
    for (float sigma : {0.4f, 1.5f, 2.0f, 10.0f, 20.0f}) {
      // The rectangle ends at column 41 and row 28, leaving untouched pixels on all four sides. At
      // sigma 20 the window of 32 texels each way passes both the top and the bottom of the 32-row
      // image, so both clamps act on the same pixel.
      auto out = correr(con(src), [&](gpu::CommandEncoder& e, auto v) {
        blur.blur(*c->device, *c->queue, e, v, W, H, {5, 3, 36, 25}, sigma);
      });
      EXPECT_LE(max_diferencia(out, blur_referencia(src, {5, 3, 36, 25}, sigma)), 1)
          << "sigma " << sigma << ", " << nombres[int(forma)];
    }
    // The whole target, and a corner shorter than one invocation's run each way.
    for (Tijera t : {Tijera{0, 0, W, H}, Tijera{41, 27, 7, 5}}) {
      // The second rectangle ends exactly at the bottom right corner: 41 + 7 = 48 and 27 + 5 = 32.
      auto out = correr(con(src), [&](gpu::CommandEncoder& e, auto v) {
        blur.blur(*c->device, *c->queue, e, v, W, H,
                  {float(t.x), float(t.y), float(t.ancho), float(t.alto)}, 3.0f);
      });
      EXPECT_LE(max_diferencia(out, blur_referencia(src, t, 3.0f)), 1)
          << t.x << "," << t.y << ", " << nombres[int(forma)];
    }
  }
  // A target that cannot be written as storage gets the texel form from the compute one.
  BlurCompositor blur(*c->device, FormaNucleo::Ventana);
  // This first texture only supplies its descriptor. The one that is blurred is created from it
  // with the storage bit cleared and the other usages kept, so it can still be filled and read
  // back.
  auto tex = testing::textura_rgba8(*c->device, W, H);
  gpu::TextureDescriptor td = tex->descriptor();
  td.usage &= ~gpu::TextureUsage::STORAGE_BINDING;
  tex = c->device->create_texture(td);
  testing::llenar(*c->queue, tex, src);
  auto out = correr(tex, [&](gpu::CommandEncoder& e, auto v) {
    blur.blur(*c->device, *c->queue, e, v, W, H, {5, 3, 36, 25}, 10.0f);
  });
  EXPECT_LE(max_diferencia(out, blur_referencia(src, {5, 3, 36, 25}, 10.0f)), 1)
      << "without storage";
}

// Most of what a backdrop blurs is one colour, where the compute form skips the sums: single
// pixels that differ in one channel only (alpha, blue) or in all, near and far from the
// rectangle's edges, must still spread into the windows that reach them.
TEST_P(Gpu, BlurDeZonasLisasComoLaReferencia) {
  Img src(W * H * 4);
  for (uint32_t i = 0; i < W * H; ++i) {
    const uint8_t fondo[4] = {40, 80, 120, 255};
    std::copy(fondo, fondo + 4, &src[i * 4]);
  }
  // This pixel differs only in alpha and the next one only in blue, so a flatness test that looks
  // at fewer than four channels would miss one of them.
  src[(5 * W + 10) * 4 + 3] = 0;
  src[(20 * W + 30) * 4 + 2] = 255;
  // A 2 by 2 white block near the bottom right corner: two columns remain to its right and one row
  // below, so clamped windows meet it too.
  for (uint32_t y : {29u, 30u})
    for (uint32_t x : {44u, 45u}) std::fill_n(&src[(y * W + x) * 4], 4, uint8_t{255});
  const char* nombres[] = {"linear samples", "texels", "compute window"};
  for (auto forma : {FormaNucleo::MuestrasLineales, FormaNucleo::Texeles, FormaNucleo::Ventana}) {
    BlurCompositor blur(*c->device, forma);
    // The last two rectangles contain none of the odd pixels. Pixel (30, 20) is two rows below the
    // second, which ends at row 18, and two rows above the third, which starts at row 22. Any
    // change inside them has to come from outside the rectangle.
    for (float sigma : {1.0f, 3.0f, 10.0f})
      for (Tijera t : {Tijera{0, 0, W, H}, Tijera{13, 8, 20, 11}, Tijera{0, 22, 40, 10}}) {
        auto out = correr(con(src), [&](gpu::CommandEncoder& e, auto v) {
          blur.blur(*c->device, *c->queue, e, v, W, H,
                    {float(t.x), float(t.y), float(t.ancho), float(t.alto)}, sigma);
        });
        const Img ref = blur_referencia(src, t, sigma);
        EXPECT_LE(max_diferencia(out, ref), 1)
            << "sigma " << sigma << " at " << t.x << "," << t.y << ", " << nombres[int(forma)];
        // Far from every odd pixel the colour stays exactly the ground's.
        if (sigma == 1.0f && t.x == 0 && t.ancho == W) {
          // Compared without tolerance: a weighted mean of equal bytes must give that same byte
          // back. The pixel (20, 14) is ten columns from both single odd pixels, and only the
          // rectangle covering the whole target is checked.
          EXPECT_EQ(std::vector<uint8_t>(&out[(14 * W + 20) * 4], &out[(14 * W + 20) * 4 + 4]),
                    (std::vector<uint8_t>{40, 80, 120, 255}));
        }
      }
  }
}

// The four cases are a zero sigma, a negative sigma, a rectangle starting at x = 100 beyond the 48
// columns, and one of zero width. Each must leave the image byte for byte equal.
TEST_P(Gpu, BlurDegeneradoNoEscribe) {
  // One compositor serves all four cases, so the check after the loop shows that none of them made
  // a scratch.
  BlurCompositor blur(*c->device);
  const Img src = lineas(5, 5);
  for (auto [rect, sigma] :
       std::vector<std::pair<std::array<float, 4>, float>>{{{0, 0, 48, 32}, 0.0f},
                                                           {{0, 0, 48, 32}, -1.0f},
                                                           {{100, 0, 10, 10}, 2.0f},
                                                           {{0, 0, 0, 10}, 2.0f}}) {
    auto tex = con(src);
    auto out = correr(tex, [&](gpu::CommandEncoder& e, auto v) {
      blur.blur(*c->device, *c->queue, e, v, W, H, rect, sigma);
    });
    EXPECT_EQ(out, src);
  }
  EXPECT_FALSE(blur.scratch_size()) << "nothing was drawn, no scratch made";
}

TEST_P(Gpu, BlurRecortadoYScratchReutilizado) {
  BlurCompositor blur(*c->device);
  const Img src = lineas(2, 30);
  auto tex = con(src);
  auto out = correr(tex, [&](gpu::CommandEncoder& e, auto v) {
    // Clipping moves the left edge from -6 to 0 and takes those 6 columns off the width, 16 - 6 =
    // 10. The height is cut from 40 to 12 at row 32. This gives the {0, 20, 10, 12} of the
    // reference.
    blur.blur(*c->device, *c->queue, e, v, W, H, {-6, 20, 16, 40}, 3.0f);
  });
  EXPECT_LE(max_diferencia(out, blur_referencia(src, {0, 20, 10, 12}, 3.0f)), 1);
  // The pointer is kept only to compare identity. The scratch belongs to `blur`, and the size
  // change further down may replace it.
  const auto* primero = blur.scratch_texture();
  tex = con(src);
  (void)correr(tex, [&](gpu::CommandEncoder& e, auto v) {
    blur.blur(*c->device, *c->queue, e, v, W, H, {0, 0, 8, 8}, 1.0f);
  });
  EXPECT_EQ(blur.scratch_texture(), primero) << "same size: same scratch";
  // The smaller target must bring a scratch of exactly 24 by 16; keeping the larger one would fail
  // the last check.
  auto otra = con(Img(24 * 16 * 4, 0), 24, 16);
  (void)correr(otra, [&](gpu::CommandEncoder& e, auto v) {
    blur.blur(*c->device, *c->queue, e, v, 24, 16, {0, 0, 8, 8}, 1.0f);
  });
  EXPECT_EQ(blur.scratch_size(), (std::pair<uint32_t, uint32_t>{24, 16}));
}

Img colores() {
  Img px(W * H * 4);
  for (uint32_t i = 0; i < W * H; ++i) {
    px[i * 4 + 0] = static_cast<uint8_t>(i * 7);
    px[i * 4 + 1] = static_cast<uint8_t>(i * 13);
    // The subtraction is unsigned and the cast keeps the low byte, so blue counts down from 255
    // and starts again every 256 pixels.
    px[i * 4 + 2] = static_cast<uint8_t>(255 - i);
    // Alpha stays between 100 and 199, so forcing it to 255 changes every pixel it touches.
    px[i * 4 + 3] = static_cast<uint8_t>(100 + i % 100);
  }
  return px;
}

TEST_P(Gpu, MatrizDeColor) {
  ColorFilterCompositor filtro(*c->device);
  const Img src = colores();
  // The matrix is four rows of five: the weights of red, green, blue and alpha, then a constant.
  // Index 19 is thus the constant added to alpha. Adding 1.0 takes any alpha past full, and it is
  // clamped to 255.
  std::array<float, 20> id{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  auto out = correr(con(src), [&](gpu::CommandEncoder& e, auto v) {
    filtro.apply(*c->device, *c->queue, e, v, W, H, {0, 0, W, H}, id);
  });
  EXPECT_EQ(out, src) << "identity";

  auto opaco = id;
  opaco[19] = 1.0f;
  out = correr(con(src), [&](gpu::CommandEncoder& e, auto v) {
    filtro.apply(*c->device, *c->queue, e, v, W, H, {4, 4, 10, 10}, opaco);
  });
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const size_t i = (y * W + x) * 4;
      const bool dentro = x >= 4 && x < 14 && y >= 4 && y < 14;
      EXPECT_EQ(out[i + 3], dentro ? 255 : src[i + 3]) << x << "," << y;
      // Red must stay the same even where alpha becomes 255, so the filter may not rescale colour
      // by alpha.
      EXPECT_EQ(out[i], src[i]);
    }

  // Grey by luminance, against the formula.
  const std::array<float, 20> gris{0.2126f, 0.7152f, 0.0722f, 0,       0,       0.2126f, 0.7152f,
                                   0.0722f, 0,       0,       0.2126f, 0.7152f, 0.0722f, 0,
                                   0,       0,       0,       0,       1,       0};
  out = correr(con(src), [&](gpu::CommandEncoder& e, auto v) {
    filtro.apply(*c->device, *c->queue, e, v, W, H, {0, 0, W, H}, gris);
  });
  int peor = 0;
  for (uint32_t i = 0; i < W * H; ++i) {
    // The first pixel is (0, 0, 255), which gives 0.0722 and a grey of 18. Only red is compared
    // below, since the three colour rows of the matrix are equal.
    const float l =
        (0.2126f * src[i * 4] + 0.7152f * src[i * 4 + 1] + 0.0722f * src[i * 4 + 2]) / 255.0f;
    peor = std::max(peor, std::abs(int(out[i * 4]) - int(q8(l))));
  }
  EXPECT_LE(peor, 1);
}

// The in-place compute form and the apply-and-copy form give the same bytes, only inside
// the rectangle; the identity records nothing, and the in-place form makes no scratch.
TEST_P(Gpu, MatrizDeColorEnSitioIgualALasDosPasadas) {
  ColorFilterCompositor en_sitio(*c->device, true);
  ColorFilterCompositor dos(*c->device, false);
  const Img src = colores();
  // The second matrix leaves the 0..1 range on purpose: green becomes 1.5g - 0.2, so 0 clamps to 0
  // and 1 clamps to 1. Its alpha row mixes in half of red, so an in-place form must read the whole
  // pixel before writing it.
  const std::array<std::array<float, 20>, 3> matrices{{
      {0.2126f, 0.7152f, 0.0722f, 0, 0, 0.2126f, 0.7152f, 0.0722f, 0, 0,
       0.2126f, 0.7152f, 0.0722f, 0, 0, 0,       0,       0,       1, 0},
      {-1, 0, 0, 0, 1, 0, 1.5f, 0, 0, -0.2f, 0, 0, 1, 0, 0.3f, 0.5f, 0, 0, 0.5f, 0},
      {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0},
  }};
  for (const auto& m : matrices)
    for (std::array<float, 4> rect : {std::array<float, 4>{0, 0, W, H}, {-3, 5, 17, 40}}) {
      const Img a = correr(con(src), [&](gpu::CommandEncoder& e, auto v) {
        en_sitio.apply(*c->device, *c->queue, e, v, W, H, rect, m);
      });
      const Img b = correr(con(src), [&](gpu::CommandEncoder& e, auto v) {
        dos.apply(*c->device, *c->queue, e, v, W, H, rect, m);
      });
      // No tolerance here: both forms must clip, clamp and round alike. The second rectangle clips
      // to columns 0..13 and rows 5..31.
      EXPECT_EQ(a, b) << m[0] << " " << rect[0];
    }
  EXPECT_EQ(en_sitio.scratch_texture(), nullptr);
  // A new compositor is needed because `dos` has already run the other matrices and may hold a
  // scratch from them.
  ColorFilterCompositor nuevo(*c->device, false);
  (void)correr(con(src), [&](gpu::CommandEncoder& e, auto v) {
    nuevo.apply(*c->device, *c->queue, e, v, W, H, {0, 0, W, H}, matrices[2]);
  });
  EXPECT_EQ(nuevo.scratch_texture(), nullptr) << "the identity does nothing";
}

Img plano(uint32_t w, uint32_t h, std::array<uint8_t, 4> c) {
  Img px(w * h * 4);
  for (uint32_t i = 0; i < w * h; ++i)
    for (int k = 0; k < 4; ++k) px[i * 4 + k] = c[k];
  return px;
}

TEST_P(Gpu, OverlayMezclaPremultiplicadaYRecta) {
  const Img fondo = plano(W, H, {0, 0, 255, 255});
  auto fuente = testing::textura_rgba8(*c->device, 4, 4);
  // Half-transparent red in premultiplied form. The source is one flat colour, so stretching 4 by
  // 4 texels over the rectangle cannot change the expected values.
  testing::llenar(*c->queue, fuente, plano(4, 4, {128, 0, 0, 128}));
  auto fv = fuente->create_view();

  // The blend mode is taken from the environment when the compositor is built. Clearing the
  // variable first keeps a value set outside the test from changing the default.
  unsetenv("ORBELIN_OVERLAY_BLEND");
  OverlayCompositor premult(*c->device);
  auto out = correr(con(fondo), [&](gpu::CommandEncoder& e, auto v) {
    premult.composite_rect(*c->device, *c->queue, e, v, fv, {8, 4, 16, 8}, W, H);
  });
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const uint8_t* p = &out[(y * W + x) * 4];
      if (x >= 8 && x < 24 && y >= 4 && y < 12) {
        EXPECT_NEAR(p[0], 128, 1);  // the source colour, whole
        EXPECT_NEAR(p[2], 127, 1);  // (1 - 0.5) of the blue below
        EXPECT_EQ(p[3], 255);
      } else {
        EXPECT_EQ(p[0], 0) << x << "," << y;
        EXPECT_EQ(p[2], 255);
      }
    }

  // Spaces around the word and mixed case must still select the straight blend.
  setenv("ORBELIN_OVERLAY_BLEND", "  StRaight ", 1);
  OverlayCompositor recta(*c->device);
  unsetenv("ORBELIN_OVERLAY_BLEND");
  out = correr(con(fondo), [&](gpu::CommandEncoder& e, auto v) {
    recta.composite(*c->device, *c->queue, e, v, fv);
  });
  // Straight blending multiplies the source by its alpha once more: 128 * 128 / 255 is about 64,
  // against 128 in the premultiplied case. Blue keeps the same 127 in both.
  EXPECT_NEAR(out[0], 64, 1) << "half of a half-transparent source colour";
  EXPECT_NEAR(out[2], 127, 1);

  auto completo = correr(con(fondo), [&](gpu::CommandEncoder& e, auto v) {
    premult.composite_rect(*c->device, *c->queue, e, v, fv, {0, 0, W, H}, W, H);
  });
  auto entero = correr(con(fondo), [&](gpu::CommandEncoder& e, auto v) {
    premult.composite(*c->device, *c->queue, e, v, fv);
  });
  // Drawing over a rectangle that spans the target must match the call that takes no rectangle,
  // byte for byte.
  EXPECT_EQ(completo, entero);
}

// Parameterised tests run only through this instantiation, once for each listed backend.
INSTANTIATE_TEST_SUITE_P(Backends, Gpu, testing::kBackendsReales, testing::nombre_backend);

}  // namespace
}  // namespace orbelin::hal
