#include "platform/text/fonts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/testing/temp_dir.hpp"
#include "platform/text/css.hpp"
#include "platform/text/testing/fonts.hpp"

namespace platform::text {
namespace {

using testing::collection;

TEST(FontCollection, RegistersFamiliesAndRefusesUnreadableData) {
  FontCollection fc;
  auto inter = Blob::map_file(testing::kInter);
  ASSERT_TRUE(inter);
  EXPECT_EQ(fc.register_fonts(inter), std::vector<std::string>{"Inter"});
  // The same face again joins the family without a duplicate.
  EXPECT_EQ(fc.register_fonts(Blob::copy(inter->bytes())), std::vector<std::string>{"Inter"});
  EXPECT_EQ(fc.family_names(), std::vector<std::string>{"Inter"});
  const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(fc.register_fonts(Blob::copy(garbage)).empty());
  EXPECT_TRUE(fc.register_fonts(Blob::copy({})).empty());
  EXPECT_TRUE(fc.register_fonts(nullptr).empty());
  EXPECT_TRUE(fc.has_family("INTER"));
  EXPECT_FALSE(fc.has_family("Intex"));
}

// A font file the user points at may be anything: a huge sparse file is refused from its
// size (not hashed or mapped whole), a FIFO without blocking.
TEST(Blob, RefusesHugeAndSpecialFiles) {
  base::testing::TempDir t;
  const auto huge = t / "enorme.ttf";
  std::ofstream(huge) << "x";
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0);
  EXPECT_EQ(Blob::map_file(huge.string()), nullptr);
  const auto pipe = t / "tubo.ttf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(Blob::map_file(pipe.string()), nullptr);
  EXPECT_EQ(Blob::map_file((t / "nada.ttf").string()), nullptr);
}

TEST(FontCollection, MatchPrefersWeightAndStyleByCssRule) {
  auto fc =
      collection({testing::kMono, "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf"});
  auto regular = fc.match("Liberation Mono", 400, false, 100);
  auto bold = fc.match("liberation mono", 700, false, 100);
  auto semibold = fc.match("Liberation Mono", 600, false, 100);
  auto light = fc.match("Liberation Mono", 300, false, 100);
  ASSERT_TRUE(regular && bold && semibold && light);
  EXPECT_NE(*regular, *bold);
  EXPECT_EQ(*semibold, *bold);  // above 500: heavier first
  EXPECT_EQ(*light, *regular);  // below 400: lighter first, then the nearest heavier
  EXPECT_FALSE(fc.match("Nada", 400, false, 100));
  auto m = fc.metrics(*regular, 20);
  EXPECT_GT(m.ascent, 10);
  EXPECT_GT(m.descent, 2);
  EXPECT_LT(m.underline_offset, 0);
  EXPECT_GT(m.strikethrough_offset, 0);
}

TEST(FontCollection, SystemFontsHaveGenericsAndFallback) {
  auto fc = FontCollection::with_system_fonts();
  EXPECT_TRUE(fc.has_family("DejaVu Sans"));
  EXPECT_TRUE(fc.has_family("Symbola"));
  EXPECT_FALSE(fc.generic_family(Generic::SansSerif).empty());
  EXPECT_FALSE(fc.generic_family(Generic::Monospace).empty());
  EXPECT_EQ(fc.generic_family(Generic::SansSerif)[0], "DejaVu Sans");
  EXPECT_EQ(fc.generic_family(Generic::Monospace)[0], "DejaVu Sans Mono");
  // The emoji family holds the colour emoji font when it is installed, and nothing else.
  const auto emoji = fc.generic_family(Generic::Emoji);
  if (fc.has_family("Noto Color Emoji"))
    EXPECT_EQ(emoji, (std::vector<std::string>{"Noto Color Emoji"}));
  else EXPECT_TRUE(emoji.empty());
  auto c = fc.system_fallback(U'⏰', 400, false);
  ASSERT_TRUE(c);
  EXPECT_TRUE(fc.covers(*c, U'⏰'));
  fc.set_generic_family(Generic::SansSerif, {"Inter", "DejaVu Sans", "inter"});
  EXPECT_EQ(fc.generic_family(Generic::SansSerif),
            (std::vector<std::string>{"Inter", "DejaVu Sans"}));
  fc.append_fallbacks("Zyyy", {"DejaVu Sans"});
  fc.append_fallbacks("Zyyy", {"Symbola"});
  EXPECT_EQ(fc.fallbacks("Zyyy"), (std::vector<std::string>{"DejaVu Sans", "Symbola"}));
  EXPECT_TRUE(fc.fallbacks("Latn").empty());
}

TEST(Css, FamilyLists) {
  struct Case {
    const char* css;
    std::vector<FamilyName> expected_count;
  } cases[] = {
      {"Inter", {{"Inter", false}}},
      {"  Liberation   Mono , monospace", {{"Liberation Mono", false}, {"monospace", true}}},
      {"'sans-serif', \"A, B\", serif", {{"sans-serif", false}, {"A, B", false}, {"serif", true}}},
      {",, ,", {}},
      {"'sin cerrar", {}},
      {"Emoji", {{"Emoji", true}}},
  };
  for (auto& c : cases) EXPECT_EQ(parse_family_list(c.css), c.expected_count) << c.css;
}

TEST(Css, FeaturesAndVariations) {
  constexpr uint32_t ligature = 0x6C696761, tnum = 0x746E756D, wght = 0x77676874;
  EXPECT_EQ(parse_features("\"liga\" 0, 'tnum', \"liga\" on, 'tnum' off, 'ss01' 3"),
            (std::vector<FeatureSetting>{
                {ligature, 0}, {tnum, 1}, {ligature, 1}, {tnum, 0}, {0x73733031, 3}}));
  EXPECT_TRUE(parse_features("normal").empty());
  EXPECT_TRUE(parse_features("'toolong' 1, liga, 'li' 1, 'liga' x").empty());
  EXPECT_EQ(parse_variations("'wght' 500, \"wdth\" 75.5, 'slnt'"),
            (std::vector<VariationSetting>{{wght, 500}, {0x77647468, 75.5f}}));
}

}  // namespace
}  // namespace platform::text
