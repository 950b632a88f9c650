// The program started in a window that the window manager resizes as it appears, as every
// tiling window manager does to every new window: on Vulkan (lavapipe) and on OpenGL
// (llvmpipe), the window resized behind the program's back at its map and a few
// milliseconds after, and under openbox with a rule that maximizes every window. The
// program keeps running and draws the list at the window's new size. Each test has an X
// server of its own (and its own window manager), so no other test's window covers the
// pixels it reads. The screens are saved as PNGs beside the test binary (capturas/).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <memory>
#include <vector>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"

namespace vorsk::testing {
void* abrir_servidor(const char* nombre);
void cerrar_servidor(void* servidor);
unsigned long esperar_mapa(void* servidor, long pid, std::chrono::milliseconds limite);
void redimensionar(void* servidor, unsigned long ventana, unsigned ancho, unsigned alto);
std::optional<std::pair<unsigned, unsigned>> medida(void* servidor, unsigned long ventana);
std::optional<std::array<int, 3>> pixel(void* servidor, unsigned long ventana, int x, int y);
}  // namespace vorsk::testing

namespace {

namespace fs = std::filesystem;
namespace x = vorsk::testing;
using namespace std::chrono_literals;
using base::testing::salida_de;
using Rgb = std::array<int, 3>;
using Medida = std::pair<unsigned, unsigned>;

// Colours of the default theme.
constexpr Rgb kBotonGris{0x24, 0x2A, 0x38};  // "Refrescar"
constexpr Rgb kTarjeta{0x16, 0x1A, 0x24};    // a card
constexpr Rgb kFondo{0x0E, 0x10, 0x16};      // the screen

bool parecido(const std::optional<Rgb>& a, Rgb b) {
  if (!a) return false;
  for (int k = 0; k < 3; ++k)
    if (std::abs((*a)[k] - b[k]) > 6) return false;
  return true;
}

// Polls `cond` for up to a minute: the machine running the tests may be loaded.
bool hasta_que(const std::function<bool()>& cond) {
  for (int i = 0; i < 600; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The list screen drawn at the window's size `m`: "Refrescar" at the right end of the
// header, the card's right end beside the window's, the screen's colour at the bottom.
bool lista_a_la_medida(void* servidor, unsigned long v, Medida m) {
  const int w = int(m.first), h = int(m.second);
  return parecido(x::pixel(servidor, v, w - 128, 30), kBotonGris) &&
         parecido(x::pixel(servidor, v, w - 25, 104), kTarjeta) &&
         parecido(x::pixel(servidor, v, w / 2, h - 10), kFondo) &&
         parecido(x::pixel(servidor, v, w - 5, h - 5), kFondo);
}

class Escritorio {
 public:
  explicit Escritorio(const fs::path& dir) : dir_(dir) {}
  ~Escritorio() {
    for (auto it = hijos_.rbegin(); it != hijos_.rend(); ++it) base::testing::terminar(*it);
  }

  // An X server of its own; false when it does not start.
  bool servidor() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    const auto s = base::testing::lanzar_con(
        {base::testing::salida_recortada("command -v Xvfb"), "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
        base::testing::entorno_filtrado([](const std::string&) { return false; }), {{p[1], 3}});
    ::close(p[1]);
    if (s.pid <= 0) {
      ::close(p[0]);
      return false;
    }
    hijos_.push_back(s.pid);
    std::string numero;
    char c;
    while (::read(p[0], &c, 1) == 1 && c != '\n') numero += c;
    ::close(p[0]);
    if (numero.empty()) return false;
    display_ = ":" + numero;
    return true;
  }

  // Openbox on that server, with a rule that maximizes every window; false when it never
  // takes the screen.
  bool openbox() {
    const fs::path rc = dir_ / "rc.xml";
    std::ofstream(rc) << R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications>
    <application class="*">
      <maximized>yes</maximized>
    </application>
  </applications>
</openbox_config>
)";
    fs::create_directories(dir_ / "ob");
    const auto s = base::testing::lanzar(
        {base::testing::salida_recortada("command -v openbox"), "--config-file", rc.string()},
        base::testing::entorno_filtrado(
            [](const std::string& v) {
              return v.starts_with("DISPLAY=") || v.starts_with("XDG_CONFIG_HOME=");
            },
            {"DISPLAY=" + display_, "XDG_CONFIG_HOME=" + (dir_ / "ob").string()}),
        dir_ / "openbox.err");
    if (s.pid <= 0) return false;
    hijos_.push_back(s.pid);
    return hasta_que([&] {
      return salida_de("xprop -display " + display_ + " -root _NET_SUPPORTING_WM_CHECK 2>&1")
                 .find("window id") != std::string::npos;
    });
  }

  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  fs::path dir_;
  std::string display_;
  std::vector<pid_t> hijos_;
};

struct Backend {
  const char* valor;
  const char* nombre;
};
constexpr Backend kBackends[] = {{"vulkan", "Vulkan"}, {"gl", "OpenGL"}};
void PrintTo(const Backend& b, std::ostream* os) { *os << b.nombre; }

class Programa {
 public:
  Programa(const fs::path& dir, const Backend& b, const std::string& display) : dir_(dir) {
    home_ = dir_ / "almacen";
    fs::create_directories(dir_ / "config");
    entorno_ = base::testing::entorno_filtrado(
        [](const std::string& v) {
          return v.starts_with("ORBELIN_") || v.starts_with("VORSK_HOME=") ||
                 v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("DISPLAY=");
        },
        {"VORSK_HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
         std::string("ORBELIN_GPU_BACKEND=") + b.valor, "DISPLAY=" + display});
  }
  ~Programa() { base::testing::terminar(pid_); }

  // A store with one identity and one object, made with the `vorsk` command.
  bool almacen() {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"identity", "new", "ana"},
          std::vector<std::string>{"object", "new", "taladro"}}) {
      std::vector<std::string> todo{VORSK_BIN};
      todo.insert(todo.end(), args.begin(), args.end());
      const auto p = base::testing::lanzar(todo, entorno_, dir_ / "vorsk.err");
      if (p.pid <= 0 || base::testing::esperar(p.pid, 60s) != 0) return false;
    }
    return true;
  }

  pid_t abrir() {
    pid_ = base::testing::lanzar({VORSK_APP_BIN}, entorno_, err()).pid;
    return pid_;
  }

  // Still running; once it has ended, its exit code is kept.
  bool vivo() {
    if (salida_) return false;
    int estado = 0;
    if (::waitpid(pid_, &estado, WNOHANG) == 0) return true;
    salida_ = base::testing::codigo_de_salida(estado);
    return false;
  }
  // Ends it as a closed terminal does; its exit code.
  int cerrar() {
    if (!vivo()) return *salida_;
    ::kill(pid_, SIGTERM);
    const int r = base::testing::esperar(pid_, 60s).value_or(-1);
    pid_ = -1;
    return r;
  }
  [[nodiscard]] fs::path err() const { return dir_ / "app.err"; }
  [[nodiscard]] std::string errores() const { return base::testing::leer_archivo_texto(err()); }

 private:
  fs::path dir_, home_;
  std::vector<std::string> entorno_;
  pid_t pid_ = -1;
  std::optional<int> salida_;
};

