// The SDL window under a real X server (Xvfb in CI): X11 handles, size, resize events.
#include "platform/window/window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "base/testing/proceso.hpp"

namespace platform::window {
namespace {

using base::testing::salida_recortada;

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

// WM_NAME as a reader in each locale decodes it, and _NET_WM_NAME's UTF-8, by xprop.
TEST(SdlWindow, TitlePropertiesDecodeInAnyLocale) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "sin DISPLAY";
  if (salida_recortada("command -v xprop").empty()) GTEST_SKIP() << "sin xprop";
  // This process stays in the C locale, as the program does.
  ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  auto ok = init_video();
  ASSERT_TRUE(ok) << ok.error();
  struct Case {
    std::string title, wm_name;
  };
  for (const Case& c : {Case{"vorsk · el común", "WM_NAME(STRING) = \"vorsk · el común\""},
                        Case{"ascii", "WM_NAME(STRING) = \"ascii\""},
                        Case{"más allá ✓ 中", "WM_NAME(COMPOUND_TEXT) = \"más allá ✓ 中\""}}) {
    auto w = SdlWindow::create(c.title, 100, 80);
    ASSERT_TRUE(w) << w.error();
    const std::string id = std::to_string((*w)->x11_handles().window);
    for (const char* loc : {"C.UTF-8", "C"}) {
      const std::string pre = std::string("LC_ALL=") + loc + " xprop -id " + id + " ";
      const std::string wm = salida_recortada(pre + "WM_NAME");
      if (std::string(loc) == "C") {
        // A C-locale reader gets the Latin-1 bytes as escapes: "·" is \267, "ú" \372.
        if (c.title == "vorsk · el común") {
          EXPECT_EQ(wm, "WM_NAME(STRING) = \"vorsk \\267 el com\\372n\"");
        }
      } else {
        EXPECT_EQ(wm, c.wm_name) << loc;
        EXPECT_EQ(salida_recortada(pre + "_NET_WM_NAME"),
                  "_NET_WM_NAME(UTF8_STRING) = \"" + c.title + "\"")
            << loc;
      }
    }
  }
}

// The least size a window asks for is WM_NORMAL_HINTS' minimum, as a window manager reads it
// (xprop); a window that asks for none carries no minimum there.
TEST(SdlWindow, MinimumSizeIsInTheSizeHints) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "sin DISPLAY";
  if (salida_recortada("command -v xprop").empty()) GTEST_SKIP() << "sin xprop";
  auto ok = init_video();
  ASSERT_TRUE(ok) << ok.error();
  struct Case {
    std::optional<LogicalSize> min;
    std::string line;  // "" when no minimum may show
  };
  for (const Case& c : {Case{LogicalSize{416, 202}, "program specified minimum size: 416 by 202"},
                        Case{std::nullopt, ""}}) {
    WindowAttributes a;
    a.title = "mínimo";
    a.width = 640;
    a.height = 480;
    a.min_size = c.min;
    auto w = SdlWindow::create(a);
    ASSERT_TRUE(w) << w.error();
    const std::string hints = salida_recortada(
        "xprop -id " + std::to_string((*w)->x11_handles().window) + " WM_NORMAL_HINTS");
    if (c.line.empty()) {
      EXPECT_EQ(hints.find("minimum size"), std::string::npos) << hints;
    } else {
      EXPECT_NE(hints.find(c.line), std::string::npos) << hints;
    }
    // Asking for a minimum leaves the size asked for as it was.
    EXPECT_EQ((*w)->physical_size(), (PhysicalSize{640, 480}));
  }
}

TEST(FakeWindow, ReportsWhatTheTestSets) {
  FakeWindow w({0, 0});
  EXPECT_EQ(w.physical_size(), (PhysicalSize{0, 0}));
  w.set_physical_size({5, 7});
  EXPECT_EQ(w.physical_size(), (PhysicalSize{5, 7}));
}

}  // namespace
}  // namespace platform::window
