// Layer merge, sparse diff, secret split, guarded saves and file modes, in a temporary
// XDG_CONFIG_HOME.
#include "zarn-config/capas.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "base/testing/temp_dir.hpp"
#include <fmt/format.h>

#include "zarn-config/aviso.hpp"
#include "zarn-config/dirs.hpp"

namespace zarn {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Global because the sink is a plain function pointer and cannot carry a fixture with it.
std::vector<std::string> g_avisos;
// Joins an event and its fields into one owned line, such as "zarn-config: parse failed path=P
// error=E". The views may point at locals of the code that warns, so the text has to be copied
// before this returns.
void capturar(std::string_view evento, std::span<const CampoAviso> campos) {
  std::string s(evento);
  for (const CampoAviso& c : campos) s += fmt::format(" {}={}", c.nombre, c.valor);
  g_avisos.push_back(s);
}

// Gives each test its own temporary tree and points both environment variables into it, so the
// path functions under test resolve there. The zarn folder does not exist at first: poner or a
// save creates it, and tests can therefore check that a refused save made nothing.
class Capas : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    ::setenv("HOME", (tmp_ / "home").c_str(), 1);
    g_avisos.clear();
    instalar_sumidero(capturar);
  }
  // The sink is process-wide, so it is removed before the next test installs it again.
  void TearDown() override { instalar_sumidero(nullptr); }

  fs::path dir() const { return tmp_ / "config" / "zarn"; }
  // Replaces the whole file if it is already there, which lets one test go through several
  // versions of a layer.
  void poner(const std::string& nombre, const std::string& texto) {
    fs::create_directories(dir());
    std::ofstream(dir() / nombre, std::ios::binary) << texto;
  }
  // A missing file reads as an empty string, the same as an empty one; use existe where the
  // difference matters.
  std::string leer(const std::string& nombre) {
    std::ifstream f(dir() / nombre, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool existe(const std::string& nombre) { return fs::exists(dir() / nombre); }
  // Permission bits only. If stat fails the zeroed struct gives 0, which matches none of the
  // expected modes.
  unsigned modo(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }

  base::testing::TempDir tmp_;
};

TEST_F(Capas, Paths) {
  EXPECT_EQ(*user_config_path(), dir() / "config.json");
  EXPECT_EQ(*ZarnConfig::path(), dir() / "config.json");
  EXPECT_EQ(*ZarnConfig::path_for(Layer::Context), dir() / "context.json");
  EXPECT_EQ(*credentials_path(), dir() / "credenciales.json");
  EXPECT_FALSE(ZarnConfig::path_for(Layer::System));
  ::setenv("XDG_CONFIG_HOME", "relativo", 1);
  // A relative XDG_CONFIG_HOME is ignored and the folder falls back to .config under HOME.
  EXPECT_EQ(*config_dir(), tmp_ / "home" / ".config" / "zarn");
}

TEST_F(Capas, MergeReplacesNonObjects) {
  json b = json::parse(R"({"a": {"x": 1, "y": [1, 2]}, "b": 1})");
  merge_json(b, json::parse(R"({"a": {"y": [3], "z": null}, "c": {}})"));
  // A null in the overlay is stored as a value and does not delete the key, and the array [3]
  // replaces [1, 2] instead of being joined to it. Keys come out sorted because the json object is
  // an ordered map.
  EXPECT_EQ(b.dump(), R"({"a":{"x":1,"y":[3],"z":null},"b":1,"c":{}})");
  json c = json::parse("{\"a\": 1}");
  merge_json(c, json::array());
  EXPECT_EQ(c.dump(), "[]");
}

// Each row reads as "over base, store diff to get actual". 1 against 1.0 is a change because the
// number kinds differ, and one changed element stores the whole array. The new key n keeps its
// empty object because a key the base lacks is copied without being compared.
TEST_F(Capas, SparseDiff) {
  struct Caso {
    const char* base;
    const char* actual;
    const char* diff;
  } casos[] = {
      {R"({"a": 1})", R"({"a": 1})", "{}"},
      {R"({"a": 1})", R"({"a": 1.0})", R"({"a":1.0})"},
      {R"({"a": 1, "b": 2})", R"({"a": 1})", "{}"},
      {R"({"a": {"x": 1, "y": 2}})", R"({"a": {"x": 1, "y": 3}})", R"({"a":{"y":3}})"},
      {R"({})", R"({"n": {}})", R"({"n":{}})"},
      {R"({"l": [1, {"k": 2}]})", R"({"l": [1, {"k": 3}]})", R"({"l":[1,{"k":3}]})"},
      {R"({"a": null})", R"({"a": null})", "{}"},
      {R"({"a": "x"})", R"({"a": {}})",
       "{}"},  // an empty object is never stored under a key the base has
  };
  for (const Caso& c : casos)
    EXPECT_EQ(diff_sparse(json::parse(c.base), json::parse(c.actual)).dump(), c.diff) << c.actual;
}

TEST_F(Capas, SecretSplit) {
  json t = json::parse(
      R"({"ai": {"llm": {"api_key": "K", "model": "m"}, "ias": [{"api_key": "X"}]}, "token": 1, "vacio": {},)"
      R"( "o": {"password": {"deep": 1}}, "Secret": "s"})");
  // The key in ias stays because it sits inside an array, and "Secret" stays because names match
  // by exact case. The password member moves whole, with its object value, which empties "o" and
  // removes it. "vacio" held no secret but goes too, since it is an empty object.
  json s = extraer_secretos(t);
  EXPECT_EQ(s.dump(), R"({"ai":{"llm":{"api_key":"K"}},"o":{"password":{"deep":1}},"token":1})");
  EXPECT_EQ(t.dump(), R"({"Secret":"s","ai":{"ias":[{"api_key":"X"}],"llm":{"model":"m"}}})");
  json n = 3;
  EXPECT_EQ(extraer_secretos(n).dump(), "{}");
  EXPECT_EQ(n, 3);
}

TEST_F(Capas, SavingDefaultsWritesEmptyObjectAndDropsCredentials) {
  poner("credenciales.json", R"({"ai": {"llm": {"api_key": "viejo"}}})");
  // Nothing differs from the defaults, so there are no secrets to write, and a User save then
  // deletes the old credentials file instead of leaving its key in force.
  auto r = ZarnConfig{}.save();
  ASSERT_TRUE(r) << r.error().texto();
  EXPECT_EQ(leer("config.json"), "{}");
  EXPECT_FALSE(existe("credenciales.json"));
  EXPECT_EQ(modo(dir() / "config.json"), 0600u);
}

TEST_F(Capas, ApiKeyGoesToCredentialsOnly) {
  ZarnConfig z;
  z.ai.llm.api_key = "K";
  ASSERT_TRUE(z.save());
  // Once api_key is taken out, llm is empty and is dropped, then ai for the same reason, leaving
  // the bare object.
  EXPECT_EQ(leer("config.json"), "{}");
  EXPECT_EQ(leer("credenciales.json"),
            "{\n  \"ai\": {\n    \"llm\": {\n      \"api_key\": \"K\"\n    }\n  }\n}");
  EXPECT_EQ(modo(dir() / "credenciales.json"), 0600u);
  EXPECT_EQ(modo(dir()), 0700u);
  // The parent folder did not exist either, so the save created both levels with private modes.
  EXPECT_EQ(modo(dir().parent_path()), 0700u);
  EXPECT_EQ(ZarnConfig::load(), z);
  // A named provider's key stays with its entry in config.json.
  z.ai.ias.push_back(NamedLlm{"n", {"", "", "X"}});
  ASSERT_TRUE(z.save());
  EXPECT_NE(leer("config.json").find("\"api_key\": \"X\""), std::string::npos);
  EXPECT_EQ(ZarnConfig::load(), z);
}

TEST_F(Capas, ContextSaveDiffsAgainstLowerLayersAndKeepsSecrets) {
  poner("config.json", R"({"lang": "en"})");
  poner("credenciales.json", R"({"ai": {"llm": {"api_key": "K"}}})");
  // Loading first matters: the save compares the record with all the layers beneath context.json,
  // so unchanged values such as lang "en" are not repeated there.
  ZarnConfig z = ZarnConfig::load();
  EXPECT_EQ(z.lang, "en");
  EXPECT_EQ(z.ai.llm.api_key, "K");
  z.accent = "plovex";
  z.ai.llm.api_key = "C";
  ASSERT_TRUE(z.save_to(Layer::Context));
  // Only a User save splits secrets out. Here "C" differs from the "K" beneath it, so it is stored
  // in context.json itself, and credenciales.json keeps its own key.
  EXPECT_EQ(leer("context.json"),
            "{\n  \"accent\": \"plovex\",\n  \"ai\": {\n    \"llm\": {\n      \"api_key\": \"C\"\n "
            "   }\n  }\n}");
  EXPECT_EQ(modo(dir() / "context.json"), 0600u);
  EXPECT_EQ(ZarnConfig::load(), z);
}

TEST_F(Capas, LayerPrecedence) {
  poner("config.json",
        R"({"lang": "u", "accent": "u", "theme_variant": "u", "ai": {"llm": {"model": "m1"}}})");
  poner("credenciales.json", R"({"lang": "c", "accent": "c"})");
  poner("context.json", R"({"lang": "x"})");
  ZarnConfig z = ZarnConfig::load();
  // lang goes es-PE, u, c, x through the four layers and the last one wins; accent stops at c and
  // theme_variant at u. The model comes from config.json while its sibling backend still shows the
  // default, because objects merge key by key.
  EXPECT_EQ(z.lang, "x");
  EXPECT_EQ(z.accent, "c");
  EXPECT_EQ(z.theme_variant, "u");
  EXPECT_EQ(z.ai.llm.backend, "deepseek");
  EXPECT_EQ(z.ai.llm.model, "m1");
  // The layer passed is left out: below Context the credentials value is the top one, and below
  // User only the written default remains.
  EXPECT_EQ(efectiva_hasta(Layer::Context)["lang"], "c");
  EXPECT_EQ(efectiva_hasta(Layer::User)["lang"], "es-PE");
  auto solo = ZarnConfig::load_layer(Layer::User);
  ASSERT_TRUE(solo);
  // A layer read alone has no default record beneath it, so an absent key takes its missing-key
  // value, here an empty string instead of "deepseek".
  EXPECT_EQ(solo->ai.llm.backend, "");
  EXPECT_EQ(solo->wallpaper_kind, "");
  EXPECT_FALSE(ZarnConfig::load_layer(Layer::System));
  EXPECT_TRUE(g_avisos.empty());
}

TEST_F(Capas, BadLayersFallBack) {
  // The record read from a tree with no keys at all. These three fields are the ones whose
  // missing-key value differs from what a default record holds.
  ZarnConfig vacio;
  vacio.wallpaper_kind = "";
  vacio.wallpaper_procedural = "";
  vacio.ai.llm.backend = "";
  // A context root that is not an object replaces the whole merged tree. A scalar or null root
  // then fails to decode and load returns the defaults, while [] decodes as a record with each
  // field missing. In the last two rows the root merges, but one wrong value fails the whole
  // record in the same way.
  struct Caso {
    const char* contexto;
    bool defaults;  // else the missing-key defaults
  } casos[] = {{"3", true},
               {"\"x\"", true},
               {"null", true},
               {"[]", false},
               {R"({"agente": null})", true},
               {R"({"theme_drift_hours": "24"})", true}};
  for (const Caso& c : casos) {
    poner("context.json", c.contexto);
    EXPECT_EQ(ZarnConfig::load(), c.defaults ? ZarnConfig{} : vacio) << c.contexto;
  }
  // A malformed layer is skipped with a warning that names the path, never the contents.
  poner("config.json", R"({"lang": "en"})");
  poner("context.json", R"({"ai": {"llm": {"api_key": "sk-SECRET"}} oops)");
  g_avisos.clear();
  EXPECT_EQ(ZarnConfig::load().lang, "en");
  ASSERT_EQ(g_avisos.size(), 1u);
  // Column 42 is the "o" of oops, the first character after the closed ai object that can neither
  // continue nor end the root.
  EXPECT_EQ(g_avisos[0], "zarn-config: parse failed path=" + (dir() / "context.json").string() +
                             " error=expected `,` or `}` at line 1 column 42");
  fs::remove(dir() / "context.json");
  // A folder in the file's place exists but cannot be read as a file, so it is reported as a read
  // failure, where an absent file would be silent.
  fs::create_directory(dir() / "context.json");
  g_avisos.clear();
  EXPECT_EQ(ZarnConfig::load().lang, "en");
  ASSERT_EQ(g_avisos.size(), 1u);
  EXPECT_TRUE(g_avisos[0].starts_with("zarn-config: read failed path=")) << g_avisos[0];
}

TEST_F(Capas, SingleLayerReaders) {
  poner("config.json", R"({"accent": "a", "accent": "b"})");
  g_avisos.clear();
  EXPECT_FALSE(ZarnConfig::load_layer(Layer::User));
  ASSERT_EQ(g_avisos.size(), 1u);
  // Column 17 is where the second "accent" key starts, so the error points at the repetition and
  // not at the first use.
  EXPECT_NE(g_avisos[0].find("duplicate field `accent` at line 1 column 17"), std::string::npos)
      << g_avisos[0];
  EXPECT_EQ(ZarnConfig::load().accent, "b");  // the tree path keeps the later key
  // ...whole: a group given twice is the later one over the layers beneath, not both.
  poner("config.json", R"({"ai": {"llm": {"backend": "x"}}, "ai": {"voz": {"wake": true}}})");
  ZarnConfig dos_veces = ZarnConfig::load();
  // The first ai group is lost entirely: "x" does not survive, and backend shows the default from
  // the layer beneath.
  EXPECT_EQ(dos_veces.ai.llm.backend, "deepseek");
  EXPECT_TRUE(dos_veces.ai.voz.wake);
  poner("config.json", R"({"accent": "a", "accent": "b"})");
  // Only context.json is read here, so the repeated key in config.json plays no part. The count
  // below also shows that the two loads over repeated keys gave no warning.
  EXPECT_FALSE(ZarnConfig::load_layer(Layer::Context));
  EXPECT_EQ(g_avisos.size(), 1u);  // a missing file is silent

  fs::path casa = tmp_ / "otra";
  fs::create_directories(casa / ".config" / "zarn");
  std::ofstream(casa / ".config" / "zarn" / "config.json") << R"({"lang": "de"})";
  // Reads .config/zarn under the given home and takes no notice of XDG_CONFIG_HOME, which still
  // points elsewhere.
  ZarnConfig z = ZarnConfig::de_casa(casa);
  EXPECT_EQ(z.lang, "de");
  EXPECT_EQ(z.wallpaper_kind, "");
  std::ofstream(casa / ".config" / "zarn" / "config.json") << R"({"lang": 1})";
  // A file that fails to decode, like one that is absent, gives the full defaults, not the
  // missing-key values seen just above.
  EXPECT_EQ(ZarnConfig::de_casa(casa), ZarnConfig{});
  EXPECT_EQ(ZarnConfig::de_casa(tmp_ / "nada"), ZarnConfig{});
}

TEST_F(Capas, SaveErrors) {
  auto r = ZarnConfig{}.save_to(Layer::System);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tipo, ConfigError::Tipo::sin_directorio);
  EXPECT_EQ(r.error().texto(),
            "esta plataforma no ofrece un directorio de configuración por usuario");
  EXPECT_FALSE(fs::exists(dir()));
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "", 1);
  // A home folder may still be found with HOME empty. The save is tried only when there is none,
  // as it would otherwise write outside the temporary folder.
  if (!dir_home()) {
    EXPECT_EQ(ZarnConfig{}.save().error().tipo, ConfigError::Tipo::sin_directorio);
  }
  ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
  ZarnConfig z;
  // The byte is not valid UTF-8, so turning the tree into text fails. Both texts are produced
  // before either file is touched, which is why config.json never appears.
  z.lang = "\xff";
  auto e = z.save();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().tipo, ConfigError::Tipo::json);
  EXPECT_FALSE(existe("config.json"));
}