void captura(const std::string& display, unsigned long v, const std::string& nombre) {
  fs::create_directories(CAPTURAS);
  salida_de("import -display " + display + " -window " + std::to_string(v) + " " +
            (fs::path(CAPTURAS) / nombre).string() + " 2>/dev/null");
}

bool herramientas() {
  return !salida_de("command -v Xvfb").empty() && !salida_de("command -v xprop").empty() &&
         !salida_de("command -v import").empty();
}

// A resize at the window's map, or this long after it, to this size.
struct Caso {
  Backend backend;
  int retraso_ms;
  Medida nueva;
};
void PrintTo(const Caso& c, std::ostream* os) {
  *os << c.backend.nombre << " " << c.retraso_ms << " ms " << c.nueva.first << "x"
      << c.nueva.second;
}

class RedimensionadaAlAparecer : public ::testing::TestWithParam<Caso> {};

TEST_P(RedimensionadaAlAparecer, SigueYDibujaLaListaALaNuevaMedida) {
  if (!herramientas()) GTEST_SKIP() << "sin Xvfb, xprop o import";
  const Caso& c = GetParam();
  base::testing::TempDir dir;
  Escritorio escritorio(dir.ruta());
  ASSERT_TRUE(escritorio.servidor());
  void* servidor = x::abrir_servidor(escritorio.display().c_str());
  ASSERT_NE(servidor, nullptr);
  const std::unique_ptr<void, void (*)(void*)> conexion(servidor, x::cerrar_servidor);
  Programa app(dir.ruta(), c.backend, escritorio.display());
  ASSERT_TRUE(app.almacen()) << base::testing::leer_archivo_texto(dir.ruta() / "vorsk.err");

  const pid_t pid = app.abrir();
  ASSERT_GT(pid, 0);
  const unsigned long v = x::esperar_mapa(servidor, pid, 60s);
  ASSERT_NE(v, 0u) << app.errores();
  std::this_thread::sleep_for(std::chrono::milliseconds(c.retraso_ms));
  x::redimensionar(servidor, v, c.nueva.first, c.nueva.second);

  // A program that ended has failed already: no need to wait for its window.
  EXPECT_TRUE(hasta_que([&] {
    return !app.vivo() ||
           (x::medida(servidor, v) == c.nueva && lista_a_la_medida(servidor, v, c.nueva));
  })) << app.errores();
  // Only a window that is still there: given a window that is gone, import waits for a
  // click to choose one.
  ASSERT_TRUE(app.vivo()) << app.errores();
  captura(escritorio.display(), v,
          std::string(c.backend.valor) + "-redimensionada-" + std::to_string(c.retraso_ms) +
              "ms-" + std::to_string(c.nueva.first) + "x" + std::to_string(c.nueva.second) +
              ".png");
  EXPECT_TRUE(app.vivo()) << app.errores();
  EXPECT_EQ(app.cerrar(), 0) << app.errores();
  EXPECT_EQ(app.errores().find("panic"), std::string::npos) << app.errores();
}

