// The SDL2 loop under a real X server (Xvfb in CI): a post wakes a blocked loop, xclip reads the clipboard, SIGTERM closes, and a
// dead X connection ends the process with exit code 3.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/window/event_loop.hpp"
#include "platform/window/testing/sdl_test_support.hpp"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace platform::window {
namespace {

using namespace std::chrono_literals;
using namespace platform::window::testing;

TEST(SdlEventLoop, APostWakesABlockedLoop) {
  if (!hay_display()) GTEST_SKIP() << "sin DISPLAY";
  Colector c;
  c.listo = [&] { return !c.usuario.empty(); };
  auto proxy = bucle().create_proxy();
  Instant enviado;
  c.correr([&] {
    std::this_thread::sleep_for(100ms);
    enviado = system_clock().now();
    proxy.send_event("hola");
  });
  ASSERT_EQ(c.usuario, (std::vector<std::string>{"hola"}));
  // Far below the ten seconds the loop was told to wait.
  EXPECT_LT(system_clock().now() - enviado, 5s);
}

// A timed wait never ends before its deadline (milliseconds are rounded up), unless an
// event ended it.
struct Plazos : ApplicationHandler<std::string> {
  std::optional<Instant> plazo;
  int eventos = 0, vueltas = 0, tempranas = 0, vencidas = 0;
  void resumed(ActiveEventLoop&) override {}
  void window_event(ActiveEventLoop&, WindowId, WindowEvent) override { ++eventos; }
  void about_to_wait(ActiveEventLoop& l) override {
    const Instant ahora = l.clock().now();
    if (plazo && eventos == 0) (ahora < *plazo ? tempranas : vencidas) += 1;
    eventos = 0;
    // Windows of tests running beside this one can send focus and expose events, which end
    // a wait early on purpose: go on until some waits have run to their deadline.
    if (++vueltas > 400 || vencidas >= 4) {
      l.exit();
      return;
    }
    plazo = ahora + std::chrono::microseconds(20'300);
    l.set_control_flow(ControlFlow::wait_until(*plazo));
  }
};

TEST(SdlEventLoop, WaitUntilNeverWakesBeforeTheDeadline) {
  if (!hay_display()) GTEST_SKIP() << "sin DISPLAY";
  auto w = abrir("plazos");
  Plazos p;
  bucle().pump_app(p);
  EXPECT_EQ(p.tempranas, 0);
  EXPECT_GT(p.vencidas, 0);
}

TEST(SdlEventLoop, ClipboardTextReadsBackWithXclip) {
  if (!hay_display()) GTEST_SKIP() << "sin DISPLAY";
  if (salida_de("command -v xclip").empty()) GTEST_SKIP() << "sin xclip";
  Colector c;
  c.ventana = abrir("portapapeles");
  bucle().active().set_clipboard_text("hola ñ");
  std::string leido;
  c.listo = [&] { return !c.usuario.empty(); };
  auto proxy = bucle().create_proxy();
  c.correr([&] {
    leido = salida_de("timeout 10 xclip -o -selection clipboard");
    proxy.send_event("fin");
  });
  EXPECT_EQ(leido, "hola ñ");
}

TEST(SdlEventLoop, SigtermIsACloseRequestOfTheMainWindow) {
  if (!hay_display()) GTEST_SKIP() << "sin DISPLAY";
  Colector c;
  c.ventana = abrir("principal");
  c.listo = [&] { return !c.de_tipo<ev::CloseRequested>().empty(); };
  c.correr([] { ::kill(::getpid(), SIGTERM); });
  ASSERT_FALSE(c.de_tipo<ev::CloseRequested>().empty());
}

TEST(SdlEventLoop, PushedPlatformEventsTranslate) {
  if (!hay_display()) GTEST_SKIP() << "sin DISPLAY";
  Colector c;
  c.ventana = abrir("traducción");
  const Uint32 id = c.ventana->id();
  const PhysicalSize tam = c.ventana->physical_size();
  auto empujar = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); };
  SDL_Event e{};
  // Events of a window that is gone are not delivered.
  Uint32 ida = 0;
  {
    auto ida_w = abrir("ida", {0, 0});
    ASSERT_TRUE(ida_w);
    ida = ida_w->id();
  }
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = ida;
  e.motion.x = 3;
  empujar(e);
  e = {};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = id;
  e.wheel.preciseY = std::nanf("");  // never delivered
  empujar(e);
  e.wheel.preciseY = 2.5f;
  e.wheel.preciseX = -0.5f;
  empujar(e);
  e = {};
  e.type = SDL_MOUSEMOTION;  // mouse emulated from touch: dropped
  e.motion.which = SDL_TOUCH_MOUSEID;
  e.motion.windowID = id;
  empujar(e);
  e = {};
  e.type = SDL_FINGERDOWN;
  e.tfinger.windowID = id;
  e.tfinger.fingerId = 7;
  e.tfinger.touchId = 3;
  e.tfinger.x = 0.5f;
  e.tfinger.y = 0.25f;
  empujar(e);
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.windowID = id;
  e.key.keysym.sym = SDLK_F5;
  e.key.keysym.scancode = SDL_SCANCODE_F5;
  e.key.keysym.mod = KMOD_LALT;
  e.key.repeat = 1;
  empujar(e);
  c.listo = [&] { return !c.de_tipo<ev::KeyboardInput>().empty(); };
  c.correr();
  for (const auto& [de, ev] : c.eventos) EXPECT_NE(de, ida);
  auto ruedas = c.de_tipo<ev::MouseWheel>();
  ASSERT_EQ(ruedas.size(), 1u);
  EXPECT_EQ(ruedas[0].x, -0.5);
  EXPECT_EQ(ruedas[0].y, 2.5);
  EXPECT_TRUE(c.de_tipo<ev::CursorMoved>().empty());
  auto toques = c.de_tipo<ev::Touch>();
  ASSERT_EQ(toques.size(), 1u);
  EXPECT_EQ(toques[0].finger, 7u);
  EXPECT_EQ(toques[0].device, 3u);
  EXPECT_EQ(toques[0].phase, TouchPhase::Started);
  EXPECT_EQ(toques[0].x, tam.width * 0.5);
  EXPECT_EQ(toques[0].y, tam.height * 0.25);
  auto teclas = c.de_tipo<ev::KeyboardInput>();
  ASSERT_EQ(teclas.size(), 1u);
  EXPECT_EQ(teclas[0].key.logical, LogicalKey::of(NamedKey::F5));
  EXPECT_TRUE(teclas[0].key.repeat);
  auto mods = c.de_tipo<ev::ModifiersChanged>();
  ASSERT_FALSE(mods.empty());
  EXPECT_TRUE(mods.back().mods.alt);
}

