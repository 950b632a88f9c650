// The program under a real X server, on Vulkan (lavapipe) and on OpenGL (llvmpipe), driven
// with xdotool as a user would: a store made with `vorsk`, "Tomar" clicked where the first
// card's button is drawn, the chain file grown and the card turned to "Devolver", the
// return, the chain screen opened and closed with Escape and with "Cerrar", and the window
// closed. The screens are saved as PNGs beside the test binary (capturas/, one set per
// backend) for a person to look at. Then clicks made while the program is busy, on 3 and on
// 10,000 objects, each act on the object whose button is drawn under the pointer.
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
#include "vorsk-app/testing/comun_grande.hpp"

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

  const pid_t app = lanzar({VORSK_APP_BIN}, entorno_, dir_ / "app.err");
  ASSERT_GT(app, 0);
  ASSERT_TRUE(hasta_que([&] {
    ventana_ = salida_de("xdotool search --all --pid " + std::to_string(app) + " --name 'el com'");
    return !ventana_.empty();
  })) << leer(dir_ / "app.err");
  ventana_ = ventana_.substr(0, ventana_.find('\n'));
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

// The list at the default size: card k's "Tomar" is drawn centred at (740, 104 + 74 k), and
// "Refrescar" at (868, 40). A job's status row pushes the cards down while the job runs.
int tomar_y(size_t k) { return 104 + 74 * int(k); }

class Clics : public ::testing::TestWithParam<size_t> {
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
    ASSERT_TRUE(hasta_que([&] {
      ventana_ =
          salida_de("xdotool search --all --pid " + std::to_string(app_) + " --name 'el com'");
      return !ventana_.empty();
    })) << leer(dir_ / "app.err");
    ventana_ = ventana_.substr(0, ventana_.find('\n'));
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
TEST_P(Clics, ClicksMadeWhileTheProgramIsBusyActOnTheObjectsDrawnUnderThePointer) {
  for (size_t k = 0; k < 3; ++k)
    ASSERT_TRUE(hasta_que([&] { return parecido(pixel(ventana_, 700, tomar_y(k) - 9), kTomar); }))
        << k << "\n"
        << leer(dir_ / "app.err");
  const size_t vistos = std::min<size_t>(GetParam(), 6);
  const std::vector<uintmax_t> antes = tamanos(vistos);
  ASSERT_EQ(::kill(app_, SIGSTOP), 0);
  const std::string w = " mousemove --window " + ventana_ + " ";
  auto clic = [&](int x, int y) {
    return w + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 mouseup 1";
  };
  salida_de("xdotool" + clic(868, 40) + clic(740, tomar_y(0)) + " sleep 0.01" +
            clic(740, tomar_y(1)) + " sleep 0.01" + clic(740, tomar_y(2)) + " sleep 0.02" +
            clic(740, tomar_y(0)) + " sleep 0.02" + clic(740, tomar_y(1)));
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

INSTANTIATE_TEST_SUITE_P(Objetos, Clics, ::testing::Values(size_t{3}, size_t{10000}),
                         [](const auto& i) { return std::to_string(i.param) + "objetos"; });

INSTANTIATE_TEST_SUITE_P(Backends, Ventana,
                         ::testing::Values(Backend{"vulkan", "Vulkan"}, Backend{"gl", "Gl"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

}  // namespace
