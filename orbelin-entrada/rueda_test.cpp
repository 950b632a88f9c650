// The wheel policy: the desktop test, the words of the settings, and seeding once.
#include "orbelin-entrada/rueda.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.hpp"

namespace orbelin::entrada {
namespace {

TEST(EscritorioAplicaLaRueda, SintorAsOnePartOfTheList) {
  struct Caso {
    std::optional<std::string_view> valor;
    bool r;
  };
  // "sintorx" and "sintor-shell" fail on length, and "sin:tor" splits into "sin" and "tor",
  // neither of them the name. The invalid byte in the last row sits in another part, yet it makes
  // the whole value count as unset.
  const Caso casos[] = {
      {std::nullopt, false},
      {"", false},
      {"sintor", true},
      {"GNOME:Sintor", true},
      {" sintor ", true},
      {"SINTOR", true},
      {"x:\u00a0sintor\t:y", true},  // Unicode white space is trimmed too
      {"sintorx", false},
      {"sin:tor", false},
      {"sintor-shell", false},
      {"KDE", false},
      {"\xff:sintor", false},  // not UTF-8: as if unset
  };
  for (const auto& c : casos)
    EXPECT_EQ(escritorio_aplica_la_rueda(c.valor), c.r)
        << (c.valor ? std::string(*c.valor) : "(sin valor)");
}

zarn::ZarnConfig con_rueda(std::string raton, std::string touchpad) {
  zarn::ZarnConfig c;
  c.entrada.rueda_raton = std::move(raton);
  c.entrada.rueda_touchpad = std::move(touchpad);
  return c;
}

// Only the white space is forgiven: " natural " counts, "Natural" doesn't, and neither an empty
// word nor the default record turns a flag on.
TEST(DeConfig, NaturalTrimmedAndCaseSensitive) {
  EXPECT_EQ(de_config(con_rueda(" natural ", "")), (PoliticaRueda{true, false}));
  EXPECT_EQ(de_config(con_rueda("Natural", "natural")), (PoliticaRueda{false, true}));
  EXPECT_EQ(de_config(zarn::ZarnConfig{}), (PoliticaRueda{false, false}));
}

// Fake sources for sembrar: they count their calls, hand out preset values and keep the watcher's
// callback so that a test can fire a reload by hand. The lambdas hold this, so the Contador must
// outlive the FuentesRueda made from it and stay where it is.
struct Contador {
  int escritorios = 0, cargas = 0, vigilancias = 0;
  std::optional<std::string> escritorio;
  std::function<void(zarn::ZarnConfig)> callback;
  zarn::ZarnConfig cargada = con_rueda("natural", "");
  bool vigila = true;

  detail::FuentesRueda fuentes() {
    return {[this] {
              ++escritorios;
              return escritorio;
            },
            [this] {
              ++cargas;
              return cargada;
            },
            [this](std::function<void(zarn::ZarnConfig)> cb) {
              ++vigilancias;
              callback = std::move(cb);
              return vigila;
            }};
  }
};

TEST(SembrarPoliticaRueda, LoadsOnceAndFollowsTheWatcher) {
  // The flags are process-wide and outlive a test, so they are put in a known state first.
  fijar_politica_rueda(false, false);
  Contador c;
  std::once_flag una;
  detail::sembrar(una, c.fuentes());
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{true, false}));
  detail::sembrar(una, c.fuentes());  // neither reloads nor starts a second watcher
  EXPECT_EQ(c.cargas, 1);
  EXPECT_EQ(c.vigilancias, 1);
  ASSERT_TRUE(c.callback);
  // Both flags change here, one from true to false and the other from false to true, so a callback
  // that left either alone would show.
  c.callback(con_rueda("clasico", " natural"));  // a reload on the watcher's thread
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{false, true}));
}

TEST(SembrarPoliticaRueda, SintorForcesItOffAndStartsNoWatcher) {
  // Both start true, so the false pair below can only come from seeding.
  fijar_politica_rueda(true, true);
  Contador c;
  c.escritorio = "GNOME:Sintor";
  std::once_flag una;
  detail::sembrar(una, c.fuentes());
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{false, false}));
  EXPECT_EQ(c.cargas, 0);
  EXPECT_EQ(c.vigilancias, 0);
}

TEST(SembrarPoliticaRueda, AWatcherThatFailsKeepsTheLoadedPolicy) {
  Contador c;
  // sembrar ignores this result, so the flags stored before the watcher was asked for stay as they
  // are.
  c.vigila = false;
  std::once_flag una;
  detail::sembrar(una, c.fuentes());
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{true, false}));
}

// The real settings files and watcher, in a child process (seeding is once per process).
TEST(SembrarPoliticaRuedaDeathTest, ReadsTheUserSettingsFile) {
  // This style runs the test binary again for the child, so the static once_flag starts unused
  // there and the environment changes stay out of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  base::testing::TempDir dir;
  std::filesystem::create_directories(dir.ruta() / "zarn");
  // The file leaves out rueda_touchpad, which must then give false; the temporary stream closes at
  // the end of the statement, before anything reads the file.
  std::ofstream(dir.ruta() / "zarn" / "config.json")
      << R"({"entrada": {"rueda_raton": " natural "}})";
  EXPECT_EXIT(
      {
        ::setenv("XDG_CONFIG_HOME", dir.ruta().c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        sembrar_politica_rueda();
        const auto p = politica_rueda();
        // The child's own folder (it ran the test from the start): _Exit skips its destructor.
        std::error_code e;
        std::filesystem::remove_all(dir.ruta(), e);
        std::_Exit(p.raton_natural && !p.touchpad_natural ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orbelin::entrada
