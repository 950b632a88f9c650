/*
 * Checks laid-out text end to end: run shaping, font fallback, line breaking, alignment, style
 * ranges, cursor and selection queries, and grapheme clusters. Tests that need only one style over
 * the whole text go through a small helper which builds a layout in one call; those that patch
 * ranges drive the builder themselves. Shaping is compared glyph by glyph with the external
 * hb-shape tool, after runs are flattened into visual order. Geometry is mostly expressed in
 * multiples of one monospace advance measured at run time, so expected values do not depend on the
 * font's real metrics. Each test makes its own font collection, so fallback lists set in one do
 * not reach another.
 */
#include "platform/text/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/text/clusters.hpp"
#include "platform/text/testing/fonts.hpp"

namespace platform::text {
namespace {

using testing::collection;

// Lays out one text in a single style with a fresh builder, leaving overflow alignment and
// baseline rounding at the defaults of `build`. `fc` is used only during the call as far as the
// builder is concerned, and its lifetime covers `build`.
Layout dispose(FontCollection& fc, std::string_view t, std::optional<float> max = std::nullopt,
               Alignment al = Alignment::Start, float size = 16, std::string fam = "") {
  LayoutBuilder b(fc, t);
  b.defaults().size = size;
  b.defaults().families = std::move(fam);
  return b.build(max, al);
}

// Glyphs of a run in visual order, with their pen positions.
struct Seen {
  uint32_t id;
  float x, advance;
  // Byte offset of the cluster's start in the whole text, not an index into `clusters()`.
  uint32_t cluster;
};
// Walks the run's clusters from left to right while a pen moves by each advance. A glyph's own x
// offset shifts only where that glyph is seen; it is not added to the pen, or every later glyph
// would shift too.
std::vector<Seen> visual_glyphs(const Layout& l, const Run& r) {
  std::vector<Seen> v;
  float pen = r.offset;
  for (uint32_t i = 0; i < r.cluster_count; ++i) {
    // Clusters are stored in logical order, so a right-to-left run is read from its last one: with
    // start 6 and count 4, i = 0 gives 9 and i = 3 gives 6. The glyphs inside a cluster are
    // already in visual order, hence the inner loop is not reversed.
    uint32_t k = r.rtl() ? r.cluster_start + r.cluster_count - 1 - i : r.cluster_start + i;
    const Cluster& c = l.clusters()[k];
    for (uint32_t g = c.glyph_start; g < c.glyph_start + c.glyph_count; ++g) {
      v.push_back({l.glyphs()[g].id, pen + l.glyphs()[g].x, l.glyphs()[g].advance, c.start});
      pen += l.glyphs()[g].advance;
    }
  }
  return v;
}

// Shapes the text on one unbounded line and compares every run with hb-shape. `file_path` must be
// the font that the collection's sans-serif family resolves to, since neither the layout nor the
// `match` below names a family.
void compare_with_hb_shape(FontCollection& fc, const char* file_path, const std::string& text,
                           size_t expected_runs) {
  // The skip, like the ASSERT macros below, returns only from this helper, so a calling test
  // carries on with its remaining checks.
  if (!testing::has_hb_shape()) GTEST_SKIP() << "hb-shape no instalado";
  const float size = 20;
  Layout l = dispose(fc, text, std::nullopt, Alignment::Start, size);
  ASSERT_EQ(l.lines().size(), 1u);
  ASSERT_EQ(l.runs().size(), expected_runs);
  auto face = fc.match(fc.generic_family(Generic::SansSerif)[0], 400, false, 100);
  float upem = static_cast<float>(fc.units_per_em(*face));
  for (const Run& r : l.runs()) {
    // The tool is given the run's bytes alone, so its cluster numbers restart at 0; that is why
    // `r.text_start` is subtracted before comparing.
    std::string sub = text.substr(r.text_start, r.text_end - r.text_start);
    std::string extra = r.rtl() ? "--direction=rtl" : "--direction=ltr";
    auto hb = testing::hb_shape(file_path, sub, extra);
    auto own = visual_glyphs(l, r);
    ASSERT_EQ(hb.size(), own.size()) << sub;
    for (size_t i = 0; i < hb.size(); ++i) {
      EXPECT_EQ(own[i].id, hb[i].g) << sub << " #" << i;
      EXPECT_EQ(own[i].cluster - r.text_start, hb[i].cl) << sub << " #" << i;
      // Converts pixels back to font units: at size 20 with 2048 units per em, an advance of 10 px
      // becomes 1024. The tolerance is therefore a twentieth of a font unit, not of a pixel.
      EXPECT_NEAR(own[i].advance * upem / size, hb[i].ax, 0.05) << sub << " #" << i;
    }
  }
}

TEST(Shaping, SpanishSentenceEqualsHbShape) {
  auto fc = collection({testing::kInter});
  compare_with_hb_shape(fc, testing::kInter,
                        "¿Dónde está el niño? ¡Allí, junto al río! Ñandú, pingüino, «café».", 1);
}

TEST(Shaping, MixedHebrewLatinEqualsHbShapeAndReordersVisually) {
  auto fc = collection({testing::kDejaVu});
  std::string t = "Hello שלום עולם world";
  // "Hello ", the Hebrew words, the blank after them (Hebrew script, level 0), "world".
  compare_with_hb_shape(fc, testing::kDejaVu, t, 4);
  Layout l = dispose(fc, t);
  const auto& runs = l.runs();
  EXPECT_FALSE(runs[0].rtl());
  EXPECT_TRUE(runs[1].rtl());
  EXPECT_EQ(t.substr(runs[1].text_start, runs[1].text_end - runs[1].text_start), "שלום עולם");
  EXPECT_FALSE(runs[3].rtl());
  EXPECT_FALSE(l.rtl_paragraph());
  // Runs sit left to right without gaps.
  EXPECT_FLOAT_EQ(runs[1].offset, runs[0].offset + runs[0].advance);
  // Wrapped inside the Hebrew words, the blank that ends the first line (level 1 in the
  // text) hangs at the line's right end, after the Hebrew word, not between the runs.
  float whole_width = dispose(fc, "Hello שלום").width();
  // Two spare pixels admit "Hello " and the first Hebrew word but not the second, which forces the
  // break between the Hebrew words.
  Layout w = dispose(fc, "Hello שלום עולם world", whole_width + 2);
  ASSERT_GE(w.lines().size(), 2u);
  const auto& r1 = w.runs();
  ASSERT_EQ(w.lines()[0].run_count, 3u);
  EXPECT_TRUE(r1[1].rtl());
  EXPECT_FALSE(r1[2].rtl());
  EXPECT_EQ(w.text().substr(r1[2].text_start, r1[2].text_end - r1[2].text_start), " ");
  // `whole_width` was measured without any trailing blank, so the Hebrew run ending there proves
  // that the blank starts after it.
  EXPECT_NEAR(r1[1].offset + r1[1].advance, whole_width, 1e-3);
  // An RTL paragraph puts its first (Hebrew) run at the right.
  Layout h = dispose(fc, "שלום world");
  EXPECT_TRUE(h.rtl_paragraph());
  ASSERT_EQ(h.runs().size(), 2u);
  EXPECT_FALSE(h.runs()[0].rtl());  // "world" is leftmost
  EXPECT_TRUE(h.runs()[1].rtl());
}

// Zyyy is the ISO 15924 code of the Common script, to which such symbols belong. Inter stays the
// main font, and DejaVu Sans should be used for the symbol alone.
TEST(Fallback, SymbolsComeFromTheCommonScriptList) {
  auto fc = collection({testing::kInter});
  fc.register_fonts(Blob::map_file(testing::kDejaVu));
  fc.append_fallbacks("Zyyy", {"DejaVu Sans"});
  for (const char* t : {"a◈b", "x▣"}) {
    Layout l = dispose(fc, t);
    // The font change on each side of the symbol splits the text: a, symbol, b make three runs,
    // while x and symbol make two.
    ASSERT_EQ(l.runs().size(), std::string(t) == "a◈b" ? 3u : 2u) << t;
    // The qualified name is needed inside a TEST body, where plain `Run` would find the member
    // function of `testing::Test`.
    const platform::text::Run& symbol = l.runs()[1];
    EXPECT_EQ(l.fonts()[symbol.font].data->id(), Blob::map_file(testing::kDejaVu)->id()) << t;
    EXPECT_EQ(l.fonts()[l.runs()[0].font].data->id(), Blob::map_file(testing::kInter)->id()) << t;
    // Glyph 0 is the font's "missing glyph" entry, so a non-zero id shows that the chosen font
    // really covers the character.
    for (uint32_t g = 0; g < l.glyphs().size(); ++g) EXPECT_NE(l.glyphs()[g].id, 0u) << t;
  }
}

TEST(Fallback, SystemFontDrawsWhatNoListCovers) {
  // Declared before the collection, so the font configuration outlives it, and set up before
  // `with_system_fonts` is called. No fallback list is added here: Symbola can be reached only
  // through the system lookup.
  testing::OwnFontConfig own({testing::kInter, testing::kSymbola}, {{"sans-serif", {"Inter"}, {}}});
  ASSERT_TRUE(own.ok());
  auto fc = FontCollection::with_system_fonts();
  Layout l = dispose(fc, "a⏰");
  ASSERT_EQ(l.runs().size(), 2u);
  EXPECT_EQ(l.fonts()[l.runs()[0].font].data->id(), Blob::map_file(testing::kInter)->id());
  EXPECT_EQ(l.fonts()[l.runs()[1].font].data->id(), Blob::map_file(testing::kSymbola)->id());
  ASSERT_EQ(l.glyphs().size(), 2u);
  EXPECT_NE(l.glyphs()[1].id, 0u);
}

// Widths are counted in characters. At 5w, "aa bb" fits exactly because the following blank hangs
// and is not counted. At 3w an eight-letter word stays whole and overflows, unless breaking
// anywhere is allowed, which cuts it into 3, 3 and 2 letters. A final newline ends its line
// without opening an empty one.
TEST(LineBreaking, TableOfCases) {
  auto fc = collection({testing::kMono});  // monospace: every character has one advance
  Layout a = dispose(fc, "a");
  const float w = a.width();
  struct Case {
    const char* name;
    std::string text;
    std::optional<float> max;
    bool any;
    std::vector<std::string> lay_lines;
  } cases[] = {
      {"sin ancho", "aa bb cc", std::nullopt, false, {"aa bb cc"}},
      {"cabe aa bb", "aa bb cc", 5 * w, false, {"aa bb ", "cc"}},
      {"justo", "aa bb cc", 8 * w, false, {"aa bb cc"}},
      {"palabra larga sin anywhere", "aaaaaaaa bb", 3 * w, false, {"aaaaaaaa ", "bb"}},
      {"palabra larga con anywhere", "aaaaaaaa bb", 3 * w, true, {"aaa", "aaa", "aa ", "bb"}},
      {"salto duro", "aa\nbb", std::nullopt, false, {"aa\n", "bb"}},
      {"salto duro final", "aa\n", std::nullopt, false, {"aa\n"}},
      {"blancos cuelgan", "aa     bb", 3 * w, false, {"aa     ", "bb"}},
  };
  for (auto& c : cases) {
    LayoutBuilder b(fc, c.text);
    b.defaults().overflow_anywhere = c.any;
    Layout l = b.build(c.max, Alignment::Start);
    std::vector<std::string> got;
    // A line's range includes its trailing blanks and newline, so the expected strings carry them
    // too.
    for (auto& ln : l.lines())
      got.push_back(c.text.substr(ln.text_start, ln.text_end - ln.text_start));
    EXPECT_EQ(got, c.lay_lines) << c.name;
  }
}

TEST(Layout, WidthsHeightAndAlignment) {
  auto fc = collection({testing::kMono});
  float w = dispose(fc, "a").width();
  Layout l = dispose(fc, "ab  ");
  EXPECT_NEAR(l.width(), 2 * w, 1e-3);
  EXPECT_NEAR(l.full_width(), 4 * w, 1e-3);
  EXPECT_NEAR(l.height(), 16 * 1.2f, 1e-3);
  // Holds because `quantize` defaults to true, which rounds baselines to whole pixels.
  EXPECT_EQ(l.lines()[0].baseline, std::round(l.lines()[0].baseline));

  Layout c = dispose(fc, "ab", 10 * w, Alignment::Center);
  // Half of the free space: (10w - 2w) / 2 = 4w. End alignment takes all of it, 8w, and the run's
  // offset includes the line's shift.
  EXPECT_NEAR(c.lines()[0].offset, 4 * w, 1e-3);
  Layout e = dispose(fc, "ab", 10 * w, Alignment::End);
  EXPECT_NEAR(e.lines()[0].offset, 8 * w, 1e-3);
  EXPECT_NEAR(e.runs()[0].offset, 8 * w, 1e-3);
  // Overflowing lines are not moved.
  Layout o = dispose(fc, "abcdef", 3 * w, Alignment::Center);
  EXPECT_EQ(o.lines()[0].offset, 0);
  // Justify spreads the free space over the word separators, not on the last line.
  Layout j = dispose(fc, "a b c dd", 6 * w, Alignment::Justify);
  ASSERT_EQ(j.lines().size(), 2u);
  EXPECT_NEAR(j.lines()[0].advance, 6 * w, 1e-3);
  EXPECT_NEAR(j.lines()[1].advance, 2 * w, 1e-3);
  // The container is the widest line when no width is given.
  Layout m = dispose(fc, "a\nbbb", std::nullopt, Alignment::End);
  EXPECT_NEAR(m.lines()[0].offset, 2 * w, 1e-3);
}

TEST(Layout, EmptyTextAndIgnoredRanges) {
  auto fc = collection({testing::kInter, testing::kMono});
  Layout v = dispose(fc, "");
  EXPECT_TRUE(v.lines().empty());
  EXPECT_EQ(v.width(), 0);
  EXPECT_EQ(v.height(), 0);
  std::string t = "añb";  // ñ is bytes 1..3
  LayoutBuilder b(fc, t);
  StylePatch p;
  p.size = 40;
  // All four pushes go to the same builder, so finding a single style afterwards shows that not
  // one of them took effect.
  b.push(2, 3, p);  // starts inside ñ
  b.push(1, 2, p);  // ends inside ñ
  b.push(3, 9, p);  // past the end
  b.push(2, 2, p);  // empty
  Layout l = b.build(std::nullopt, Alignment::Start);
  EXPECT_EQ(l.styles().size(), 1u);
  LayoutBuilder b2(fc, t);
  b2.push(1, 3, p);
  EXPECT_EQ(b2.build(std::nullopt, Alignment::Start).styles().size(), 2u);
}

// Overlapping pushes: each property of each byte comes from the latest push covering it
// that sets it, checked against a byte-by-byte replay; thousands of nested pushes stay cheap.
TEST(Layout, OverlappingPushesTakeTheLatestValuePerProperty) {
  auto fc = collection({testing::kInter, testing::kMono});
  std::string t;
  for (int i = 0; i < 60; ++i) t += "ab cd ";
  // A fixed seed makes the sequence repeatable. Unsigned overflow wraps by definition, and the
  // shift drops the low bits, which have short periods in this kind of generator.
  uint32_t random = 12345;
  auto next = [&] { return random = random * 1103515245u + 12345u, random >> 8; };
  LayoutBuilder b(fc, t);
  std::vector<TextStyle> ref(t.size(), b.defaults());
  for (int i = 0; i < 400; ++i) {
    // x is in 0..359 and y in 1..360, so a range can reach the end of the text. A reversed pair is
    // swapped, 10 and 4 becoming [4, 10). The text must stay ASCII: an end inside a longer
    // character would make the builder ignore a push that the replay below still applies.
    uint32_t x = next() % t.size(), y = next() % t.size() + 1;
    if (x >= y) std::swap(x, y);
    if (x == y) continue;
    StylePatch p;
    // The low four bits choose which properties are set and higher bits supply some of the values,
    // so pushes often set only part of a style and must let older values show through.
    uint32_t what = next();
    if (what & 1) p.size = static_cast<float>(8 + what % 5);
    if (what & 2) p.italic = (what & 16) != 0;
    if (what & 4) p.brush = std::array<float, 4>{static_cast<float>(what % 3), 0, 0, 1};
    if (what & 8) p.families = (what & 32) ? "Liberation Mono" : "Inter";
    b.push(x, y, p);
    for (uint32_t k = x; k < y; ++k) {
      if (p.size) ref[k].size = *p.size;
      if (p.italic) ref[k].italic = *p.italic;
      if (p.brush) ref[k].brush = p.brush;
      if (p.families) ref[k].families = *p.families;
    }
  }
  Layout l = b.build(200.f, Alignment::Start);
  size_t seen = 0;
  for (const platform::text::Run& r : l.runs())
    for (uint32_t k = r.text_start; k < r.text_end; ++k, ++seen)
      ASSERT_EQ(l.styles()[r.style], ref[k]) << "byte " << k;
  // Guards the comparison above, which would pass without checking anything if runs were absent or
  // left bytes uncovered.
  EXPECT_EQ(seen, t.size());
  for (size_t i = 0; i < l.styles().size(); ++i)
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(l.styles()[i] == l.styles()[j]) << "styles repeat";

  std::string long_text(40000, 'a');
  LayoutBuilder n(fc, long_text);
  StylePatch p;
  // Push i covers [i, 40000 - i), each nested in the one before, down to [19999, 20001). Byte 0
  // keeps size 10, byte 1 gets 11, and byte 7 is back to 10, so equal styles that are far apart
  // must share one entry.
  for (uint32_t i = 0; i < 20000; ++i) {
    p.size = static_cast<float>(10 + i % 7);
    n.push(i, static_cast<uint32_t>(long_text.size()) - i, p);
  }
  Layout m = n.build(300.f, Alignment::Start);
  EXPECT_EQ(m.styles().size(), 7u);  // the first push covers everything: seven sizes
}

// Ill-formed bytes: one cluster per replacement character as the UTF-8 decoder sees them,
// so no cluster, cursor or selection end falls inside a sequence.
TEST(Layout, IllFormedBytesKeepClustersOnDecodedBoundaries) {
  auto fc = collection({testing::kInter, testing::kDejaVu});
  // The literals are split before "a" and "b" because a hex escape swallows all hex digits that
  // follow. A truncated but valid prefix counts as one replacement character, so E2 82 is a single
  // two-byte cluster, whereas ED A0 80 encodes a surrogate and gives one cluster per byte.
  struct Case {
    std::string text;
    std::vector<std::pair<uint32_t, uint32_t>> clusters;
  } cases[] = {
      {"\xE2\x82"
       "a",
       {{0, 2}, {2, 3}}},
      {"x\xF0\x9F\x98"
       "b",
       {{0, 1}, {1, 4}, {4, 5}}},
      {"\xED\xA0\x80z", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
  };
  for (const auto& c : cases) {
    Layout l = dispose(fc, c.text);
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const Cluster& cl : l.clusters()) seen.emplace_back(cl.start, cl.end);
    EXPECT_EQ(seen, c.clusters);
    // Sweeps the line in half-pixel steps, running past the text's end as well; every index
    // returned must be an edge of an expected cluster.
    for (float x = 0; x < 60; x += 0.5f) {
      uint32_t i = Cursor::from_point(l, x, 1).index;
      EXPECT_TRUE(std::any_of(c.clusters.begin(), c.clusters.end(), [&](auto r) {
        return r.first == i || r.second == i;
      })) << i;
    }
  }
}

// With no font there is nothing to draw, yet the text still gets its line. Code that reads
// `fonts()` must not assume that an entry exists.
TEST(Layout, EmptyCollectionStillLaysOut) {
  FontCollection fc;
  Layout l = dispose(fc, "hola");
  EXPECT_EQ(l.lines().size(), 1u);
  EXPECT_TRUE(l.glyphs().empty());
  EXPECT_TRUE(l.fonts().empty());
}

TEST(Queries, CursorAndSelection) {
  auto fc = collection({testing::kMono});
  float w = dispose(fc, "a").width();
  Layout l = dispose(fc, "abc def", 4 * w);  // "abc " / "def"
  ASSERT_EQ(l.lines().size(), 2u);
  float y1 = l.lines()[1].top + 1;
  // The nearest edge wins: 0.4w gives 0 and 0.6w gives 1. The second line starts at byte 4, so
  // 0.6w there gives 5. A y of 1000 or -100 is clamped to the last or first line, and x is still
  // honoured.
  struct Case {
    float x, y;
    uint32_t idx;
  } cases[] = {{-5, 1, 0},        {0.4f * w, 1, 0}, {0.6f * w, 1, 1},    {1.49f * w, 1, 1},
               {0.6f * w, y1, 5}, {100 * w, y1, 7}, {1.2f * w, 1000, 5}, {1.2f * w, -100, 1}};
  for (auto& c : cases)
    EXPECT_EQ(Cursor::from_point(l, c.x, c.y).index, c.idx) << c.x << "," << c.y;
  EXPECT_EQ(Cursor::from_point(Layout(), 3, 3).index, 0u);

  Selection s = Selection::collapsed(Cursor::from_point(l, 1.1f * w, 1));
  EXPECT_TRUE(s.is_collapsed());
  EXPECT_TRUE(s.geometry(l).empty());
  // 1.1w on the first line snapped to byte 1; 1.9w on the second snaps to its edge 2, byte 4 + 2 =
  // 6. The selection thus covers "bc " and "de", one rectangle per line.
  s.extend_to_point(l, 1.9f * w, y1);
  EXPECT_EQ(s.text_range(), (std::pair<uint32_t, uint32_t>{1, 6}));
  auto rects = s.geometry(l);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_NEAR(rects[0].x0, w, 1e-3);
  EXPECT_NEAR(rects[0].x1, 4 * w, 1e-3);  // through the hanging blank
  EXPECT_NEAR(rects[1].x0, 0, 1e-3);
  EXPECT_NEAR(rects[1].x1, 2 * w, 1e-3);
  EXPECT_FLOAT_EQ(rects[1].y0, l.lines()[1].top);
  // Reversed drag gives the same ordered range.
  Selection r{s.focus, s.anchor};
  EXPECT_EQ(r.text_range(), s.text_range());
}

TEST(Queries, RightToLeftCursorAndSelection) {
  auto fc = collection({testing::kDejaVu});
  Layout l = dispose(fc, "שלום");  // four two-byte letters, drawn right to left
  const float w = l.width();
  // Visual and logical order are opposed here: the left edge is the end of the text, 4 letters of
  // 2 bytes = 8.
  EXPECT_EQ(Cursor::from_point(l, -1, 1).index, 8u);     // left edge: the logical end
  EXPECT_EQ(Cursor::from_point(l, w + 1, 1).index, 0u);  // right edge: the start
  Selection s{{0}, {2}};                                 // the first letter: rightmost
  auto r = s.geometry(l);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0].x1, w, 1e-3);
  // The three unselected letters lie to the left, so the rectangle must not reach 0.
  EXPECT_GT(r[0].x0, 0);
}

