// The loop's iteration order, control flow, redraw coalescing and user queue, driven
// through the fake platform.
#include "platform/window/event_loop.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/testing/fake_event_loop.hpp"

namespace platform::window {
namespace {

using namespace std::chrono_literals;
using testing::FakeEventLoop;

std::string nombre(const WindowEvent& e) {
  static const char* n[] = {"Resized", "Scale", "Close", "Focused", "Key", "Mods", "Moved", "Entered",
                            "Left", "Mouse", "Wheel", "Touch", "Pinch", "Rotation", "Drop", "Redraw"};
  return n[e.index()];
}

// Records every notification as a line; scripted reactions through the hooks.
struct Registro : ApplicationHandler<std::string> {
  std::vector<std::string> lineas;
  std::shared_ptr<LoopWindow> ventana;
  std::function<void(ActiveEventLoop&, const WindowEvent&)> al_evento;
  std::function<void(ActiveEventLoop&)> al_esperar;
  std::function<void(ActiveEventLoop&, const std::string&)> al_usuario;

  void resumed(ActiveEventLoop& l) override {
    lineas.push_back("resumed");
    if (!ventana) ventana = *l.create_window({.title = "t", .width = 10, .height = 10});
  }
  void suspended(ActiveEventLoop&) override { lineas.push_back("suspended"); }
  void window_event(ActiveEventLoop& l, WindowId id, WindowEvent e) override {
    lineas.push_back(nombre(e) + "@" + std::to_string(id));
    if (al_evento) al_evento(l, e);
  }
  void user_event(ActiveEventLoop& l, std::string s) override {
    lineas.push_back("user:" + s);
    if (al_usuario) al_usuario(l, s);
  }
  void about_to_wait(ActiveEventLoop& l) override {
    lineas.push_back("wait");
    if (al_esperar) al_esperar(l);
  }
};

TEST(EventLoop, OneIterationDeliversPlatformThenUserThenRedrawThenAboutToWait) {
  FakeEventLoop<std::string> f;
  Registro r;
  auto proxy = f.loop.create_proxy();
  r.al_evento = [&](ActiveEventLoop&, const WindowEvent& e) {
    if (std::holds_alternative<ev::Focused>(e)) {
      r.ventana->request_redraw();
      r.ventana->request_redraw();  // two requests, one frame
    }
  };
  ASSERT_TRUE(proxy.send_event("a"));
  f.platform->push(1, ev::Focused{true});
  f.platform->push(1, ev::CursorMoved{3, 4});
  ASSERT_TRUE(proxy.send_event("b"));
  f.loop.pump_app(r);
  EXPECT_EQ(r.lineas, (std::vector<std::string>{"resumed", "Focused@1", "Moved@1", "user:a", "user:b",
                                                "Redraw@1", "wait"}));
}

TEST(EventLoop, ControlFlowIsTheHandlersUnlessARedrawIsPending) {
  FakeEventLoop<std::string> f;
  Registro r;
  auto& reloj = f.platform->fake_clock();
  const Instant t0 = reloj.now();
  int n = 0;
  r.al_esperar = [&](ActiveEventLoop& l) {
    ++n;
    if (n == 1) l.set_control_flow(ControlFlow::wait_until(t0 + 500ms));
    if (n == 2) {
      EXPECT_EQ(reloj.now(), t0 + 500ms);  // the fake slept until the deadline
      l.set_control_flow(ControlFlow::wait());
      r.ventana->request_redraw();  // a pending redraw never blocks
    }
    if (n == 3) l.set_control_flow(ControlFlow::wait());
  };
  f.platform->push(1, ev::CursorEntered{});
  f.loop.pump_app(r);
  ASSERT_GE(f.platform->waits().size(), 4u);
  EXPECT_EQ(f.platform->waits()[0], ControlFlow::wait());
  EXPECT_EQ(f.platform->waits()[1], ControlFlow::wait_until(t0 + 500ms));
  EXPECT_EQ(f.platform->waits()[2], ControlFlow::poll());
  EXPECT_EQ(f.platform->waits()[3], ControlFlow::wait());
  EXPECT_EQ(n, 3);
}

TEST(EventLoop, ExitStopsAfterTheCurrentNotificationAndKeepsTheRest) {
  FakeEventLoop<std::string> f;
  Registro r;
  auto proxy = f.loop.create_proxy();
  r.al_usuario = [](ActiveEventLoop& l, const std::string& s) {
    if (s == "salir") l.exit();
  };
  f.platform->push(1, ev::CursorEntered{});
  proxy.send_event("salir");
  proxy.send_event("después");
  f.loop.pump_app(r);
  EXPECT_EQ(r.lineas, (std::vector<std::string>{"resumed", "Entered@1", "user:salir"}));
  r.lineas.clear();
  f.loop.pump_app(r);  // a later pump delivers what was left, without a second resume
  EXPECT_EQ(r.lineas, (std::vector<std::string>{"user:después", "wait"}));
}

TEST(EventLoop, SuspendAndResumeReachTheHandler) {
  FakeEventLoop<std::string> f;
  Registro r;
  f.platform->push_suspended();
  f.platform->push_resumed();
  f.loop.pump_app(r);
  EXPECT_EQ(r.lineas, (std::vector<std::string>{"resumed", "suspended", "resumed", "wait"}));
}

TEST(EventLoop, APostAfterTheLoopEndedIsHandedBack) {
  FakeEventLoop<std::string> f;
  Registro r;
  auto proxy = f.loop.create_proxy();
  r.al_esperar = [](ActiveEventLoop& l) { l.exit(); };
  ASSERT_TRUE(f.loop.run_app(r));
  auto devuelto = proxy.post("tarde");
  ASSERT_FALSE(devuelto);
  EXPECT_EQ(devuelto.error(), "tarde");
  EXPECT_FALSE(proxy.send_event("otro"));
}

TEST(EventLoop, PostsFromManyThreadsArriveOnceEachInEachSendersOrder) {
  FakeEventLoop<std::string> f;
  f.platform->set_idle_timeout(5s);
  Registro r;
  constexpr int kHilos = 4;
  constexpr int kPorHilo = 500;
  std::vector<int> ultimo(kHilos, -1);
  int total = 0;
  bool en_orden = true;
  r.al_usuario = [&](ActiveEventLoop& l, const std::string& s) {
    const int hilo = s[0] - '0';
    const int i = std::stoi(s.substr(2));
    if (i != ultimo[hilo] + 1) en_orden = false;
    ultimo[hilo] = i;
    if (++total == kHilos * kPorHilo) l.exit();
  };
  auto proxy = f.loop.create_proxy();
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h)
    hilos.emplace_back([proxy, h] {
      for (int i = 0; i < kPorHilo; ++i) proxy.send_event(std::to_string(h) + ":" + std::to_string(i));
    });
  f.loop.pump_app(r);
  for (auto& t : hilos) t.join();
  EXPECT_EQ(total, kHilos * kPorHilo);
  EXPECT_TRUE(en_orden);
}

TEST(EventLoop, DroppedWindowsGetNoRedraw) {
  FakeEventLoop<std::string> f;
  Registro r;
  r.al_evento = [&](ActiveEventLoop&, const WindowEvent& e) {
    if (std::holds_alternative<ev::Focused>(e)) {
      r.ventana->request_redraw();
      r.ventana.reset();
    }
  };
  f.platform->push(1, ev::Focused{true});
  f.loop.pump_app(r);
  EXPECT_EQ(r.lineas, (std::vector<std::string>{"resumed", "Focused@1", "wait"}));
}

TEST(TimeoutMsUntil, RoundsUp) {
  const Instant t0{std::chrono::seconds(100)};
  struct Caso { const char* nombre; std::chrono::nanoseconds resto; int ms; };
  const Caso casos[] = {
      {"pasado", -5ms, 0},
      {"ahora", 0ns, 0},
      {"un nanosegundo", 1ns, 1},
      {"un milisegundo justo", 1ms, 1},
      {"un milisegundo y un nanosegundo", 1ms + 1ns, 2},
      {"599.2 ms", 599'200'000ns, 600},
      {"enorme", std::chrono::hours(24 * 365 * 100), INT_MAX},
  };
  for (const auto& c : casos) EXPECT_EQ(timeout_ms_until(t0, t0 + c.resto), c.ms) << c.nombre;
}

TEST(FakeLoopWindow, RaisesOnlyAVisibleUnminimisedUnfocusedWindow) {
  testing::FakeLoopWindow w(1, {.title = "t", .visible = false});
  w.focus_window();
  EXPECT_EQ(w.raises(), 0);
  w.set_visible(true);
  w.set_minimized(true);
  w.focus_window();
  EXPECT_EQ(w.raises(), 0);
  w.set_minimized(false);
  w.focus_window();
  w.focus_window();  // now in front
  EXPECT_EQ(w.raises(), 1);
}

}  // namespace
}  // namespace platform::window
