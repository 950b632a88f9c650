// The ATK adapter with no session bus: it must never become active (and never start a bus of
// its own), so a toolkit's offers never run their builders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/a11y/adapter.hpp"

namespace platform::a11y {
namespace {

TEST(AtkAdapter, WithoutASessionBusItNeverRunsTheBuilder) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  int events = 0, built = 0;
  auto a = attach_atk({"prueba"}, [&](Event) { ++events; });
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(a->update_if_active([&] {
      ++built;
      return TreeUpdate{};
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  a.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(built, 0);
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace platform::a11y
