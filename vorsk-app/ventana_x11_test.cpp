// The program under a real X server, on Vulkan (lavapipe) and on OpenGL (llvmpipe), driven
// with xdotool as a user would: a store made with `vorsk`, "Tomar" clicked where the first
// card's button is drawn, the chain file grown and the card turned to "Devolver", the
// return, the chain screen opened and closed with Escape and with "Cerrar", and the window
// closed. The screens are saved as PNGs beside the test binary (capturas/, one set per
// backend) for a person to look at.
//
// Then, on Vulkan, what the user aims at is what is acted on: clicks at drawn buttons just
// after a job starts and just after it ends, on 3 and on 10 000 objects, each make exactly
// one movement, on the object whose button was under the pointer; and in small windows
// every card can be brought into view by the wheel and by the thumb, and its button used,
// down to the smallest window the program asks the window manager for; in windows made
// smaller still, no card draws a button without its name.
// The same clicks are also made while the program is stopped, so that the screen surely
// keeps the list as it was drawn when they reach it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"
#include "vorsk-app-orbelin/pantallas.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/almacen.hpp"
#include "vorsk-app/testing/comun_grande.hpp"

// In their own files: Xlib's macros clash with the test framework's.
bool enviar_cierre_x11(unsigned long ventana);
std::optional<std::array<int, 3>> pixel_x11(unsigned long ventana, int x, int y);
std::vector<std::array<int, 3>> pixeles_x11(unsigned long ventana, int x, int y, int w, int h);

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using base::testing::salida_de;
using base::testing::salida_del_programa;

std::string leer(const fs::path& p) { return base::testing::leer_archivo_texto(p); }

// Starts `args` without this process's switches and store, plus `extra`, its standard error
// into `err`.
pid_t lanzar(const std::vector<std::string>& args, const std::vector<std::string>& extra,
             const fs::path& err) {
  auto entorno = base::testing::entorno_filtrado(
      [](const std::string& v) {
        return v.starts_with("ORBELIN_") || v.starts_with("VORSK_HOME=") ||
               v.starts_with("XDG_CONFIG_HOME=");
      },
      extra);
  return base::testing::lanzar(args, entorno, err).pid;
}

// The exit code, or 128 + the signal; -1 (killed) when it has not ended within `limite`.
int esperar(pid_t pid, std::chrono::seconds limite) {
  return base::testing::esperar(pid, limite).value_or(-1);
}

