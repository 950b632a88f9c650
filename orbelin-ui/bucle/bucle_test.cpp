// Exit code 3 and its lines: no display, a second creation, and a dead X connection.
// Each case runs in a fresh child process (the loop is made once per process).
#include "orbelin-ui/bucle/bucle.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace orbelin::ui {
namespace {

TEST(CrearBucleEventosDeathTest, WithoutADisplayWritesTheLineAndExitsWith3) {
  // The threadsafe style runs the test binary again for the child instead of only forking, so no
  // loop or thread of the parent is carried into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The variables are cleared in the child alone. Reaching `_Exit(0)` means creation returned, and
  // the test fails on the exit code.
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
        (void)crear_bucle_eventos<int>();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3),
      "^orbelin-ui · no pude crear el event loop \\(.+\\): no hay compositor/display accesible\\. "
      "Salgo sin "
      "panichear\\.\n$");
}

TEST(CrearBucleEventosDeathTest, ASecondCreationExitsWith3) {
  // Without a display the first creation would already exit with 3, but with another reason, and
  // the pattern would not match.
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "sin DISPLAY";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto primero = crear_bucle_eventos<int>();
        (void)crear_bucle_eventos<int>();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3),
      "^orbelin-ui · no pude crear el event loop \\(el event loop ya se creó en este proceso\\): "
      "no hay "
      "compositor/display accesible\\. Salgo sin panichear\\.\n$");
}

// Does nothing with its events: `run_app` just needs a handler while the connection fails.
struct Nada : platform::window::ApplicationHandler<int> {
  void resumed(platform::window::ActiveEventLoop&) override {}
  void window_event(platform::window::ActiveEventLoop&, platform::window::WindowId,
                    platform::window::WindowEvent) override {}
};

TEST(CrearBucleEventosDeathTest, ADeadXConnectionEndsWithTheErrorLineAndExit3) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "sin DISPLAY";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // `shutdown` cuts the socket both ways but leaves the descriptor open, so Xlib meets the failure
  // on its next use. Code 1 sets a window that could not be created apart from the expected 3. The
  // result of `run_app` is dropped because the line and the exit come from the hook that
  // `crear_bucle_eventos` installed.
  EXPECT_EXIT(
      {
        auto bucle = crear_bucle_eventos<int>();
        auto w = bucle.active().create_window({.title = "muere", .width = 64, .height = 64});
        if (!w) std::_Exit(1);
        ::shutdown(ConnectionNumber(static_cast<Display*>((*w)->x11_handles().display)), SHUT_RDWR);
        Nada h;
        (void)bucle.run_app(h);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3),
      "^orbelin-ui · el event loop terminó con error: se perdió la conexión con el servidor X "
      "\\(.*\\)\n$");
}

}  // namespace
}  // namespace orbelin::ui
