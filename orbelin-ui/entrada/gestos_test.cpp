// The gesture helpers at their thresholds: double tap, drop dwell, fling velocity, and the
// press diagnostics' lines.
#include "orbelin-ui/entrada/gestos.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "orbelin-compositor/render/retenido.hpp"

namespace orbelin::ui {
namespace {

using namespace std::chrono_literals;

// Far enough from the clock's epoch that the velocity window can be subtracted, so the tests take
// the normal cut and not the early-clock one.
const Instant t0 = Instant(std::chrono::seconds(1000));

TEST(DobleToque, QualifiesWithinFourHundredMillisecondsAndSixteenPixels) {
  struct Caso {
    const char* nombre;
    std::optional<Toque> previo;
    std::chrono::nanoseconds despues;
    double x, y;
    bool cuenta;
  };
  const Toque previo{t0, 100, 100};
  for (const Caso& c : {
           // The cases sit on both sides of each limit: exactly 400 ms with 16 px passes, while
           // one nanosecond or 0.01 px more fails. In the last case the previous tap is 5 ms after
           // the current instant, which is clamped to zero elapsed time and so qualifies.
           Caso{"sin toque previo", std::nullopt, 10ms, 100, 100, false},
           Caso{"300 ms y 10 px", previo, 300ms, 110, 100, true},
           Caso{"400 ms y 16.0 px", previo, 400ms, 116, 100, true},
           Caso{"400 ms + 1 ns", previo, 400ms + 1ns, 100, 100, false},
           Caso{"16.01 px", previo, 1ms, 116.01, 100, false},
           Caso{"450 ms", previo, 450ms, 100, 100, false},
           Caso{"20 px", previo, 100ms, 100, 120, false},
           Caso{"distancia NaN", previo, 1ms, std::nan(""), 100, false},
           Caso{"reloj hacia atrás", Toque{t0 + 5ms, 100, 100}, 0ms, 100, 100, true},
       }) {
    EXPECT_EQ(double_tap_qualifies(c.previo, t0 + c.despues, c.x, c.y), c.cuenta) << c.nombre;
  }
}

TEST(Resorte, FiresOnceOnTheFirstMoveFiveHundredFiftyMillisecondsAfterEntering) {
  DragState d;
  // Without a running drag there is no dwell to advance, and the call must return nothing instead
  // of dereferencing the null pointer.
  EXPECT_EQ(paso_del_resorte(nullptr, true, 3, t0), std::nullopt);
  struct Paso {
    const char* nombre;
    std::chrono::milliseconds t;
    bool sobre;
    size_t indice;
    std::optional<size_t> dispara;
  };
  // The steps share `d`, so their order matters. Target 3 fires at 550 ms and stays quiet at 900
  // ms because it has already fired. Moving to 5 at 1000 ms restarts the count, so 5 fires at 1550
  // ms. Leaving at 1600 ms ends the stay, and returning at 1700 ms lets the same target fire again
  // at 2250 ms.
  for (const Paso& p : {
           Paso{"entra en 3", 0ms, true, 3, std::nullopt},
           Paso{"549 ms", 549ms, true, 3, std::nullopt},
           Paso{"550 ms", 550ms, true, 3, 3},
           Paso{"después, nada", 900ms, true, 3, std::nullopt},
           Paso{"cambia a 5", 1000ms, true, 5, std::nullopt},
           Paso{"5 a los 549", 1549ms, true, 5, std::nullopt},
           Paso{"5 a los 550", 1550ms, true, 5, 5},
           Paso{"sale", 1600ms, false, 0, std::nullopt},
           Paso{"vuelve a 5", 1700ms, true, 5, std::nullopt},
           Paso{"5 otra vez", 2250ms, true, 5, 5},
       }) {
    EXPECT_EQ(paso_del_resorte(&d, p.sobre, p.indice, t0 + p.t), p.dispara) << p.nombre;
  }
}

TEST(Velocidad, FromTheSamplesOfTheLastHundredMilliseconds) {
  struct Caso {
    const char* nombre;
    std::vector<MuestraVelocidad> muestras;
    float vx, vy;
  };
  const Instant ahora = t0 + 1s;
  // In the second case the 150 ms old sample is dropped, leaving 10 px over 0.05 s = 200 px/s. In
  // the last one the sample exactly 100 ms old is on the cut and still counts: the sums (20, -20)
  // over 0.1 s give (200, -200). The half-millisecond case falls below the 1 ms minimum and gives
  // zero.
  for (const Caso& c : {
           Caso{"sin muestras", {}, 0, 0},
           Caso{"solo la reciente cuenta", {{ahora - 150ms, 30, 0}, {ahora - 50ms, 10, 0}}, 200, 0},
           Caso{"una de medio milisegundo", {{ahora - 500us, 5, 5}}, 0, 0},
           Caso{"todas viejas", {{ahora - 200ms, 5, 5}}, 0, 0},
           Caso{"dos dentro", {{ahora - 100ms, 10, -20}, {ahora - 20ms, 10, 0}}, 200, -200},
       }) {
    const auto [vx, vy] = compute_drag_velocity(c.muestras, ahora);
    EXPECT_FLOAT_EQ(vx, c.vx) << c.nombre;
    EXPECT_FLOAT_EQ(vy, c.vy) << c.nombre;
  }
}

TEST(Velocidad, TheQueueKeepsTheNewestEight) {
  DragState d;
  // Each sample's dx is its own number, so the ends of the queue show which ones survived: of 0 to
  // 11, the first four are pushed out and 4 to 11 remain.
  for (int i = 0; i < 12; ++i) d.muestrear(t0 + std::chrono::milliseconds(i), i, 0);
  ASSERT_EQ(d.muestras.size(), 8u);
  EXPECT_EQ(d.muestras.front().dx, 4);
  EXPECT_EQ(d.muestras.back().dx, 11);
}

TEST(DiagnosticoClic, LinesAndSwitch) {
  // The coordinates are rounded to whole pixels, not truncated: 20.6 prints as 21.
  EXPECT_EQ(diag_press(10.4, 20.6, false),
            "[click-diag] handle_left_press cursor=(10,21) cache=vigente");
  EXPECT_EQ(diag_press(0, 0, true),
            "[click-diag] handle_left_press cursor=(0,0) cache=frío→reconstruido");
  // Being set is what switches the diagnostics on, so an empty value and "0" both count. A lone
  // 0xff byte is not valid UTF-8 and is treated as if the variable were unset.
  EXPECT_TRUE(detail::click_diag_de(""));
  EXPECT_TRUE(detail::click_diag_de("0"));
  EXPECT_FALSE(detail::click_diag_de(nullptr));
  EXPECT_FALSE(detail::click_diag_de("\xff"));

  using compositor::View;
  using platform::layout::Dimension;
  struct Msg {
    int v;
  };
  View<Msg> over;
  over.over_layer = true;
  over.style.size = {Dimension::length(50), Dimension::length(30)};
  View<Msg> boton = View<Msg>().on_click(Msg{1});
  boton.style.size = {Dimension::length(40), Dimension::length(20)};
  std::vector<View<Msg>> hijos;
  // The children's order fixes both indices and positions: the root is node 0, the over-layer box
  // node 1 at x = 0 and the button node 2, placed right after the 50 px wide box.
  hijos.push_back(std::move(over).children({}));
  hijos.push_back(std::move(boton));
  View<Msg> r = View<Msg>().children(std::move(hijos));
  r.style.size = {Dimension::length(200), Dimension::length(100)};
  layout::LayoutTree arbol;
  auto m = compositor::render::montaje::mount(arbol, std::move(r.nodo()));
  auto rects = arbol.compute(m.root, 200, 100);
  ASSERT_TRUE(rects);
  // The winner is passed in by hand, so this checks only the formatted line; no hit test runs
  // here.
  EXPECT_EQ(diag_ganador(60, 5, m.nodes, *rects, 2),
            "[click-diag] cursor=(60,5) GANA idx=2 rect=Some(Rect { x: 50.0, y: 0.0, w: 40.0, h: "
            "20.0 }) on_click=true "
            "on_click_screen=false over_layer=false");
  EXPECT_EQ(diag_ganador(5, 5, m.nodes, *rects, std::nullopt), "[click-diag] cursor=(5,5) sin hit");
  // Only node 1 is over-layer, so the button and the root never appear in this list, whatever the
  // point. Its `subtree_end` of 2 is one past its own index because it has no children.
  EXPECT_EQ(diag_over(5, 5, m.nodes, *rects),
            std::vector<std::string>{
                "[click-diag]   over idx=1 subtree_end=2 rect=(0,0,50,30) → contiene el cursor"});
  EXPECT_TRUE(diag_over(50, 5, m.nodes, *rects).empty());  // the right edge is outside
}

}  // namespace
}  // namespace orbelin::ui