// A save never replaces or deletes a settings file it could not read.
TEST_F(Capas, SaveNeverDestroysUnreadableSettings) {
  // capa is the layer being saved and archivo the file that is broken, and they need not match. A
  // User save is refused for a context.json that does not decode, because the save also reads the
  // record of the whole merged tree before writing.
  struct Caso {
    const char* nombre;
    const char* archivo;
    const char* texto;
    Layer capa;
    ConfigError::Tipo tipo;
  } casos[] = {
      {"broken user file", "config.json", "{\"lang\": \"en\",", Layer::User,
       ConfigError::Tipo::json},
      {"broken credentials", "credenciales.json", "{\"ai\": ", Layer::User,
       ConfigError::Tipo::json},
      {"broken context", "context.json", "[1,", Layer::Context, ConfigError::Tipo::json},
      {"context that does not decode", "context.json", R"({"theme_drift_hours": "24"})",
       Layer::User, ConfigError::Tipo::json},
      {"user file that does not decode", "config.json", R"({"agente": null})", Layer::Context,
       ConfigError::Tipo::json},
      // Files that load_layer refuses for a repeated key are refused here as well.
      {"repeated key in the user file", "config.json", R"({"lang": "en", "lang": "de"})",
       Layer::User, ConfigError::Tipo::json},
      {"repeated nested key in credentials", "credenciales.json",
       R"({"ai": {"llm": {"api_key": "K", "api_key": "L"}}})", Layer::User,
       ConfigError::Tipo::json},
      {"repeated key in context", "context.json", R"({"accent": "a", "accent": "b"})",
       Layer::Context, ConfigError::Tipo::json},
  };
  for (const Caso& c : casos) {
    // Each row starts from readable files, then one of them is overwritten or added, so the
    // refusal can only come from that file.
    fs::remove_all(dir());
    poner("config.json", R"({"lang": "en"})");
    poner("credenciales.json", R"({"ai": {"llm": {"api_key": "K"}}})");
    poner(c.archivo, c.texto);
    std::map<std::string, std::string> antes;
    for (const char* n : {"config.json", "credenciales.json", "context.json"})
      if (existe(n)) antes[n] = leer(n);
    ZarnConfig z;
    // A change worth saving, so that files left as they were show a refusal and not an empty
    // difference.
    z.accent = "mesko";
    auto r = z.save_to(c.capa);
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error().tipo, c.tipo) << c.nombre;
    // The message must not quote the offending value from the settings file.
    EXPECT_EQ(r.error().texto().find("24"), std::string::npos);
    for (const auto& [n, t] : antes) EXPECT_EQ(leer(n), t) << c.nombre << " " << n;
    EXPECT_EQ(existe("context.json"), antes.contains("context.json")) << c.nombre;
  }
  // An unreadable (not just malformed) user file is kept as well.
  fs::remove_all(dir());
  fs::create_directories(dir() / "config.json");
  auto r = ZarnConfig{}.save();
  ASSERT_FALSE(r);
  // The kind is json even though the cause is a read error, because the check made before
  // overwriting reports both causes that way.
  EXPECT_EQ(r.error().tipo, ConfigError::Tipo::json);
  EXPECT_TRUE(r.error().texto().starts_with("json: capa ilegible (config.json): "))
      << r.error().texto();
  EXPECT_TRUE(fs::is_directory(dir() / "config.json"));
}

