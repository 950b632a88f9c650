// Pointer buttons over the fake loop, with the test's clock: clicks, held clicks, double
// taps, long presses, ripples, drags with their drop and dwell, right and middle buttons.
#include "orbelin-ui/entrada/puntero.hpp"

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

// The button has no double tap, so its click is held with no wait and the release itself delivers
// it. The button spans x 100 to 300 and y 100 to 140, which puts the click at (299.5, 139.5) half
// a pixel inside both far edges.
TEST(Clicks, PressAndReleaseDeliverTheButtonsMessageAtTheRelease) {
  Puesto p(boton);
  p.pulsar(150, 120);
  EXPECT_TRUE(p.recibidos().empty());  // held until the release
  EXPECT_TRUE(p.st().cache);           // the press built the retained frame
  p.soltar();
  EXPECT_EQ(p.recibidos(), Recibidos{"tomar"});
  EXPECT_FALSE(p.st().cache);  // the message dropped it
  p.clic(50, 50);              // beside the button
  p.clic(299.5, 139.5);        // its far corner is still inside
  EXPECT_EQ(p.recibidos(), (Recibidos{"tomar", "tomar"}));
}

// `mover_puntero` drops the held click when its distance from the press point is strictly greater
// than `kCancelaClic`. Steps of 3.6 and 4.8 make 6.0 px and the click survives; 3.63 and 4.84 make
// 6.05 px and it is gone. Each of these points is still inside the button, so the distance alone
// cancels, not leaving the node.
TEST(Clicks, MovingAwayFromTheHeldClickCancelsItPastSixPixels) {
  struct Caso {
    const char* nombre;
    double dx, dy;
    bool llega;
  };
  for (const Caso& c :
       {Caso{"en el sitio", 0, 0, true}, Caso{"6.0 px", 6.0, 0, true},
        Caso{"6.01 px", 6.01, 0, false}, Caso{"diagonal 3-4-5 ×1.2", 3.6, 4.8, true},
        Caso{"diagonal 3-4-5 ×1.21", 3.63, 4.84, false}}) {
    Puesto p(boton);
    p.pulsar(150, 120);
    p.mover(150 + c.dx, 120 + c.dy);
    p.soltar();
    EXPECT_EQ(p.recibidos().size(), c.llega ? 1u : 0u) << c.nombre;
  }
}

// `retener_clic_de_pantalla` returns true here, and `handle_left_press` stops before the focus and
// drag steps. The node is wider than 0.5 px, so its handler receives its own rectangle, 10 20 30
// 40, and not the pressed point (15, 25).
TEST(Clicks, ScreenClickGetsTheNodesRectangleAndSkipsFocusAndDrag) {
  Puesto p([](const Recibidos&) {
    V b = caja(10, 20, 30, 40, V().on_click_screen([](float x, float y, float w, float h) {
      return M(fmt::format("pantalla {} {} {} {}", x, y, w, h));
    }));
    // The focus key and the drag handler sit on the clicked node itself, so their absence below
    // comes from the press ending early and not from a hit test that found nothing.
    b = std::move(b).focus_key(7).draggable(
        [](compositor::DragPhase, float, float) { return M("arrastre"); });
    return raiz({std::move(b)});
  });
  p.pulsar(15, 25);
  EXPECT_FALSE(p.st().entrada.focused_key);
  EXPECT_FALSE(p.st().entrada.drag);
  p.soltar();
  EXPECT_EQ(p.recibidos(), Recibidos{"pantalla 10 20 30 40"});
}

// `enfocar` invalidates the retained frame once the key changes. That frame was built for this
// press and never presented, so it is dropped, and `objetivo_de_clic` has to look the click up in
// a loose mount. Without that fallback, the click that gives a node the focus would be lost.
TEST(Clicks, AFocusChangeFindsTheClickThroughAFreshTree) {
  Puesto p([](const Recibidos&) {
    return raiz({caja(0, 0, 100, 100, V().on_click(Msg{"c"}).focus_key(5))});
  });
  const int antes = p.app.vistas;
  p.pulsar(10, 10);
  EXPECT_EQ(p.st().entrada.focused_key, 5u);
  EXPECT_FALSE(p.st().cache);          // the focus change dropped it
  EXPECT_EQ(p.app.vistas, antes + 2);  // the hit cache, then the throw-away tree
  p.soltar();
  EXPECT_EQ(p.recibidos(), Recibidos{"c"});
  p.clic(10, 10);  // already focused: no fresh tree
  EXPECT_EQ(p.recibidos(), (Recibidos{"c", "c"}));
}

