// The test application under a real X server and lavapipe: its window is found by name,
// a job's message comes back to `update` and is followed by a frame, and the process ends
// with 0 on a window close and on SIGTERM, and with 3 and the line without a display.
#include <signal.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "orbelin-ui/testing/ppm.hpp"
#include "orbelin-ui/testing/proceso.hpp"

// In its own file: Xlib's macros clash with the test framework's.
bool enviar_cierre_x11(unsigned long ventana);
bool destruir_ventana_x11(unsigned long ventana);

namespace {

using namespace std::chrono_literals;

using namespace orbelin::ui::testing;
using base::testing::salida_del_programa;

// This process's window. --all: by default xdotool matches any one criterion, which finds
// other tests' windows by their name. (It matches names against the Latin-1 WM_NAME, so
// name patterns stay ASCII.)
std::string ventana_de(const Proceso& p) {
  std::string id = salida_de("xdotool search --all --pid " + std::to_string(p.pid) +
                             " --name 'prueba del runtime'");
  return id.substr(0, id.find('\n'));
}

class RuntimeReal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "sin DISPLAY";
    if (salida_de("command -v xdotool").empty()) GTEST_SKIP() << "sin xdotool";
    setenv("XDG_CONFIG_HOME", dir_.ruta().c_str(), 1);
  }
  base::testing::TempDir dir_;
};

TEST_F(RuntimeReal, JobMessageRedrawsAndSigtermExitsZero) {
  auto p = lanzar({APP_PRUEBA}, true, dir_ / "err");
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(esperar_texto(p, "[prueba] redibujo con modelo 1")) << leer(p.err);
  EXPECT_FALSE(salida_de("xdotool search --name 'prueba del runtime'").empty());
  const std::string err = leer(p.err);
  EXPECT_LT(err.find("[prueba] update 1: hola desde el job"),
            err.find("[prueba] redibujo con modelo 1"));
  size_t pos = 0;
  for (const char* hito : {"run:entrada", "resumed:entrada", "resumed:antes-de-Hal",
                           "resumed:Hal-listo", "resumed:renderer-listo"}) {
    const auto q = err.find(std::string("[orbelin-timing] ") + hito + " epoch_ms=", pos);
    ASSERT_NE(q, std::string::npos) << hito << "\n" << err;
    pos = q;
  }
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(esperar(p.pid), 0) << leer(p.err);
}

TEST_F(RuntimeReal, WindowCloseExitsZero) {
  auto p = lanzar({APP_PRUEBA}, true, dir_ / "err");
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(esperar_texto(p, "[prueba] redibujo con modelo 0")) << leer(p.err);
  std::string id = ventana_de(p);
  ASSERT_FALSE(id.empty());
  // WM_DELETE_WINDOW, as a window manager's close button sends it.
  ASSERT_TRUE(enviar_cierre_x11(std::stoul(id)));
  const int rc = esperar(p.pid);
  EXPECT_EQ(rc, 0) << leer(p.err);
}