// Polls `cond` for up to a minute: the machine running the tests may be loaded.
bool hasta_que(const std::function<bool()>& cond) {
  for (int i = 0; i < 600; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The window of the program `app` once it shows (its first, when it has several); empty when
// it never does.
std::string ventana_de(pid_t app) {
  std::string v;
  hasta_que([&] {
    v = salida_de("xdotool search --all --pid " + std::to_string(app) + " --name 'el com'");
    return !v.empty();
  });
  return v.substr(0, v.find('\n'));
}

using Rgb = std::array<int, 3>;

// The window's pixel at (x, y), read back from the X server.
std::optional<Rgb> pixel(const std::string& ventana, int x, int y) {
  const std::string t = salida_del_programa(
      {"import", "-window", ventana, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
       "-depth", "8", "txt:-"});
  const auto p = t.find('#', t.find('\n'));
  if (p == std::string::npos || p + 7 > t.size()) return std::nullopt;
  Rgb c{};
  for (int k = 0; k < 3; ++k) c[k] = std::stoi(t.substr(p + 1 + 2 * k, 2), nullptr, 16);
  return c;
}

bool parecido(const std::optional<Rgb>& a, Rgb b) {
  if (!a) return false;
  for (int k = 0; k < 3; ++k)
    if (std::abs((*a)[k] - b[k]) > 6) return false;
  return true;
}

// Colours of the default theme that mark what a screen shows.
constexpr Rgb kTomar{0x6E, 0x8C, 0xDC};      // "Tomar"'s fill
constexpr Rgb kBotonGris{0x24, 0x2A, 0x38};  // "Devolver", "Cadena", "Refrescar", "Cerrar"
constexpr Rgb kTarjeta{0x16, 0x1A, 0x24};    // a card
constexpr Rgb kFondo{0x0E, 0x10, 0x16};      // the screen

// The backend the program is made to bring up (ORBELIN_GPU_BACKEND), and its name in the
// renderer's creation line.
struct Backend {
  const char* valor;
  const char* nombre;
};
void PrintTo(const Backend& b, std::ostream* os) { *os << b.nombre; }

class Ventana : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "sin DISPLAY";
    if (salida_de("command -v xdotool").empty() || salida_de("command -v import").empty())
      GTEST_SKIP() << "sin xdotool o import";
    home_ = dir_ / "almacen";
    entorno_ = {"VORSK_HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                std::string("ORBELIN_GPU_BACKEND=") + GetParam().valor};
    fs::create_directories(dir_ / "config");
    fs::create_directories(capturas_);
  }

  int vorsk(const std::vector<std::string>& args) {
    std::vector<std::string> todo{VORSK_BIN};
    todo.insert(todo.end(), args.begin(), args.end());
    const pid_t p = lanzar(todo, entorno_, dir_ / "vorsk.err");
    return p > 0 ? esperar(p, 60s) : -1;
  }

  // Starts the program and finds its window; false when it never shows.
  bool abrir() {
    app_ = lanzar({VORSK_APP_BIN}, entorno_, dir_ / "app.err");
    if (app_ <= 0) return false;
    ventana_ = ventana_de(app_);
    return !ventana_.empty();
  }

  // A program the test left running (a failed assertion returns early) ends with it.
  void TearDown() override { base::testing::terminar(app_); }

  void clic(int x, int y) {
    salida_de("xdotool mousemove --window " + ventana_ + " " + std::to_string(x) + " " +
              std::to_string(y) + " click 1");
  }

  void captura(const std::string& nombre) {
    const std::string archivo = std::string(GetParam().valor) + "-" + nombre;
    salida_del_programa({"import", "-window", ventana_, (capturas_ / archivo).string()});
  }

  base::testing::TempDir dir_;
  fs::path home_;
  fs::path capturas_ = fs::path(CAPTURAS);
  std::vector<std::string> entorno_;
  std::string ventana_;
  pid_t app_ = -1;
};

TEST_P(Ventana, TomarDevolverYLaCadenaConElRaton) {
  ASSERT_EQ(vorsk({"identity", "new", "ana"}), 0) << leer(dir_ / "vorsk.err");
  ASSERT_EQ(vorsk({"object", "new", "taladro"}), 0) << leer(dir_ / "vorsk.err");
  fs::path cadena;
  for (const auto& e : fs::directory_iterator(home_ / "objetos")) cadena = e.path() / "cadena.pc";
  const auto tam_nacimiento = fs::file_size(cadena);
  ASSERT_GT(tam_nacimiento, 0u);

  ASSERT_TRUE(abrir()) << leer(dir_ / "app.err");
  const pid_t app = app_;
  // The title as tools read it: WM_NAME is Latin-1 (a C-locale reader sees its bytes as
  // escapes), _NET_WM_NAME UTF-8.
  if (!salida_de("command -v xprop").empty()) {
    EXPECT_EQ(salida_de("LC_ALL=C.UTF-8 xprop -id " + ventana_ + " WM_NAME"),
              "WM_NAME(STRING) = \"vorsk · el común\"\n");
    EXPECT_EQ(salida_de("LC_ALL=C xprop -id " + ventana_ + " WM_NAME"),
              "WM_NAME(STRING) = \"vorsk \\267 el com\\372n\"\n");
    EXPECT_EQ(salida_de("LC_ALL=C.UTF-8 xprop -id " + ventana_ + " _NET_WM_NAME"),
              "_NET_WM_NAME(UTF8_STRING) = \"vorsk · el común\"\n");
    // The least size a window manager lets the user make it.
    const auto minimo = vorsk::app::tamano_minimo();
    const std::string hints = salida_de("xprop -id " + ventana_ + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("program specified minimum size: " + std::to_string(minimo.width) +
                         " by " + std::to_string(minimo.height) + "\n"),
              std::string::npos)
        << hints;
  }

  // The list has loaded once "Tomar" is drawn on the first card.
  ASSERT_TRUE(hasta_que([&] { return parecido(pixel(ventana_, 700, 95), kTomar); }))
      << leer(dir_ / "app.err");
  captura("lista-disponible.png");
  clic(740, 104);
  ASSERT_TRUE(hasta_que([&] { return fs::file_size(cadena) == tam_nacimiento + 233; }))
      << fs::file_size(cadena);
  // The reloaded card offers "Devolver" where "Tomar" was.
  ASSERT_TRUE(hasta_que([&] { return parecido(pixel(ventana_, 700, 95), kBotonGris); }));
  captura("lista-en-tu-mano.png");

  clic(740, 104);
  ASSERT_TRUE(hasta_que([&] { return fs::file_size(cadena) == tam_nacimiento + 465; }))
      << fs::file_size(cadena);
  ASSERT_TRUE(hasta_que([&] { return parecido(pixel(ventana_, 700, 95), kTomar); }));

  // "Cadena": the first event's card covers what was the first card on the list.
  clic(868, 104);
  ASSERT_TRUE(hasta_que([&] { return !parecido(pixel(ventana_, 400, 110), kTarjeta); }));
  captura("cadena.png");
  // Keys go to the window under the pointer (no window manager here).
  salida_de("xdotool key Escape");
  ASSERT_TRUE(hasta_que([&] { return parecido(pixel(ventana_, 400, 110), kTarjeta); }));
  clic(868, 104);
  ASSERT_TRUE(hasta_que([&] { return !parecido(pixel(ventana_, 400, 110), kTarjeta); }));
  clic(880, 40);  // "Cerrar"
  ASSERT_TRUE(hasta_que([&] { return parecido(pixel(ventana_, 400, 110), kTarjeta); }));
  EXPECT_EQ(fs::file_size(cadena), tam_nacimiento + 465);

  // WM_DELETE_WINDOW, as a window manager's close button sends it.
  ASSERT_TRUE(enviar_cierre_x11(std::stoul(ventana_)));
  const int rc = esperar(app, 60s);
  if (rc < 0) ::kill(app, SIGKILL);
  EXPECT_EQ(rc, 0) << leer(dir_ / "app.err");
  const std::string err = leer(dir_ / "app.err");
  EXPECT_NE(err.find(std::string("(cpu+compute) sobre ") + GetParam().nombre + " · "),
            std::string::npos)
      << err;
}

// Gives the store's one object `n` more movements by the active identity, through the
// store's own functions and in one write (a gesture each would read the chain back each time).
void alargar_el_objeto(const fs::path& home, size_t n) {
  auto almacen = vorsk::store::Almacen::abrir_en(home);
  ASSERT_TRUE(almacen);
  const auto ids = almacen->listar_objetos();
  ASSERT_TRUE(ids && ids->size() == 1);
  auto cadena = almacen->cargar_cadena(ids->front());
  const auto activo = almacen->keypair_activo();
  ASSERT_TRUE(cadena && activo);
  vorsk::core::testing::alargar(*cadena, activo->second, n);
  ASSERT_TRUE(almacen->guardar_cadena(ids->front(), *cadena));
}

// A chain of 100,000 movements, as an import can bring: its screen opens and the window keeps
// answering while it shows; "Cerrar" closes it, and no view or update held the UI thread (the
// stall watchdog says nothing). The frame's own cost is BM_CuadroCadena's, the close's
// BM_CerrarCadena's.
TEST_P(Ventana, UnaCadenaLargaNoDetieneLaVentana) {
  if (GetParam().valor != std::string("vulkan")) GTEST_SKIP() << "no depende del backend";
  ASSERT_EQ(vorsk({"identity", "new", "ana"}), 0) << leer(dir_ / "vorsk.err");
  ASSERT_EQ(vorsk({"object", "new", "taladro"}), 0) << leer(dir_ / "vorsk.err");
  alargar_el_objeto(home_, 100000);
  if (HasFatalFailure()) return;
  // A loaded machine may hold up a short call now and then; the old screen held it for minutes.
  entorno_.push_back("ORBELIN_UI_SLOW_MS=100");
  entorno_.push_back("ORBELIN_UI_SLOW_VIEW_MS=100");
  ASSERT_TRUE(abrir()) << leer(dir_ / "app.err");
  const pid_t app = app_;
  // 100,000 movements ending in a return: the card offers "Tomar" once the list has loaded.
  ASSERT_TRUE(hasta_que([&] { return parecido(pixel(ventana_, 700, 95), kTomar); }))
      << leer(dir_ / "app.err");

  clic(868, 104);  // "Cadena"
  ASSERT_TRUE(hasta_que([&] { return !parecido(pixel(ventana_, 400, 110), kTarjeta); }))
      << leer(dir_ / "app.err");
  captura("cadena-larga.png");
  // The open screen answers: a drag of the background pans it, frame after frame.
  salida_de("xdotool mousemove --window " + ventana_ + " 600 400 mousedown 1 mousemove --window " +
            ventana_ + " 640 300 mousemove --window " + ventana_ + " 680 200 mouseup 1");
  clic(880, 40);  // "Cerrar"
  ASSERT_TRUE(hasta_que([&] { return parecido(pixel(ventana_, 400, 110), kTarjeta); }));

  ASSERT_TRUE(enviar_cierre_x11(std::stoul(ventana_)));
  const int rc = esperar(app, 60s);
  if (rc < 0) ::kill(app, SIGKILL);
  EXPECT_EQ(rc, 0) << leer(dir_ / "app.err");
  const std::string err = leer(dir_ / "app.err");
  EXPECT_EQ(err.find("orbelin: view"), std::string::npos) << err;
  EXPECT_EQ(err.find("orbelin: update"), std::string::npos) << err;
}

// Row k's first button at the window's 960 × 540 with the list at its top: its centre, and
// where its fill is read. "Refrescar" is drawn centred at (868, 40).
int centro_y(size_t k) { return 104 + 74 * int(k); }
int relleno_y(size_t k) { return 95 + 74 * int(k); }

class ClicsConElProgramaParado : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "sin DISPLAY";
    if (salida_de("command -v xdotool").empty() || salida_de("command -v import").empty())
      GTEST_SKIP() << "sin xdotool o import";
    cadenas_ = vorsk::app::testing::poner_objetos(comun_, GetParam());
    fs::create_directories(dir_ / "config");
    app_ = lanzar(
        {VORSK_APP_BIN},
        {"VORSK_HOME=" + comun_.raiz().string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string()},
        dir_ / "app.err");
    ASSERT_GT(app_, 0);
    ventana_ = ventana_de(app_);
    ASSERT_FALSE(ventana_.empty()) << leer(dir_ / "app.err");
  }
  void TearDown() override {
    if (app_ <= 0) return;
    ::kill(app_, SIGCONT);
    ::kill(app_, SIGTERM);
    if (esperar(app_, 60s) < 0) ::kill(app_, SIGKILL);
  }
  [[nodiscard]] std::vector<uintmax_t> tamanos(size_t n) const {
    std::vector<uintmax_t> t;
    for (size_t i = 0; i < n && i < cadenas_.size(); ++i) t.push_back(fs::file_size(cadenas_[i]));
    return t;
  }

  base::testing::TempDir dir_;
  vorsk::app::testing::ComunDePrueba comun_;
  std::vector<fs::path> cadenas_;
  pid_t app_ = -1;
  std::string ventana_;
};

