#include "platform/text/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "base/testing/proceso.hpp"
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

// Every family name of the font that fontconfig itself matches for a generic keyword (what
// fc-match says), in this process's language.
std::vector<std::string> fontconfig_match(const char* keyword) {
  std::vector<std::string> names;
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(keyword));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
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

bool names_one_of(const std::vector<std::string>& names, const std::string& family) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return strcasecmp(n.c_str(), family.c_str()) == 0;
  });
}

constexpr const char* kKeywords[] = {"serif",   "sans-serif", "monospace", "cursive",
                                     "fantasy", "system-ui",  "emoji",     "math"};

// Strongly bound families outrank the language, so this configuration's order holds under any
// locale: the families it binds to a keyword, installed ones only, in its order (accepted ones
// after the preferred); a keyword it leaves alone gets fontconfig's best match.
TEST(FontCollection, GenericFamiliesFollowTheConfiguredBindings) {
  using A = testing::OwnFontConfig::Alias;
  testing::OwnFontConfig own(
      {testing::kInter, testing::kDejaVu, testing::kMono, testing::kSymbola},
      {
          // Named before its own alias expands it: the keyword is left out, its families stay.
          A{"system-ui", {"sans-serif", "liberation mono"}, {}, true},
          A{"sans-serif", {"Inter", "DejaVu Sans"}, {"Liberation Mono"}, true},
          A{"monospace",
            {"Missing Mono", "Liberation Mono", "DejaVu Sans", "LIBERATION MONO"},
            {},
            true},
          A{"emoji", {"Symbola"}, {}, true},
          A{"serif", {"Missing Serif"}, {"DejaVu Sans"}, true},
      });
  ASSERT_TRUE(own.ok());
  auto fc = FontCollection::with_system_fonts();
  EXPECT_EQ(fc.family_names(),
            (std::vector<std::string>{"DejaVu Sans", "Inter", "Liberation Mono", "Symbola"}));
  using V = std::vector<std::string>;
  const std::pair<Generic, V> cases[] = {
      {Generic::SystemUi, {"Inter", "DejaVu Sans", "Liberation Mono"}},
      {Generic::SansSerif, {"Inter", "DejaVu Sans", "Liberation Mono"}},
      {Generic::Monospace, {"Liberation Mono", "DejaVu Sans"}},
      {Generic::Emoji, {"Symbola"}},
      {Generic::Serif, {"DejaVu Sans"}},
  };
  for (const auto& [g, expected] : cases)
    EXPECT_EQ(fc.generic_family(g), expected) << static_cast<int>(g);
  for (const char* keyword : {"cursive", "fantasy", "math"}) {
    const auto ours = fc.generic_family(*generic_from_name(keyword));
    ASSERT_EQ(ours.size(), 1u) << keyword;
    EXPECT_TRUE(names_one_of(fontconfig_match(keyword), ours[0])) << keyword << ": " << ours[0];
  }

  // Only Symbola has the clock; nothing has a private-use character.
  auto c = fc.system_fallback(U'⏰', 400, false);
  ASSERT_TRUE(c);
  EXPECT_EQ(fc.font(*c).data->id(), Blob::map_file(testing::kSymbola)->id());
  EXPECT_TRUE(fc.covers(*c, U'⏰'));
  EXPECT_FALSE(fc.system_fallback(U'\U000F0000', 400, false));

  // A collection keeps the configuration it was listed from, ranked or not when that one
  // stops being current.
  auto listed_before = [] {
    testing::OwnFontConfig only_dejavu({testing::kDejaVu});
    return FontCollection::with_system_fonts();
  }();
  for (const char* keyword : kKeywords)
    EXPECT_EQ(listed_before.generic_family(*generic_from_name(keyword)), V{"DejaVu Sans"})
        << keyword;

  fc.set_generic_family(Generic::SansSerif, {"Inter", "DejaVu Sans", "inter"});
  EXPECT_EQ(fc.generic_family(Generic::SansSerif), (V{"Inter", "DejaVu Sans"}));
  fc.append_fallbacks("Zyyy", {"DejaVu Sans"});
  fc.append_fallbacks("Zyyy", {"Symbola"});
  EXPECT_EQ(fc.fallbacks("Zyyy"), (V{"DejaVu Sans", "Symbola"}));
  EXPECT_TRUE(fc.fallbacks("Latn").empty());
}

// What a child wrote to its standard output, or why it could not say.
std::string child_output(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::filesystem::path& dir) {
  const auto out = dir / "out", err = dir / "err";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || fe < 0) return "cannot write " + dir.string();
  const auto p = base::testing::lanzar_con(args, env, {{fd, 1}, {fe, 2}});
  ::close(fd);
  ::close(fe);
  if (p.pid < 0) return "cannot start " + args[0];
  const auto code = base::testing::esperar(p.pid);
  if (code != 0)
    return args[0] + " ended with " + (code ? std::to_string(*code) : "no end") + ": " +
           base::testing::leer_archivo_texto(err);
  return base::testing::leer_archivo_texto(out);
}