// Two buttons that a status row, shown once any message arrived, pushes 38 px down, over a
// scrollable area that moves with them.
V con_estado(const Recibidos& r) {
  // Drawn first, "a" spans y 100 to 140, "b" 150 to 190 and the scroll area 100 to 190. After one
  // message they span 138 to 178, 188 to 228 and 138 to 228. The presses below pick heights where
  // the two layouts disagree.
  const float y = r.empty() ? 0 : 38;
  return raiz({caja(100, 100 + y, 200, 40, V().on_click(Msg{"a"})),
               caja(100, 150 + y, 200, 40, V().on_click(Msg{"b"})),
               caja(400, 100 + y, 200, 90, V().on_scroll([](float, float dy) {
                 return M(fmt::format("rueda {}", dy));
               }))});
}

// `presentar` makes the frame one the user has seen, so a message marks it as behind instead of
// dropping it. At y 175 the drawn frame has "b" and the new layout "a"; at y 120 the drawn frame
// has "a" and the new layout nothing. A hit test against the new layout would therefore change the
// list of messages.
TEST(Clicks, PressesAndWheelStepsActOnTheFrameOnScreenUntilTheNextOne) {
  Puesto p(con_estado);
  p.presentar();
  p.clic(150, 170);  // "b": the model now lays the buttons out lower
  p.clic(150, 120);  // "a" as drawn; above it in the new layout
  p.clic(150, 175);  // the drawn "b", where the new layout has "a"
  // Height 110 is inside the drawn scroll area but above the shifted one, which starts at 138. A
  // wheel step of -1 line reaches the handler as a `dy` of 1.
  p.mover(500, 110);
  p.evento(platform::window::ev::MouseWheel{platform::window::ev::MouseWheel::Unit::Line, 0, -1});
  EXPECT_EQ(p.recibidos(), (Recibidos{"b", "a", "b", "rueda 1"}));
  // The frame is still retained after four messages, but flagged as behind the model.
  EXPECT_FALSE(p.st().cache->al_dia);
  p.presentar();  // the next frame shows the new layout
  p.clic(150, 175);
  EXPECT_EQ(p.recibidos().back(), "a");
}

// `handle_right_press` tries the screen handler, then the relative one, then the plain message,
// and stores the result in `held_right_click`; the release just delivers what was stored. Unlike a
// left screen click, the right one receives the pointer position, 110 55, together with the node's
// size.
TEST(Clicks, RightClickPrefersTheAbsoluteHandlerAndFiresAtTheRelease) {
  Puesto p([](const Recibidos&) {
    V n = caja(100, 50, 80, 20, V().on_right_click(Msg{"mensaje"}));
    // This handler must lose to the screen handler set below. Had it been chosen, the press at
    // (110, 55) would have read "rel 10 5 80 20".
    n.raro().on_right_click_at =
        compositor::RectPointerFn([](float x, float y, float w, float h) -> compositor::OptMsg {
          return compositor::MsgBox(Msg{fmt::format("rel {} {} {} {}", x, y, w, h)});
        });
    n.raro().on_right_click_screen =
        compositor::RectPointerFn([](float x, float y, float w, float h) -> compositor::OptMsg {
          return compositor::MsgBox(Msg{fmt::format("abs {} {} {} {}", x, y, w, h)});
        });
    V solo = caja(300, 50, 80, 20, V().on_right_click(Msg{"solo mensaje"}));
    return raiz({std::move(n), std::move(solo)});
  });
  p.mover(110, 55);
  p.boton(MouseButton::Right, true);
  EXPECT_TRUE(p.recibidos().empty());
  p.boton(MouseButton::Right, false);
  p.mover(310, 55);
  p.boton(MouseButton::Right, true);
  p.boton(MouseButton::Right, false);
  EXPECT_EQ(p.recibidos(), (Recibidos{"abs 110 55 80 20", "solo mensaje"}));
}

// `handle_middle_press` hands its message over directly and keeps no held state, so the release
// has nothing to deliver and the list stays at one entry.
TEST(Clicks, MiddlePressDeliversAtOnce) {
  Puesto p([](const Recibidos&) {
    V n = caja(0, 0, 50, 50);
    n.raro().on_middle_click = compositor::MsgBox(Msg{"medio"});
    return raiz({std::move(n)});
  });
  p.mover(10, 10);
  p.boton(MouseButton::Middle, true);
  EXPECT_EQ(p.recibidos(), Recibidos{"medio"});
  p.boton(MouseButton::Middle, false);
  EXPECT_EQ(p.recibidos(), Recibidos{"medio"});
}

