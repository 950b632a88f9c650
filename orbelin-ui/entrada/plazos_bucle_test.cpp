// The deadlines driving the fake loop as the runtime's about-to-wait will: a held key
// repeats (prime, poll, fire, every 40 ms), the loop sleeps until each deadline on the
// fake clock, and a release ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbelin-ui/entrada/plazos.hpp"
#include "platform/window/testing/fake_event_loop.hpp"

namespace orbelin::ui {
namespace {

using namespace std::chrono_literals;
namespace pw = platform::window;

// A minimal application that routes key events into `Plazos` and logs what each about-to-wait pass
// yields, with times relative to `t0`. A test must set `t0` from the fake clock before pumping the
// loop.
struct Teclado : pw::ApplicationHandler<int> {
  std::shared_ptr<pw::LoopWindow> ventana;
  Plazos<pw::PlatformKeyEvent, int, int> plazos;
  pw::Instant t0;
  std::vector<std::pair<std::chrono::milliseconds, std::string>> registro;
  std::function<void()> al_sondear;

  void resumed(pw::ActiveEventLoop& l) override { ventana = *l.create_window({.title = "t"}); }
  void window_event(pw::ActiveEventLoop& l, pw::WindowId, pw::WindowEvent e) override {
    auto* k = std::get_if<pw::ev::KeyboardInput>(&e);
    if (k == nullptr) return;
    if (k->key.state == pw::ElementState::Pressed) {
      // Comparing scancodes means that only the release of the key being repeated stops it;
      // letting go of another key leaves the repeat armed.
      plazos.armar_repeticion(k->key, l.clock().now());
    } else if (plazos.repeticion() != nullptr && plazos.repeticion()->scancode == k->key.scancode) {
      plazos.cancelar_repeticion();
    }
  }
  void about_to_wait(pw::ActiveEventLoop& l) override {
    // One reading of the clock serves both the deadlines and the log, so a logged time is exactly
    // the instant at which the deadline was judged.
    const auto ahora = l.clock().now();
    auto v = plazos.vencer(ahora);
    const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(ahora - t0);
    if (v.repetir) registro.emplace_back(t, "repite " + v.repetir->logical.text);
    if (v.flujo.kind == pw::ControlFlow::Kind::Poll) {
      registro.emplace_back(t, "sondea");
      // The hook is emptied before it is called, so it runs on the first poll only.
      if (al_sondear) std::exchange(al_sondear, nullptr)();
    }
    // Three repeats are enough.
    if (registro.size() >= 6) l.exit();
    // Handing the flow back is what makes the loop sleep until the next deadline or poll once
    // more.
    l.set_control_flow(v.flujo);
  }
};

TEST(PlazosEnElBucle, AHeldKeyRepeatsOnTheFakeClock) {
  pw::testing::FakeEventLoop<int> f;
  Teclado h;
  h.t0 = f.platform->fake_clock().now();
  pw::PlatformKeyEvent a{pw::LogicalKey::character("a"), 4, "a", pw::ElementState::Pressed, false};
  f.platform->push(1, pw::ev::KeyboardInput{a});
  f.loop.pump_app(h);
  using R = std::vector<std::pair<std::chrono::milliseconds, std::string>>;
  // Polling does not advance the fake clock, so each prime and its repeat share a time. The next
  // deadline is 40 ms after the firing: 600, 640, 680.
  EXPECT_EQ(h.registro, (R{{600ms, "sondea"},
                           {600ms, "repite a"},
                           {640ms, "sondea"},
                           {640ms, "repite a"},
                           {680ms, "sondea"},
                           {680ms, "repite a"}}));
}

TEST(PlazosEnElBucle, AReleaseQueuedBeforeTheFiringIterationStopsIt) {
  pw::testing::FakeEventLoop<int> f;
  Teclado h;
  h.t0 = f.platform->fake_clock().now();
  pw::PlatformKeyEvent a{pw::LogicalKey::character("a"), 4, "a", pw::ElementState::Pressed, false};
  f.platform->push(1, pw::ev::KeyboardInput{a});
  // The release is queued during the priming pass, so it is handled before the next about-to-wait
  // and cancels the repeat that was ready to fire.
  h.al_sondear = [&] {
    pw::PlatformKeyEvent suelta = a;
    suelta.state = pw::ElementState::Released;
    suelta.text.reset();
    f.platform->push(1, pw::ev::KeyboardInput{suelta});
  };
  f.loop.pump_app(h);  // ends when the loop would wait with nothing pending
  using R = std::vector<std::pair<std::chrono::milliseconds, std::string>>;
  EXPECT_EQ(h.registro, (R{{600ms, "sondea"}}));
  // With the repeat cancelled no deadline remains, so the last flow is an open-ended wait.
  EXPECT_EQ(f.platform->waits().back(), pw::ControlFlow::wait());
}

}  // namespace
}  // namespace orbelin::ui
