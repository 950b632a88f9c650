// The program under a real X server, on Vulkan (lavapipe) and on OpenGL (llvmpipe), driven
// with xdotool as a user would: a store made with `vorsk`, "Tomar" clicked where the first
// card's button is drawn, the chain file grown and the card turned to "Devolver", the
// return, the chain screen opened and closed with Escape and with "Cerrar", and the window
// closed. The screens are saved as PNGs beside the test binary (capturas/, one set per
// backend) for a person to look at.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "vorsk-store/almacen.hpp"

// In its own file: Xlib's macros clash with the test framework's.
bool enviar_cierre_x11(unsigned long ventana);

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using base::testing::salida_de;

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

using Rgb = std::array<int, 3>;

// The window's pixel at (x, y), read back from the X server.
std::optional<Rgb> pixel(const std::string& ventana, int x, int y) {
  const std::string t = salida_de("import -window " + ventana + " -crop 1x1+" + std::to_string(x) +
                                  "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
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

  // Starts the program on the test's store and finds its window; false when it never shows.
  [[nodiscard]] bool abrir_ventana(pid_t& app) {
    app = lanzar({VORSK_APP_BIN}, entorno_, dir_ / "app.err");
    if (app <= 0) return false;
    if (!hasta_que([&] {
          ventana_ =
              salida_de("xdotool search --all --pid " + std::to_string(app) + " --name 'el com'");
          return !ventana_.empty();
        }))
      return false;
    ventana_ = ventana_.substr(0, ventana_.find('\n'));
    return true;
  }

  void clic(int x, int y) {
    salida_de("xdotool mousemove --window " + ventana_ + " " + std::to_string(x) + " " +
              std::to_string(y) + " click 1");
  }

  void captura(const std::string& nombre) {
    const std::string archivo = std::string(GetParam().valor) + "-" + nombre;
    salida_de("import -window " + ventana_ + " " + (capturas_ / archivo).string() + " 2>/dev/null");
  }

  base::testing::TempDir dir_;
  fs::path home_;
  fs::path capturas_ = fs::path(CAPTURAS);
  std::vector<std::string> entorno_;
  std::string ventana_;
};

TEST_P(Ventana, TomarDevolverYLaCadenaConElRaton) {
  ASSERT_EQ(vorsk({"identity", "new", "ana"}), 0) << leer(dir_ / "vorsk.err");
  ASSERT_EQ(vorsk({"object", "new", "taladro"}), 0) << leer(dir_ / "vorsk.err");
  fs::path cadena;
  for (const auto& e : fs::directory_iterator(home_ / "objetos")) cadena = e.path() / "cadena.pc";
  const auto tam_nacimiento = fs::file_size(cadena);
  ASSERT_GT(tam_nacimiento, 0u);

  pid_t app = -1;
  ASSERT_TRUE(abrir_ventana(app)) << leer(dir_ / "app.err");
  // The title as tools read it: WM_NAME is Latin-1 (a C-locale reader sees its bytes as
  // escapes), _NET_WM_NAME UTF-8.
  if (!salida_de("command -v xprop").empty()) {
    EXPECT_EQ(salida_de("LC_ALL=C.UTF-8 xprop -id " + ventana_ + " WM_NAME"),
              "WM_NAME(STRING) = \"vorsk · el común\"\n");
    EXPECT_EQ(salida_de("LC_ALL=C xprop -id " + ventana_ + " WM_NAME"),
              "WM_NAME(STRING) = \"vorsk \\267 el com\\372n\"\n");
    EXPECT_EQ(salida_de("LC_ALL=C.UTF-8 xprop -id " + ventana_ + " _NET_WM_NAME"),
              "_NET_WM_NAME(UTF8_STRING) = \"vorsk · el común\"\n");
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
// answering while it shows; "Cerrar" closes it at once, and no view or update held the UI
// thread (the stall watchdog says nothing). The frame's own cost is BM_CuadroCadena's.
TEST_P(Ventana, UnaCadenaLargaNoDetieneLaVentana) {
  if (GetParam().valor != std::string("vulkan")) GTEST_SKIP() << "no depende del backend";
  ASSERT_EQ(vorsk({"identity", "new", "ana"}), 0) << leer(dir_ / "vorsk.err");
  ASSERT_EQ(vorsk({"object", "new", "taladro"}), 0) << leer(dir_ / "vorsk.err");
  alargar_el_objeto(home_, 100000);
  if (HasFatalFailure()) return;
  // A loaded machine may hold up a short call now and then; the old screen held it for minutes.
  entorno_.push_back("ORBELIN_UI_SLOW_MS=100");
  entorno_.push_back("ORBELIN_UI_SLOW_VIEW_MS=100");
  pid_t app = -1;
  ASSERT_TRUE(abrir_ventana(app)) << leer(dir_ / "app.err");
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
  const auto antes = std::chrono::steady_clock::now();
  clic(880, 40);  // "Cerrar"
  ASSERT_TRUE(hasta_que([&] { return parecido(pixel(ventana_, 400, 110), kTarjeta); }));
  // Reading pixels back takes its own time on a loaded machine; the old screen took minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - antes, 5s);

  ASSERT_TRUE(enviar_cierre_x11(std::stoul(ventana_)));
  const int rc = esperar(app, 60s);
  if (rc < 0) ::kill(app, SIGKILL);
  EXPECT_EQ(rc, 0) << leer(dir_ / "app.err");
  const std::string err = leer(dir_ / "app.err");
  EXPECT_EQ(err.find("orbelin: view"), std::string::npos) << err;
  EXPECT_EQ(err.find("orbelin: update"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Backends, Ventana,
                         ::testing::Values(Backend{"vulkan", "Vulkan"}, Backend{"gl", "Gl"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

}  // namespace
