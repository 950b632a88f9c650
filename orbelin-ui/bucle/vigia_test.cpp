// The stall watchdog and the timed calls: thresholds, when a line is due, and the six
// texts byte for byte, with time from a fake clock.
#include "orbelin-ui/bucle/vigia.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-ui/bucle/llamadas.hpp"

namespace orbelin::ui {
namespace {

using namespace std::chrono_literals;
using hal::testing::CapturaStderr;
using platform::window::FakeClock;

const std::string kTexto2Cola =
    " fps; el trabajo pesado se precomputa en `update` o va a un worker (ver "
    "COMPUTO-FUERA-DEL-HILO-UI.md)";

// The default of 100 doubles as the sign of a rejected value. Blanks, units, a comma, hexadecimal
// and an exponent without digits fall back to it, while "1e999" is well formed and overflows to
// infinity.
TEST(LeerUmbral, ParseRule) {
  const double kInf = std::numeric_limits<double>::infinity();
  struct Caso {
    const char* valor;
    double r;
  };
  const Caso casos[] = {
      {nullptr, 100},  {"", 100},     {"abc", 100},  {" 50", 100},       {"50 ", 100},
      {"50", 50},      {"0", 0},      {"-1", -1},    {"+2.5", 2.5},      {".5", 0.5},
      {"5.", 5},       {"1e2", 100},  {"1E-1", 0.1}, {"1e", 100},        {"e5", 100},
      {".", 100},      {"0x10", 100}, {"inf", kInf}, {"Infinity", kInf}, {"-INF", -kInf},
      {"1e999", kInf}, {"1,5", 100},  {"5ms", 100},
  };
  for (const auto& c : casos)
    EXPECT_EQ(vigia::leer_umbral(c.valor, 100), c.r) << (c.valor ? c.valor : "(sin valor)");
  EXPECT_TRUE(std::isnan(vigia::leer_umbral("NaN", 100)));
  EXPECT_TRUE(std::isnan(vigia::leer_umbral("-nan", 100)));
}

TEST(Umbrales, DefaultsWithoutTheVariables) {
  // The thresholds are fixed from the environment on first use, so with either variable set the
  // defaults cannot be observed.
  if (std::getenv("ORBELIN_UI_SLOW_MS") || std::getenv("ORBELIN_UI_SLOW_VIEW_MS")) GTEST_SKIP();
  EXPECT_EQ(vigia::umbral_ms(), 100.0);
  EXPECT_EQ(vigia::umbral_view_ms(), 16.666666666666668);
}

TEST(NombreCorto, AfterTheLastOrbelinUi) {
  EXPECT_EQ(vigia::nombre_corto("/x/orbelin/orbelin-ui/src/eventloop/mod.rs"),
            "src/eventloop/mod.rs");
  EXPECT_EQ(vigia::nombre_corto("/a/orbelin-ui/b/orbelin-ui/c.cpp"), "c.cpp");
  EXPECT_EQ(vigia::nombre_corto("/otro/sitio.cpp"), "/otro/sitio.cpp");
  EXPECT_EQ(vigia::nombre_corto("orbelin-ui/"), "");
}

// A view that takes `ms` on the fake clock.
std::string vista_de(FakeClock& reloj, std::chrono::microseconds d) {
  CapturaStderr cap;
  // The clock is advanced inside the call, so `d` is what gets measured. The threshold is left to
  // its default, about 16.67 ms when the variable is unset.
  int v = medir_view(reloj, [&] {
    reloj.advance(d);
    return 7;
  });
  EXPECT_EQ(v, 7);
  return cap.texto();
}

// Everything per thread: each case runs on a fresh thread with a fresh table and flag.
template <class F>
void en_hilo_nuevo(F f) {
  // Joining at once runs the cases one at a time; the thread-local table and flag end with the
  // thread.
  std::thread(f).join();
}

TEST(MedirView, FirstSlowViewThenWorstOfCounts) {
  en_hilo_nuevo([] {
    FakeClock reloj;
    EXPECT_EQ(vista_de(reloj, 5ms), "");  // fast views leave the first-view flag alone
    EXPECT_EQ(vista_de(reloj, 20ms),
              "orbelin: el primer view() tardó 20.0 ms — incluye cachés frías (fuentes), así que "
              "todavía no "
              "dice nada sobre el régimen. Si se repite, se avisa de nuevo\n");
    // The second slow view, but the first one in the table: n is 1, and 1000 / 20 gives 50 fps.
    EXPECT_EQ(vista_de(reloj, 20ms),
              "orbelin: view() tardó 20.0 ms y corre en CADA cuadro — si la ventana repinta en "
              "continuo, eso "
              "es un techo de 50" +
                  kTexto2Cola + "\n");
    // Slow, since 18 is above 16.67, and counted as the second, but silent because the worst is
    // 20.
    EXPECT_EQ(vista_de(reloj, 18ms), "");
    EXPECT_EQ(vista_de(reloj, 25ms),
              "orbelin: view() tardó 25.0 ms (techo 40 fps) — peor de 3 cuadros\n");
    // Three are on record: 20, 18 and 25 ms. The 5 ms view was under the threshold, and the first
    // 20 ms one was reported without touching the table.
    ASSERT_NE(vigia::VIGIA().peor("view()"), nullptr);
    EXPECT_EQ(vigia::VIGIA().peor("view()")->n, 3u);
  });
}

TEST(MedirViewOverlay, HasNoFirstViewCase) {
  en_hilo_nuevo([] {
    FakeClock reloj;
    CapturaStderr cap;
    // The empty optional checks that the result passes through unchanged; 1000 / 33.3 is about
    // 30.03, printed as 30.
    auto v = medir_view_overlay(reloj, [&] {
      reloj.advance(33'300us);
      return std::optional<int>{};
    });
    EXPECT_FALSE(v);
    EXPECT_EQ(
        cap.texto(),
        "orbelin: view_overlay() tardó 33.3 ms y corre en CADA cuadro — si la ventana repinta en "
        "continuo, eso es un techo de 30" +
            kTexto2Cola + "\n");
    // An overlay must not use up the flag, or the main view would lose its cold-cache message.
    EXPECT_TRUE(vigia::PRIMER_VIEW());
  });
}

// The default argument is evaluated where update_de is called, so leaving out `donde` makes the
// calling line the site.
std::string update_de(FakeClock& reloj, std::chrono::milliseconds d,
                      std::source_location donde = std::source_location::current()) {
  CapturaStderr cap;
  std::string modelo = medir_update(reloj, donde, [&] {
    reloj.advance(d);
    return std::string("nuevo");
  });
  EXPECT_EQ(modelo, "nuevo");
  return cap.texto();
}

TEST(MedirUpdate, FirstTimeThenWorstOfCountsPerSite) {
  en_hilo_nuevo([] {
    FakeClock reloj;
    const auto aqui = std::source_location::current();
    const std::string sitio = sitio_de(aqui);
    // 11 is the length of "orbelin-ui/".
    EXPECT_EQ(sitio, std::string(aqui.file_name())
                             .substr(std::string(aqui.file_name()).rfind("orbelin-ui/") + 11) +
                         ":" + std::to_string(aqui.line()));
    EXPECT_EQ(update_de(reloj, 150ms, aqui),
              "orbelin: update bloqueó el hilo de UI 150 ms (" + sitio +
                  ") — el trabajo pesado va a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)\n");
    EXPECT_EQ(update_de(reloj, 120ms, aqui), "");
    EXPECT_EQ(update_de(reloj, 99ms, aqui), "");  // below the threshold: not even counted
    // Third on record after 150 and 120 ms; the 99 ms call left no trace.
    EXPECT_EQ(update_de(reloj, 300ms, aqui), "orbelin: update bloqueó el hilo de UI 300 ms (" +
                                                 sitio + ") — peor de 3 veces en este sitio\n");
    // Another site has its own record.
    const std::string otra = update_de(reloj, 100ms);
    // 100 ms is exactly the default threshold and counts as slow; a new site starts with the
    // first-time text even though the other one already reached 300.
    EXPECT_NE(otra.find("update bloqueó el hilo de UI 100 ms"), std::string::npos);
    EXPECT_NE(otra.find("worker"), std::string::npos);
  });
}

TEST(Vigia, ThresholdEdges) {
  vigia::Vigia v;
  EXPECT_TRUE(v.registrar_vista("a", 16.666666666666668, 1000.0 / 60.0));  // exactly the threshold
  EXPECT_FALSE(v.registrar_vista("b", 16.6, 1000.0 / 60.0));
  EXPECT_EQ(v.peor("b"), nullptr);           // nothing recorded below it
  EXPECT_FALSE(v.registrar("c", 0.0, 0.0));  // 0 switches off
  EXPECT_FALSE(v.registrar("c", 1e9, -1.0));
  // No finite duration reaches an infinite threshold; with nan the `umbral > 0` test is already
  // false.
  EXPECT_FALSE(v.registrar("d", 1e9, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(v.registrar("d", 1e9, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(v.peor("d"), nullptr);
}

// A clock that counts its readings.
struct RelojContado : platform::window::Clock {
  mutable int lecturas = 0;
  platform::window::Instant now() const override {
    ++lecturas;
    // The same instant each time, so the measured duration is zero; only the number of readings
    // matters here.
    return {};
  }
};

TEST(MedirUpdate, SwitchedOffReadsNoClock) {
  RelojContado r;
  EXPECT_EQ(medir_update(
                r, std::source_location::current(), [] { return 1; }, 0.0),
            1);
  EXPECT_EQ(medir_view(
                r, [] { return 2; }, -1.0),
            2);
  EXPECT_EQ(medir_view_overlay(
                r, [] { return 3; }, 0.0),
            3);
  EXPECT_EQ(r.lecturas, 0);
  EXPECT_EQ(medir_init(
                r, [] { return 4; }, 0.0),
            4);  // init always measures
  // One reading before and one after the call to init; the three calls above added none.
  EXPECT_EQ(r.lecturas, 2);
}

TEST(MedirInit, WritesItsOwnLine) {
  FakeClock reloj;
  // Passed as an lvalue, so the same lambda serves all three blocks and advances 250 ms in each.
  auto init = [&] {
    reloj.advance(250ms);
    return std::string("modelo");
  };
  {
    CapturaStderr cap;
    EXPECT_EQ(medir_init(reloj, init, 100.0), "modelo");
    EXPECT_EQ(
        cap.texto(),
        "orbelin: init tardó 250 ms antes del primer cuadro — corre DENTRO de `resumed`, con la "
        "ventana "
        "ya creada, así que eso es la ventana congelada (ver COMPUTO-FUERA-DEL-HILO-UI.md)\n");
  }
  {
    // 250 ms is measured but not reported, since medir_init also requires a positive threshold.
    CapturaStderr cap;
    (void)medir_init(reloj, init, 0.0);
    EXPECT_EQ(cap.texto(), "");
  }
  {
    CapturaStderr cap;
    (void)medir_init(reloj, init, 251.0);
    EXPECT_EQ(cap.texto(), "");
  }
}

TEST(Milisegundos, SecondsAndNanoseconds) {
  // Splits into 2 s and 500,000,000 ns, so (0.5 + 2) × 1000 = 2500.
  EXPECT_EQ(milisegundos(std::chrono::nanoseconds(2'500'000'000)), 2500.0);
  // The expected value repeats the function's order of operations, so that an exact comparison of
  // doubles holds.
  EXPECT_EQ(milisegundos(16'666'667ns), (0.016666667 + 0) * 1000);
  EXPECT_EQ(milisegundos(0ns), 0.0);
}

}  // namespace
}  // namespace orbelin::ui
