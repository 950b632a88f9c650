// The input deadlines on a fake clock: key repeat primes then fires, long press, held
// click, and the control flow that follows.
#include "orbelin-ui/entrada/plazos.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orbelin::ui {
namespace {

using namespace std::chrono_literals;
using platform::window::ControlFlow;
using platform::window::FakeClock;
using P = Plazos<std::string, std::string, std::string>;

TEST(Plazos, KeyRepeatPrimesOnOneIterationAndFiresOnTheNext) {
  FakeClock reloj;
  const auto t0 = reloj.now();
  P p;
  p.armar_repeticion("ArrowDown", t0);
  auto v = p.vencer(t0 + 599ms);
  EXPECT_FALSE(v.repetir);
  EXPECT_EQ(v.flujo, ControlFlow::wait_until(t0 + 600ms));

  v = p.vencer(t0 + 600ms);  // due: only primes, and polls once
  EXPECT_FALSE(v.repetir);
  EXPECT_TRUE(p.repeticion_preparada());
  EXPECT_EQ(v.flujo, ControlFlow::poll());

  v = p.vencer(t0 + 601ms);  // fires and re-arms 40 ms later
  EXPECT_EQ(v.repetir, "ArrowDown");
  EXPECT_FALSE(p.repeticion_preparada());
  EXPECT_EQ(v.flujo, ControlFlow::wait_until(t0 + 641ms));
  ASSERT_NE(p.repeticion(), nullptr);
  EXPECT_EQ(*p.repeticion(), "ArrowDown");
}

TEST(Plazos, AReleaseSeenAfterPrimingCancelsTheRepeat) {
  FakeClock reloj;
  const auto t0 = reloj.now();
  P p;
  p.armar_repeticion("a", t0);
  EXPECT_EQ(p.vencer(t0 + 700ms).flujo, ControlFlow::poll());
  p.cancelar_repeticion();  // the queued release, handled in the polling iteration
  auto v = p.vencer(t0 + 701ms);
  EXPECT_FALSE(v.repetir);
  EXPECT_EQ(v.flujo, ControlFlow::wait());
}

TEST(Plazos, ANativeRepeatTurnsTheSoftwareRepeatOffForGood) {
  FakeClock reloj;
  const auto t0 = reloj.now();
  P p;
  p.armar_repeticion("a", t0);
  p.repeticion_nativa();
  EXPECT_EQ(p.repeticion(), nullptr);
  p.armar_repeticion("b", t0);
  EXPECT_EQ(p.repeticion(), nullptr);
  auto v = p.vencer(t0 + 2s);
  EXPECT_FALSE(v.repetir);
  EXPECT_EQ(v.flujo, ControlFlow::wait());
}

TEST(Plazos, ANewPressReplacesThePendingRepeat) {
  FakeClock reloj;
  const auto t0 = reloj.now();
  P p;
  p.armar_repeticion("a", t0);
  (void)p.vencer(t0 + 600ms);  // primed
  p.armar_repeticion("b", t0 + 650ms);
  EXPECT_FALSE(p.repeticion_preparada());
  EXPECT_EQ(p.vencer(t0 + 700ms).flujo, ControlFlow::wait_until(t0 + 1250ms));
}

TEST(Plazos, LongPressFiresAtFiveHundredMilliseconds) {
  FakeClock reloj;
  const auto t0 = reloj.now();
  P p;
  p.armar_pulsacion_larga("menú", t0);
  EXPECT_EQ(p.vencer(t0 + 499ms).flujo, ControlFlow::wait_until(t0 + 500ms));
  auto v = p.vencer(t0 + 500ms);
  EXPECT_EQ(v.larga, "menú");
  EXPECT_EQ(p.pulsacion_larga(), nullptr);
  EXPECT_EQ(v.flujo, ControlFlow::wait());

  p.armar_pulsacion_larga("otra", t0);
  EXPECT_EQ(p.cancelar_pulsacion_larga(), "otra");  // released before 500 ms
  EXPECT_FALSE(p.vencer(t0 + 1s).larga);
}

TEST(Plazos, AHeldClickFiresOnlyOnceReleasedAndDue) {
  FakeClock reloj;
  const auto t0 = reloj.now();
  P p;
  p.retener_clic("clic", t0, /*con_espera=*/true);
  // Still down at its deadline: it neither fires nor counts for the wait.
  auto v = p.vencer(t0 + 450ms);
  EXPECT_FALSE(v.clic);
  EXPECT_EQ(v.flujo, ControlFlow::wait());
  // Released after its deadline: delivered at once by the release.
  EXPECT_EQ(p.soltar_clic(t0 + 460ms), "clic");
  EXPECT_EQ(p.clic(), nullptr);

  // Released before its deadline: kept, then delivered by the deadline.
  p.retener_clic("doble?", t0, true);
  EXPECT_EQ(p.soltar_clic(t0 + 100ms), std::nullopt);
  EXPECT_TRUE(p.clic_soltado());
  v = p.vencer(t0 + 100ms);
  EXPECT_FALSE(v.clic);
  EXPECT_EQ(v.flujo, ControlFlow::wait_until(t0 + 400ms));
  v = p.vencer(t0 + 400ms);
  EXPECT_EQ(v.clic, "doble?");

  // Without a double tap to wait for, the release delivers it.
  p.retener_clic("simple", t0, false);
  EXPECT_EQ(p.vencer(t0 + 1s).flujo, ControlFlow::wait());
  EXPECT_EQ(p.soltar_clic(t0 + 1ms), "simple");
  // A second tap drops it.
  p.retener_clic("x", t0, true);
  EXPECT_EQ(p.descartar_clic(), "x");
  EXPECT_EQ(p.soltar_clic(t0), std::nullopt);
}

TEST(Plazos, TheLoopWaitsForTheEarliestDeadline) {
  FakeClock reloj;
  const auto t0 = reloj.now();
  struct Caso {
    const char* nombre;
    bool repeticion, larga, clic_soltado;
    ControlFlow flujo;
  };
  const Caso casos[] = {
      {"nada", false, false, false, ControlFlow::wait()},
      {"solo la pulsación larga", false, true, false, ControlFlow::wait_until(t0 + 500ms)},
      {"pulsación larga y repetición", true, true, false, ControlFlow::wait_until(t0 + 500ms)},
      {"solo la repetición", true, false, false, ControlFlow::wait_until(t0 + 600ms)},
      {"clic soltado antes que todo", true, true, true, ControlFlow::wait_until(t0 + 400ms)},
  };
  for (const auto& c : casos) {
    P p;
    if (c.repeticion) p.armar_repeticion("k", t0);
    if (c.larga) p.armar_pulsacion_larga("l", t0);
    if (c.clic_soltado) {
      p.retener_clic("c", t0, true);
      (void)p.soltar_clic(t0);
    }
    EXPECT_EQ(p.vencer(t0).flujo, c.flujo) << c.nombre;
  }
}

TEST(Plazos, EverythingDueInOneIterationComesOutTogether) {
  FakeClock reloj;
  const auto t0 = reloj.now();
  P p;
  p.armar_repeticion("k", t0);
  p.armar_pulsacion_larga("l", t0);
  p.retener_clic("c", t0, true);
  (void)p.soltar_clic(t0 + 1ms);
  auto v = p.vencer(t0 + 600ms);  // the repeat primes; the other two fire
  EXPECT_FALSE(v.repetir);
  EXPECT_EQ(v.larga, "l");
  EXPECT_EQ(v.clic, "c");
  EXPECT_EQ(v.flujo, ControlFlow::poll());
}

}  // namespace
}  // namespace orbelin::ui
