// The program's start with the accessibility bus enabled: the threads that open an X
// connection (the event loop's display, the GPU layer's adapter enumeration, the
// accessibility bridge's bus lookup) never run libXau's authority lookup at once, with
// XAUTHORITY unset (libXau then builds the file name in one static buffer) and set. A library
// preloaded into the program (testing/guardia_xau.cpp) notes every entry into the lookup and
// holds each call there, so that openings the program does not order meet inside it.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"
#include "platform/a11y/testing/own_bus.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::leer_archivo_texto;
using base::testing::salida_de;

using platform::a11y::testing::a11y_status;

bool hasta_que(const std::function<bool()>& cond) {
  for (int i = 0; i < 600; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return cond();
}

// What the preloaded guard noted: calls entered and left, by the main thread and by others,
// and entries made while another call was inside.
struct Traza {
  int entradas = 0, salidas = 0, solapes = 0;
  bool main = false, otro = false;

  static Traza de(const std::string& texto) {
    Traza t;
    std::istringstream in(texto);
    for (std::string que, tid, hilo; in >> que >> tid >> hilo;) {
      if (que == "solape") ++t.solapes;
      if (que == "sale") {
        ++t.salidas;
        (hilo == "main" ? t.main : t.otro) = true;
      } else {
        ++t.entradas;
      }
    }
    return t;
  }
};

class Arranque : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "sin DISPLAY";
    if (!platform::a11y::testing::own_a11y_bus())
      GTEST_SKIP() << "sin dbus-daemon o at-spi-bus-launcher";
    ASSERT_FALSE(a11y_status("IsEnabled").empty()) << "org.a11y.Bus no responde en el bus propio";
    antes_ = a11y_status("IsEnabled").find("true") != std::string::npos;
    platform::a11y::testing::set_a11y_enabled(true);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    (void)comun_.poner(vorsk::core::testing::cadena("nace ana nombre=taladro"));
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "casa");
  }

  void TearDown() override {
    base::testing::terminar(app_);
    if (!antes_ && std::getenv("DBUS_SESSION_BUS_ADDRESS")) platform::a11y::testing::set_a11y_enabled(false);
  }

  // The program with the guard preloaded, in a HOME of its own; the display's authority
  // (when this session has one) goes where the program will look for it. Without a bus
  // address in the environment or a Wayland display, libatspi asks the X server for it.
  pid_t lanzar(bool con_xauthority) {
    auto entorno = base::testing::entorno_filtrado([](const std::string& v) {
      for (const char* p : {"ORBELIN_", "VORSK_", "XDG_CONFIG_HOME=", "HOME=", "XAUTHORITY=",
                            "LD_PRELOAD=", "ASAN_OPTIONS=", "AT_SPI_BUS_ADDRESS=",
                            "WAYLAND_DISPLAY="})
        if (v.starts_with(p)) return true;
      return false;
    });
    const fs::path autoridad = con_xauthority ? dir_ / "autoridad" : dir_ / "casa/.Xauthority";
    fs::path origen;
    if (const char* x = std::getenv("XAUTHORITY"); x && *x) origen = x;
    else if (const char* h = std::getenv("HOME"); h && *h) origen = fs::path(h) / ".Xauthority";
    std::error_code ec;
    if (!origen.empty() && fs::is_regular_file(origen, ec)) fs::copy_file(origen, autoridad);
    if (con_xauthority) entorno.push_back("XAUTHORITY=" + autoridad.string());
    entorno.push_back("HOME=" + (dir_ / "casa").string());
    entorno.push_back("VORSK_HOME=" + comun_.raiz().string());
    entorno.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    entorno.push_back("ORBELIN_TIMING=1");
    entorno.push_back("VORSK_GUARDIA_XAU=" + traza_.string());
    const char* otras = std::getenv("LD_PRELOAD");
    entorno.push_back("LD_PRELOAD=" + (otras ? std::string(otras) + ":" : "") + GUARDIA_XAU);
    // A preloaded library comes before the sanitizer's runtime, which would refuse to start.
    const char* asan = std::getenv("ASAN_OPTIONS");
    entorno.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
    app_ = base::testing::lanzar({VORSK_APP_BIN}, entorno, dir_ / "app.err").pid;
    return app_;
  }

  std::string err() const { return leer_archivo_texto(dir_ / "app.err"); }
  std::string traza() const { return fs::exists(traza_) ? leer_archivo_texto(traza_) : ""; }

  base::testing::TempDir dir_;
  fs::path traza_ = dir_ / "xau.traza";
  vorsk::app::testing::ComunDePrueba comun_;
  pid_t app_ = -1;
  bool antes_ = false;
};

// The window shows its first frame and the bridge has looked the bus up; each thread went
// through the lookup alone, and the program still ends as a close asks.
TEST_P(Arranque, CadaConexionXSeAbreSola) {
  ASSERT_GT(lanzar(GetParam()), 0);
  const bool listo = hasta_que([&] {
    return err().find("primer-present") != std::string::npos && Traza::de(traza()).otro;
  });
  ::kill(app_, SIGTERM);
  EXPECT_EQ(base::testing::esperar(app_, 60s).value_or(-1), 0) << err();
  app_ = -1;
  ASSERT_TRUE(listo) << "el programa no llegó a su primer cuadro con el puente arriba\n"
                     << err() << "\ntraza:\n"
                     << traza();
  const Traza t = Traza::de(traza());
  EXPECT_EQ(t.solapes, 0) << "dos hilos dentro de libXau a la vez\n" << traza();
  EXPECT_EQ(t.entradas, t.salidas) << traza();
  EXPECT_TRUE(t.main) << traza();
}

INSTANTIATE_TEST_SUITE_P(Xauthority, Arranque, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "con" : "sin"; });

}  // namespace