// With no retained frame, the press has to build one, and that needs the model. The statement runs
// in a child process, so its exit with code 101 does not end the test run; "model" is matched
// against what the child wrote to stderr.
TEST(Clicks, PressWithoutAModelStopsWithModel) {
  EXPECT_EXIT(
      {
        Puesto p(boton);
        p.st().modelo.reset();
        p.pulsar(150, 120);
      },
      ::testing::ExitedWithCode(101), "model");
}

// A double-tap node; with `espera` its clicks wait for the double-tap window.
V toques(bool espera) {
  // The node covers 200 × 200 px so that second taps 10 or 20 px away still land on it. Whether
  // they pair up then depends on the time and distance limits, not on the hit test.
  V n = caja(0, 0, 200, 200, V().on_click(Msg{"clic"}));
  n.raro().on_double_tap = compositor::MsgBox(Msg{"doble"});
  // An exclusive double tap makes the first click wait, and when the second tap arrives, it drops
  // that click and suppresses its own.
  n.raro().double_tap_exclusive = espera;
  return raiz({std::move(n)});
}

// Without waiting, the first release gives "clic", the second press "doble" and the second release
// "clic" again. With waiting, a pair gives "doble" alone. A gap of exactly 400 ms still pairs. In
// the last row, the first click comes out at its 400 ms deadline, and the tap at 450 ms counts as
// a new first tap whose click waits in turn.
TEST(DobleToque, TwoTapsAtTheThresholdsAsATable) {
  struct Caso {
    const char* nombre;
    bool espera;
    std::chrono::milliseconds entre;
    double dx;
    Recibidos esperado;
  };
  for (const Caso& c : {
           Caso{"300 ms, 10 px", false, 300ms, 10, {"clic", "doble", "clic"}},
           Caso{"300 ms, 10 px, los clics esperan", true, 300ms, 10, {"doble"}},
           Caso{"400 ms justos", false, 400ms, 0, {"clic", "doble", "clic"}},
           Caso{"450 ms", false, 450ms, 0, {"clic", "clic"}},
           Caso{"20 px", false, 100ms, 20, {"clic", "clic"}},
           Caso{"450 ms, los clics esperan", true, 450ms, 0, {"clic", "clic"}},
       }) {
    Puesto p([&](const Recibidos&) { return toques(c.espera); });
    p.clic(50, 50);
    p.reloj().advance(c.entre);
    (void)p.esperar();  // the loop may serve the first held click here
    p.clic(50 + c.dx, 50);
    // One second is well past the 400 ms wait, so a released click that is still waiting comes out
    // before the comparison.
    p.reloj().advance(1s);
    (void)p.esperar();
    EXPECT_EQ(p.recibidos(), c.esperado) << c.nombre;
  }
}

// `probar_doble_toque` clears `last_tap` when a pair completes. The third tap comes just 100 ms
// after the second, so without that reset it would give another "doble".
TEST(DobleToque, AThirdTapStartsANewPair) {
  Puesto p([](const Recibidos&) { return toques(false); });
  for (int i = 0; i < 3; ++i) {
    p.clic(50, 50);
    p.reloj().advance(100ms);
  }
  EXPECT_EQ(p.recibidos(), (Recibidos{"clic", "doble", "clic", "clic"}));
}

// A held click takes part in the loop's wait once it has been released. The release comes before
// the deadline, so `soltar_clic` keeps the click and `vencer` delivers it later.
TEST(PendingClick, AWaitingClickIsDeliveredByTheDeadlineOnlyAfterTheRelease) {
  Puesto p([](const Recibidos&) { return toques(true); });
  p.pulsar(50, 50);
  auto f = p.esperar();
  EXPECT_EQ(f.kind, platform::window::ControlFlow::Kind::Wait);  // not released: no deadline yet
  p.soltar();
  EXPECT_TRUE(p.recibidos().empty());
  f = p.esperar();
  ASSERT_EQ(f.kind, platform::window::ControlFlow::Kind::WaitUntil);
  // The deadline is read from the loop's answer, which lets the test check both sides of it, 1 ms
  // early and exactly on time, without repeating its length.
  p.reloj().advance_to(f.until - 1ms);
  (void)p.esperar();
  EXPECT_TRUE(p.recibidos().empty());
  p.reloj().advance(1ms);
  (void)p.esperar();
  EXPECT_EQ(p.recibidos(), Recibidos{"clic"});
}