// A variation selector overrides the symbol's default class: U+FE0F gives colour and U+FE0E text.
// Joined sequences, flag pairs, keycaps and skin tones must each remain one cluster.
TEST(Clusters, GraphemesAndEmojiClasses) {
  struct Case {
    const char* text;
    std::vector<EmojiClass> classes;
  } cases[] = {
      {"a", {EmojiClass::None}},
      {"😀", {EmojiClass::Default}},
      {"☺", {EmojiClass::Default}},
      {"☺\uFE0F", {EmojiClass::Color}},
      {"☺\uFE0E", {EmojiClass::Text}},
      {"👩\u200D💻", {EmojiClass::Color}},
      {"🇪🇸", {EmojiClass::Color}},
      {"1\uFE0F\u20E3", {EmojiClass::Color}},
      {"👍🏽x", {EmojiClass::Color, EmojiClass::None}},
      {"e\u0301", {EmojiClass::None}},
  };
  for (auto& c : cases) {
    auto cl = char_clusters(c.text);
    std::vector<EmojiClass> got;
    for (auto& x : cl) got.push_back(x.emoji);
    // Comparing whole vectors checks the number of clusters as well as their classes.
    EXPECT_EQ(got, c.classes) << c.text;
    // Cluster ends are byte offsets, so the last one must equal the UTF-8 length rather than the
    // character count.
    EXPECT_EQ(cl.back().end, std::string(c.text).size());
  }
  EXPECT_TRUE(char_clusters("").empty());
}

}  // namespace
}  // namespace platform::text
