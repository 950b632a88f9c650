/*
 * Tests where the embedded fonts are placed, the symbol fallback, the monospace stack, the shaping
 * cache, emoji ranges and odd input values. Fonts are told apart by the id of their data instead
 * of their names, since an installed font may share a family name with an embedded one. The cache
 * tests watch the shaping counter together with the sizes of the two generations, and their steps
 * build on one another, so their order matters.
 */
#include "orbelin-text/typesetter.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "orbelin-text/emoji.hpp"
#include "orbelin-text/fuentes_embebidas.hpp"
#include "platform/text/testing/fonts.hpp"

namespace orbelin::text {
namespace {

using platform::text::Blob;
using platform::text::Generic;

// Comparing these ids relies on from_static giving the same id each time it receives the same
// embedded bytes.
uint64_t id_de(std::span<const uint8_t> b) { return Blob::from_static(b)->id(); }

// No width limit and no decoration, so two calls on one typesetter differ only in text and family,
// and each new text makes exactly one new cache key.
Layout simple(Typesetter& ts, std::string_view t,
              std::optional<std::string_view> fam = std::nullopt) {
  return ts.layout(t, 14, std::nullopt, 0, 1.2f, false, fam, 400, false, false, 0, 0);
}

TEST(Typesetter, EmbeddedFontsArePlaced) {
  auto emb = fuentes_embebidas();
  EXPECT_GT(emb.inter.size(), 100000u);
  // Run with and without the system fonts, because the placement must hold whatever the machine
  // has installed.
  for (bool sistema : {true, false}) {
    Typesetter ts = sistema ? Typesetter() : Typesetter::solo_embebidas();
    auto& fc = ts.font_context_mut();
    auto sans = fc.generic_family(Generic::SansSerif);
    ASSERT_FALSE(sans.empty());
    EXPECT_EQ(sans[0], "Inter");
    auto cara = fc.match(sans[0], 400, false, 100);
    ASSERT_TRUE(cara);
    EXPECT_EQ(fc.font(*cara).data->id(), id_de(emb.inter)) << "sistema=" << sistema;
    // The constructor appends this font, so it is the last fallback even when the system supplies
    // others.
    EXPECT_EQ(fc.fallbacks("Zyyy").back(), "DejaVu Sans");
    EXPECT_TRUE(ts.hay_familia("inter"));
    EXPECT_TRUE(ts.hay_familia("LIBERATION MONO"));
    auto fams = ts.familias_disponibles();
    EXPECT_TRUE(std::is_sorted(fams.begin(), fams.end()));
    // In a sorted list equal names are neighbours, so finding no adjacent pair proves there are no
    // duplicates.
    EXPECT_EQ(std::adjacent_find(fams.begin(), fams.end()), fams.end());
    // A plain layout without a family uses the embedded Inter.
    Layout l = simple(ts, "Hola");
    ASSERT_EQ(l.runs().size(), 1u);
    EXPECT_EQ(l.fonts()[l.runs()[0].font].data->id(), id_de(emb.inter));
  }
  // Four fonts are registered but three names come back: the regular and bold monospace faces
  // share one family.
  EXPECT_EQ(Typesetter::solo_embebidas().familias_disponibles(),
            (std::vector<std::string>{"DejaVu Sans", "Inter", "Liberation Mono"}));
  EXPECT_FALSE(Typesetter::solo_embebidas().hay_fuente_de_emoji());
  // Whether an emoji font exists depends on the machine, so the expected value is read from a
  // fresh system collection.
  EXPECT_EQ(
      Typesetter().hay_fuente_de_emoji(),
      !platform::text::FontCollection::with_system_fonts().generic_family(Generic::Emoji).empty());
}

TEST(Typesetter, SymbolsFallBackToDejaVu) {
  // Installed: Symbola, and Liberation Mono bound strongly as sans-serif (whatever the locale),
  // which lacks the symbols: no sans-serif of the machine's covers them first.
  platform::text::testing::OwnFontConfig own(
      {platform::text::testing::kSymbola, platform::text::testing::kMono},
      {{"sans-serif", {"Liberation Mono"}, {}, true}});
  ASSERT_TRUE(own.ok());
  Typesetter ts;
  auto emb = fuentes_embebidas();
  for (std::string_view s : {"◈", "▣"}) {
    // The letter comes from the first sans-serif family, which lacks the symbol. The symbol
    // therefore forms a second run with a font of its own.
    Layout l = simple(ts, std::string("a") + std::string(s));
    ASSERT_EQ(l.runs().size(), 2u) << s;
    EXPECT_EQ(l.fonts()[l.runs()[1].font].data->id(), id_de(emb.dejavu_sans)) << s;
    // Glyph 0 is the one a font draws for a missing character, so any other id means the symbol
    // was really found.
    EXPECT_NE(l.glyphs().back().id, 0u);
  }
  // Not in any embedded font: drawn by the installed Symbola.
  Layout r = simple(ts, "⏰");
  ASSERT_EQ(r.glyphs().size(), 1u);
  EXPECT_NE(r.glyphs()[0].id, 0u);
  EXPECT_EQ(r.fonts()[r.runs()[0].font].data->id(),
            Blob::map_file(platform::text::testing::kSymbola)->id());
}

TEST(Typesetter, MonospaceStack) {
  EXPECT_EQ(stack_monospace({"Inter", "DejaVu Sans"}), "Liberation Mono");
  // All three classes at once: the name ending in "Nerd Font Mono" wins although it is neither
  // first in the list nor first by name.
  EXPECT_EQ(stack_monospace({"Hack Nerd Font", "Fira Code Nerd Font Mono", "Zeta Nerd Font Propo"}),
            "Liberation Mono, Fira Code Nerd Font Mono");
  EXPECT_EQ(stack_monospace({"Zeta Nerd Font Propo", "Hack Nerd Font"}),
            "Liberation Mono, Hack Nerd Font");
  // Both names have class 0, so byte order decides and not the position in the list.
  EXPECT_EQ(stack_monospace({"B Nerd Font Mono", "A Nerd Font Mono"}),
            "Liberation Mono, A Nerd Font Mono");

  Typesetter ts = Typesetter::solo_embebidas();
  EXPECT_EQ(ts.monospace(), "Liberation Mono");
  EXPECT_EQ(simple(ts, "x", "Liberation Mono").styles()[0].families, ts.monospace());
  EXPECT_EQ(simple(ts, "x", "liberation mono").styles()[0].families, "liberation mono");
  EXPECT_EQ(simple(ts, "x", "Liberation Mono, serif").styles()[0].families,
            "Liberation Mono, serif");
}

TEST(ShapeCache, KeysWidthsAndGenerations) {
  Typesetter ts = Typesetter::solo_embebidas();
  auto con_ancho = [&](float w) {
    return ts.layout_inner("x", 14, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false,
                           0, 0, false, "", "", w);
  };
  // The difference of 0.005 is under the 0.01 tolerance, so the width is never set and the default
  // of 100 remains.
  EXPECT_EQ(con_ancho(100.005f).styles()[0].width, 100);
  EXPECT_FLOAT_EQ(con_ancho(101).styles()[0].width, 101);

  auto con_espacio = [&](float ls) {
    return ts.layout("y", 14, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, ls, 0);
  };
  uint64_t antes = ts.formas();
  (void)con_espacio(0.0f);
  (void)con_espacio(-0.0f);
  (void)con_espacio(0.0f);
  // 0.0 and -0.0 have different bit patterns and make two keys; the third call finds the first
  // entry.
  EXPECT_EQ(ts.formas() - antes, 2u);

  (void)ts.font_context_mut();
  // Asking for the font collection emptied both generations, so the sizes checked below start from
  // zero.
  EXPECT_EQ(ts.cache().caliente() + ts.cache().fria(), 0u);
  auto texto = [](int i) { return "t" + std::to_string(i); };
  for (int i = 0; i < 512; ++i) (void)simple(ts, texto(i));
  EXPECT_EQ(ts.cache().caliente(), 512u);
  EXPECT_EQ(ts.cache().fria(), 0u);
  (void)simple(ts, texto(512));  // rotates
  EXPECT_EQ(ts.cache().caliente(), 1u);
  EXPECT_EQ(ts.cache().fria(), 512u);
  uint64_t f = ts.formas();
  // The first text went cold in the rotation. Finding it moves it across: hot goes from 1 to 2 and
  // cold from 512 to 511, and the counter stays still.
  Layout primero = simple(ts, texto(0));  // promoted from the cold generation, not reshaped
  EXPECT_EQ(ts.formas(), f);
  EXPECT_EQ(ts.cache().caliente(), 2u);
  EXPECT_EQ(ts.cache().fria(), 511u);
  EXPECT_EQ(primero.text(), "t0");
  (void)simple(ts, texto(0));
  EXPECT_EQ(ts.formas(), f);
}

TEST(Emoji, RangesAndPresentationTable) {
  using R = std::vector<std::pair<size_t, size_t>>;
  struct Caso {
    const char* texto;
    // Byte ranges. U+263A is text by default and counts only when U+FE0F follows, which makes 3 +
    // 3 = 6 bytes. The keycap sequence is 1 + 3 + 3 = 7 bytes. A space between two emoji leaves
    // two ranges.
    R esperado;
  } casos[] = {
      {"a\U0001F600b", {{1, 5}}},
      {"\u263A", {}},
      {"\u263A\uFE0F", {{0, 6}}},
      {"\U0001F600\U0001F601", {{0, 8}}},
      {"\U0001F600 \U0001F601", {{0, 4}, {5, 9}}},
      {"\u263A\uFE0E", {}},
      {"1\uFE0F\u20E3", {{0, 7}}},
      {"plain", {}},
      {"", {}},
  };
  for (auto& c : casos) EXPECT_EQ(rangos_emoji(c.texto), c.esperado) << c.texto;

  // Single code points, with pairs on either side of an edge of the table, such as 0x1FAF8 inside
  // and 0x1FAF9 outside.
  struct Cp {
    char32_t c;
    bool si;
  } tabla[] = {{0x231A, true},  {0x231B, true},   {0x231C, false},  {0x263A, false},
               {0x1F600, true}, {0x1FA89, true},  {0x1FA8F, true},  {0x1FABE, true},
               {0x1FAC6, true}, {0x1FADC, true},  {0x1FADF, true},  {0x1FAE9, true},
               {0x1FAF8, true}, {0x1FAF9, false}, {0x1F6D8, false}, {'a', false},
               {0, false},      {0x10FFFF, false}};
  for (auto& t : tabla)
    EXPECT_EQ(emoji::presentacion_emoji(t.c), t.si) << std::hex << static_cast<uint32_t>(t.c);
}

TEST(Typesetter, EmojiRangesTakeTheEmojiFamily) {
  Typesetter ts = Typesetter::solo_embebidas();
  // One style is the default and the other belongs to the emoji. The family name is set even
  // though the embedded fonts include no emoji font.
  Layout l = simple(ts, "a\U0001F600b");
  ASSERT_EQ(l.styles().size(), 2u);
  EXPECT_EQ(l.styles()[1].families, "emoji");
}

// Values from outside (wire requests, settings) may be anything: layouts must still come
// back, and be drawable, without a crash or undefined behaviour.
TEST(Typesetter, HostileValuesStillLayOut) {
  Typesetter ts = Typesetter();
  const float nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  // The largest values are finite but close to the top of the float range, so multiplying them, as
  // with size times line height, can overflow to infinity.
  const float raros[] = {nan, inf, -inf, 0.0f, -0.0f, -5.0f, 1e30f, -1e30f, 3e38f};
  // The explicit length keeps the zero byte inside the second string. The texts also hold an
  // overlong encoding, an encoded surrogate, a stray 0xFF, a character cut short and
  // noncharacters.
  const std::string textos[] = {"hola mundo \xF0\x9F\x98\x80 \u05E9\u05DC\u05D5\u05DD",
                                std::string("a\0b\xC0\x80\xED\xA0\x80\xFF", 10), "\xE2\x82",
                                "\U0010FFFF\uFFFE\u0378\t\r\n"};
  // Every text meets every value, 4 x 9 = 36 rounds. The results are discarded: the test passes if
  // each call returns.
  for (const auto& t : textos)
    for (float v : raros) {
      (void)ts.layout_inner(t, v, 50, 1, 1.2f, false, std::nullopt, 400, true, true, 0, 0, true, "",
                            "", 100);
      (void)ts.layout_inner(t, 14, v, 3, v, true, "serif, emoji", v, true, true, v, v, true,
                            "'liga' 1, \"kern", "'wght' x", v);
      (void)ts.layout_clamped(t, 14, v, 2, 1.2f, false, "Liberation Mono", v, 1, true, false, false,
                              0, 0, true, "", "", v);
      (void)ts.layout_spans(
          t, v, Color{nan, 0, 0, 1}, v, v, false, "\"unterminated", true, true,
          {TextSpan{0, 3, "x", v, v}, TextSpan{1, 2, std::nullopt, std::nullopt, v},
           TextSpan{SIZE_MAX - 1, SIZE_MAX}},
          v, 2);
      (void)ts.layout_runs(t, v, Color{0, 0, 0, 1},
                           {ColorRun{0, SIZE_MAX, {}}, ColorRun{SIZE_MAX, 1, {}}}, 9, v, v, true,
                           true, "emoji");
    }
}

}  // namespace
}  // namespace orbelin::text
