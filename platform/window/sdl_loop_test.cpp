// The SDL2 loop under a real X server (Xvfb in CI): a post wakes a blocked loop, xclip reads the
// clipboard, SIGINT, SIGTERM and SIGHUP close, with a window or none yet, on whichever thread
// and however early they come, and a dead X connection ends the process with exit code 3.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/window/close_signals.hpp"
#include "platform/window/event_loop.hpp"
#include "platform/window/testing/sdl_test_support.hpp"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace platform::window {
namespace {

using namespace std::chrono_literals;
using namespace platform::window::testing;

TEST(SdlEventLoop, APostWakesABlockedLoop) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  Collector c;
  c.ready = [&] { return !c.user.empty(); };
  auto proxy = shared_loop().create_proxy();
  Instant submitted;
  c.run([&] {
    std::this_thread::sleep_for(100ms);
    submitted = system_clock().now();
    proxy.send_event("hola");
  });
  ASSERT_EQ(c.user, (std::vector<std::string>{"hola"}));
  // Far below the ten seconds the loop was told to wait.
  EXPECT_LT(system_clock().now() - submitted, 5s);
}

// A timed wait never ends before its deadline (milliseconds are rounded up), unless an
// event ended it.
struct Deadlines : ApplicationHandler<std::string> {
  std::optional<Instant> deadline;
  int events = 0, rounds = 0, early = 0, expired = 0;
  void resumed(ActiveEventLoop&) override {}
  void window_event(ActiveEventLoop&, WindowId, WindowEvent) override { ++events; }
  void about_to_wait(ActiveEventLoop& l) override {
    const Instant now = l.clock().now();
    if (deadline && events == 0) (now < *deadline ? early : expired) += 1;
    events = 0;
    // Windows of tests running beside this one can send focus and expose events, which end
    // a wait early on purpose: go on until some waits have run to their deadline.
    if (++rounds > 400 || expired >= 4) {
      l.exit();
      return;
    }
    deadline = now + std::chrono::microseconds(20'300);
    l.set_control_flow(ControlFlow::wait_until(*deadline));
  }
};

TEST(SdlEventLoop, WaitUntilNeverWakesBeforeTheDeadline) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  auto w = open_window("plazos");
  Deadlines p;
  shared_loop().pump_app(p);
  EXPECT_EQ(p.early, 0);
  EXPECT_GT(p.expired, 0);
}

TEST(SdlEventLoop, ClipboardTextReadsBackWithXclip) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  if (salida_recortada("command -v xclip").empty()) GTEST_SKIP() << "sin xclip";
  Collector c;
  c.window = open_window("portapapeles");
  shared_loop().active().set_clipboard_text("hola ñ");
  std::string read;
  c.ready = [&] { return !c.user.empty(); };
  auto proxy = shared_loop().create_proxy();
  c.run([&] {
    read = salida_recortada("timeout 10 xclip -o -selection clipboard");
    proxy.send_event("fin");
  });
  EXPECT_EQ(read, "hola ñ");
}

// Waits with no deadline until the first close request, whose window it keeps; says when
// the loop is about to wait (a loop with no window waits first right after `resumed`).
struct UntilClosed : ApplicationHandler<std::string> {
  std::atomic<bool> waiting{false};
  std::optional<WindowId> closed;
  void resumed(ActiveEventLoop& l) override { about_to_wait(l); }
  void window_event(ActiveEventLoop& l, WindowId id, WindowEvent e) override {
    if (!std::holds_alternative<ev::CloseRequested>(e)) return;
    closed = id;
    l.exit();
  }
  void about_to_wait(ActiveEventLoop& l) override {
    l.set_control_flow(ControlFlow::wait());
    waiting.store(true);
  }
};

// Whether the thread `tid` of this process sleeps (in a wait, not on its way to one).
bool sleeping(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto end_of_name = stat.rfind(')');
  return end_of_name != std::string::npos && stat.compare(end_of_name, 3, ") S") == 0;
}

// When a close signal comes, in the test's fresh process.
enum class Arrival : uint8_t {
  while_waiting,      // to the process once the loop sleeps; the main thread takes it
  on_another_thread,  // the same, but the main thread blocks it, so another thread takes it
  before_the_loop,    // before the loop or a window exist
};

