// Clicks under a real X server on a list that a running job pushes down (testing/
// app_trabajo.cpp): a button's press at 0, 10, 20, 40 and 60 ms after a job starts, and one
// just after a job ends, on 3 rows and on 10,000. Whatever frame is on screen when a press
// arrives (the press diagnostics mark the instant), the press must act on what that frame
// shows under the pointer: each click gives exactly one message, built by the view of that
// frame, naming the button (or the background) that its layout has at that point.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "orbelin-ui/testing/proceso.hpp"

namespace {

using namespace orbelin::ui::testing;

// The application's geometry: rows from y = 60 (98 while a job runs), 74 px apart, each with
// a 120 × 40 button at (718, row + 12).
constexpr int kBotonX = 718, kBotonAncho = 120, kBotonAlto = 40;
int fila_y(size_t i, bool trabajando) { return 60 + (trabajando ? 38 : 0) + int(i) * 74; }
int centro_y(size_t i, bool trabajando) { return fila_y(i, trabajando) + 12 + kBotonAlto / 2; }
constexpr int kCentroX = kBotonX + kBotonAncho / 2;

// What the layout has at (x, y): "boton <fila>" or "fondo".
std::string bajo(int x, int y, bool trabajando, size_t filas) {
  for (size_t i = 0; i < filas && fila_y(i, trabajando) < 540; ++i) {
    const int top = fila_y(i, trabajando) + 12;
    if (x >= kBotonX && x < kBotonX + kBotonAncho && y >= top && y < top + kBotonAlto)
      return "boton " + std::to_string(i);
  }
  return "fondo";
}

struct Clic {
  int x, y;
  std::string cuando;
};

class Trabajos : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "sin DISPLAY";
    if (salida_de("command -v xdotool").empty()) GTEST_SKIP() << "sin xdotool";
    setenv("XDG_CONFIG_HOME", dir_.ruta().c_str(), 1);
    p_ = lanzar({APP_TRABAJO, std::to_string(GetParam())}, true, dir_ / "err",
                {"XDG_CURRENT_DESKTOP=sintor", "VUVUR_IZIVU_VUVA="});
    ASSERT_GT(p_.pid, 0);
    ASSERT_TRUE(esperar_texto(p_, "[trabajo] presentado v=0")) << leer(p_.err);
    id_ = salida_de("xdotool search --all --pid " + std::to_string(p_.pid) +
                    " --name 'prueba de trabajos'");
    ASSERT_FALSE(id_.empty());
    id_ = id_.substr(0, id_.find('\n'));
    (void)salida_de("xdotool windowraise " + id_);
  }
  void TearDown() override {
    if (p_.pid > 0) {
      ::kill(p_.pid, SIGTERM);
      EXPECT_EQ(esperar(p_.pid), 0) << leer(p_.err);
    }
  }
  // Clicks in one xdotool run, so that their times hold: (x, y, seconds to wait before it).
  void clics(const std::vector<std::tuple<int, int, double, std::string>>& cs) {
    std::string orden = "xdotool";
    for (const auto& [x, y, pausa, cuando] : cs) {
      if (pausa > 0) orden += " sleep " + std::to_string(pausa);
      // Not "click": it waits after each button event.
      orden += " mousemove --window " + id_ + " " + std::to_string(x) + " " + std::to_string(y) +
               " mousedown 1 mouseup 1";
      clics_.push_back({x, y, cuando});
    }
    (void)salida_de(orden);
  }
  void clic(int x, int y, std::string cuando) { clics({{x, y, 0.0, std::move(cuando)}}); }
  size_t cuenta(const std::string& t) const {
    const std::string e = leer(p_.err);
    size_t n = 0;
    for (size_t q = e.find(t); q != std::string::npos; q = e.find(t, q + 1)) ++n;
    return n;
  }
  // Waits until `t` has shown `n` times.
  bool hasta(const std::string& t, size_t n) const {
    for (int i = 0; i < 30000 && cuenta(t) < n; ++i) std::this_thread::sleep_for(1ms);
    return cuenta(t) >= n;
  }

  base::testing::TempDir dir_;
  Proceso p_;
  std::string id_;
  std::vector<Clic> clics_;
};

