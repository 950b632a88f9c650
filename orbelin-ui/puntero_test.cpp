// Pointer buttons over the fake loop, with the test's clock: clicks, held clicks, double
// taps, long presses, ripples, drags with their drop and dwell, right and middle buttons.
#include "orbelin-ui/puntero.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-ui/testing/puesto.hpp"

namespace orbelin::ui {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using platform::window::MouseButton;

// One button at (100, 100) 200 × 40.
V boton(const Recibidos&) { return raiz({caja(100, 100, 200, 40, V().on_click(Msg{"tomar"}))}); }

TEST(Clicks, PressAndReleaseDeliverTheButtonsMessageAtTheRelease) {
  Puesto p(boton);
  p.pulsar(150, 120);
  EXPECT_TRUE(p.recibidos().empty());  // held until the release
  EXPECT_TRUE(p.st().cache);           // the press built the retained frame
  p.soltar();
  EXPECT_EQ(p.recibidos(), Recibidos{"tomar"});
  EXPECT_FALSE(p.st().cache);  // the message dropped it
  // Only the second of these clicks adds a message, which takes the list from one entry to two.
  p.clic(50, 50);              // beside the button
  p.clic(299.5, 139.5);        // its far corner is still inside
  EXPECT_EQ(p.recibidos(), (Recibidos{"tomar", "tomar"}));
}

// The limit is the straight-line distance from the press, and exactly six pixels still counts as a
// click. The offsets (3.6, 4.8) give 6.0 and deliver; (3.63, 4.84) give 6.05 and cancel. All the
// end points stay inside the button, so it is the distance that cancels, not leaving the node.
TEST(Clicks, MovingAwayFromTheHeldClickCancelsItPastSixPixels) {
  struct Caso {
    const char* nombre;
    double dx, dy;
    bool llega;
  };
  for (const Caso& c : {Caso{"en el sitio", 0, 0, true}, Caso{"6.0 px", 6.0, 0, true}, Caso{"6.01 px", 6.01, 0, false},
                        Caso{"diagonal 3-4-5 ×1.2", 3.6, 4.8, true}, Caso{"diagonal 3-4-5 ×1.21", 3.63, 4.84, false}}) {
    // A new fixture for each case keeps one case's message out of the next case's count.
    Puesto p(boton);
    p.pulsar(150, 120);
    p.mover(150 + c.dx, 120 + c.dy);
    p.soltar();
    EXPECT_EQ(p.recibidos().size(), c.llega ? 1u : 0u) << c.nombre;
  }
}

// The handler receives the node's rectangle, 10 20 30 40, and not the press position (15, 25). The
// node also has a focus key and a drag handler, so the empty foco and drag after the press show
// that the screen click takes precedence over both.
TEST(Clicks, ScreenClickGetsTheNodesRectangleAndSkipsFocusAndDrag) {
  Puesto p([](const Recibidos&) {
    V b = caja(10, 20, 30, 40, V().on_click_screen([](float x, float y, float w, float h) {
      return M(fmt::format("pantalla {} {} {} {}", x, y, w, h));
    }));
    b = std::move(b).focus_key(7).draggable([](compositor::DragPhase, float, float) { return M("arrastre"); });
    return raiz({std::move(b)});
  });
  p.pulsar(15, 25);
  EXPECT_FALSE(p.st().entrada.foco);
  EXPECT_FALSE(p.st().entrada.drag);
  p.soltar();
  EXPECT_EQ(p.recibidos(), Recibidos{"pantalla 10 20 30 40"});
}

TEST(Clicks, AFocusChangeFindsTheClickThroughAFreshTree) {
  Puesto p([](const Recibidos&) { return raiz({caja(0, 0, 100, 100, V().on_click(Msg{"c"}).focus_key(5))}); });
  // Read after the fixture is built, so that the difference below counts only the views made by
  // the press.
  const int antes = p.app.vistas;
  p.pulsar(10, 10);
  EXPECT_EQ(p.st().entrada.foco, 5u);
  EXPECT_FALSE(p.st().cache);             // the focus change dropped it
  EXPECT_EQ(p.app.vistas, antes + 2);     // the hit cache, then the throw-away tree
  // The click is delivered although the retained frame is gone: the press already holds its
  // message.
  p.soltar();
  EXPECT_EQ(p.recibidos(), Recibidos{"c"});
  p.clic(10, 10);  // already focused: no fresh tree
  EXPECT_EQ(p.recibidos(), (Recibidos{"c", "c"}));
}

// The first node carries all three right-click handlers, and only the on_right_click_screen one
// answers. It gets the pointer position and the node's size: 110 55 80 20, where the node's own
// origin is (100, 50). The second node has just the plain message, which is delivered as the
// fallback.
TEST(Clicks, RightClickPrefersTheAbsoluteHandlerAndFiresAtTheRelease) {
  Puesto p([](const Recibidos&) {
    V n = caja(100, 50, 80, 20, V().on_right_click(Msg{"mensaje"}));
    n.raro().on_right_click_at = compositor::RectPointerFn(
        [](float x, float y, float w, float h) -> compositor::OptMsg { return compositor::MsgBox(Msg{fmt::format("rel {} {} {} {}", x, y, w, h)}); });
    n.raro().on_right_click_screen = compositor::RectPointerFn(
        [](float x, float y, float w, float h) -> compositor::OptMsg { return compositor::MsgBox(Msg{fmt::format("abs {} {} {} {}", x, y, w, h)}); });
    V solo = caja(300, 50, 80, 20, V().on_right_click(Msg{"solo mensaje"}));
    return raiz({std::move(n), std::move(solo)});
  });
  // Button events carry no position, so the pointer is moved over the node first.
  p.mover(110, 55);
  p.boton(MouseButton::Right, true);
  EXPECT_TRUE(p.recibidos().empty());
  p.boton(MouseButton::Right, false);
  p.mover(310, 55);
  p.boton(MouseButton::Right, true);
  p.boton(MouseButton::Right, false);
  EXPECT_EQ(p.recibidos(), (Recibidos{"abs 110 55 80 20", "solo mensaje"}));
}

TEST(Clicks, MiddlePressDeliversAtOnce) {
  Puesto p([](const Recibidos&) {
    V n = caja(0, 0, 50, 50);
    n.raro().on_middle_click = compositor::MsgBox(Msg{"medio"});
    return raiz({std::move(n)});
  });
  p.mover(10, 10);
  p.boton(MouseButton::Middle, true);
  EXPECT_EQ(p.recibidos(), Recibidos{"medio"});
  // The release adds nothing, so the list still has its single entry.
  p.boton(MouseButton::Middle, false);
  EXPECT_EQ(p.recibidos(), Recibidos{"medio"});
}

// The statement runs in a child process, so the exit with code 101 does not end the test run. The
// press needs the model to build a view, and the error output must contain "model".
TEST(Clicks, PressWithoutAModelStopsWithModel) {
  EXPECT_EXIT(
      {
        Puesto p(boton);
        p.st().modelo.reset();
        p.pulsar(150, 120);
      },
      ::testing::ExitedWithCode(101), "model");
}

}  // namespace
}  // namespace orbelin::ui