// The handler reports the press relative to the node: a press at (30, 40) on a node at (10, 10)
// reads 20 30, followed by the size 100 100.
V larga(const Recibidos&) {
  V n = caja(10, 10, 100, 100);
  n.raro().on_long_press_at =
      compositor::RectPointerFn([](float x, float y, float w, float h) -> compositor::OptMsg {
        return compositor::MsgBox(Msg{fmt::format("larga {} {} {} {}", x, y, w, h)});
      });
  return raiz({std::move(n)});
}

// The press point is captured when the long press is armed, so the 8.0 px row still reports 20 30
// although the pointer has moved down to y 48. The cancel test is strictly greater than 8 px, and
// at y 48.01 the pointer is still inside the node, so distance is what cancels. A release cancels
// through `handle_left_release`.
TEST(PulsacionLarga, FiresAtFiveHundredMillisecondsUnlessReleasedOrMovedAway) {
  struct Caso {
    const char* nombre;
    std::chrono::milliseconds sostener;
    double mover;
    bool soltar_antes;
    Recibidos esperado;
  };
  for (const Caso& c : {
           Caso{"500 ms", 500ms, 0, false, {"larga 20 30 100 100"}},
           Caso{"499 ms", 499ms, 0, false, {}},
           Caso{"soltada antes", 500ms, 0, true, {}},
           Caso{"8.0 px sigue", 500ms, 8.0, false, {"larga 20 30 100 100"}},
           Caso{"8.01 px se cancela", 500ms, 8.01, false, {}},
       }) {
    Puesto p(larga);
    p.pulsar(30, 40);
    if (c.mover > 0) p.mover(30, 40 + c.mover);
    if (c.soltar_antes) p.soltar();
    p.reloj().advance(c.sostener);
    (void)p.esperar();
    EXPECT_EQ(p.recibidos(), c.esperado) << c.nombre;
  }
}

// The ripple origin is the press relative to the node, (110 - 100, 120 - 100). `lanzar_ripple`
// then invalidates the frame built for this press, so the target comes from a second view. That
// target has a drag handler, which is chosen before its click, so the press starts a plain drag.
TEST(Ripple, StartsAtThePressPointAndTheClickComesFromAFreshTree) {
  Puesto p([](const Recibidos&) {
    V n = caja(100, 100, 50, 50,
               V().on_click(Msg{"clic"}).draggable([](compositor::DragPhase, float, float) {
                 return std::optional<Msg>{};
               }));
    n.raro().ripple = compositor::RippleSpec{{1, 1, 1, 1}, 9, 300ms};
    // The node does carry drag data, so the empty `carga` checked below results from the
    // invalidated frame: `objetivo_de_clic` takes a payload from the retained frame alone.
    n.raro().drag_data =
        std::make_shared<compositor::CargaArrastre>(compositor::CargaArrastre{"carga", {}, 1});
    n.raro().drag_payload = 4;
    return raiz({std::move(n)});
  });
  const int vistas = p.app.vistas;
  p.pulsar(110, 120);
  ASSERT_EQ(p.st().entrada.ripples.splashes().size(), 1u);
  EXPECT_EQ(p.st().entrada.ripples.splashes()[0].key, 9u);
  EXPECT_FLOAT_EQ(p.st().entrada.ripples.splashes()[0].origin_x, 10);
  EXPECT_FLOAT_EQ(p.st().entrada.ripples.splashes()[0].origin_y, 20);
  EXPECT_EQ(p.app.vistas, vistas + 2);
  ASSERT_TRUE(p.st().entrada.drag);
  EXPECT_FALSE(p.st().entrada.drag->carga);  // no payload from a fresh tree
}

