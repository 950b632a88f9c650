// A secondary window under a real X server and lavapipe: the test application opens it at
// start; it is found by name, shows its view, takes a click (the button changes colour with
// the model), and survives a simulated device loss with its surface made anew.
#include <signal.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "orbelin-ui/testing/ppm.hpp"
#include "orbelin-ui/testing/proceso.hpp"

namespace {

using namespace std::chrono_literals;
using namespace orbelin::ui::testing;
using base::testing::salida_del_programa;

class SecundariaReal : public ::testing::Test {
 protected:
  // The tests need a display, xdotool to find and click the window, and import to capture it;
  // where one is missing they skip instead of failing.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "sin DISPLAY";
    if (salida_de("command -v xdotool").empty()) GTEST_SKIP() << "sin xdotool";
    if (salida_de("command -v import").empty()) GTEST_SKIP() << "sin import (imagemagick)";
    // Set before the launch, so that the child inherits it and looks for its configuration in the
    // test's directory.
    setenv("XDG_CONFIG_HOME", dir_.ruta().c_str(), 1);
  }
  // The secondary window of the process (--all: every criterion must match).
  std::string ventana(const Proceso& p) {
    // The window can appear later than the process, so the search repeats, with 5 s of pauses in
    // all (100 × 50 ms), and then gives an empty id.
    for (int i = 0; i < 100; ++i) {
      std::string id = salida_de("xdotool search --all --pid " + std::to_string(p.pid) +
                                 " --name 'secundaria de prueba'");
      // One id per line comes back; the first is kept, as it is pasted into later commands.
      if (!id.empty()) return id.substr(0, id.find('\n'));
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
  // Screenshots of the window until the pixel at (x, y) shows `color` (frames may still be
  // on their way to the server).
  std::optional<Imagen> captura_con(const std::string& id, uint32_t x, uint32_t y,
                                    std::array<int, 3> color) {
    const auto ppm = dir_ / "secundaria.ppm";
    std::optional<Imagen> im;
    for (int i = 0; i < 60; ++i) {
      salida_del_programa({"import", "-window", id, "-depth", "8", "ppm:" + ppm.string()});
      im = leer_ppm(ppm);
      // px() does not check its coordinates, so the size is tested first.
      if (im && x < im->w && y < im->h && cerca(im->px(x, y), color)) return im;
      std::this_thread::sleep_for(100ms);
    }
    // The last capture is returned even if the colour never showed, so callers must check the
    // pixel again.
    return im;
  }
  base::testing::TempDir dir_;
};

// These must match the colours that app_secundaria.cpp draws.
const std::array<int, 3> kFondo{20, 20, 28}, kVerde{30, 200, 60}, kAzul{40, 60, 220};

TEST_F(SecundariaReal, ASecondWindowDrawsAndTakesAClick) {
  auto p = lanzar({APP_SECUNDARIA}, true, dir_ / "err");
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(esperar_texto(p, "[secundaria] dibujo de 7 con modelo 0, cache 1")) << leer(p.err);
  const std::string id = ventana(p);
  ASSERT_FALSE(id.empty()) << leer(p.err);

  // The button covers x 40 to 240 and y 40 to 140: (100, 80) is inside it, while (10, 10) and
  // (300, 200) fall on the background.
  auto antes = captura_con(id, 100, 80, kVerde);
  ASSERT_TRUE(antes) << "sin captura";
  EXPECT_EQ(antes->w, 320u);
  EXPECT_EQ(antes->h, 240u);
  EXPECT_TRUE(cerca(antes->px(100, 80), kVerde));
  EXPECT_TRUE(cerca(antes->px(10, 10), kFondo));
  EXPECT_TRUE(cerca(antes->px(300, 200), kFondo));

  salida_de("xdotool mousemove --window " + id + " 100 80 click 1");
  ASSERT_TRUE(esperar_texto(p, "[secundaria] update 1: clic secundario")) << leer(p.err);
  // The whole log is searched, so the text must be one that cannot precede the click: the model is
  // 1 only after the first update.
  ASSERT_TRUE(esperar_texto(p, "[secundaria] dibujo de 7 con modelo 1")) << leer(p.err);
  auto despues = captura_con(id, 100, 80, kAzul);
  ASSERT_TRUE(despues);
  EXPECT_TRUE(cerca(despues->px(100, 80), kAzul));
  if (const char* dejar = std::getenv("ORBELIN_UI_CAPTURA_SECUNDARIA")) {
    salida_del_programa({"convert", (dir_ / "secundaria.ppm").string(), dejar});
  }

  ::kill(p.pid, SIGTERM);
  // A child still running after a minute gives -1 and fails here.
  EXPECT_EQ(esperar(p.pid), 0) << leer(p.err);
  EXPECT_EQ(leer(p.err).find("open_window:"), std::string::npos) << leer(p.err);
}

TEST_F(SecundariaReal, ADeviceLossRebuildsTheSecondarySurfaceToo) {
  // Passed as an extra because lanzar drops the inherited ORBELIN_ variables.
  auto p = lanzar({APP_SECUNDARIA}, true, dir_ / "err", {"ORBELIN_SIMULATE_DEVICE_LOSS=3"});
  ASSERT_GT(p.pid, 0);
  const std::string linea =
      "orbelin-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+1 "
      "secundaria/s).";
  // Waiting for this line puts the click after the rebuild, so the new surface is the one tested.
  ASSERT_TRUE(esperar_texto(p, linea)) << leer(p.err);
  const std::string id = ventana(p);
  ASSERT_FALSE(id.empty());
  salida_de("xdotool mousemove --window " + id + " 100 80 click 1");
  ASSERT_TRUE(esperar_texto(p, "[secundaria] update 1: clic secundario")) << leer(p.err);
  ASSERT_TRUE(esperar_texto(p, "[secundaria] dibujo de 7 con modelo 1, cache 1")) << leer(p.err);
  auto im = captura_con(id, 100, 80, kAzul);
  ASSERT_TRUE(im);
  EXPECT_TRUE(cerca(im->px(100, 80), kAzul));
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(esperar(p.pid), 0) << leer(p.err);
  EXPECT_EQ(leer(p.err).find("no se pudo rehacer la surface"), std::string::npos) << leer(p.err);
}

}  // namespace
