// Drawn text in pixels: the glyph cache against the same glyphs filled from their
// outlines, and colour glyphs against an outline font's glyph of the same character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "orbelin-text/demo/muestra_escena.hpp"
#include "orbelin-text/dibujo.hpp"
#include "platform/text/testing/fonts.hpp"
#include "platform/vector/raster_cpu.hpp"

namespace orbelin::text {
namespace {

namespace pv = platform::vector;

struct Imagen {
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * w + x) * 4]; }
};

Imagen pintar(pv::RasterCpu& r, const Scene& s, uint32_t w, uint32_t h, const char* png = nullptr) {
  auto ok = r.render(s, w, h, Color{1, 1, 1, 1});
  EXPECT_TRUE(ok) << (ok ? "" : ok.error());
  if (png && std::getenv("VORSK_PNG_DIR"))
    (void)r.write_png(std::string(std::getenv("VORSK_PNG_DIR")) + "/" + png);
  return {r.rgba8(), w, h};
}

Imagen pintar(pv::GlyphDrawing modo, const Scene& s, uint32_t w, uint32_t h,
              const char* png = nullptr) {
  pv::RasterCpu r;
  r.set_glyph_drawing(modo);
  return pintar(r, s, w, h, png);
}

struct Diferencia {
  int maxima = 0;
  int pixeles = 0;        // pixels with any channel different
  int mas_de_2 = 0;       // pixels with a channel more than 2 levels apart
  uint32_t x = 0, y = 0;  // where the largest difference is
};
Diferencia comparar(const Imagen& a, const Imagen& b) {
  Diferencia d;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    int m = 0;
    for (int k = 0; k < 4; ++k) m = std::max(m, std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])));
    if (m > d.maxima) {
      d.maxima = m;
      d.x = uint32_t(i / 4 % a.w);
      d.y = uint32_t(i / 4 / a.w);
    }
    d.pixeles += m > 0;
    d.mas_de_2 += m > 2;
  }
  return d;
}

int tinta(const Imagen& im, uint32_t x0 = 0, uint32_t x1 = UINT32_MAX) {
  int n = 0;
  for (uint32_t y = 0; y < im.h; ++y)
    for (uint32_t x = x0; x < std::min(x1, im.w); ++x) n += im.at(x, y)[1] < 128;
  return n;
}

// The fonts the project installs, and only those: the sample's symbols and clocks come from
// them whatever else the machine has. The colour font is bound to emoji strongly, as the
// desktop's own configuration binds it: weakly, a font of the locale's language would outrank it.
platform::text::testing::OwnFontConfig fuentes_del_proyecto() {
  return platform::text::testing::OwnFontConfig(
      {platform::text::testing::kSymbola, platform::text::testing::kColorEmoji},
      {{"emoji", {"Noto Color Emoji"}, {}, true}});
}

TEST(DibujoPixeles, LaMuestraDesdeLaCacheComoDesdeLosContornos) {
  const auto propias = fuentes_del_proyecto();
  ASSERT_TRUE(propias.ok());
  Typesetter ts;
  Scene muestra;
  demo::escena_muestra(muestra, ts);
  struct Caso {
    const char* nombre;
    Affine xf;
  };
  const Caso casos[] = {
      {"como se dibuja", Affine::identity()},
      {"desplazada a fracciones de pixel", Affine::translate(0.3, 0.71)},
      {"ampliada", Affine::translate(-3.25, 1.5) * Affine::scale(1.25)},
  };
  for (const auto& c : casos) {
    Scene s;
    s.append(muestra, c.xf);
    pv::RasterCpu cache;
    const Imagen fria =
        pintar(cache, s, demo::kMuestraAncho, demo::kMuestraAlto, "muestra-cache.png");
    const Imagen tibia = pintar(cache, s, demo::kMuestraAncho, demo::kMuestraAlto);
    const Imagen contornos = pintar(pv::GlyphDrawing::Outlines, s, demo::kMuestraAncho,
                                    demo::kMuestraAlto, "muestra-contornos.png");
    EXPECT_GT(tinta(contornos), 3000) << c.nombre << ": the sample has ink";
    const Diferencia d = comparar(fria, contornos);
    // One fill of a whole run lets cairo's scan converter switch a pixel row from exact
    // coverage to 15 sub-rows when any glyph of the run has a vertex in that row, so the
    // old path's stems shift by a few levels with their neighbours; a glyph drawn alone
    // (as the cache draws it) keeps one look. Only those pixels may differ beyond 2.
    EXPECT_LE(d.mas_de_2, int(demo::kMuestraAncho * demo::kMuestraAlto / 400)) << c.nombre;
    EXPECT_LE(d.maxima, 24) << c.nombre << " (" << d.pixeles << " pixels differ, " << d.mas_de_2
                            << " by more than 2; the most at " << d.x << "," << d.y << ")";
    EXPECT_EQ(comparar(fria, tibia).maxima, 0)
        << c.nombre << ": a warm cache draws what a cold one drew";
  }
}

