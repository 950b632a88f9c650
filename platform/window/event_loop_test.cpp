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

// The strings follow the order of WindowEvent's alternatives, since index() picks the entry. A new
// alternative needs its string at the same position, or the names after it shift and the last
// index reads past the array.
std::string name(const WindowEvent& e) {
  static const char* n[] = {"Resized", "Scale",    "Close", "Focused", "Key",   "Mods",
                            "Moved",   "Entered",  "Left",  "Mouse",   "Wheel", "Touch",
                            "Pinch",   "Rotation", "Drop",  "Redraw"};
  return n[e.index()];
}

// Records every notification as a line; scripted reactions through the hooks.
struct Recorder : ApplicationHandler<std::string> {
  std::vector<std::string> lay_lines;
  // The test's owning reference: the loop keeps only a weak one, so resetting this drops the
  // window.
  std::shared_ptr<LoopWindow> window;
  // Each hook is optional and runs after its line is recorded, so a notification whose hook exits
  // the loop or drops the window still shows in the log.
  std::function<void(ActiveEventLoop&, const WindowEvent&)> on_event;
  std::function<void(ActiveEventLoop&)> on_wait;
  std::function<void(ActiveEventLoop&, const std::string&)> on_user;

  void resumed(ActiveEventLoop& l) override {
    lay_lines.push_back("resumed");
    // Created once, so a later resume keeps the same window. The tests push events for id 1 before
    // this has run, counting on the first window getting that id.
    if (!window) window = *l.create_window({.title = "t", .width = 10, .height = 10});
  }
  void suspended(ActiveEventLoop&) override { lay_lines.push_back("suspended"); }
  void window_event(ActiveEventLoop& l, WindowId id, WindowEvent e) override {
    lay_lines.push_back(name(e) + "@" + std::to_string(id));
    if (on_event) on_event(l, e);
  }
  void user_event(ActiveEventLoop& l, std::string s) override {
    lay_lines.push_back("user:" + s);
    if (on_user) on_user(l, s);
  }
  void about_to_wait(ActiveEventLoop& l) override {
    lay_lines.push_back("wait");
    if (on_wait) on_wait(l);
  }
};

// Post "a" goes in before the platform events and "b" after them, yet both come out behind: the
// pump drains and delivers the platform's events before it takes the user queue. The redraw flags
// are read last, so a request made during Focused is served in the same iteration.
TEST(EventLoop, OneIterationDeliversPlatformThenUserThenRedrawThenAboutToWait) {
  FakeEventLoop<std::string> f;
  Recorder r;
  auto proxy = f.loop.create_proxy();
  r.on_event = [&](ActiveEventLoop&, const WindowEvent& e) {
    if (std::holds_alternative<ev::Focused>(e)) {
      r.window->request_redraw();
      r.window->request_redraw();  // two requests, one frame
    }
  };
  ASSERT_TRUE(proxy.send_event("a"));
  f.platform->push(1, ev::Focused{true});
  f.platform->push(1, ev::CursorMoved{3, 4});
  ASSERT_TRUE(proxy.send_event("b"));
  f.loop.pump_app(r);
  EXPECT_EQ(r.lay_lines, (std::vector<std::string>{"resumed", "Focused@1", "Moved@1", "user:a",
                                                   "user:b", "Redraw@1", "wait"}));
}

// Each about_to_wait sets up the wait of the next iteration. The first wait uses the default flow,
// the second the deadline, the third is turned into a poll by the pending redraw although the
// handler asked for Wait, and the fourth is the handler's Wait again.
TEST(EventLoop, ControlFlowIsTheHandlersUnlessARedrawIsPending) {
  FakeEventLoop<std::string> f;
  Recorder r;
  auto& clock_ref = f.platform->fake_clock();
  const Instant t0 = clock_ref.now();
  int n = 0;
  r.on_wait = [&](ActiveEventLoop& l) {
    ++n;
    if (n == 1) l.set_control_flow(ControlFlow::wait_until(t0 + 500ms));
    if (n == 2) {
      EXPECT_EQ(clock_ref.now(), t0 + 500ms);  // the fake slept until the deadline
      l.set_control_flow(ControlFlow::wait());
      r.window->request_redraw();  // a pending redraw never blocks
    }
    if (n == 3) l.set_control_flow(ControlFlow::wait());
  };
  f.platform->push(1, ev::CursorEntered{});
  f.loop.pump_app(r);
  // An ASSERT, because the lines below index up to 3 and must not run on a shorter list.
  ASSERT_GE(f.platform->waits().size(), 4u);
  EXPECT_EQ(f.platform->waits()[0], ControlFlow::wait());
  EXPECT_EQ(f.platform->waits()[1], ControlFlow::wait_until(t0 + 500ms));
  EXPECT_EQ(f.platform->waits()[2], ControlFlow::poll());
  EXPECT_EQ(f.platform->waits()[3], ControlFlow::wait());
  // One less than the waits checked: the fourth wait finds nothing more to deliver, so the pump
  // returns before another about_to_wait.
  EXPECT_EQ(n, 3);
}

