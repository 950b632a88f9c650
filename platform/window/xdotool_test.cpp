// xdotool finds the window and injects keys, motion, clicks and wheel through XTEST.
// Runs alone (RUN_SERIAL): without a window manager SDL gives every window it shows the
// input focus, so a window shown by a parallel test would take the keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/window/event_loop.hpp"
#include "platform/window/testing/sdl_test_support.hpp"

namespace platform::window {
namespace {

using namespace std::chrono_literals;
using namespace platform::window::testing;

TEST(SdlEventLoop, XdotoolFindsTheWindowAndItsInputArrivesTranslated) {
  if (!has_display()) GTEST_SKIP() << "sin DISPLAY";
  const std::string title = "vorsk-prueba-" + std::to_string(::getpid());
  Collector c;
  c.window = open_window(title, {940, 40});  // a corner of its own on the shared display
  ASSERT_TRUE(c.window);
  const std::string xid = std::to_string(c.window->x11_handles().window);
  c.ready = [&] {
    return c.of_type<ev::MouseWheel>().size() >= 2 && c.of_type<ev::KeyboardInput>().size() >= 8;
  };
  std::string found;
  c.run([&] {
    std::this_thread::sleep_for(200ms);  // mapped by now
    found = salida_recortada("timeout 10 xdotool search --name '^" + title + "$'");
    std::system(("timeout 10 xdotool windowfocus --sync " + xid +
                 " key shift+a key ctrl+c key Escape"
                 " windowraise " +
                 xid + " mousemove --window " + xid +
                 " 30 40 click 1 click 4 click 5 >/dev/null 2>&1")
                    .c_str());
  });
  EXPECT_EQ(found, xid);

  // Keys: Shift, A (text "A", logical the unshifted "a"), Ctrl, C (no text), Escape.
  auto keys = c.of_type<ev::KeyboardInput>();
  std::vector<PlatformKeyEvent> pressed;
  // The server's own autorepeat may add repeats of a key held long on a loaded machine.
  for (const auto& k : keys)
    if (k.key.state == ElementState::Pressed && !k.key.repeat) pressed.push_back(k.key);
  std::string vistas;
  for (const auto& k : keys)
    vistas += std::string(k.key.state == ElementState::Pressed ? "+" : "-") +
              (k.key.logical.kind == LogicalKey::Kind::Named
                   ? "#" + std::to_string(int(k.key.logical.named))
                   : k.key.logical.text) +
              (k.key.repeat ? "(r) " : " ");
  ASSERT_GE(pressed.size(), 5u) << vistas;
  EXPECT_EQ(pressed[0].logical, LogicalKey::of(NamedKey::Shift));
  EXPECT_EQ(pressed[1].logical, LogicalKey::character("a"));
  EXPECT_EQ(pressed[1].text, std::optional<std::string>("A"));
  EXPECT_EQ(pressed[2].logical, LogicalKey::of(NamedKey::Control));
  EXPECT_EQ(pressed[3].logical, LogicalKey::character("c"));
  EXPECT_EQ(pressed[3].text, std::nullopt);
  EXPECT_EQ(pressed[4].logical, LogicalKey::of(NamedKey::Escape));
  EXPECT_EQ(pressed[4].text, std::nullopt);
  // A release matches its press by scancode.
  for (const auto& k : keys)
    if (k.key.state == ElementState::Released && k.key.logical == LogicalKey::character("a")) {
      EXPECT_EQ(k.key.scancode, pressed[1].scancode);
    }
  // Modifier changes are synthesised: shift on, off, ctrl on, off.
  auto mods = c.of_type<ev::ModifiersChanged>();
  ASSERT_GE(mods.size(), 4u);
  EXPECT_TRUE(mods[0].mods.shift);
  EXPECT_FALSE(mods[1].mods.shift);
  EXPECT_TRUE(mods[2].mods.control);
  EXPECT_FALSE(mods[3].mods.control);

  auto moved = c.of_type<ev::CursorMoved>();
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.back().x, 30.0);
  EXPECT_EQ(moved.back().y, 40.0);
  auto buttons = c.of_type<ev::MouseInput>();
  ASSERT_GE(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].button, MouseButton::Left);
  EXPECT_EQ(buttons[0].state, ElementState::Pressed);
  EXPECT_EQ(buttons[1].state, ElementState::Released);
  auto wheels = c.of_type<ev::MouseWheel>();
  ASSERT_EQ(wheels.size(), 2u);
  EXPECT_EQ(wheels[0].unit, ev::MouseWheel::Unit::Line);
  EXPECT_EQ(wheels[0].y, 1.0);
  EXPECT_EQ(wheels[1].y, -1.0);
}

}  // namespace
}  // namespace platform::window