TEST_P(Trabajos, EachClickActsOnWhatTheFrameOnScreenHasUnderThePointer) {
  const size_t filas = GetParam();
  for (int ronda = 0; ronda < 3; ++ronda) {
    // A job starts with the press on row 0; row 1 is pressed where it was drawn before,
    // 0, 10, 20, 40 and 60 ms later. A click on the background first keeps the program
    // busy with a frame meanwhile, so that clicks arrive together, as on a loaded machine.
    const size_t hechos = cuenta("[trabajo] hecho");
    const int x = kCentroX, y = centro_y(1, false);
    clics({{100, 530, 0.0, "antes"},
           {x, centro_y(0, false), 0.005, "el trabajo empieza"},
           {x, y, 0.0, "0 ms después"},
           {x, y, 0.01, "10 ms después"},
           {x, y, 0.01, "20 ms después"},
           {x, y, 0.02, "40 ms después"},
           {x, y, 0.02, "60 ms después"}});
    ASSERT_TRUE(hasta("[trabajo] hecho", hechos + 1)) << leer(p_.err);
    // Every job ends; then one more, and a press on the lowest pixels of row 1's button as
    // the moved list draws it, as soon as that job ends.
    ASSERT_TRUE(hasta("[trabajo] hecho", cuenta("[trabajo] boton "))) << leer(p_.err);
    std::this_thread::sleep_for(50ms);
    const size_t movidos = cuenta("trabajando=1");
    clic(kCentroX, centro_y(0, false), "otro trabajo");
    ASSERT_TRUE(hasta("trabajando=1", movidos + 1)) << leer(p_.err);
    ASSERT_TRUE(hasta("[trabajo] hecho", cuenta("[trabajo] boton "))) << leer(p_.err);
    clic(kCentroX, fila_y(1, true) + 12 + kBotonAlto - 3, "al terminar");
    ASSERT_TRUE(hasta("[trabajo] hecho", cuenta("[trabajo] boton "))) << leer(p_.err);
  }
  std::this_thread::sleep_for(300ms);

  // Each outcome against the frame on screen at its press.
  std::istringstream lineas(leer(p_.err));
  std::optional<std::pair<unsigned long long, bool>> en_pantalla;  // version, job running
  std::vector<std::pair<unsigned long long, bool>> al_pulsar;
  size_t k = 0;
  for (std::string l; std::getline(lineas, l);) {
    unsigned long long v = 0;
    int t = 0;
    if (std::sscanf(l.c_str(), "[trabajo] presentado v=%llu trabajando=%d", &v, &t) == 2) {
      en_pantalla.emplace(v, t != 0);
      continue;
    }
    if (l.starts_with("[click-diag] handle_left_press")) {
      ASSERT_TRUE(en_pantalla) << leer(p_.err);
      al_pulsar.push_back(*en_pantalla);
      continue;
    }
    std::string que;
    size_t fila = 0;
    if (std::sscanf(l.c_str(), "[trabajo] boton %zu v=%llu", &fila, &v) == 2)
      que = "boton " + std::to_string(fila);
    else if (std::sscanf(l.c_str(), "[trabajo] fondo v=%llu", &v) == 1) que = "fondo";
    else continue;
    ASSERT_LT(k, clics_.size()) << "more messages than clicks:\n" << leer(p_.err);
    ASSERT_LT(k, al_pulsar.size()) << leer(p_.err);
    const Clic& c = clics_[k];
    const auto [pv, trabajando] = al_pulsar[k++];
    EXPECT_EQ(v, pv) << c.cuando << ": not built by the view on screen at the press";
    EXPECT_EQ(que, bajo(c.x, c.y, trabajando, filas))
        << c.cuando << " at (" << c.x << "," << c.y << "), frame v=" << pv;
  }
  EXPECT_EQ(k, clics_.size()) << "a click gave no message:\n" << leer(p_.err);
}

INSTANTIATE_TEST_SUITE_P(Filas, Trabajos, ::testing::Values(size_t{3}, size_t{10000}),
                         [](const auto& i) { return std::to_string(i.param) + "filas"; });

}  // namespace
