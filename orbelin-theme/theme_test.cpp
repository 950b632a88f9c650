/*
 * Checks the theme table through its lookups and stored bits, the two colour operations `sunken`
 * and `girar_matiz`, and the process-wide accent and span slots. Colours are compared as 8-bit hex
 * where rounding is expected, bit for bit where a value must pass through untouched, and within a
 * tolerance where bisection produced it. The slots outlive a test, so the last one sets, reads and
 * clears them in sequence and ends with both switched off.
 */
#include "orbelin-theme/theme.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace orbelin::theme {
namespace {

// Alpha is left out, so tests that care about it check it separately. Rounding recovers the
// original k, because the error of k × 1/255 is far below half a step.
uint32_t hex(const Color& c) {
  auto k = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
  return k(c.r) << 16 | k(c.g) << 8 | k(c.b);
}
// Stricter than `==` on floats: it tells -0 from 0 and accepts identical NaNs.
bool bits_equal(const Color& a, const Color& b) {
  return std::bit_cast<uint32_t>(a.r) == std::bit_cast<uint32_t>(b.r) &&
         std::bit_cast<uint32_t>(a.g) == std::bit_cast<uint32_t>(b.g) &&
         std::bit_cast<uint32_t>(a.b) == std::bit_cast<uint32_t>(b.b) &&
         std::bit_cast<uint32_t>(a.a) == std::bit_cast<uint32_t>(b.a);
}
// Computes luminance independently, since the one in theme.cpp is local to that file.
float lum(const Color& c) {
  auto l = [](float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  };
  return 0.2126f * l(c.r) + 0.7152f * l(c.g) + 0.0722f * l(c.b);
}

TEST(Theme, ListsAndLookups) {
  const auto all = Theme::all();
  const char* names[] = {"Selvio", "Selvio Light", "Pexa", "Dark", "Light", "Aurora", "Sunset"};
  ASSERT_EQ(all.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(all[i].name, names[i]);
  EXPECT_EQ(Theme::default_theme().name, "Dark");

  struct Caso {
    const char* name;
    bool found;
  };
  // Wrong case, a trailing space and the empty string must all miss, while names outside the
  // listed seven are found.
  for (const Caso& c :
       {Caso{"dark", false}, Caso{"Dark", true}, Caso{"CDE", true}, Caso{"Win3.1", true},
        Caso{"macOS", true}, Caso{"", false}, Caso{"Dark ", false}}) {
    const auto t = Theme::by_name(c.name);
    EXPECT_EQ(t.has_value(), c.found) << c.name;
    if (t) {
      EXPECT_EQ(t->name, c.name);
    }
  }
  struct Sig {
    const char* from;
    const char* to;
  };
  // Covers the wrap from the last theme, an unlisted theme, an unknown name and two ordinary
  // steps.
  for (const Sig& s : {Sig{"Sunset", "Selvio"}, Sig{"Print", "Selvio"}, Sig{"nada", "Selvio"},
                       Sig{"Selvio", "Selvio Light"}, Sig{"Dark", "Light"}})
    EXPECT_EQ(Theme::next_after(s.from).name, s.to) << s.from;
}

TEST(Theme, StoredChannelsAreKTimesInverse255) {
  // 13 is #0D in Selvio's colour 0; its f32 is one ulp above the f32 nearest 13/255.
  const Theme s = *Theme::by_name("Selvio");
  EXPECT_EQ(std::bit_cast<uint32_t>(s.colors[0].r), 0x3D50D0D2u);
  EXPECT_EQ(hex(Theme::default_theme().colors[0]), 0x0E1016u);
  const Theme mac = *Theme::by_name("macOS");
  EXPECT_EQ(hex(mac.colors[2]), 0xF2F2F5u);
  // The one table entry that is not opaque, so it shows that alpha is read from the low byte.
  EXPECT_EQ(std::lround(mac.colors[2].a * 255), 0xEB);
  EXPECT_EQ(hex(Theme::by_name("CDE")->colors[15]), 0x408484u);
  EXPECT_EQ(hex(Theme::by_name("WinXP")->colors[15]), 0x245EDCu);
}

TEST(Theme, Sunken) {
  EXPECT_EQ(hex(Theme::default_theme().sunken()), 0x07080Bu);
  // The light branch: 244, 246 and 250 times 0.93 are about 226.9, 228.8 and 232.5, which round to
  // 227, 229 and 233.
  EXPECT_EQ(hex(Theme::by_name("Light")->sunken()), 0xE3E5E9u);
}

TEST(Theme, HueRotation) {
  const Theme d = Theme::default_theme();
  // A turn of 0 still goes through the conversion and the bisection, so the colours come back
  // close but not identical.
  const Theme same = d.girado(0);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(same.colors[i].r, d.colors[i].r, 1e-4) << i;
    EXPECT_NEAR(same.colors[i].g, d.colors[i].g, 1e-4) << i;
    EXPECT_NEAR(same.colors[i].b, d.colors[i].b, 1e-4) << i;
  }
  // Includes a negative angle and one beyond two full turns, to exercise the wrapping.
  for (float deg : {37.0f, 120.0f, -200.0f, 720.5f}) {
    EXPECT_TRUE(bits_equal(d.girado(deg).colors[12], d.colors[12]));
    const Color grey = Color::from_rgba8(0x80, 0x80, 0x80);
    EXPECT_TRUE(bits_equal(girar_matiz(grey, deg), grey));
  }
  const Color red{1, 0, 0, 0.5f};
  // Full green has luminance 0.7152, above red's 0.2126, so saturation stays 1 and only the value
  // drops, to about 0.58.
  const Color turned = girar_matiz(red, 120);
  EXPECT_NEAR(lum(turned), 0.2126f, 1e-4);
  EXPECT_GT(turned.g, turned.r);  // now green-ish
  EXPECT_EQ(turned.a, 0.5f);
  EXPECT_TRUE(bits_equal(girar_matiz(Color{0, 0, 0, 1}, 90), Color{0, 0, 0, 1}));
}

TEST(Theme, AccentSlots) {
  const Color five[5] = {
      {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, {NAN, 2, -1, 1}};
  ASSERT_TRUE(publicar_acento_gradiente(std::span<const Color>(five)));
  auto v = acento_gradiente_vigente();
  ASSERT_TRUE(v);
  EXPECT_EQ(ACENTO_PARADA[0].load(), 0xFF0000FFu);
  EXPECT_EQ(ACENTO_PARADA[3].load(), 0x808080FFu);
  EXPECT_EQ(ACENTO_PARADA[4].load(), 0x00FF00FFu);  // NaN -> 0, clamped above and below
  // Exact equality holds because the expected value is built with the same product as `unpack`.
  EXPECT_EQ((*v)[3].r, 128 * (1.0f / 255.0f));
  const auto mixed = relleno_activo(Color{0, 0, 0, 0.25f});
  ASSERT_TRUE(mixed);
  EXPECT_FLOAT_EQ((*mixed)[0].r, 0.5f);
  EXPECT_EQ((*mixed)[0].a, 0.25f);

  // Four stops arrive while a gradient is published, so this also proves that a wrong count clears
  // the earlier one.
  EXPECT_FALSE(publicar_acento_gradiente(std::span<const Color>(five, 4)));
  EXPECT_FALSE(acento_gradiente_vigente());
  EXPECT_FALSE(relleno_activo(Color{}));
  EXPECT_FALSE(publicar_acento_gradiente(std::nullopt));

  fijar_tramo_de_pantalla(std::pair{100.0f, 1920.0f});
  auto p = puntas_en_superficie();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->first.x, -100.0);
  EXPECT_EQ(p->second.x, 1820.0);
  fijar_tramo_de_pantalla(std::pair{100.0f, 0.0f});
  EXPECT_FALSE(puntas_en_superficie());
  // The span is already off here; the check is that a NaN width does not turn it on.
  fijar_tramo_de_pantalla(std::pair{0.0f, NAN});
  EXPECT_FALSE(puntas_en_superficie());
}

}  // namespace
}  // namespace orbelin::theme