// The program is stopped while the user clicks "Refrescar" and then "Tomar" on cards 0, 1
// and 2 and again on 0 and 1 (10 to 60 ms apart), so the screen keeps the list as it was
// drawn; the clicks reach it together once it goes on, after "Refrescar" has already changed
// the model. Each "Tomar" takes the object of its card: one movement per click, on no other
// object.
TEST_P(ClicsConElProgramaParado,
       ClicksMadeWhileTheProgramIsBusyActOnTheObjectsDrawnUnderThePointer) {
  for (size_t k = 0; k < 3; ++k)
    ASSERT_TRUE(hasta_que([&] { return parecido(pixel(ventana_, 700, centro_y(k) - 9), kTomar); }))
        << k << "\n"
        << leer(dir_ / "app.err");
  const size_t vistos = std::min<size_t>(GetParam(), 6);
  const std::vector<uintmax_t> antes = tamanos(vistos);
  ASSERT_EQ(::kill(app_, SIGSTOP), 0);
  const std::string w = " mousemove --window " + ventana_ + " ";
  auto clic = [&](int x, int y) {
    return w + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 mouseup 1";
  };
  salida_de("xdotool" + clic(868, 40) + clic(740, centro_y(0)) + " sleep 0.01" +
            clic(740, centro_y(1)) + " sleep 0.01" + clic(740, centro_y(2)) + " sleep 0.02" +
            clic(740, centro_y(0)) + " sleep 0.02" + clic(740, centro_y(1)));
  ASSERT_EQ(::kill(app_, SIGCONT), 0);

  // A take adds one movement of 233 bytes.
  std::vector<uintmax_t> esperado = antes;
  for (size_t k : {0, 1, 2, 0, 1}) esperado[k] += 233;
  std::vector<uintmax_t> ahora;
  EXPECT_TRUE(hasta_que([&] { return (ahora = tamanos(vistos)) == esperado; }))
      << ::testing::PrintToString(ahora) << " ≠ " << ::testing::PrintToString(esperado) << "\n"
      << leer(dir_ / "app.err");
  std::this_thread::sleep_for(1s);  // nothing else follows
  EXPECT_EQ(tamanos(vistos), esperado);
}

