// The settings record: golden default bytes, round trips, missing-key defaults, errors.
#include "zarn-config/zarn_config.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "zarn-config/grupos_json.hpp"

namespace zarn {
namespace {

using json = nlohmann::json;

// Pins the JSON form of the settings record and the behaviour of its module and palette helpers.
// Records go out through escribir and come back through leer_arbol, which takes a parsed tree, or
// leer_texto, which takes raw text and adds a line and column to its errors. The hex helper lets
// the golden test compare the whole default text by digest. Each test builds its own records, so
// none depends on another having run.
std::string sha256_hex(const std::string& s) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : h) {
    // High nibble first: byte 0xb3 gives "b3", and the 32 bytes give 64 lowercase digits.
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

TEST(ZarnConfig, DefaultRecordGoldenBytes) {
  // Changing a default, a key name or the indentation alters this text and so breaks the digest
  // below.
  std::string t = escribir(ZarnConfig{}).dump(2);
  EXPECT_EQ(t.size(), 1660u);
  EXPECT_EQ(sha256_hex(t), "b30d711dff01c91dd368b7945f071030fd03dc165d0f3c782045f811d90f53f7");
  EXPECT_TRUE(
      t.starts_with("{\n  \"accent\": \"gradient\",\n  \"accent_gradient_intensity\": 50,"));
  EXPECT_TRUE(t.ends_with("\"wallpaper_provider\": \"\"\n}"));
  // Counts top-level keys only; a key added inside a nested group leaves this at 30 but changes
  // the digest.
  EXPECT_EQ(escribir(ZarnConfig{}).size(), 30u);
}

TEST(ZarnConfig, RoundTripsOnBothPaths) {
  ZarnConfig z;
  // The largest 32-bit value, like 255 and UINT64_MAX below, would not survive a reader that used
  // a narrower type or a signed one of the same width.
  z.theme_drift_hours = 4294967295u;
  z.veyla_opacidad = 255;
  z.palette = {{"accent", "#112233"}, {"bg_app", "#000"}};
  z.ai.ias.push_back(NamedLlm{"otra", {"b", "m", "k", "e", "a"}});
  z.ai.por_rol["r"] = "otra";
  z.agente.deploy = false;
  z.agente.unidades = {"u"};
  z.cuota.historias = UINT64_MAX;
  // Repeated entries must survive in order, so accents cannot become a set.
  z.accents = {"x", "x"};
  json j = escribir(z);
  EXPECT_EQ(*leer_arbol<ZarnConfig>(j), z);
  EXPECT_EQ(*leer_texto<ZarnConfig>(j.dump(2)), z);
  EXPECT_EQ(*leer_arbol<ZarnConfig>(escribir(ZarnConfig{})), ZarnConfig{});
}

TEST(ZarnConfig, MissingKeyDefaultsDifferInThreePlaces) {
  ZarnConfig esperado;
  esperado.wallpaper_kind = "";
  esperado.wallpaper_procedural = "";
  esperado.ai.llm.backend = "";
  EXPECT_EQ(*leer_texto<ZarnConfig>("{}"), esperado);
  EXPECT_EQ(*leer_texto<ZarnConfig>(" [ ] "), esperado);
  EXPECT_EQ(*leer_arbol<ZarnConfig>(json::object()), esperado);
  // An array fills fields by position in declaration order: "dark" lands in theme_variant, false
  // in theme_drift, and the rest take their missing-key values.
  auto dos = *leer_texto<ZarnConfig>(R"(["dark", false])");
  EXPECT_EQ(dos.theme_variant, "dark");
  EXPECT_FALSE(dos.theme_drift);
  EXPECT_EQ(dos.wallpaper_kind, "");
}

TEST(ZarnConfig, ReadErrors) {
  json a31 = json::array();
  // One element more than the record's 30 fields, yet the error expected is the first null's type,
  // not the length.
  for (int k = 0; k < 31; ++k) a31.push_back(nullptr);
  struct Caso {
    std::string entrada;
    std::string error;
  } casos[] = {
      {R"({"theme_drift_hours": 4294967296})",
       "invalid value: integer, expected u32 at line 1 column 23"},
      {R"({"theme_drift_hours": -1})", "invalid value: integer, expected u32 at line 1 column 23"},
      {R"({"theme_drift_hours": 24.0})", "invalid type: float, expected u32 at line 1 column 23"},
      {R"({"theme_drift_hours": "24"})", "invalid type: string, expected u32 at line 1 column 23"},
      {R"({"veyla_opacidad": 256})", "invalid value: integer, expected u8 at line 1 column 20"},
      {R"({"lang": null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"accent": "a", "accent": "b"})", "duplicate field `accent` at line 1 column 17"},
      {R"({"entrada": "natural"})",
       "invalid type: string, expected struct EntradaConfig at line 1 column 13"},
      {R"({"agente": null})",
       "invalid type: null, expected struct AgenteSettings at line 1 column 12"},
      {R"({"trelvix": {"reactiva": "false"}})",
       "invalid type: string, expected a boolean at line 1 column 26"},
      {a31.dump(), "invalid type: null, expected a string at line 1 column 2"},
      {"3", "invalid type: integer, expected struct ZarnConfig at line 1 column 1"},
      {"true", "invalid type: boolean, expected struct ZarnConfig at line 1 column 1"},
      {R"({"accent": "sk-SECRET", "api_key": 5, "lang": 7})",
       "invalid type: integer, expected a string at line 1 column 47"},
  };
  // Columns count from 1 and mark the start of the offending value, or of the second key for a
  // duplicate. In {"theme_drift_hours": -1} the quoted key fills columns 2 to 20, so the value
  // starts at 23.
  for (const Caso& c : casos) {
    auto r = leer_texto<ZarnConfig>(c.entrada);
    // Leaves the test if a bad input is accepted, because error() may be read only when there is
    // no value.
    ASSERT_FALSE(r) << c.entrada;
    EXPECT_EQ(r.error().texto, c.error) << c.entrada;
  }
  // A tree carries no text positions, so the message is the same without its line and column.
  EXPECT_EQ(leer_arbol<ZarnConfig>(a31).error().texto, "invalid type: null, expected a string");
  EXPECT_TRUE(
      leer_texto<ZarnConfig>(R"({"theme_drift_hours": 4294967295, "veyla_opacidad": 255})"));
  // A tree built from C++ ints holds the signed kind; only a negative value is refused.
  json con_signo = {{"theme_drift_hours", int64_t{4294967295}}, {"veyla_opacidad", 7}};
  ASSERT_TRUE(leer_arbol<ZarnConfig>(con_signo));
  EXPECT_EQ(leer_arbol<ZarnConfig>(con_signo)->theme_drift_hours, 4294967295u);
  EXPECT_EQ(leer_arbol<ZarnConfig>(json{{"veyla_opacidad", 256}}).error().texto,
            "invalid value: integer, expected u8");
  EXPECT_EQ(leer_arbol<ZarnConfig>(json{{"veyla_opacidad", -1}}).error().texto,
            "invalid value: integer, expected u8");
}

TEST(ZarnConfig, UnlistedKeysAndMaps) {
  auto z = *leer_texto<ZarnConfig>(
      R"({"nuevo": {"a": [1, 2]}, "palette": {"accent": "#1", "accent": "#2"}, "modules": {"sintor": false}})");
  // Inside a map the last repeated key wins, whereas a repeated record field is an error.
  EXPECT_EQ(z.palette.at("accent"), "#2");
  EXPECT_FALSE(escribir(z).contains("nuevo"));
  EXPECT_FALSE(z.module_enabled("sintor"));
  EXPECT_TRUE(z.module_enabled("veyla"));
}

TEST(ZarnConfig, ModulesAndPaletteSlots) {
  ZarnConfig z;
  // The capital S misses the stored "sintor" key, so the name counts as absent and therefore on.
  EXPECT_TRUE(z.module_enabled("Sintor"));
  z.toggle_module("nuevo");
  EXPECT_FALSE(z.modules.at("nuevo"));
  z.toggle_module("nuevo");
  EXPECT_TRUE(z.modules.at("nuevo"));
  z.toggle_module("sintor");
  EXPECT_FALSE(z.module_enabled("sintor"));
  struct Caso {
    const char* clave;
    bool ranura;
  } casos[] = {{" bg_app ", true}, {"accent", true}, {"border_focus", true}, {"BG_APP", false},
               {"bg-app", false},  {"", false},      {"bg_app_", false}};
  for (const Caso& c : casos) EXPECT_EQ(is_palette_slot(c.clave), c.ranura) << c.clave;
}

}  // namespace
}  // namespace zarn
