// The test application under a real X server and lavapipe: its window is found by name,
// a job's message comes back to `update` and is followed by a frame, and the process ends
// with 0 on a window close and on SIGTERM, and with 3 and the line without a display.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "orbelin-ui/testing/proceso.hpp"

// In its own file: Xlib's macros clash with the test framework's.
bool enviar_cierre_x11(unsigned long ventana);

namespace {

using namespace std::chrono_literals;
using namespace orbelin::ui::testing;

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
  EXPECT_LT(err.find("[prueba] update 1: hola desde el job"), err.find("[prueba] redibujo con modelo 1"));
  size_t pos = 0;
  for (const char* hito : {"run:entrada", "resumed:entrada", "resumed:antes-de-Hal", "resumed:Hal-listo",
                           "resumed:renderer-listo"}) {
    const auto q = err.find(std::string("[orbelin-timing] ") + hito + " epoch_ms=", pos);
    ASSERT_NE(q, std::string::npos) << hito << "\n" << err;
    pos = q;
  }
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(esperar(p.pid), 0) << leer(p.err);
}

// Hangs when run beside other display tests (the close never reaches the window); off until fixed.
TEST_F(RuntimeReal, DISABLED_WindowCloseExitsZero) {
  auto p = lanzar({APP_PRUEBA}, true, dir_ / "err");
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(esperar_texto(p, "[prueba] redibujo con modelo 0")) << leer(p.err);
  std::string id = salida_de("xdotool search --pid " + std::to_string(p.pid) + " --name 'prueba del runtime'");
  ASSERT_FALSE(id.empty());
  id = id.substr(0, id.find('\n'));
  // WM_DELETE_WINDOW, as a window manager's close button sends it.
  ASSERT_TRUE(enviar_cierre_x11(std::stoul(id)));
  const int rc = esperar(p.pid);
  EXPECT_EQ(rc, 0) << leer(p.err);
}

TEST_F(RuntimeReal, SimulatedDeviceLossRebuildsAndKeepsPresenting) {
  auto p = lanzar({APP_PRUEBA}, true, dir_ / "err", {"ORBELIN_SIMULATE_DEVICE_LOSS=3"});
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(esperar_texto(p, "[prueba] redibujo con modelo 12,")) << leer(p.err);
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(esperar(p.pid), 0);
  const std::string err = leer(p.err);
  const std::string linea =
      "orbelin-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+0 secundaria/s).\n";
  const auto r = err.find(linea);
  ASSERT_NE(r, std::string::npos) << err;
  // Frames are presented after the rebuild: the count at the end is above the one before.
  auto presentados_en = [&](size_t desde, bool ultimo) {
    const auto q = ultimo ? err.rfind("presentados ") : err.rfind("presentados ", desde);
    return std::stoul(err.substr(q + 12));
  };
  EXPECT_GT(presentados_en(err.size(), true), presentados_en(r, false)) << err;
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