// The pump moves both posts out of the queue before delivering the first, so the exit leaves the
// second in the loop's own pending_ list. The next pump clears the exit request and, as that list
// is not empty, skips the wait and delivers it.
TEST(EventLoop, ExitStopsAfterTheCurrentNotificationAndKeepsTheRest) {
  FakeEventLoop<std::string> f;
  Recorder r;
  auto proxy = f.loop.create_proxy();
  r.on_user = [](ActiveEventLoop& l, const std::string& s) {
    if (s == "salir") l.exit();
  };
  f.platform->push(1, ev::CursorEntered{});
  proxy.send_event("salir");
  proxy.send_event("después");
  f.loop.pump_app(r);
  EXPECT_EQ(r.lay_lines, (std::vector<std::string>{"resumed", "Entered@1", "user:salir"}));
  r.lay_lines.clear();
  f.loop.pump_app(r);  // a later pump delivers what was left, without a second resume
  EXPECT_EQ(r.lay_lines, (std::vector<std::string>{"user:después", "wait"}));
}

// The first "resumed" comes from the pump itself, before it waits for anything; the second is the
// pushed event.
TEST(EventLoop, SuspendAndResumeReachTheHandler) {
  FakeEventLoop<std::string> f;
  Recorder r;
  f.platform->push_suspended();
  f.platform->push_resumed();
  f.loop.pump_app(r);
  EXPECT_EQ(r.lay_lines, (std::vector<std::string>{"resumed", "suspended", "resumed", "wait"}));
}

// Needs run_app, since pump_app leaves the user queue open. After the close, post returns the
// value itself as the error, while send_event only reports false.
TEST(EventLoop, APostAfterTheLoopEndedIsHandedBack) {
  FakeEventLoop<std::string> f;
  Recorder r;
  auto proxy = f.loop.create_proxy();
  r.on_wait = [](ActiveEventLoop& l) { l.exit(); };
  ASSERT_TRUE(f.loop.run_app(r));
  auto returned = proxy.post("tarde");
  ASSERT_FALSE(returned);
  EXPECT_EQ(returned.error(), "tarde");
  EXPECT_FALSE(proxy.send_event("otro"));
}

TEST(EventLoop, PostsFromManyThreadsArriveOnceEachInEachSendersOrder) {
  FakeEventLoop<std::string> f;
  f.platform->set_idle_timeout(5s);
  Recorder r;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  // Last number seen from each sender; -1 makes 0 the first one expected.
  std::vector<int> last(kThreads, -1);
  int total = 0;
  bool in_order = true;
  r.on_user = [&](ActiveEventLoop& l, const std::string& s) {
    // A message reads "sender:number": "2:37" is number 37 of sender 2. Taking one character for
    // the sender limits kThreads to 10.
    const int worker = s[0] - '0';
    const int i = std::stoi(s.substr(2));
    // A lost or repeated post breaks the step of one as well as a swapped one.
    if (i != last[worker] + 1) in_order = false;
    last[worker] = i;
    // The hook runs on the thread that pumps, so these counters need no lock. The 2000th post ends
    // the pump.
    if (++total == kThreads * kPerThread) l.exit();
  };
  auto proxy = f.loop.create_proxy();
  std::vector<std::thread> threads;
  for (int h = 0; h < kThreads; ++h)
    threads.emplace_back([proxy, h] {
      for (int i = 0; i < kPerThread; ++i)
        proxy.send_event(std::to_string(h) + ":" + std::to_string(i));
    });
  f.loop.pump_app(r);
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, kThreads * kPerThread);
  EXPECT_TRUE(in_order);
}

TEST(EventLoop, DroppedWindowsGetNoRedraw) {
  FakeEventLoop<std::string> f;
  Recorder r;
  r.on_event = [&](ActiveEventLoop&, const WindowEvent& e) {
    if (std::holds_alternative<ev::Focused>(e)) {
      r.window->request_redraw();
      // Drops the last strong reference with the redraw still requested; live_windows then finds
      // the weak one expired and skips it.
      r.window.reset();
    }
  };
  f.platform->push(1, ev::Focused{true});
  f.loop.pump_app(r);
  EXPECT_EQ(r.lay_lines, (std::vector<std::string>{"resumed", "Focused@1", "wait"}));
}

TEST(TimeoutMsUntil, RoundsUp) {
  const Instant t0{std::chrono::seconds(100)};
  struct Case {
    const char* name;
    std::chrono::nanoseconds rest;
    int ms;
  };
  // The last case, 100 years, is about 3.15e12 ms: it still fits in 64-bit nanoseconds but exceeds
  // INT_MAX, so it checks the clamp.
  const Case cases[] = {
      {"pasado", -5ms, 0},
      {"ahora", 0ns, 0},
      {"un nanosegundo", 1ns, 1},
      {"un milisegundo justo", 1ms, 1},
      {"un milisegundo y un nanosegundo", 1ms + 1ns, 2},
      {"599.2 ms", 599'200'000ns, 600},
      {"enorme", std::chrono::hours(24 * 365 * 100), INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(timeout_ms_until(t0, t0 + c.rest), c.ms) << c.name;
}

// Each refusal is tested by itself: first the window is only hidden, then visible but minimised.
// Of the last two calls only the first raises it, because the second finds it focused already.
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
