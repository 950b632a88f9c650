#include "platform/text/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The generic families are the installed families that the configuration's aliases put before
// the keyword, in its order: a configuration of the test's own says which.
TEST(FontCollection, GenericFamiliesAreTheConfiguredInstalledAliases) {
  using A = testing::OwnFontConfig::Alias;
  testing::OwnFontConfig own(
      {testing::kInter, testing::kDejaVu, testing::kMono, testing::kSymbola},
      {
          // Named before its own alias expands it: the keyword is left out, its families stay.
          A{"system-ui", {"sans-serif", "liberation mono"}, {}},
          A{"sans-serif", {"Inter", "DejaVu Sans"}, {"Liberation Mono"}},
          A{"monospace", {"Missing Mono", "Liberation Mono", "DejaVu Sans", "LIBERATION MONO"}, {}},
          A{"emoji", {"Symbola"}, {}},
          A{"serif", {"Missing Serif"}, {"DejaVu Sans"}},
      });
  ASSERT_TRUE(own.ok());
  auto fc = FontCollection::with_system_fonts();
  EXPECT_EQ(fc.family_names(),
            (std::vector<std::string>{"DejaVu Sans", "Inter", "Liberation Mono", "Symbola"}));
  using V = std::vector<std::string>;
  const std::pair<Generic, V> cases[] = {
      {Generic::SystemUi, {"Inter", "DejaVu Sans", "Liberation Mono"}},
      {Generic::SansSerif, {"Inter", "DejaVu Sans"}},
      {Generic::Monospace, {"Liberation Mono", "DejaVu Sans"}},
      {Generic::Emoji, {"Symbola"}},
      {Generic::Serif, {}},
      {Generic::Cursive, {}},
      {Generic::Fantasy, {}},
      {Generic::Math, {}},
  };
  for (const auto& [g, expected] : cases)
    EXPECT_EQ(fc.generic_family(g), expected) << static_cast<int>(g);

  // Only Symbola has the clock; nothing has a private-use character.
  auto c = fc.system_fallback(U'⏰', 400, false);
  ASSERT_TRUE(c);
  EXPECT_EQ(fc.font(*c).data->id(), Blob::map_file(testing::kSymbola)->id());
  EXPECT_TRUE(fc.covers(*c, U'⏰'));
  EXPECT_FALSE(fc.system_fallback(U'\U000F0000', 400, false));

  fc.set_generic_family(Generic::SansSerif, {"Inter", "DejaVu Sans", "inter"});
  EXPECT_EQ(fc.generic_family(Generic::SansSerif), (V{"Inter", "DejaVu Sans"}));
  fc.append_fallbacks("Zyyy", {"DejaVu Sans"});
  fc.append_fallbacks("Zyyy", {"Symbola"});
  EXPECT_EQ(fc.fallbacks("Zyyy"), (V{"DejaVu Sans", "Symbola"}));
  EXPECT_TRUE(fc.fallbacks("Latn").empty());
}

// Every family name of the font that fontconfig itself matches for a generic keyword, with no
// language: fontconfig would prefer a font of the locale's language (or of the one its rules
// add, as for emoji) over the first family named, and the generic list, which the layout
// falls back from per character, does not weigh it.
std::vector<std::string> fontconfig_match(const char* keyword) {
  std::vector<std::string> names;
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(keyword));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcPatternDel(p, FC_LANG);
  FcResult r;
  if (FcPattern* m = FcFontMatch(nullptr, p, &r)) {
    FcChar8* v = nullptr;
    for (int k = 0; FcPatternGetString(m, FC_FAMILY, k, &v) == FcResultMatch; ++k)
      names.emplace_back(reinterpret_cast<const char*>(v));
    FcPatternDestroy(m);
  }
  FcPatternDestroy(p);
  return names;
}

// With the machine's own configuration, whatever fonts and locale it has: each generic family
// starts with the family of the font fontconfig matches for the keyword.
TEST(FontCollection, SystemGenericsStartWithFontconfigsMatch) {
  auto fc = FontCollection::with_system_fonts();
  // fontconfig's own configuration names DejaVu, which the project installs, for both.
  EXPECT_FALSE(fc.generic_family(Generic::SansSerif).empty());
  EXPECT_FALSE(fc.generic_family(Generic::Monospace).empty());
  for (const char* keyword :
       {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "emoji", "math"}) {
    const auto ours = fc.generic_family(*generic_from_name(keyword));
    if (ours.empty()) continue;
    const auto matched = fontconfig_match(keyword);
    EXPECT_TRUE(std::any_of(
        matched.begin(), matched.end(),
        [&](const std::string& n) { return strcasecmp(n.c_str(), ours[0].c_str()) == 0; }))
        << keyword << ": " << ours[0] << " is first, fontconfig matches "
        << (matched.empty() ? "nothing" : matched[0]);
  }
  auto c = fc.system_fallback(U'⏰', 400, false);
  ASSERT_TRUE(c);
  EXPECT_TRUE(fc.covers(*c, U'⏰'));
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