// A program started with its own configuration and language (fontconfig takes the language
// once per process, from FC_LANG or the locale) ranks each generic family's members as
// fontconfig does there: a strong binding before a weak one wherever it stands, the language
// between weak ones, the best match first even when no alias names it. fc-match, run with the
// same configuration and language, says which family leads.
TEST(FontCollection, ProgramsGenericsFollowFontconfigsRankingInItsLanguage) {
  const std::string fc_match = base::testing::salida_recortada("command -v fc-match");
  ASSERT_FALSE(fc_match.empty()) << "fc-match (package fontconfig) is missing";
  using A = testing::OwnFontConfig::Alias;
  using V = std::vector<std::string>;
  const V fonts = {testing::kInter, testing::kDejaVu, testing::kMono, testing::kSymbola,
                   testing::kColorEmoji};
  // A user's "my sans-serif": the keyword is replaced by a strong family. It stands after the
  // weak families the aliases put before the keyword (and, for the keywords that fall back to
  // sans-serif, after their own keyword), and leads all the same.
  const std::string my_sans =
      "<match target=\"pattern\"><test qual=\"any\" name=\"family\"><string>sans-serif</string>"
      "</test><edit name=\"family\" mode=\"assign\" binding=\"strong\"><string>Liberation Mono"
      "</string></edit></match>\n";
  // As the desktop's own rules bind emoji fonts: as strongly as the keyword.
  const std::string emoji_same =
      "<alias binding=\"same\"><family>emoji</family><prefer><family>Noto Color Emoji</family>"
      "</prefer></alias>\n";
  // A language's rule, as CJK font packages have: one font strongly for that language.
  const std::string french_inter =
      "<match target=\"pattern\"><test name=\"lang\"><string>fr</string></test><test "
      "name=\"family\"><string>sans-serif</string></test><edit name=\"family\" mode=\"prepend\" "
      "binding=\"strong\"><string>Inter</string></edit></match>\n";
  const std::vector<A> fallback_to_sans = {A{"cursive", {}, {"sans-serif"}},
                                           A{"fantasy", {}, {"sans-serif"}},
                                           A{"system-ui", {}, {"sans-serif"}}};
  auto with = [](std::vector<A> a, const std::vector<A>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // Weakly named in an order of their own, as the desktop lists fonts for many languages.
  const A three_sans{"sans-serif", {"Liberation Mono", "DejaVu Sans", "Inter"}, {}};
  struct Case {
    const char* what;
    std::vector<A> aliases;
    std::string rules;
    const char* lang;
    std::map<std::string, V> expected;  // the keywords whose whole list is known
  };
  const Case cases[] = {
      {"no aliases at all", {}, "", "en", {}},
      {"a user's strong sans-serif",
       with(fallback_to_sans, {A{"sans-serif", {"Inter", "DejaVu Sans"}, {}}}),
       my_sans,
       "en",
       {{"sans-serif", {"Liberation Mono", "Inter", "DejaVu Sans"}},
        {"cursive", {"Liberation Mono", "Inter", "DejaVu Sans"}},
        {"system-ui", {"Liberation Mono", "Inter", "DejaVu Sans"}}}},
      {"a user's weak emoji prefer",
       {A{"emoji", {"Symbola"}, {}}},
       emoji_same,
       "en",
       {{"emoji", {"Noto Color Emoji", "Symbola"}}}},
      {"English",
       {three_sans},
       french_inter,
       "en",
       {{"sans-serif", {"Liberation Mono", "DejaVu Sans", "Inter"}}}},
      {"French, whose rule binds Inter",
       {three_sans},
       french_inter,
       "fr",
       {{"sans-serif", {"Inter", "Liberation Mono", "DejaVu Sans"}}}},
      {"Armenian, which only DejaVu Sans writes",
       {three_sans},
       french_inter,
       "hy",
       {{"sans-serif", {"DejaVu Sans", "Liberation Mono", "Inter"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::OwnFontConfig own(fonts, c.aliases, c.rules);
    ASSERT_TRUE(own.ok());
    base::testing::TempDir dir;
    // Nothing of this machine's: not its configuration, its locale or a debug switch.
    const auto env = base::testing::entorno_filtrado(
        [](const std::string& v) {
          return v.starts_with("FC_") || v.starts_with("FONTCONFIG_") || v.starts_with("LC_") ||
                 v.starts_with("LANG=") || v.starts_with("LANGUAGE=") || v.starts_with("GTEST_");
        },
        {"FONTCONFIG_FILE=" + own.file().string(), std::string("FC_LANG=") + c.lang});
    std::map<std::string, V> ours;
    std::istringstream lines(child_output({PLATFORM_TEXT_GENERICS}, env, dir.ruta()));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string keyword, f;
      std::getline(fields, keyword, '\t');
      while (std::getline(fields, f, '\t')) ours[keyword].push_back(f);
    }
    for (const char* keyword : kKeywords) {
      if (ours[keyword].empty()) {
        ADD_FAILURE() << keyword << " has no family";
        continue;
      }
      // fc-match reads a name, where '-' would start the size: "sans" of size "serif".
      std::string name;
      for (const char* k = keyword; *k != 0; ++k) name += *k == '-' ? "\\-" : std::string(1, *k);
      // Its families, separated by commas; these family names hold none.
      V matched;
      std::istringstream names(child_output({fc_match, "-f", "%{family}", name}, env, dir.ruta()));
      for (std::string n; std::getline(names, n, ',');) matched.push_back(n);
      EXPECT_TRUE(names_one_of(matched, ours[keyword][0]))
          << keyword << ": " << ours[keyword][0] << " is first, fc-match says "
          << (matched.empty() ? "nothing" : matched[0]);
    }
    for (const auto& [keyword, expected] : c.expected)
      EXPECT_EQ(ours[keyword], expected) << keyword;
  }
}

// With the machine's own configuration, whatever fonts, locale and user's font file it has:
// each generic family starts with the family of the font fontconfig matches for the keyword.
TEST(FontCollection, SystemGenericsStartWithFontconfigsMatch) {
  auto fc = FontCollection::with_system_fonts();
  for (const char* keyword : kKeywords) {
    const auto ours = fc.generic_family(*generic_from_name(keyword));
    // The project installs fonts: every keyword has a best match.
    if (ours.empty()) {
      ADD_FAILURE() << keyword << " has no family";
      continue;
    }
    const auto matched = fontconfig_match(keyword);
    EXPECT_TRUE(names_one_of(matched, ours[0]))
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