// In a fresh process: the loop, with a window or none yet, waits with no deadline, and
// `signal` comes as `arrival` says. Exits 0 after a close request, saying whose it was.
[[noreturn]] void close_on_signal(int signal, Arrival arrival, bool with_window) {
  ::alarm(30);  // a wait the signal does not end fails the test instead of hanging it
  // Taken over only from the default action (nohup, a background job's SIGINT).
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
  if (arrival == Arrival::before_the_loop) {
    catch_close_signals();  // as the program does before main
    ::raise(signal);
  }
  std::shared_ptr<LoopWindow> w;
  if (with_window) w = open_window("principal");
  UntilClosed h;
  const pid_t main_thread = ::getpid();
  std::thread t;
  if (arrival != Arrival::before_the_loop) {
    t = std::thread([&] {
      while (!h.waiting.load() || !sleeping(main_thread)) std::this_thread::sleep_for(1ms);
      ::kill(::getpid(), signal);
    });
  }
  if (arrival == Arrival::on_another_thread) {
    // After the thread started, which keeps the signal unblocked.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  }
  shared_loop().pump_app(h);
  if (t.joinable()) t.join();
  const WindowId main_window = w ? w->id() : 0;
  std::fprintf(stderr, "%s\n", h.closed == main_window ? "cerrada la principal" : "otra");
  std::_Exit(h.closed ? 0 : 1);
}

// Each case in a process of its own, whose loop never had a window before.
void expect_close_on_each_signal(Arrival arrival) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool with_window : {true, false}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (with_window ? ", a window" : ", no window"));
      EXPECT_EXIT(close_on_signal(signal, arrival, with_window), ::testing::ExitedWithCode(0),
                  "cerrada la principal");
    }
  }
}

// SIGINT, SIGTERM, and SIGHUP that a closed terminal sends to the whole job, are a close
// request of the main window (of none before a window exists), whether the loop waits on its
// window's X connection or with no window yet.
TEST(SdlEventLoopDeathTest, CloseSignalsAreACloseRequestOfTheMainWindow) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  expect_close_on_each_signal(Arrival::while_waiting);
}

// A signal that lands on a thread other than the loop's (the main thread blocks it) interrupts
// no wait of the loop: the handler's wake alone ends it, with no window as with one.
TEST(SdlEventLoopDeathTest, ACloseSignalOnAnotherThreadWakesTheLoop) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  expect_close_on_each_signal(Arrival::on_another_thread);
}

// A signal caught before the loop exists is kept: the loop's first wait ends with it.
TEST(SdlEventLoopDeathTest, ACloseSignalBeforeTheLoopClosesItsFirstWindow) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  expect_close_on_each_signal(Arrival::before_the_loop);
}

// Only over the default action: a signal that is ignored (nohup) or that the embedder handles
// stays so.
TEST(CloseSignals, IgnoredOrHandledElsewhereStaySo) {
  struct sigaction before[3] = {};
  const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(::sigaction(signals[i], nullptr, &before[i]), 0);
  struct sigaction own {};
  own.sa_handler = [](int) {};
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &own, nullptr), 0);
  ASSERT_NE(::signal(SIGHUP, SIG_IGN), SIG_ERR);
  ASSERT_NE(::signal(SIGTERM, SIG_DFL), SIG_ERR);
  catch_close_signals();
  struct sigaction now[3] = {};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(::sigaction(signals[i], nullptr, &now[i]), 0);
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &before[i], nullptr);
  EXPECT_EQ(now[0].sa_handler, own.sa_handler);
  EXPECT_NE(now[1].sa_handler, SIG_DFL);
  EXPECT_NE(now[1].sa_handler, SIG_IGN);
  EXPECT_EQ(now[2].sa_handler, SIG_IGN);
}