// A draggable card with a payload, a drop target with a dwell message, and a plain area.
V arrastre(const Recibidos&) {
  // The end message carries the velocity and the move message the deltas, so one handler shows
  // both sides of the drag. The card ends at x 100 and the target begins at x 300, leaving a gap
  // in which a drag is over no target.
  V carta =
      caja(0, 0, 100, 100)
          .draggable_velocity([](compositor::DragPhase f, float dx, float dy, float vx, float vy) {
            if (f == compositor::DragPhase::Move) return M(fmt::format("mueve {} {}", dx, dy));
            return M(fmt::format("fin {} {}", vx, vy));
          });
  // This id is what `on_drop` receives. A drag without one leaves `mover_arrastre` before the drop
  // target, the dwell, the pointer shape and the hand-off are considered.
  carta = std::move(carta).drag_payload(77);
  carta.raro().drag_data = std::make_shared<compositor::CargaArrastre>(
      compositor::CargaArrastre{"carta", {"/tmp/a.txt", "/tmp/b.txt"}, 2});
  V destino =
      caja(300, 0, 100, 100).on_drop([](uint64_t id) { return M(fmt::format("suelta {}", id)); });
  destino = std::move(destino).on_drop_dwell(Msg{"resorte"});
  return raiz({std::move(carta), std::move(destino)});
}

// Messages of a running drag go through `aplicar`, which leaves the frame in place, so the drop
// target recorded in it survives from one move to the next. The release uses `entregar` and
// `invalidar` instead, and the frame is gone afterwards.
TEST(Arrastre, MovesKeepTheRetainedFrameAndTheDropComesBeforeTheEnd) {
  Puesto p(arrastre);
  p.pulsar(50, 50);
  ASSERT_TRUE(p.st().entrada.drag);
  EXPECT_EQ(p.st().entrada.drag->kind, DragHandlerKind::WithVelocity);
  EXPECT_TRUE(p.st().entrada.drag->carga);
  p.reloj().advance(10ms);
  p.mover(150, 50);
  EXPECT_TRUE(p.st().cache);  // a drag's message leaves the retained frame in place
  EXPECT_EQ(p.ventana()->cursors().back(), platform::window::CursorIcon::NoDrop);
  p.reloj().advance(10ms);
  p.mover(350, 50);
  // Nodes are numbered from the root at 0, so the card is 1 and the drop target 2.
  EXPECT_EQ(p.st().cache->drop_target, 2u);
  EXPECT_EQ(p.ventana()->cursors().back(), platform::window::CursorIcon::Grabbing);
  // The stay began with the move to x 350. At 549 ms the last message is still the move's own; one
  // more millisecond reaches the 550 ms dwell. Within a single move the drag handler's message is
  // applied before the dwell's, which is why "resorte" is last there.
  p.reloj().advance(549ms);
  p.mover(351, 50);
  EXPECT_EQ(p.recibidos().back(), "mueve 1 0");
  p.reloj().advance(1ms);
  p.mover(352, 50);  // 550 ms over the target: the dwell fires
  EXPECT_EQ(p.recibidos().back(), "resorte");
  p.reloj().advance(500ms);
  p.mover(353, 50);  // once per stay
  p.soltar();
  EXPECT_FALSE(p.st().entrada.drag);
  EXPECT_FALSE(p.st().cache);
  const Recibidos& r = p.recibidos();
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(std::count(r.begin(), r.end(), "resorte"), 1);
  EXPECT_EQ(r[r.size() - 2], "suelta 77");
  EXPECT_EQ(r.back(), "fin 0 0");  // the last move was more than 100 ms ago
  // The drag had set its own pointer shape, so the release hit-tests for the shape under the
  // pointer. The target asks for none, and `icono` turns that into the default.
  EXPECT_EQ(p.ventana()->cursors().back(), platform::window::CursorIcon::Default);
}

TEST(Arrastre, FlingVelocityFromTheLastMoves) {
  Puesto p(arrastre);
  p.pulsar(50, 50);
  // The moves fall at 10, 20, 30, 40 and 50 ms, 10 px each, and the release at 60 ms. That makes
  // 50 px in the 50 ms since the first sample, about 1000 px per second along x and 0 along y.
  for (int i = 0; i < 5; ++i) {
    p.reloj().advance(10ms);
    p.mover(50 + 10 * (i + 1), 50);
  }
  p.reloj().advance(10ms);
  p.soltar();
  // 50 px over the 60 ms since the oldest kept sample... the first sample is at 10 ms.
  EXPECT_EQ(p.recibidos().back(), fmt::format("fin {} 0", 50.0f / 0.05f));
}