// Another client destroys the window: the loop cannot go on, and the process ends as it does
// when the X connection is lost, with its own line and status, not in Xlib's handler.
TEST_F(RuntimeReal, WindowDestroyedByAnotherClientEndsWithTheLoopErrorLineAndExitThree) {
  auto p = lanzar({APP_PRUEBA}, true, dir_ / "err");
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(esperar_texto(p, "[prueba] redibujo con modelo 0")) << leer(p.err);
  std::string id = ventana_de(p);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(destruir_ventana_x11(std::stoul(id)));
  // The next request on the window fails; a pointer move over where it was makes one.
  salida_de("xdotool mousemove 200 200 mousemove 210 210");
  EXPECT_EQ(esperar(p.pid), 3) << leer(p.err);
  const std::string err = leer(p.err);
  EXPECT_NE(err.find("orbelin-ui · el event loop terminó con error: error del servidor X: Bad"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("X Error of failed request"), std::string::npos) << err;
}

TEST_F(RuntimeReal, SimulatedDeviceLossRebuildsAndKeepsPresenting) {
  auto p = lanzar({APP_PRUEBA}, true, dir_ / "err", {"ORBELIN_SIMULATE_DEVICE_LOSS=3"});
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(esperar_texto(p, "[prueba] redibujo con modelo 12,")) << leer(p.err);
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(esperar(p.pid), 0);
  const std::string err = leer(p.err);
  const std::string linea =
      "orbelin-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+0 "
      "secundaria/s).\n";
  const auto r = err.find(linea);
  ASSERT_NE(r, std::string::npos) << err;
  // Frames are presented after the rebuild: the count at the end is above the one before.
  auto presentados_en = [&](size_t desde, bool ultimo) {
    const auto q = ultimo ? err.rfind("presentados ") : err.rfind("presentados ", desde);
    return std::stoul(err.substr(q + 12));
  };
  EXPECT_GT(presentados_en(err.size(), true), presentados_en(r, false)) << err;
}

// The window shows the application's view tree: card, label, bar and square where the view
// puts them, the bar as wide as the last model makes it.
TEST_F(RuntimeReal, TheWindowShowsTheViewTree) {
  if (salida_de("command -v import").empty()) GTEST_SKIP() << "sin import (imagemagick)";
  auto p = lanzar({APP_PRUEBA}, true, dir_ / "err");
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(esperar_texto(p, "[prueba] redibujo con modelo 12,")) << leer(p.err);
  const std::string id = ventana_de(p);
  ASSERT_FALSE(id.empty());
  const auto png = dir_ / "ventana.png", ppm = dir_ / "ventana.ppm";
  // Frames may still be on their way to the server: take the picture until it settles.
  std::optional<Imagen> im;
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(100ms);
    salida_del_programa({"import", "-window", id, "-depth", "8", "ppm:" + ppm.string()});
    im = leer_ppm(ppm);
    if (im && im->w == 960 && im->h == 540 && cerca(im->px(295, 220), {30, 200, 60})) break;
  }
  salida_del_programa({"convert", ppm.string(), png.string()});
  if (const char* dejar = std::getenv("ORBELIN_UI_CAPTURA"))
    std::filesystem::copy_file(png, dejar, std::filesystem::copy_options::overwrite_existing);
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(esperar(p.pid), 0);
  ASSERT_TRUE(im) << "sin captura";
  ASSERT_EQ(im->w, 960u);
  ASSERT_EQ(im->h, 540u);
  const std::array<int, 3> fondo{20, 20, 28}, rojo{200, 30, 30}, verde{30, 200, 60},
      azul{40, 60, 220};
  struct Caso {
    uint32_t x, y;
    std::array<int, 3> color;
  };
  for (const Caso& c :
       {Caso{5, 5, fondo}, Caso{800, 100, fondo}, Caso{60, 60, rojo}, Caso{420, 140, rojo},
        Caso{41, 41, fondo}, Caso{50, 220, verde}, Caso{295, 220, verde}, Caso{305, 220, fondo},
        Caso{650, 350, azul}, Caso{599, 350, fondo}, Caso{702, 350, fondo}})
    EXPECT_TRUE(cerca(im->px(c.x, c.y), c.color))
        << c.x << "," << c.y << ": " << im->px(c.x, c.y)[0] << " " << im->px(c.x, c.y)[1] << " "
        << im->px(c.x, c.y)[2];
  // The label: white glyph pixels in the card's middle band, none outside the card.
  int blancos = 0;
  for (uint32_t y = 80; y < 120; ++y)
    for (uint32_t x = 100; x < 380; ++x)
      if (const auto c = im->px(x, y); c[0] > 230 && c[1] > 230 && c[2] > 230) ++blancos;
  EXPECT_GT(blancos, 100);
}

TEST_F(RuntimeReal, NoDisplayGivesTheLineAndExitThree) {
  auto p = lanzar({APP_PRUEBA}, false, dir_ / "err");
  ASSERT_GT(p.pid, 0);
  EXPECT_EQ(esperar(p.pid), 3);
  EXPECT_NE(leer(p.err).find("orbelin-ui · no pude crear el event loop (x11 not available): no hay "
                             "compositor/display accesible. Salgo sin panichear.\n"),
            std::string::npos)
      << leer(p.err);
}

}  // namespace