std::vector<Caso> casos() {
  std::vector<Caso> v;
  for (const auto& b : kBackends) {
    for (int ms : {0, 5, 20, 60}) v.push_back({b, ms, {800, 450}});
    v.push_back({b, 0, {1200, 700}});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Casos, RedimensionadaAlAparecer, ::testing::ValuesIn(casos()),
                         [](const ::testing::TestParamInfo<Caso>& i) {
                           const Caso& c = i.param;
                           return std::string(c.backend.nombre) + "_" +
                                  std::to_string(c.retraso_ms) + "ms_" +
                                  std::to_string(c.nueva.first) + "x" +
                                  std::to_string(c.nueva.second);
                         });

// Openbox with a rule that maximizes every window: the window is resized as it maps, by a
// real window manager, and reparented into its frame. A few starts in a row, as a user
// would meet it.
class BajoOpenbox : public ::testing::TestWithParam<Backend> {};

TEST_P(BajoOpenbox, MaximizadaAlAparecerSigueYDibujaLaLista) {
  if (!herramientas() || salida_de("command -v openbox").empty() ||
      salida_de("command -v xdotool").empty())
    GTEST_SKIP() << "sin Xvfb, xprop, import, xdotool u openbox";
  base::testing::TempDir dir;
  Escritorio escritorio(dir.ruta());
  ASSERT_TRUE(escritorio.servidor());
  ASSERT_TRUE(escritorio.openbox())
      << base::testing::leer_archivo_texto(dir.ruta() / "openbox.err");
  void* servidor = x::abrir_servidor(escritorio.display().c_str());
  ASSERT_NE(servidor, nullptr);
  const std::unique_ptr<void, void (*)(void*)> conexion(servidor, x::cerrar_servidor);
  Programa app(dir.ruta(), GetParam(), escritorio.display());
  ASSERT_TRUE(app.almacen()) << base::testing::leer_archivo_texto(dir.ruta() / "vorsk.err");
  for (int vez = 1; vez <= 3; ++vez) {
    SCOPED_TRACE("arranque " + std::to_string(vez));
    const pid_t pid = app.abrir();
    ASSERT_GT(pid, 0);
    unsigned long v = 0;
    ASSERT_TRUE(hasta_que([&] {
      const std::string s = salida_de("DISPLAY=" + escritorio.display() + " xdotool search --all --pid " +
                                      std::to_string(pid) +
                                      " --name 'el com' 2>/dev/null");
      if (!s.empty()) v = std::stoul(s.substr(0, s.find('\n')));
      return v != 0 || !app.vivo();
    }));
    ASSERT_NE(v, 0u) << app.errores();
    // Maximized on a 1280 x 800 screen: wider than the 960 the program asks for.
    std::optional<Medida> m;
    EXPECT_TRUE(hasta_que([&] {
      m = x::medida(servidor, v);
      return !app.vivo() || (m && m->first > 960 && lista_a_la_medida(servidor, v, *m));
    }));
    ASSERT_TRUE(app.vivo()) << app.errores();
    captura(escritorio.display(), v,
            std::string(GetParam().valor) + "-openbox-" + std::to_string(vez) + ".png");
    EXPECT_TRUE(app.vivo()) << app.errores();
    EXPECT_EQ(app.cerrar(), 0) << app.errores();
    EXPECT_EQ(app.errores().find("panic"), std::string::npos) << app.errores();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, BajoOpenbox, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& i) {
                           return std::string(i.param.nombre);
                         });

}  // namespace