// The first move outside prints both lines, sets `entregado_fuera` and gives up the payload, so
// coming back in and leaving again stays silent for the rest of the drag. The release clears the
// flag for the next one. There is no bridge in this setup, hence the second line.
TEST(Arrastre, HandOffLinesOncePerDragAndOnlyWithPaths) {
  hal::testing::CapturaStderr err;
  {
    Puesto p(arrastre);
    p.pulsar(50, 50);
    p.mover(-5, 50);
    p.mover(-10, 50);
    p.mover(50, 50);
    p.mover(-10, 50);
    p.soltar();
    EXPECT_FALSE(p.st().entrada.entregado_fuera);
  }
  {
    Puesto p([](const Recibidos& r) {
      V v = arrastre(r);
      // The card is the root's first child. Its new payload has no paths, so leaving the window
      // prints nothing and the captured text holds just the first drag's two lines.
      v.nodo().children[0].raro().drag_data = std::make_shared<compositor::CargaArrastre>(
          compositor::CargaArrastre{"sin rutas", {}, 1});
      return v;
    });
    p.pulsar(50, 50);
    p.mover(-5, 50);
    p.soltar();
  }
  EXPECT_EQ(err.texto(),
            "orbelin: arrastre entregado al compositor — 2 archivo(s)\n"
            "orbelin: …pero no hay puente (¿X11?), se queda adentro\n");
}

// `perder_foco` returns at once when no drag is running, so the first event gives no message.
// Later it ends the drag with no button release: phase 1 with zero deltas, and still the start
// point 20 30 kept from the press.
TEST(Arrastre, LosingFocusEndsTheDragWithZeroDeltas) {
  Puesto p([](const Recibidos&) {
    return raiz(
        {caja(0, 0, 100, 100)
             .draggable_at([](compositor::DragPhase f, float dx, float dy, float x0, float y0) {
               return M(fmt::format("{} {} {} {} {}", int(f), dx, dy, x0, y0));
             })});
  });
  p.evento(platform::window::ev::Focused{false});
  EXPECT_TRUE(p.recibidos().empty());
  p.pulsar(20, 30);
  p.mover(25, 30);
  p.evento(platform::window::ev::Focused{false});
  EXPECT_EQ(p.recibidos(), (Recibidos{"0 5 0 20 30", "1 0 0 20 30"}));
  EXPECT_FALSE(p.st().entrada.drag);
}

V hover(const Recibidos&) {
  V a = caja(0, 0, 100, 100).on_hover_enter(Msg{"entra a"}).on_hover_leave(Msg{"sale a"});
  // `icono` casts this number to a `CursorIcon` after checking its range; 1 gives the `Pointer`
  // shape expected below.
  a.raro().cursor = 1;  // pointer
  V b = caja(200, 0, 100, 100).on_hover_enter(Msg{"entra b"});
  b.hover_background = compositor::Color{1, 0, 0, 1};
  V mov = caja(0, 200, 100, 100).on_pointer_move([](float x, float y, float w, float h) {
    return M(fmt::format("mueve {} {} {} {}", x, y, w, h));
  });
  return raiz({std::move(a), std::move(b), std::move(mov)});
}

// A hover change invalidates the frame, and a move without one does nothing, so the frame is
// retained again before each move. Going from "b" to empty space is a hover change too and asks
// for the default shape a second time, yet the recorded list does not grow: a repeated shape is
// not set again. "b" has no leave message, so that move delivers none.
TEST(Hover, LeaveThenEnterAndTheCursorSetOnlyOnChange) {
  Puesto p(hover);
  p.retener();
  p.mover(10, 10);
  p.retener();
  p.mover(20, 20);  // same node: nothing
  p.retener();
  p.mover(210, 10);
  p.retener();
  p.mover(500, 500);
  EXPECT_EQ(p.recibidos(), (Recibidos{"entra a", "sale a", "entra b"}));
  using platform::window::CursorIcon;
  EXPECT_EQ(p.ventana()->cursors(),
            (std::vector<CursorIcon>{CursorIcon::Pointer, CursorIcon::Default}));
  p.retener();
  p.mover(10, 250);
  EXPECT_EQ(p.recibidos().back(), "mueve 10 50 100 100");
}

// A move must stay cheap, so `mover_puntero` stores the position and skips its hit tests rather
// than build a view.
TEST(Hover, PointerMovesWithoutARetainedFrameDoNothing) {
  Puesto p(hover);
  p.mover(10, 10);
  EXPECT_TRUE(p.recibidos().empty());
  EXPECT_EQ(p.app.vistas, 0);
}

