// The program closed while a take is under way, by SIGINT (Ctrl+C), SIGTERM (a kill), SIGHUP
// (a closed terminal) or the window's close button, under a real X server: a take whose chain
// file is being written when the close comes is finished, rename included, before the program
// ends with status 0, and leaves no temporary in the store; a take still waiting for the
// object's lock when the close comes writes nothing and leaves nothing.
//
// The write's instant is made with VORSK_PAUSA_ESCRITURA_MS, which holds every store write of
// the program with its temporary written, before its rename, until the program closes; the
// wait for the lock with the object's lock taken by the test, as another program would hold
// it. Either way the close lands at the instant, on a machine of any speed.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/archivo.hpp"
#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-core/testing/guion.hpp"

// In their own files: Xlib's macros clash with the test framework's.
bool enviar_cierre_x11(unsigned long ventana);
std::optional<std::array<int, 3>> pixel_x11(unsigned long ventana, int x, int y);

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::salida_de;

// Polls `cond` for up to a minute: the machine running the tests may be loaded.
bool hasta_que(const std::function<bool()>& cond) {
  for (int i = 0; i < 6000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// "Tomar"'s fill on the first card, and where it is read and clicked.
constexpr std::array<int, 3> kTomar{0x6E, 0x8C, 0xDC};
bool es_tomar(const std::optional<std::array<int, 3>>& c) {
  if (!c) return false;
  for (int k = 0; k < 3; ++k)
    if (std::abs((*c)[k] - kTomar[k]) > 6) return false;
  return true;
}

// The temporaries of our writers anywhere under `raiz`.
std::vector<fs::path> temporales(const fs::path& raiz) {
  std::vector<fs::path> r;
  for (const auto& e : fs::recursive_directory_iterator(raiz))
    if (base::es_temporal(e.path().filename().string())) r.push_back(e.path());
  return r;
}

std::string bytes_de(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// How the program is closed: a signal, or 0 for the window's close button (WM_DELETE_WINDOW,
// as a window manager sends it). `despues`, when not 0, is a second signal right after.
struct Cierre {
  int senal;
  int despues = 0;
};
void PrintTo(const Cierre& c, std::ostream* os) {
  *os << (c.senal == 0 ? "la ventana" : strsignal(c.senal));
  if (c.despues != 0) *os << " y luego " << strsignal(c.despues);
}

class CerrarEnUnaToma : public ::testing::TestWithParam<Cierre> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "sin DISPLAY";
    if (salida_de("command -v xdotool").empty()) GTEST_SKIP() << "sin xdotool";
    // The program takes over only signals left at their default action.
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    id_ = comun_.poner(vorsk::core::testing::cadena("nace ana nombre=taladro"));
    cadena_ = comun_.ruta_cadena(id_);
    antes_ = bytes_de(cadena_);
    fs::create_directories(dir_.ruta() / "config");
  }

  void TearDown() override { base::testing::terminar(app_); }

  // Starts the program with `extra` in its environment and clicks "Tomar" on the card once
  // the list shows it.
  void tomar(const std::vector<std::string>& extra) {
    auto entorno = base::testing::entorno_filtrado(
        [](const std::string& v) {
          return v.starts_with("ORBELIN_") || v.starts_with("XDG_CONFIG_HOME=") ||
                 v.starts_with("VORSK_PAUSA_");
        },
        extra);
    entorno.push_back("XDG_CONFIG_HOME=" + (dir_.ruta() / "config").string());
    app_ = base::testing::lanzar({VORSK_APP_BIN}, entorno, dir_.ruta() / "app.err").pid;
    ASSERT_GT(app_, 0);
    std::string v;
    ASSERT_TRUE(hasta_que([&] {
      v = salida_de("xdotool search --all --pid " + std::to_string(app_) + " --name 'el com'");
      return !v.empty();
    })) << err();
    ventana_ = std::stoul(v.substr(0, v.find('\n')));
    ASSERT_TRUE(hasta_que([&] { return es_tomar(pixel_x11(ventana_, 700, 95)); })) << err();
    salida_de("xdotool mousemove --window " + std::to_string(ventana_) + " 740 104 click 1");
  }

  // Closes the program as `c` says; its exit code, or -1 when it had not ended within a minute.
  int cerrar(const Cierre& c) {
    if (c.senal == 0) EXPECT_TRUE(enviar_cierre_x11(ventana_));
    else ::kill(app_, c.senal);
    if (c.despues != 0) ::kill(app_, c.despues);
    const int r = base::testing::esperar(app_, 60s).value_or(-1);
    app_ = -1;
    return r;
  }

  // The stored chain's movements, each its action's index in core::Accion (0: a take).
  std::vector<size_t> movimientos() {
    auto c = comun_.almacen().cargar_cadena(id_);
    EXPECT_TRUE(c) << (c ? "" : c.error().cadena());
    std::vector<size_t> r;
    if (c)
      for (const auto& m : c->movimientos) r.push_back(m.core.accion.index());
    return r;
  }

  std::string err() { return base::testing::leer_archivo_texto(dir_.ruta() / "app.err"); }

  base::testing::TempDir dir_;
  vorsk::app::testing::ComunDePrueba comun_;
  vorsk::core::IdObjeto id_;
  fs::path cadena_;
  std::string antes_;
  pid_t app_ = -1;
  unsigned long ventana_ = 0;
};

// The take's write held with its temporary there: the close finishes it.
TEST_P(CerrarEnUnaToma, MientrasSeEscribeLaTerminaEntera) {
  tomar({"VORSK_PAUSA_ESCRITURA_MS=60000"});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(hasta_que([&] { return !temporales(cadena_.parent_path()).empty(); })) << err();
  EXPECT_EQ(cerrar(GetParam()), 0) << err();
  EXPECT_EQ(movimientos(), std::vector<size_t>{0});
  EXPECT_EQ(temporales(comun_.raiz()), std::vector<fs::path>{});
}

// The take waiting for the object's lock, held by the test until the program has ended: the
// close drops it.
TEST_P(CerrarEnUnaToma, AntesDeEscribirNoDejaNada) {
  auto cerrojo = base::CerrojoDir::tomar(cadena_.parent_path());
  ASSERT_TRUE(cerrojo);
  tomar({});
  if (HasFatalFailure()) return;
  // The kernel lists a process waiting for a lock as "-> FLOCK ... <pid> ...".
  const std::string espera = " " + std::to_string(app_) + " ";
  ASSERT_TRUE(hasta_que([&] {
    std::ifstream f("/proc/locks");
    for (std::string l; std::getline(f, l);)
      if (l.find("-> FLOCK") != std::string::npos && l.find(espera) != std::string::npos)
        return true;
    return false;
  })) << err();
  EXPECT_EQ(cerrar(GetParam()), 0) << err();
  EXPECT_EQ(bytes_de(cadena_), antes_);
  EXPECT_EQ(temporales(comun_.raiz()), std::vector<fs::path>{});
}

// The ordinary take, and the close once it has landed.
TEST_P(CerrarEnUnaToma, DespuesDeLaToma) {
  tomar({});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(hasta_que([&] { return bytes_de(cadena_) != antes_; })) << err();
  EXPECT_EQ(cerrar(GetParam()), 0) << err();
  EXPECT_EQ(movimientos(), std::vector<size_t>{0});
  EXPECT_EQ(temporales(comun_.raiz()), std::vector<fs::path>{});
}

INSTANTIATE_TEST_SUITE_P(Cierres, CerrarEnUnaToma,
                         ::testing::Values(Cierre{SIGINT}, Cierre{SIGTERM}, Cierre{SIGHUP},
                                           Cierre{0}, Cierre{SIGTERM, SIGINT}));

}  // namespace
