// The SDL window under a real X server (Xvfb in CI): X11 handles, size, resize events.
#include "platform/window/window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform::window {
namespace {

TEST(SdlWindow, OpensWithX11HandlesAndReportsItsSize) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "sin DISPLAY";
  auto ok = init_video();
  ASSERT_TRUE(ok) << ok.error();
  auto w = SdlWindow::create("prueba", 320, 200);
  ASSERT_TRUE(w) << w.error();
  auto h = (*w)->x11_handles();
  EXPECT_NE(h.display, nullptr);
  EXPECT_NE(h.window, 0u);
  EXPECT_EQ((*w)->physical_size(), (PhysicalSize{320, 200}));

  (*w)->set_size(400, 300);
  bool resized = false;
  for (int i = 0; i < 100 && !resized; ++i) {
    for (const auto& e : pump_events())
      if (e.kind == EventKind::Resized && e.width == 400 && e.height == 300) resized = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(resized);
  EXPECT_EQ((*w)->physical_size(), (PhysicalSize{400, 300}));
}

TEST(FakeWindow, ReportsWhatTheTestSets) {
  FakeWindow w({0, 0});
  EXPECT_EQ(w.physical_size(), (PhysicalSize{0, 0}));
  w.set_physical_size({5, 7});
  EXPECT_EQ(w.physical_size(), (PhysicalSize{5, 7}));
}

}  // namespace
}  // namespace platform::window