// The pointer is 10 20 from the node's corner in each message. A delta counts in the moved phase
// when it is finite: 0.25 gives a scale of 1.25, while NaN and the other phases give 1, or an
// angle of 0 for a rotation. Each delivered message drops the frame, so it is retained again
// before the next gesture.
TEST(Gestos, PinchAndRotationReachTheNodeUnderThePointer) {
  using platform::window::GesturePhase;
  namespace ev = platform::window::ev;
  Puesto p([](const Recibidos&) {
    return raiz({caja(100, 100, 100, 100)
                     .on_pinch([](uint8_t f, float s, float x, float y) {
                       return M(fmt::format("pinch {} {} {} {}", f, s, x, y));
                     })
                     .on_rotate([](uint8_t f, float a, float x, float y) {
                       return M(fmt::format("rota {} {:.6f} {} {}", f, a, x, y));
                     })});
  });
  p.mover(110, 120);
  p.evento(ev::PinchGesture{0.5, GesturePhase::Moved});  // no retained frame: nothing
  EXPECT_TRUE(p.recibidos().empty());
  p.retener();
  p.evento(ev::PinchGesture{0.5, GesturePhase::Started});
  p.retener();
  p.evento(ev::PinchGesture{0.25, GesturePhase::Moved});
  p.retener();
  p.evento(ev::PinchGesture{std::nan(""), GesturePhase::Moved});
  p.retener();
  p.evento(ev::PinchGesture{0.25, GesturePhase::Cancelled});
  p.retener();
  p.evento(ev::RotationGesture{90, GesturePhase::Moved});
  p.retener();
  p.evento(ev::RotationGesture{90, GesturePhase::Ended});
  // The expected angle is computed with the same factor and cast to float as in `rotacion`, so the
  // six printed decimals agree.
  EXPECT_EQ(p.recibidos(), (Recibidos{"pinch 0 1 10 20", "pinch 1 1.25 10 20", "pinch 1 1 10 20",
                                      "pinch 2 1 10 20",
                                      fmt::format("rota 1 {:.6f} 10 20", float(90 * 0.017453292)),
                                      "rota 2 0.000000 10 20"}));
}

// Had the second finger moved the pointer to (10, 10), the held click would have been cancelled,
// being far past 6 px. The first finger lifts about 1.4 px from where it pressed, within the
// limit.
TEST(Tactil, TheFirstFingerDrivesThePointerAndTheLeftButton) {
  using platform::window::TouchPhase;
  namespace ev = platform::window::ev;
  Puesto p(boton);
  p.evento(ev::Touch{1, TouchPhase::Started, 150, 120});
  p.evento(ev::Touch{2, TouchPhase::Started, 10, 10});  // ignored while the first is down
  p.evento(ev::Touch{2, TouchPhase::Ended, 10, 10});
  EXPECT_TRUE(p.recibidos().empty());
  p.evento(ev::Touch{1, TouchPhase::Ended, 151, 121});
  EXPECT_EQ(p.recibidos(), Recibidos{"tomar"});
}

// The first press is beside the button and holds no click, so "tomar" can come only from the
// second start having moved the pointer and pressed again, with no end event in between.
TEST(Tactil, ANewStartOfTheDrivingFingerMovesAndPressesAgain) {
  using platform::window::TouchPhase;
  namespace ev = platform::window::ev;
  Puesto p(boton);
  p.evento(ev::Touch{1, TouchPhase::Started, 500, 500});  // pressed beside the button
  p.evento(ev::Touch{1, TouchPhase::Started, 150, 120});  // pressed again on it
  EXPECT_EQ(p.st().entrada.pointer.x, 150);
  EXPECT_EQ(p.st().entrada.pointer.y, 120);
  p.evento(ev::Touch{1, TouchPhase::Ended, 151, 121});
  EXPECT_EQ(p.recibidos(), Recibidos{"tomar"});
}

