// Accent, theme, drift, gradient and power-source tables.
#include "zarn-config/acentos.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/temp_dir.hpp"
#include "zarn-config/testing/relojes.hpp"
#include "zarn-config/tiempo.hpp"

namespace zarn {
namespace {

namespace fs = std::filesystem;

// Checks the accent, theme, drift and power functions against fixed tables, fake clocks and
// temporary folders laid out like the system's power-supply tree. The last step, the power answer,
// the probed folder and the clock sources outlive a single test. Tests that rely on them therefore
// set the folder and clocks before the first call, and pass null for both clocks at the end.
TEST(Acentos, HexAndAccents) {
  EXPECT_EQ(parse_hex_rgb(" #6e8cdc "), (Rgb{110, 140, 220}));
  EXPECT_EQ(parse_hex_rgb("6E8CDC"), (Rgb{110, 140, 220}));
  EXPECT_EQ(parse_hex_rgb("##abc"), (Rgb{170, 187, 204}));
  EXPECT_FALSE(parse_hex_rgb("abcde"));
  EXPECT_FALSE(parse_hex_rgb("abcdeg"));
  EXPECT_FALSE(parse_hex_rgb(""));
  EXPECT_EQ(accent_hex("mesko"), "#E89B6E");
  EXPECT_EQ(accent_hex(" #abc"), "#AABBCC");
  EXPECT_FALSE(accent_hex("gradient"));
  EXPECT_FALSE(accent_rgb("default"));
  EXPECT_TRUE(validate_accent(" korvelan "));
  EXPECT_TRUE(validate_accent("gradient"));
  EXPECT_TRUE(validate_accent("#123456"));
  // Names match by exact case, so the capital K fails. The message shows the text trimmed but
  // otherwise as given.
  EXPECT_EQ(validate_accent(" Korvelan ").error(),
            "accent inválido: Korvelan (usar "
            "default|korvelan|bestrima|plovex|mesko|gorvessa|gradient o un hex #RRGGBB)");
  EXPECT_TRUE(accent_is_gradient(" gradient\n"));
  ZarnConfig z;
  // A default configuration already follows the gradient; an explicit palette accent then turns
  // that off.
  EXPECT_TRUE(sigue_al_gradiente(z));
  z.palette["accent"] = "#000";
  EXPECT_FALSE(sigue_al_gradiente(z));
}

TEST(Acentos, ThemeNames) {
  EXPECT_EQ(canonical_theme_name("SELVIO-LIGHT"), "Selvio Light");
  EXPECT_EQ(canonical_theme_name("Dark"), "Dark");
  EXPECT_FALSE(canonical_theme_name(" dark"));
  EXPECT_FALSE(canonical_theme_name(""));
  // Only ASCII letters are lowered, so the two bytes of the accented letter stay and the name
  // matches nothing.
  EXPECT_FALSE(canonical_theme_name("DARK\xC3\x89"));
}

TEST(Acentos, DriftAndGradientVectors) {
  EXPECT_EQ(paso_de_deriva(0, 24), 0u);
  EXPECT_EQ(paso_de_deriva(86399, 24), 719u);
  EXPECT_EQ(paso_de_deriva(1700000000, 24), 666u);
  EXPECT_EQ(paso_de_deriva(1700000000, 0), 160u);
  EXPECT_EQ(paso_de_deriva(UINT64_MAX, UINT32_MAX), 339u);
  struct Caso {
    double t;
    float angulo;
  } casos[] = {{0, 4.5f},      {1, 4.5f},     {100, 11.0f}, {545.5, -14.0f},
               {1000, -14.0f}, {1.7e9, 2.5f}, {-500, -0.5f}};
  // Halves are exact in a float, so the angles can be compared for equality.
  for (const Caso& c : casos) EXPECT_EQ(giro_del_gradiente(c.t), c.angulo) << c.t;
}

using testing::g_mono;
using testing::g_pared;
using testing::mono_fijo;
using testing::pared_fija;

TEST(Acentos, StepNowAndNewStep) {
  base::testing::TempDir tmp;
  ::setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
  // This folder is never created, and a missing folder counts as mains, so the drift is not paused
  // whatever machine runs the test.
  fijar_raiz_energia(tmp / "nada");
  fijar_fuentes_tiempo(pared_fija, nullptr);
  // Forgets the step left by earlier calls, so the first deriva_paso_nuevo below really is a first
  // call.
  vaciar_caches_deriva();
  ZarnConfig z;
  z.accent = "mesko";
  g_pared = 0;
  EXPECT_EQ(paso_de_deriva_ahora(z), 0u);
  EXPECT_FALSE(deriva_paso_nuevo(z));  // first call
  EXPECT_FALSE(deriva_paso_nuevo(z));  // unchanged
  // In a 24-hour cycle a step lasts 86400 / 720 = 120 s, so second 121 falls in step 1.
  g_pared = 121;
  EXPECT_EQ(deriva_paso_nuevo(z), 1u);
  z.accent = "gradient";
  g_pared = 100;  // gradient time 100 at speed 100: angle 11.0
  EXPECT_EQ(paso_de_deriva_ahora(z), 100022u);
  g_pared = 545.5;
  // The angle is −14 here, and 100000 − 28 = 99972: gradient steps can lie below 100000.
  EXPECT_EQ(paso_de_deriva_ahora(z), 99972u);
  z.theme_drift = false;
  EXPECT_FALSE(paso_de_deriva_ahora(z));
  fijar_fuentes_tiempo(nullptr, nullptr);
}

void poner(const fs::path& p, const std::string& t) {
  fs::create_directories(p.parent_path());
  // Opening truncates the file, so a second call replaces the value, and the temporary stream
  // closes at the end of the statement, before any probe reads it.
  std::ofstream(p) << t;
}

TEST(Acentos, PowerSource) {
  base::testing::TempDir tmp;
  struct Caso {
    const char* nombre;
    std::vector<std::pair<std::string, std::string>> archivos;
    bool red;
  } casos[] = {
      {"laptop on battery",
       {{"AC/type", "Mains\n"}, {"AC/online", "0\n"}, {"BAT0/type", "Battery\n"}},
       false},
      {"laptop on mains",
       {{"AC/type", "Mains\n"}, {"AC/online", "1\n"}, {"BAT0/type", "Battery\n"}},
       true},
      {"desktop, mains offline", {{"AC/type", "Mains"}, {"AC/online", "0"}}, true},
      {"mouse battery only", {{"hid/type", "Battery"}, {"hid/scope", "Device\n"}}, true},
      {"empty folder", {{"x/other", ""}}, true},
      {"usb supply ignored",
       {{"usb/type", "USB"}, {"usb/online", "1"}, {"BAT0/type", "Battery"}},
       false},
  };
  int k = 0;
  for (const Caso& c : casos) {
    // Each case gets its own folder, so a supply from one row can't change the answer of the next.
    fs::path raiz = tmp / std::to_string(k++);
    fs::create_directories(raiz);
    for (const auto& [p, t] : c.archivos) poner(raiz / p, t);
    EXPECT_EQ(en_corriente_ahora_en(raiz), c.red) << c.nombre;
  }
  EXPECT_TRUE(en_corriente_ahora_en(tmp / "no-existe"));
}

TEST(Acentos, PowerCacheLastsTenSeconds) {
  base::testing::TempDir tmp;
  fs::path raiz = tmp / "ps";
  poner(raiz / "BAT0/type", "Battery");
  poner(raiz / "AC/type", "Mains");
  poner(raiz / "AC/online", "0");
  fijar_fuentes_tiempo(nullptr, mono_fijo);
  // Also discards any cached answer, so the first en_corriente below probes this folder.
  fijar_raiz_energia(raiz);
  g_mono = 5;
  EXPECT_FALSE(en_corriente());
  poner(raiz / "AC/online", "1");
  // One nanosecond short of ten seconds, the old answer still stands although the file now says
  // online.
  g_mono = 5 + 9999999999;
  EXPECT_FALSE(en_corriente());
  g_mono = 5 + 10000000000;
  EXPECT_TRUE(en_corriente());
  // On battery the drift pauses.
  poner(raiz / "AC/online", "0");
  // Moves past the cached mains answer; without this the change to offline would go unseen.
  g_mono += 10000000000;
  ZarnConfig z;
  z.accent = "mesko";
  EXPECT_FALSE(paso_de_deriva_ahora(z));
  fijar_fuentes_tiempo(nullptr, nullptr);
}

}  // namespace
}  // namespace zarn
