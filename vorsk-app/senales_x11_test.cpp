// The program ended by SIGINT (Ctrl+C), SIGTERM (a kill) and SIGHUP (a closed terminal) at
// instants all over its first second: each one closes the window, and the program ends with
// status 0, whether the signal came while its libraries initialise (before main, the event
// loop or a window), while it starts, or once its window shows. The instants are counted from
// the moment the system shows the program's handler in place (/proc/<pid>/status), so the
// verdict holds on a machine of any speed: a signal before that moment, while the system is
// still loading the program, ends it as that signal does by default.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether the process `pid` catches `signal` (its SigCgt mask).
bool atrapa(pid_t pid, int signal) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string linea; std::getline(f, linea);) {
    if (!linea.starts_with("SigCgt:")) continue;
    const unsigned long long mascara = std::stoull(linea.substr(7), nullptr, 16);
    return (mascara >> (signal - 1) & 1) != 0;
  }
  return false;
}

class Senales : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "sin DISPLAY";
    // The program takes over only signals left at their default action: a runner that
    // ignores SIGINT (a background job) would hand that on to it.
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    (void)comun_.poner(vorsk::core::testing::cadena("nace ana nombre=taladro"));
    fs::create_directories(dir_.ruta() / "config");
  }

  // Starts the program with `extra` in its environment.
  pid_t lanzar(const std::vector<std::string>& extra = {}) {
    auto entorno = base::testing::entorno_filtrado(
        [](const std::string& v) {
          return v.starts_with("ORBELIN_") || v.starts_with("XDG_CONFIG_HOME=") ||
                 v.starts_with("ASAN_OPTIONS=") || v.starts_with("LD_PRELOAD=");
        },
        extra);
    entorno.push_back("XDG_CONFIG_HOME=" + (dir_.ruta() / "config").string());
    // A preloaded library comes before the sanitizer's runtime, which would refuse to start.
    const char* asan = std::getenv("ASAN_OPTIONS");
    entorno.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
    app_ = base::testing::lanzar({VORSK_APP_BIN}, entorno, dir_.ruta() / "app.err").pid;
    return app_;
  }

  // How the program ended; -1 when it had not within a minute.
  int fin() {
    const int r = base::testing::esperar(app_, 60s).value_or(-1);
    app_ = -1;
    return r;
  }

  std::string err() { return base::testing::leer_archivo_texto(dir_.ruta() / "app.err"); }

  void TearDown() override { base::testing::terminar(app_); }

  base::testing::TempDir dir_;
  vorsk::app::testing::ComunDePrueba comun_;
  pid_t app_ = -1;
};

constexpr int kSenales[] = {SIGINT, SIGTERM, SIGHUP};

// The program sends itself the signal from a library's initialiser, before main runs.
TEST_F(Senales, MientrasSeInicianLasBibliotecas) {
  for (const int signal : kSenales) {
    SCOPED_TRACE(strsignal(signal));
    const char* otras = std::getenv("LD_PRELOAD");
    ASSERT_GT(lanzar({"LD_PRELOAD=" + (otras ? std::string(otras) + ":" : "") + SENAL_TEMPRANA,
                      "VORSK_SENAL_TEMPRANA=" + std::to_string(signal)}),
              0);
    EXPECT_EQ(fin(), 0) << err();
  }
}

// From outside, at instants from 0 to 1000 ms after the handler shows.
TEST_F(Senales, EnCualquierInstanteDelPrimerSegundo) {
  const std::chrono::milliseconds instantes[] = {0ms,  1ms,   2ms,   5ms,   10ms,  20ms,
                                                 50ms, 100ms, 200ms, 500ms, 1000ms};
  for (const int signal : kSenales) {
    for (const auto instante : instantes) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " a los " + std::to_string(instante.count()) +
                   " ms");
      const pid_t app = lanzar();
      ASSERT_GT(app, 0);
      const auto limite = std::chrono::steady_clock::now() + 60s;
      while (!atrapa(app, signal) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(100us);
      ASSERT_TRUE(atrapa(app, signal)) << err();
      std::this_thread::sleep_for(instante);
      ::kill(app, signal);
      EXPECT_EQ(fin(), 0) << err();
    }
  }
}

}  // namespace