// The driving finger's moves carry the pointer (past six pixels they cancel the held
// click, even when the finger comes back for its lift); a cancel lifts it as an end does,
// after which another finger may drive; a move of no tracked finger does nothing.
TEST(Tactil, MovesAndCancelsOfTheDrivingFingerAndMovesOfNoTrackedFinger) {
  using platform::window::TouchPhase;
  namespace ev = platform::window::ev;
  struct Paso {
    uint64_t dedo;
    TouchPhase fase;
    double x, y;
  };
  struct Caso {
    const char* nombre;
    std::vector<Paso> pasos;
    Recibidos esperados;
    double x, y;  // the pointer at the end
    // The finger still driving the pointer after the last step; empty once it was lifted or
    // cancelled.
    std::optional<uint64_t> dedo;
  };
  const TouchPhase S = TouchPhase::Started, M = TouchPhase::Moved, E = TouchPhase::Ended,
                   C = TouchPhase::Cancelled;
  // The first row leaves its finger down, so the click stays held and finger 1 is still tracked.
  // Going 100 px away cancels the click for good, and returning to the press point does not hold
  // it again; a move of 4 and 2 px, about 4.5 px, keeps it. With no tracked finger the pointer
  // stays at (0, 0).
  for (const Caso& c :
       {Caso{"un movimiento lleva el puntero",
             {{1, S, 150, 120}, {1, M, 170, 125}},
             {},
             170,
             125,
             1},
        Caso{"lejos y de vuelta: sin clic",
             {{1, S, 150, 120}, {1, M, 250, 130}, {1, E, 150, 120}},
             {},
             150,
             120,
             {}},
        Caso{"cerca: el clic llega",
             {{1, S, 150, 120}, {1, M, 154, 122}, {1, E, 154, 122}},
             {"tomar"},
             154,
             122,
             {}},
        Caso{"cancelar suelta como terminar",
             {{1, S, 150, 120}, {1, C, 152, 121}},
             {"tomar"},
             152,
             121,
             {}},
        Caso{"tras cancelar otro dedo conduce",
             {{1, S, 500, 500}, {1, C, 500, 500}, {2, S, 150, 120}, {2, E, 150, 120}},
             {"tomar"},
             150,
             120,
             {}},
        Caso{"movimiento sin dedo seguido", {{3, M, 150, 120}, {3, E, 150, 120}}, {}, 0, 0, {}},
        Caso{"movimiento tras levantar",
             {{1, S, 150, 120}, {1, E, 150, 120}, {1, M, 400, 300}},
             {"tomar"},
             150,
             120,
             {}},
        Caso{"movimiento de otro dedo",
             {{1, S, 150, 120}, {2, M, 400, 300}, {2, C, 400, 300}, {1, E, 150, 120}},
             {"tomar"},
             150,
             120,
             {}}}) {
    Puesto p(boton);
    for (const Paso& s : c.pasos) p.evento(ev::Touch{s.dedo, s.fase, s.x, s.y});
    EXPECT_EQ(p.recibidos(), c.esperados) << c.nombre;
    EXPECT_EQ(p.st().entrada.pointer.x, c.x) << c.nombre;
    EXPECT_EQ(p.st().entrada.pointer.y, c.y) << c.nombre;
    EXPECT_EQ(p.st().entrada.dedo, c.dedo) << c.nombre;
    EXPECT_FALSE(p.st().entrada.drag) << c.nombre;
  }
}

// The switch is read once per process: the press runs in a fresh one.
TEST(DiagnosticoClic, PressLinesUnderTheSwitch) {
  // In this style the child process runs the test binary anew and reaches this test from its
  // start, so the switch is in place before the child's first press reads it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  hal::testing::Entorno e("VUVUR_IZIVU_VUVA", "");
  // The first release delivers a message that drops the frame, so the second press rebuilds it and
  // prints the same two lines. The winner is index 1 because the root is 0. The text is copied out
  // before the capture's scope closes, and the child prints it on a mismatch, then exits with 1
  // instead of 0.
  EXPECT_EXIT(
      {
        Puesto p(boton);
        std::string texto;
        {
          hal::testing::CapturaStderr err;
          p.pulsar(150, 120);
          p.soltar();
          p.pulsar(150, 120);
          texto = err.texto();
        }
        const std::string esperado =
            "[click-diag] handle_left_press cursor=(150,120) cache=frío→reconstruido\n"
            "[click-diag] cursor=(150,120) GANA idx=1 rect=Some(Rect { x: 100.0, y: 100.0, w: "
            "200.0, h: 40.0 }) "
            "on_click=true on_click_screen=false over_layer=false\n"
            "[click-diag] handle_left_press cursor=(150,120) cache=frío→reconstruido\n"
            "[click-diag] cursor=(150,120) GANA idx=1 rect=Some(Rect { x: 100.0, y: 100.0, w: "
            "200.0, h: 40.0 }) "
            "on_click=true on_click_screen=false over_layer=false\n";
        if (texto != esperado) std::fprintf(stderr, "got:\n%s", texto.c_str());
        std::_Exit(texto == esperado ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orbelin::ui