// A huge (sparse) settings file is a read failure naming it, never an allocation of its
// size; a save then leaves it alone.
TEST_F(Capas, HugeSettingsFileIsAReadFailure) {
  poner("config.json", "{}");
  // Extends the file to 2^40 bytes, far over the settings limit, without taking up that space on
  // disk.
  ASSERT_EQ(::truncate((dir() / "config.json").c_str(), off_t{1} << 40), 0);
  g_avisos.clear();
  EXPECT_EQ(ZarnConfig::load(), ZarnConfig{});
  ASSERT_EQ(g_avisos.size(), 1u);
  EXPECT_TRUE(
      g_avisos[0].starts_with("zarn-config: read failed path=" + (dir() / "config.json").string()))
      << g_avisos[0];
  EXPECT_FALSE(ZarnConfig::load_layer(Layer::User));
  auto r = ZarnConfig{}.save();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tipo, ConfigError::Tipo::json);
  // The size is unchanged, so the refused save neither replaced nor shortened the file.
  EXPECT_EQ(fs::file_size(dir() / "config.json"), uintmax_t{1} << 40);
}

TEST_F(Capas, SparseSaveKeepsLowerLayersShowingThrough) {
  poner("config.json", R"({"agente": {"root": true}, "lang": "en"})");
  ZarnConfig z = ZarnConfig::load();
  // An unset root is not written, and a key only the lower layers have is not recorded in the
  // difference. Clearing it here therefore stores nothing, and the true from config.json shows
  // again on the next load.
  z.agente.root.reset();
  // This equals the built-in default but is still stored, because the comparison is with the "en"
  // of config.json beneath it.
  z.lang = "es-PE";
  ASSERT_TRUE(z.save_to(Layer::Context));
  EXPECT_EQ(leer("context.json"), "{\n  \"lang\": \"es-PE\"\n}");
  EXPECT_EQ(ZarnConfig::load().agente.root, std::optional<bool>(true));
}

}  // namespace
}  // namespace zarn