TEST(SdlEventLoop, WindowOperations) {
  if (!hay_display()) GTEST_SKIP() << "sin DISPLAY";
  auto w = abrir("operaciones");
  ASSERT_TRUE(w);
  auto* sdl = static_cast<SDL_Window*>(std::static_pointer_cast<SdlWindow>(w)->sdl_window());
  EXPECT_EQ(w->title(), "operaciones");
  EXPECT_EQ(w->scale_factor(), 1.0);  // X11 has no scaling
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN, 0u);
  w->set_fullscreen(true);
  EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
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
  if (!hay_display()) GTEST_SKIP() << "sin DISPLAY";
  (void)bucle();
  auto otra = EventLoop<int>::create();
  ASSERT_FALSE(otra);
  EXPECT_EQ(otra.error(), "el event loop ya se creó en este proceso");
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
  if (!hay_display()) GTEST_SKIP() << "sin DISPLAY";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto w = abrir("muere");
        ::shutdown(ConnectionNumber(static_cast<Display*>(w->x11_handles().display)), SHUT_RDWR);
        Colector c;
        c.correr();
      },
      ::testing::ExitedWithCode(3), "se perdió la conexión con el servidor X");
}

// Another client destroys our window; the next request on it fails with BadWindow, which
// Xlib's default handler would turn into exit(1).
TEST(SdlEventLoopDeathTest, OurWindowDestroyedByAnotherClientExitsWithCode3) {
  if (!hay_display()) GTEST_SKIP() << "sin DISPLAY";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto w = abrir("destruida");
        Display* otro = XOpenDisplay(nullptr);
        if (otro == nullptr) std::_Exit(0);  // fails the test: no line
        XDestroyWindow(otro, w->x11_handles().window);
        XSync(otro, False);
        w->set_visible(false);
        Colector c;
        c.correr();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "error del servidor X: BadWindow .* \\(petición (X_[A-Za-z]+|[0-9]+), recurso 0x[0-9a-f]+\\)");
}

}  // namespace
}  // namespace platform::window