TEST(SdlEventLoop, PushedPlatformEventsTranslate) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  Collector c;
  c.window = open_window("traducción");
  const Uint32 id = c.window->id();
  const PhysicalSize area = c.window->physical_size();
  auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); };
  SDL_Event e{};
  // Events of a window that is gone are not delivered.
  Uint32 gone = 0;
  {
    auto gone_window = open_window("ida", {0, 0});
    ASSERT_TRUE(gone_window);
    gone = gone_window->id();
  }
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = gone;
  e.motion.x = 3;
  push(e);
  e = {};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = id;
  e.wheel.preciseY = std::nanf("");  // never delivered
  push(e);
  e.wheel.preciseY = 2.5f;
  e.wheel.preciseX = -0.5f;
  push(e);
  e = {};
  e.type = SDL_MOUSEMOTION;  // mouse emulated from touch: dropped
  e.motion.which = SDL_TOUCH_MOUSEID;
  e.motion.windowID = id;
  push(e);
  e = {};
  e.type = SDL_FINGERDOWN;
  e.tfinger.windowID = id;
  e.tfinger.fingerId = 7;
  e.tfinger.touchId = 3;
  e.tfinger.x = 0.5f;
  e.tfinger.y = 0.25f;
  push(e);
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.windowID = id;
  e.key.keysym.sym = SDLK_F5;
  e.key.keysym.scancode = SDL_SCANCODE_F5;
  e.key.keysym.mod = KMOD_LALT;
  e.key.repeat = 1;
  push(e);
  c.ready = [&] { return !c.of_type<ev::KeyboardInput>().empty(); };
  c.run();
  for (const auto& [from, ev] : c.events) EXPECT_NE(from, gone);
  auto wheels = c.of_type<ev::MouseWheel>();
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(wheels[0].x, -0.5);
  EXPECT_EQ(wheels[0].y, 2.5);
  EXPECT_TRUE(c.of_type<ev::CursorMoved>().empty());
  auto touches = c.of_type<ev::Touch>();
  ASSERT_EQ(touches.size(), 1u);
  EXPECT_EQ(touches[0].finger, 7u);
  EXPECT_EQ(touches[0].device, 3u);
  EXPECT_EQ(touches[0].phase, TouchPhase::Started);
  EXPECT_EQ(touches[0].x, area.width * 0.5);
  EXPECT_EQ(touches[0].y, area.height * 0.25);
  auto keys = c.of_type<ev::KeyboardInput>();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key.logical, LogicalKey::of(NamedKey::F5));
  EXPECT_TRUE(keys[0].key.repeat);
  auto mods = c.of_type<ev::ModifiersChanged>();
  ASSERT_FALSE(mods.empty());
  EXPECT_TRUE(mods.back().mods.alt);
}

TEST(SdlEventLoop, WindowOperations) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  auto w = open_window("operaciones");
  ASSERT_TRUE(w);
  auto* sdl = static_cast<SDL_Window*>(std::static_pointer_cast<SdlWindow>(w)->sdl_window());
  EXPECT_EQ(w->title(), "operaciones");
  EXPECT_EQ(w->scale_factor(), 1.0);  // X11 has no scaling
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN, 0u);
  w->set_fullscreen(true);
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP,
            Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
  w->set_fullscreen(false);
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
  for (int i = 0; i < kCursorIconCount; ++i) w->set_cursor(static_cast<CursorIcon>(i));
  EXPECT_NE(SDL_GetCursor(), nullptr);
  w->set_visible(false);
  EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN, 0u);
  w->focus_window();  // hidden: left alone
  w->set_visible(true);
  w->focus_window();
  w->set_minimized(true);  // without a window manager the server may ignore it
  w->set_minimized(false);
}

TEST(SdlEventLoop, ASecondCreationFails) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  (void)shared_loop();
  auto other = EventLoop<int>::create();
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "el event loop ya se creó en este proceso");
}

TEST(SdlEventLoopDeathTest, OffTheMainThreadCreationPanics) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread t([] { (void)EventLoop<int>::create(); });
        t.join();
      },
      ::testing::ExitedWithCode(101), "hilo principal");
}

TEST(SdlEventLoopDeathTest, ADeadXConnectionExitsWithCode3) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto w = open_window("muere");
        ::shutdown(ConnectionNumber(static_cast<Display*>(w->x11_handles().display)), SHUT_RDWR);
        Collector c;
        c.run();
      },
      ::testing::ExitedWithCode(3), "se perdió la conexión con el servidor X");
}

// Another client destroys our window; the next request on it fails with BadWindow, which
// Xlib's default handler would turn into exit(1).
TEST(SdlEventLoopDeathTest, OurWindowDestroyedByAnotherClientExitsWithCode3) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto w = open_window("destruida");
        Display* other = XOpenDisplay(nullptr);
        if (other == nullptr) std::_Exit(0);  // fails the test: no line
        XDestroyWindow(other, w->x11_handles().window);
        XSync(other, False);
        w->set_visible(false);
        Collector c;
        c.run();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3),
      "error del servidor X: BadWindow .* \\(petición (X_[A-Za-z]+|[0-9]+), recurso "
      "0x[0-9a-f]+\\)");
}

}  // namespace
}  // namespace platform::window