INSTANTIATE_TEST_SUITE_P(Objetos, ClicsConElProgramaParado,
                         ::testing::Values(size_t{3}, size_t{10000}),
                         [](const auto& i) { return std::to_string(i.param) + "objetos"; });

INSTANTIATE_TEST_SUITE_P(Backends, Ventana,
                         ::testing::Values(Backend{"vulkan", "Vulkan"}, Backend{"gl", "Gl"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

// A store of many available objects, "objeto_00000" upwards (listed in that order), for the
// identity "ana", written straight into place: signing 10 000 births through the command
// would take minutes. Rows are then known by number.
class VentanaLlena : public Ventana {
 protected:
  void poblar(size_t n) {
    comun_.emplace("ana");
    ids_.clear();
    char nombre[32];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(nombre, sizeof nombre, "objeto_%05zu", i);
      ids_.push_back(
          comun_->poner(vorsk::core::testing::cadena(std::string("nace ana nombre=") + nombre)));
    }
    entorno_[0] = "VORSK_HOME=" + comun_->raiz().string();
  }

  // The program on a store of `n` objects, once its list is drawn.
  void abrir_con(size_t n) {
    poblar(n);
    ASSERT_TRUE(abrir()) << leer(dir_ / "app.err");
    ASSERT_TRUE(hasta_que([&] { return parecido(color(700, relleno_y(0)), kTomar); }))
        << leer(dir_ / "app.err");
  }

  // The movements stored for row k.
  size_t movimientos(size_t k) const {
    const auto c = comun_->almacen().cargar_cadena(ids_.at(k));
    return c ? c->movimientos.size() : 0;
  }
  // The bytes of every chain file: any movement on any object changes it.
  uintmax_t total() const {
    uintmax_t t = 0;
    for (const auto& e : fs::directory_iterator(comun_->raiz() / "objetos"))
      t += fs::file_size(e.path() / "cadena.pc");
    return t;
  }
  uintmax_t tam(size_t k) const { return fs::file_size(comun_->ruta_cadena(ids_.at(k))); }

  // Colours at (x, y), read straight from the server.
  std::optional<Rgb> color(int x, int y) const { return pixel_x11(std::stoul(ventana_), x, y); }
  // The w × h colours from (x, y), row by row; none when the server cannot read them.
  std::vector<Rgb> pixeles(int x, int y, int w, int h) const {
    return pixeles_x11(std::stoul(ventana_), x, y, w, h);
  }
  void redimensionar(int w, int h) {
    xdotool("windowsize " + ventana_ + " " + std::to_string(w) + " " + std::to_string(h));
  }

  // One xdotool run, so that the delays between its steps are its own.
  void xdotool(const std::string& pasos) { salida_de("xdotool " + pasos); }
  std::string mover(int x, int y) const {
    return "mousemove --window " + ventana_ + " " + std::to_string(x) + " " + std::to_string(y);
  }
  static std::string pausa(int ms) { return " sleep " + std::to_string(ms / 1000.0) + " "; }

  // What the window draws on row k's first button when the row has `m` movements: "Tomar"
  // while it is available, "Devolver" while it is in the user's hand.
  static Rgb boton_con(size_t m) { return m % 2 == 0 ? kTomar : kBotonGris; }

  struct Foto {
    std::vector<size_t> movs;
    std::vector<uintmax_t> tams;
    uintmax_t total;
  };
  Foto foto(const std::vector<size_t>& filas) const {
    Foto f{{}, {}, total()};
    for (size_t k : filas) {
      f.movs.push_back(movimientos(k));
      f.tams.push_back(tam(k));
    }
    return f;
  }

  // Each of `filas` got exactly one movement and no other object any, and the window shows
  // the rows' new states at their buttons (x, y of each row's first button).
  void un_movimiento_cada_una(const std::vector<size_t>& filas, const Foto& antes,
                              const std::vector<std::pair<int, int>>& botones) {
    for (size_t i = 0; i < filas.size(); ++i) {
      ASSERT_TRUE(hasta_que([&] { return movimientos(filas[i]) > antes.movs[i]; }))
          << "la fila " << filas[i] << " no se movió";
      ASSERT_TRUE(hasta_que([&] {
        return parecido(color(botones[i].first, botones[i].second), boton_con(antes.movs[i] + 1));
      })) << "la fila "
          << filas[i] << " no muestra su nuevo estado";
    }
    uintmax_t crecido = 0;
    for (size_t i = 0; i < filas.size(); ++i) {
      EXPECT_EQ(movimientos(filas[i]), antes.movs[i] + 1) << "fila " << filas[i];
      crecido += tam(filas[i]) - antes.tams[i];
    }
    EXPECT_EQ(total(), antes.total + crecido) << "otro objeto se movió";
  }

  std::optional<vorsk::app::testing::ComunDePrueba> comun_;
  std::vector<vorsk::core::IdObjeto> ids_;
};

// Clicks at drawn buttons right after a job starts ("Refrescar", or another card's
// button) and right after a job's result is drawn.
class Clics : public VentanaLlena {
 public:
  void correr(size_t n) {
    abrir_con(n);
    if (HasFatalFailure()) return;
    size_t paso = 0;
    for (const int ms : {0, 10, 20, 40, 60}) {
      SCOPED_TRACE(std::to_string(ms) + " ms");
      // "Refrescar", then a card's first button `ms` later.
      size_t k = paso++ % 3;
      Foto antes = foto({k});
      xdotool(mover(880, 40) + " click 1" + pausa(ms) + mover(740, centro_y(k)) + " click 1");
      un_movimiento_cada_una({k}, antes, {{700, relleno_y(k)}});
      if (HasFatalFailure()) return;

      // Two cards' buttons in a row, `ms` apart.
      k = paso++ % 3;
      const size_t k2 = (k + 1) % 3;
      antes = foto({k, k2});
      xdotool(mover(740, centro_y(k)) + " click 1" + pausa(ms) + mover(740, centro_y(k2)) +
              " click 1");
      un_movimiento_cada_una({k, k2}, antes, {{700, relleno_y(k)}, {700, relleno_y(k2)}});
      if (HasFatalFailure()) return;

      // A card's button; as soon as its result is drawn, the lowest pixels of the next
      // card's button.
      k = paso++ % 3;
      const size_t k3 = (k + 1) % 3;
      antes = foto({k, k3});
      xdotool(mover(740, centro_y(k)) + " click 1");
      const Rgb nuevo = boton_con(antes.movs[0] + 1);
      for (int i = 0; i < 60'000 && !parecido(color(700, relleno_y(k)), nuevo); ++i)
        std::this_thread::sleep_for(1ms);
      xdotool(mover(740, centro_y(k3) + 18) + " click 1");
      un_movimiento_cada_una({k, k3}, antes, {{700, relleno_y(k)}, {700, relleno_y(k3)}});
      if (HasFatalFailure()) return;
    }
    captura("clics-" + std::to_string(n) + ".png");
  }
};

TEST_P(Clics, TresObjetos) { correr(3); }
TEST_P(Clics, DiezMilObjetos) { correr(10'000); }

INSTANTIATE_TEST_SUITE_P(Vulkan, Clics, ::testing::Values(Backend{"vulkan", "Vulkan"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

// A neighbour's chain of 100,000 movements on the first card, as an import can bring, in a
// program whose every chain opening first waits pausa_ (VORSK_PAUSA_APERTURA_MS): a gesture
// sent within that pause of a "Cadena" click, with the list read on screen right before it,
// surely reaches the program while that opening is pending. A machine too slow for the pause
// gets a program with a pause twice as long, on a fresh store, and the gestures again.
class CadenaLarga : public VentanaLlena {
 protected:
  using reloj = std::chrono::steady_clock;
  // Past this the program's own cap (a minute) would cut the pause.
  static constexpr std::chrono::milliseconds kPausaMayor{32'000};

  // Two available objects, the first with the neighbour's long chain, in the window once both
  // cards offer "Tomar". The chain is signed once a process.
  void abrir_con_la_cadena_larga() {
    poblar(2);
    static const std::vector<uint8_t> larga = [&] {
      auto c = comun_->almacen().cargar_cadena(ids_[0]);
      // Takes and returns in turn, ending in a return: the card stays "disponible".
      if (c) vorsk::core::testing::alargar(*c, vorsk::core::testing::clave("ana"), 100'000);
      return c ? vorsk::core::codificar(*c) : std::vector<uint8_t>{};
    }();
    ASSERT_FALSE(larga.empty());
    comun_->poner_bytes(
        vorsk::store::hex(ids_[0].bytes),
        std::string_view(reinterpret_cast<const char*>(larga.data()), larga.size()));
    std::erase_if(entorno_, [](const std::string& v) {
      return v.starts_with("VORSK_PAUSA_APERTURA_MS=");
    });
    entorno_.push_back("VORSK_PAUSA_APERTURA_MS=" + std::to_string(pausa_.count()));
    ASSERT_TRUE(abrir()) << leer(dir_ / "app.err");
    for (size_t k : {0, 1})
      ASSERT_TRUE(hasta_que([&] { return parecido(color(700, relleno_y(k)), kTomar); }))
          << k << "\n"
          << leer(dir_ / "app.err");
  }
  [[nodiscard]] bool lista() const { return parecido(color(400, 110), kTarjeta); }

  // Clicks "Cadena" on the long chain's card and runs `despues` (xdotool steps) once the
  // screen, read right after the click, still shows the list. `a_tiempo`: both were sent within
  // the opening's pause, so `despues` was surely done while the chain was being opened. A chain
  // shown before the pause could have ended fails the test.
  void mientras_se_abre_la_larga(const std::string& despues, bool& a_tiempo) {
    a_tiempo = false;
    const auto t0 = reloj::now();
    xdotool(mover(868, centro_y(0)) + " click 1");
    if (!lista()) {
      ASSERT_GE(reloj::now() - t0, pausa_) << "la cadena larga se abrió antes de su pausa";
      return;
    }
    xdotool(despues);
    a_tiempo = reloj::now() - t0 < pausa_;
  }

  // The gestures outran the pause: a new program with a pause twice as long, on a new store.
  void otra_vez_con_mas_pausa() {
    base::testing::terminar(app_);
    app_ = -1;
    pausa_ *= 2;
    ASSERT_LE(pausa_, kPausaMayor) << "los gestos tardaron más que cada pausa de apertura";
    abrir_con_la_cadena_larga();
  }

  std::chrono::milliseconds pausa_{2000};
};

// "Cadena" on the long chain, "Tomar" on the second card, and Escape while the chain is
// still being opened: the list stays, also well past that opening's end, the take reaches the
// disk and shows, and a later "Cadena" opens the chain (so it was Escape that kept it shut).
TEST_P(CadenaLarga, EscapeMientrasSeAbreDejaLaListaYLaTomaLlega) {
  abrir_con_la_cadena_larga();
  if (HasFatalFailure()) return;
  Foto antes;
  reloj::time_point t0;
  for (bool a_tiempo = false; !a_tiempo;) {
    antes = foto({1});
    t0 = reloj::now();
    mientras_se_abre_la_larga(mover(740, centro_y(1)) + " click 1 key Escape", a_tiempo);
    if (HasFatalFailure()) return;
    if (!a_tiempo) otra_vez_con_mas_pausa();
    if (HasFatalFailure()) return;
  }

  // Jobs run one at a time in the order asked: once the take shows, the opening has ended
  // or was dropped. The watch goes on a second more, and past the opening's pause.
  bool abierta = false;
  std::optional<reloj::time_point> visto;
  while (reloj::now() - t0 < 60s &&
         (!visto || reloj::now() - *visto < 1s || reloj::now() - t0 < pausa_ + 1s)) {
    abierta = abierta || !lista();
    if (!visto && movimientos(1) > antes.movs[0] &&
        parecido(color(700, relleno_y(1)), boton_con(antes.movs[0] + 1)))
      visto = reloj::now();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(abierta) << "la cadena se abrió tras Escape";
  if (abierta) {
    xdotool("key Escape");
    ASSERT_TRUE(hasta_que([&] { return lista(); }));
  }
  EXPECT_TRUE(visto) << "la toma no llegó al disco o la lista no la mostró\n"
                     << leer(dir_ / "app.err");
  EXPECT_EQ(movimientos(1), antes.movs[0] + 1);
  EXPECT_EQ(movimientos(0), 100'000u);

  xdotool(mover(868, centro_y(0)) + " click 1");
  ASSERT_TRUE(hasta_que([&] { return !lista(); })) << leer(dir_ / "app.err");
  captura("cadena-larga-tras-escape.png");
  xdotool("key Escape");
  EXPECT_TRUE(hasta_que([&] { return lista(); }));
}

// "Cadena" on the long chain, then "Cadena" on a small one while the long one is still being
// opened: the small chain's screen is the one that shows, and stays once the long one's job
// has ended, in every round.
TEST_P(CadenaLarga, LaCadenaPedidaLaUltimaEsLaQueQueda) {
  abrir_con_la_cadena_larga();
  if (HasFatalFailure()) return;
  const auto lista = [&] { return this->lista(); };
  const fs::path pequena = dir_ / "pequena.png", ahora = dir_ / "ahora.png";
  const auto foto_en = [&](const fs::path& p) {
    salida_del_programa({"import", "-window", ventana_, p.string()});
  };
  // The small chain's screen, opened alone, with the pointer where the rounds leave it.
  const auto foto_de_la_pequena = [&] {
    xdotool(mover(868, centro_y(1)) + " click 1");
    ASSERT_TRUE(hasta_que([&] { return !lista(); }));
    std::this_thread::sleep_for(300ms);
    foto_en(pequena);
    xdotool("key Escape");
    ASSERT_TRUE(hasta_que(lista));
  };
  foto_de_la_pequena();
  if (HasFatalFailure()) return;

  for (int ronda = 0; ronda < 10;) {
    SCOPED_TRACE("ronda " + std::to_string(ronda));
    bool a_tiempo = false;
    mientras_se_abre_la_larga(mover(868, centro_y(1)) + " click 1", a_tiempo);
    if (HasFatalFailure()) return;
    if (!a_tiempo) {  // a round that proves nothing: again, with more time
      otra_vez_con_mas_pausa();
      if (HasFatalFailure()) return;
      foto_de_la_pequena();
      if (HasFatalFailure()) return;
      continue;
    }
    ++ronda;
    ASSERT_TRUE(hasta_que([&] { return !lista(); }));
    // The jobs run one after the other: the long chain's has ended before the small one's
    // screen can show, and a result of it posted late comes within moments.
    std::this_thread::sleep_for(500ms);
    foto_en(ahora);
    // compare writes its metric to standard error.
    const std::string distintos = salida_del_programa(
        {"compare", "-metric", "AE", pequena.string(), ahora.string(), "null:"}, true);
    EXPECT_EQ(distintos, "0") << "se ve otra pantalla";
    if (distintos != "0") captura("cadena-equivocada.png");
    xdotool("key Escape");
    ASSERT_TRUE(hasta_que(lista));
  }
}

INSTANTIATE_TEST_SUITE_P(Vulkan, CadenaLarga, ::testing::Values(Backend{"vulkan", "Vulkan"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

// The times a file is opened from now on, as the kernel tells them (inotify): an opening
// that runs reads its chain file, a job passed over reads nothing.
class VecesAbierto {
 public:
  explicit VecesAbierto(const fs::path& p) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closes too: the kernel folds an event into the unread one before it when both are alike,
    // so opens with nothing between them would count once.
    if (fd_ >= 0 && ::inotify_add_watch(fd_, p.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~VecesAbierto() {
    if (fd_ >= 0) ::close(fd_);
  }
  VecesAbierto(const VecesAbierto&) = delete;
  VecesAbierto& operator=(const VecesAbierto&) = delete;
  // None when the watch could not be set.
  std::optional<size_t> hasta_ahora() {
    if (fd_ < 0) return std::nullopt;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
        veces_ += (e->mask & IN_OPEN) != 0;
        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    return veces_;
  }

 private:
  int fd_;
  size_t veces_ = 0;
};

// Every opening made to wait a pause first (VORSK_PAUSA_APERTURA_MS). Ten "Cadena" on the
// first card, Escape, then "Tomar" on the second: the opens overtaken before their turn are not
// run, so the take waits for one opening at most, the one running when it was asked. What ran
// is counted by the reads of the first card's chain, which an opening alone reads once. No
// chain screen is left. The clicks must reach the program within one opening's pause: on a
// machine too slow for that, a program with a pause twice as long, on a fresh store.
class AperturasAdelantadas : public VentanaLlena {};

TEST_P(AperturasAdelantadas, DiezCadenasYEscapeNoDetienenLaToma) {
  const auto lista = [&] { return parecido(color(400, 110), kTarjeta); };
  for (std::chrono::milliseconds pausa{2000};; pausa *= 2) {
    SCOPED_TRACE("pausa de " + std::to_string(pausa.count()) + " ms");
    base::testing::terminar(app_);
    std::erase_if(entorno_, [](const std::string& v) {
      return v.starts_with("VORSK_PAUSA_APERTURA_MS=");
    });
    entorno_.push_back("VORSK_PAUSA_APERTURA_MS=" + std::to_string(pausa.count()));
    abrir_con(3);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(lista());

    // An opening alone, until its screen shows.
    {
      VecesAbierto lecturas(comun_->ruta_cadena(ids_[0]));
      xdotool(mover(868, centro_y(0)) + " click 1");
      ASSERT_TRUE(hasta_que([&] { return !lista(); }));
      xdotool("key Escape");
      ASSERT_TRUE(hasta_que(lista));
      ASSERT_EQ(lecturas.hasta_ahora(), std::optional<size_t>(1));
    }

    // Every "Cadena" and the Escape reach the update before the take: whatever opening has
    // not started by then is passed over.
    const Foto antes = foto({1});
    VecesAbierto lecturas(comun_->ruta_cadena(ids_[0]));
    xdotool(mover(868, centro_y(0)) + " click --repeat 10 --delay 100 1 key Escape");
    xdotool(mover(740, centro_y(1)) + " click 1");
    ASSERT_TRUE(hasta_que([&] { return tam(1) != antes.tams[0]; })) << leer(dir_ / "app.err");
    // The openings' messages came before the take's, so once the take shows, none is left.
    ASSERT_TRUE(hasta_que([&] { return parecido(color(700, relleno_y(1)), kBotonGris); }))
        << "la lista no mostró la toma";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(lista()) << "quedó abierta una cadena";
    EXPECT_EQ(movimientos(1), antes.movs[0] + 1);
    const auto corridas = lecturas.hasta_ahora();
    ASSERT_TRUE(corridas);
    // More than one runs where the clicks reached the update slower than the pause lasts, and
    // where overtaken openings are run: only the second stays with a longer pause.
    if (*corridas <= 1) break;
    ASSERT_LT(pausa, std::chrono::milliseconds(32'000))
        << *corridas << " aperturas corrieron con cada pausa";
  }
}

INSTANTIATE_TEST_SUITE_P(Vulkan, AperturasAdelantadas,
                         ::testing::Values(Backend{"vulkan", "Vulkan"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

// The smallest window the program asks for.
std::pair<int, int> ventana_minima() {
  const auto m = vorsk::app::tamano_minimo();
  return {int(m.width), int(m.height)};
}

// In windows of 960 × 540, 960 × 420, 560 × 360 and the smallest one asked for, the list's
// last card is brought fully into view by the wheel (short lists) and by dragging the thumb,
// the first by dragging it back, and their buttons act on their own objects.
class Alcance : public VentanaLlena {
 public:
  void correr(size_t n) {
    abrir_con(n);
    if (HasFatalFailure()) return;
    const size_t ultima = n - 1;
    for (const auto& [ancho, alto] :
         {std::pair{960, 540}, std::pair{960, 420}, std::pair{560, 360}, ventana_minima()}) {
      const std::string tam = std::to_string(ancho) + "x" + std::to_string(alto);
      SCOPED_TRACE(tam);
      redimensionar(ancho, alto);
      const int vista = alto - 128;  // header, status line, padding and gaps
      const int fin = std::max(int(n) * 74 - vista, 0);
      const int x_pulgar = ancho - 23;
      // The new size drawn: "Refrescar" at the right edge and, when there is a scrollbar,
      // its track ending where the list now does.
      ASSERT_TRUE(hasta_que([&] {
        return parecido(color(ancho - 130, 25), kBotonGris) &&
               (fin == 0 || (!parecido(color(x_pulgar, 72 + vista - 2), kFondo) &&
                             parecido(color(x_pulgar, 72 + vista + 2), kFondo)));
      }));
      std::this_thread::sleep_for(300ms);
      const int x = ancho - 220, x_relleno = ancho - 260;
      // The last row's first button once the list is at its end, and the first row's at its top.
      const int y_ultima = 72 + (int(n) - 1) * 74 - fin + 32, y_primera = 104;

      // The wheel, a notch at a time, down to the last card of a short list (a long one
      // only moves past its first cards).
      const int muescas = n <= 12 ? fin / 48 + 2 : 5;
      xdotool(mover(ancho / 2, 72 + vista / 2) + " click --repeat " + std::to_string(muescas) +
              " --delay 40 5");
      if (n <= 12) {
        const Foto antes = foto({ultima});
        // At the end: the thumb at the bottom of its track (no thumb when all fits).
        ASSERT_TRUE(hasta_que([&] {
          const auto q = pulgar(x_pulgar, 72, 72 + vista);
          return (fin == 0 || (q && q->second >= 72 + vista - 3)) &&
                 parecido(color(x_relleno, y_ultima - 9), boton_con(antes.movs[0]));
        })) << "la última tarjeta no llega con la rueda";
        std::this_thread::sleep_for(300ms);
        captura("alcance-rueda-" + std::to_string(n) + "-" + tam + ".png");
        xdotool(mover(x, y_ultima) + " click 1");
        un_movimiento_cada_una({ultima}, antes, {{x_relleno, y_ultima - 9}});
        if (HasFatalFailure()) return;
      } else {
        std::this_thread::sleep_for(500ms);
      }

      // The thumb, wherever it is, dragged past the bottom, then back past the top.
      for (const bool abajo : {true, false}) {
        const size_t fila = abajo ? ultima : 0;
        const int y_fila = abajo ? y_ultima : y_primera;
        const auto p = pulgar(x_pulgar, 72, 72 + vista);
        if (fin == 0) {  // every card shows: nothing to drag
          EXPECT_FALSE(p);
          break;
        }
        ASSERT_TRUE(p) << "sin barra";
        const int desde = (p->first + p->second) / 2;
        const Foto antes = foto({fila});
        xdotool(mover(x_pulgar, desde) + " mousedown 1 " + mover(x_pulgar, alto / 2) + " " +
                mover(x_pulgar, abajo ? alto - 1 : 0) + " mouseup 1");
        ASSERT_TRUE(hasta_que([&] {
          const auto q = pulgar(x_pulgar, 72, 72 + vista);
          return q && (abajo ? q->second >= 72 + vista - 3 : q->first <= 74) &&
                 parecido(color(x_relleno, y_fila - 9), boton_con(antes.movs[0]));
        })) << "la fila "
            << fila << " no llega con la barra";
        std::this_thread::sleep_for(300ms);
        captura("alcance-barra-" + std::to_string(n) + "-" + tam + (abajo ? "-fin" : "-inicio") +
                ".png");
        xdotool(mover(x, y_fila) + " click 1");
        un_movimiento_cada_una({fila}, antes, {{x_relleno, y_fila - 9}});
        if (HasFatalFailure()) return;
      }
    }
  }

  // The scrollbar's thumb along x between y0 and y1: the pixels that are not the track's.
  std::optional<std::pair<int, int>> pulgar(int x, int y0, int y1) const {
    constexpr Rgb kPista{0x12, 0x16, 0x1E};
    std::optional<std::pair<int, int>> r;
    for (int y = y0; y < y1; ++y) {
      const auto c = color(x, y);
      if (!c || parecido(c, kPista) || parecido(c, kFondo)) continue;
      if (!r) r = {y, y};
      r->second = y;
    }
    return r;
  }
};

TEST_P(Alcance, CincoObjetos) { correr(5); }
TEST_P(Alcance, DoceObjetos) { correr(12); }
TEST_P(Alcance, DiezMilObjetos) { correr(10'000); }

INSTANTIATE_TEST_SUITE_P(Vulkan, Alcance, ::testing::Values(Backend{"vulkan", "Vulkan"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

// Windows made smaller than the one asked for, as nothing stops without a window manager:
// below the smallest size asked for in either direction (200 × 150 up to 416 × 239 and
// 960 × 200) the first card draws its name and no button, and back at the smallest size
// asked for "Tomar" and "Cadena" are drawn beside the name again.
class BajoElMinimo : public VentanaLlena {};

TEST_P(BajoElMinimo, NingunaTarjetaDibujaUnBotonSinSuNombre) {
  abrir_con(12);
  if (HasFatalFailure()) return;
  const auto [ancho_min, alto_min] = ventana_minima();
  struct Caso {
    int ancho, alto;
    bool botones;
  };
  for (const Caso& c : {Caso{200, 150, false}, Caso{250, 180, false}, Caso{320, 220, false},
                        Caso{960, 200, false}, Caso{960, 160, false},
                        Caso{ancho_min, alto_min - 1, false}, Caso{ancho_min, alto_min, true}}) {
    const std::string tam = std::to_string(c.ancho) + "x" + std::to_string(c.alto);
    SCOPED_TRACE(tam);
    redimensionar(c.ancho, c.alto);
    // The list's viewport at this size, below the header and above the status line, without
    // its scrollbar (whose thumb reads as a grey button).
    const int alto_lista = c.alto - 128;
    const auto lista = [&] { return pixeles(18, 72, c.ancho - 36 - 10, alto_lista); };
    // "Tomar"'s fill anywhere in the list, or enough of the grey buttons' fill to be more
    // than the edges of letters.
    const auto hay_boton = [&] {
      const auto px = lista();
      const auto grises = std::count_if(px.begin(), px.end(),
                                        [](const Rgb& p) { return parecido(p, kBotonGris); });
      return grises >= 400 || std::any_of(px.begin(), px.end(), [](const Rgb& p) {
               return parecido(p, kTomar);
             });
    };
    // The first card's name: the letters drawn at its left, on its first line.
    const auto hay_nombre = [&] {
      const int x0 = 32, y0 = 84, w = 60, h = std::min(22, 72 + alto_lista - y0);
      const auto px = pixeles(x0, y0, w, h);
      const auto letras = std::count_if(px.begin(), px.end(), [](const Rgb& p) {
        return !parecido(p, kTarjeta) && !parecido(p, kFondo);
      });
      return px.size() == size_t(w * h) && letras >= 20;
    };
    // The new size drawn: "Refrescar" across the header's right end.
    ASSERT_TRUE(hasta_que([&] {
      return parecido(color(c.ancho - 130, 40), kBotonGris) &&
             parecido(color(c.ancho - 26, 40), kBotonGris);
    }));
    EXPECT_TRUE(hasta_que([&] { return hay_nombre() && hay_boton() == c.botones; }))
        << "nombre " << hay_nombre() << ", botón " << hay_boton();
    captura("bajo-el-minimo-" + tam + ".png");
  }
}

INSTANTIATE_TEST_SUITE_P(Vulkan, BajoElMinimo, ::testing::Values(Backend{"vulkan", "Vulkan"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

}  // namespace