// Colour emoji font and Symbola both present, else the test skips.
bool fuentes_de_reloj(const Typesetter& ts) {
  return ts.hay_familia("Noto Color Emoji") && ts.hay_familia("Symbola");
}

// Ink bounds (any channel below 250) of columns [x0, x1).
struct Caja {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  int ancho() const { return x1 - x0 + 1; }
};
Caja caja_de_tinta(const Imagen& im, uint32_t x0, uint32_t x1) {
  Caja c;
  for (uint32_t y = 0; y < im.h; ++y)
    for (uint32_t x = x0; x < std::min(x1, im.w); ++x) {
      const uint8_t* p = im.at(x, y);
      if (std::min({p[0], p[1], p[2]}) < 250) {
        c.x0 = std::min<int>(c.x0, x);
        c.y0 = std::min<int>(c.y0, y);
        c.x1 = std::max<int>(c.x1, x);
        c.y1 = std::max<int>(c.y1, y);
      }
    }
  return c;
}

TEST(DibujoPixeles, EmojiEnColorJuntoAlContornoDeSymbola) {
  const auto propias = fuentes_del_proyecto();
  ASSERT_TRUE(propias.ok());
  Typesetter ts;
  if (!fuentes_de_reloj(ts)) GTEST_SKIP() << "needs fonts-noto-color-emoji and fonts-symbola";
  constexpr float kTam = 32;
  constexpr uint32_t W = 112, H = 56;
  Scene s;
  demo::reloj_en_color_y_contorno(s, ts, 6, 6, kTam, Color{0, 0, 0, 1});
  const Imagen im = pintar(pv::GlyphDrawing::Cached, s, W, H, "reloj.png");
  const uint32_t mitad = 6 + uint32_t(1.5 * kTam) - 2;

  int color = 0, rojo = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < mitad; ++x) {
      const uint8_t* p = im.at(x, y);
      color += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) >= 60;
      rojo += p[0] > 150 && p[1] < 110 && p[2] < 110;
    }
  EXPECT_GT(color, 150) << "the emoji is drawn in colour";
  EXPECT_GT(rojo, 80) << "a red alarm clock";

  int gris_fuera = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = mitad; x < W; ++x) {
      const uint8_t* p = im.at(x, y);
      gris_fuera += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 1;
    }
  EXPECT_GT(tinta(im, mitad, W), 60) << "Symbola's outline is drawn";
  EXPECT_EQ(gris_fuera, 0) << "in the black of the run, nothing else";

  // The emoji takes the run's opacity: halfway to the white background.
  Scene medio;
  demo::reloj_en_color_y_contorno(medio, ts, 6, 6, kTam, Color{0, 0, 0, 0.5f});
  const Imagen m = pintar(pv::GlyphDrawing::Cached, medio, W, H);
  int peor = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < mitad; ++x)
      for (int k = 0; k < 3; ++k) {
        const int esperado = (255 + im.at(x, y)[k] + 1) / 2;
        peor = std::max(peor, std::abs(int(m.at(x, y)[k]) - esperado));
      }
  EXPECT_LE(peor, 2);

  // Scaled to the requested size: the ink of a 64 px clock is four times as wide as at 16 px.
  auto ancho_a = [&](float tam) {
    Scene e;
    draw_layout(e,
                ts.layout("⏰", tam, std::nullopt, 0, 1.2f, false, "Noto Color Emoji", 400, false,
                          false, 0, 0),
                Color{0, 0, 0, 1}, 4, 4);
    return caja_de_tinta(pintar(pv::GlyphDrawing::Cached, e, 96, 96), 0, 96).ancho();
  };
  const int a16 = ancho_a(16), a64 = ancho_a(64);
  EXPECT_NEAR(double(a64) / a16, 4.0, 0.5) << a16 << " vs " << a64;
  EXPECT_NEAR(a64, 64, 12);

  // Filling outlines in place leaves colour glyphs to the same colour drawing.
  EXPECT_LE(comparar(pintar(pv::GlyphDrawing::Outlines, s, W, H), im).maxima, 2);
}

}  // namespace
}  // namespace orbelin::text
