// The wheel: conversion and the policy's natural flags, the scroll chain under the pointer,
// Control+wheel zoom on a pinch node, and steps held while no retained frame exists.
#include "orbelin-ui/entrada/rueda.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orbelin-entrada/rueda.hpp"
#include "orbelin-ui/testing/puesto.hpp"

namespace orbelin::ui {
namespace {

using namespace testing;
namespace ev = platform::window::ev;
using Unit = ev::MouseWheel::Unit;

// Runs a table of events through paso_de_rueda. Two rows set only the flag of the other source,
// which catches a mix-up between the mouse and touchpad policies.
TEST(Rueda, StepsFromLineAndPixelDeltasUnderThePolicy) {
  struct Caso {
    const char* nombre;
    Unit unidad;
    double x, y;
    bool raton, touchpad;
    float dx, dy;
  };
  for (const Caso& c : {
           Caso{"línea clásica", Unit::Line, 0, 1, false, false, 0, -1},
           Caso{"línea natural", Unit::Line, 0, 1, true, false, 0, 1},
           Caso{"línea, solo el touchpad natural", Unit::Line, 2, -3, false, true, 2, 3},
           Caso{"píxel clásico", Unit::Pixel, 0, 40, false, false, 0, -2},
           Caso{"píxel natural", Unit::Pixel, 0, 40, false, true, 0, 2},
           Caso{"píxel, solo el ratón natural", Unit::Pixel, 10, 0, true, false, 0.5f, 0},
       }) {
    const auto [dx, dy] = paso_de_rueda(ev::MouseWheel{c.unidad, c.x, c.y}, {c.raton, c.touchpad});
    // Negating a zero component yields -0, which EXPECT_FLOAT_EQ accepts as equal to 0.
    EXPECT_FLOAT_EQ(dx, c.dx) << c.nombre;
    EXPECT_FLOAT_EQ(dy, c.dy) << c.nombre;
  }
}

// An outer list that takes everything, around an inner one that takes up to 3 lines of y.
V listas(const Recibidos&) {
  // Reports the part it takes and returns the rest for the next list in the chain: dy = 5 becomes
  // a message for 3 and a remainder of 2. dx passes through untouched, so it never counts as taken
  // here.
  V interior = caja(100, 100, 200, 200).on_scroll_take([](float dx, float dy) {
    const float toma = std::clamp(dy, -3.0f, 3.0f);
    return compositor::TomaScroll<Msg>{M(fmt::format("interior {}", toma)), dx, dy - toma};
  });
  V exterior = caja(0, 0, 600, 500).on_scroll([](float dx, float dy) {
    return M(fmt::format("exterior {} {}", dx, dy));
  });
  std::vector<V> hijos;
  hijos.push_back(std::move(interior));
  return raiz({std::move(exterior).children(std::move(hijos))});
}

TEST(Rueda, TheChainOffersTheStepInnermostFirstAndRedrawsOnce) {
  // The event path reads the policy through a call without arguments, so the test fixes it first
  // instead of depending on what ran before.
  entrada::fijar_politica_rueda(false, false);
  Puesto p(listas);
  p.retener();
  p.mover(150, 150);
  p.evento(ev::MouseWheel{Unit::Line, 0, -2});  // dy = 2: the inner list takes it all
  // Nothing remains after the inner list takes 2, so the outer one sends no message.
  EXPECT_EQ(p.recibidos(), Recibidos{"interior 2"});
  // Applying a message drops the retained frame. Without the retener() calls that follow, the next
  // wheel event would be held instead of applied.
  EXPECT_FALSE(p.st().cache);
  p.retener();
  p.evento(ev::MouseWheel{Unit::Line, 0, -5});  // dy = 5: 3 inside, 2 left for the outer one
  EXPECT_EQ(p.recibidos(), (Recibidos{"interior 2", "interior 3", "exterior 0 2"}));
  p.retener();
  // The inner box spans 100 to 300 on both axes, so this point misses it but still lies inside the
  // 600 by 500 outer one.
  p.mover(500, 400);  // only the outer list
  p.evento(ev::MouseWheel{Unit::Line, 0, 1});
  EXPECT_EQ(p.recibidos().back(), "exterior 0 -1");
  p.retener();
  p.mover(800, 520);  // nothing scrolls here
  const size_t n = p.recibidos().size();
  p.evento(ev::MouseWheel{Unit::Line, 0, 1});
  EXPECT_EQ(p.recibidos().size(), n);
  EXPECT_TRUE(p.st().cache);  // no message: nothing changes
}

TEST(Rueda, WithoutARetainedFrameStepsAreHeldAndSummed) {
  entrada::fijar_politica_rueda(false, false);
  Puesto p(listas);
  p.mover(150, 150);
  p.evento(ev::MouseWheel{Unit::Line, 0, 1});
  p.evento(ev::MouseWheel{Unit::Line, 0, 1});
  ASSERT_TRUE(p.st().entrada.held_wheel);
  // Two steps of dy = -1 add up to -2.
  EXPECT_FLOAT_EQ(p.st().entrada.held_wheel->second, -2.0f);
  EXPECT_TRUE(p.recibidos().empty());
  EXPECT_TRUE(p.ventana()->take_redraw_request());
  // The frame applies the sum once its retained frame exists.
  p.retener();
  auto cx = p.rt.contexto(&p.bucle);
  aplicar_rueda_pendiente(cx);
  // The second call must do nothing: the first one clears held_wheel before applying it.
  aplicar_rueda_pendiente(cx);
  // One message of -2, not two of -1, shows that the steps were merged before reaching the chain.
  // It also fits the inner limit of 3, so the outer list stays silent.
  EXPECT_EQ(p.recibidos(), Recibidos{"interior -2"});
  EXPECT_FALSE(p.st().entrada.held_wheel);
}

// The first box handles both pinch and scroll, so the same point can show that Control alone
// chooses between them. The second box only scrolls.
V zoom(const Recibidos&) {
  V n = caja(100, 100, 300, 300).on_pinch([](uint8_t fase, float f, float x, float y) {
    return M(fmt::format("pinch {} {:.6f} {} {}", fase, f, x, y));
  });
  return raiz(
      {std::move(n).on_scroll([](float, float dy) { return M(fmt::format("scroll {}", dy)); }),
       caja(500, 100, 100, 100).on_scroll([](float, float dy) {
         return M(fmt::format("otro {}", dy));
       })});
}

TEST(Rueda, ControlWheelZoomsAPinchNodeAndElseScrolls) {
  entrada::fijar_politica_rueda(false, false);
  Puesto p(zoom);
  p.evento(ev::ModifiersChanged{{.control = true}});
  p.mover(110, 120);
  p.retener();
  // The zoom factor depends on dy alone: 1.1^1 = 1.1, and the dx of 5 has no effect.
  p.evento(ev::MouseWheel{Unit::Line, 5, 1});  // dy = -1
  p.retener();
  // The opposite direction gives the inverse factor, 1.1^-1, about 0.909091.
  p.evento(ev::MouseWheel{Unit::Line, 0, -1});  // dy = 1
  p.mover(510, 120);
  p.retener();
  // Control is still held, but the pinch lookup finds no handler, so the step falls through to the
  // scroll chain.
  p.evento(ev::MouseWheel{Unit::Line, 0, -1});  // no pinch node here: it scrolls
  p.evento(ev::ModifiersChanged{{}});
  p.mover(110, 120);
  p.retener();
  // With Control released, the pinch handler is skipped even though the pointer is back over its
  // node.
  p.evento(ev::MouseWheel{Unit::Line, 0, -1});
  // The pinch position is local to the node: (110, 120) minus its corner (100, 100) is (10, 20).
  EXPECT_EQ(p.recibidos(),
            (Recibidos{fmt::format("pinch 1 {:.6f} 10 20", 1.1f),
                       fmt::format("pinch 1 {:.6f} 10 20", 1 / 1.1f), "otro 1", "scroll 1"}));
}

TEST(Rueda, TwoMessagesOfOneStepBothArriveBeforeOneRedraw) {
  entrada::fijar_politica_rueda(false, false);
  Puesto p(listas);
  p.retener();
  p.mover(150, 150);
  (void)p.ventana()->take_redraw_request();
  // dy = 10 splits into 3 for the inner list and 7 for the outer one, so a single event yields two
  // messages.
  p.evento(ev::MouseWheel{Unit::Line, 0, -10});
  EXPECT_EQ(p.recibidos(), (Recibidos{"interior 3", "exterior 0 7"}));
  EXPECT_TRUE(p.ventana()->take_redraw_request());
}

}  // namespace
}  // namespace orbelin::ui
