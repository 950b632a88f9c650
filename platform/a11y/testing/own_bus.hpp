// Test support: a session bus of the test process's own, which starts at-spi2-core's bus
// launcher when asked for org.a11y.Bus, for tests that read the accessibility tree through
// libatspi.
//
// The launcher puts the accessibility bus's socket in the runtime folder, else under HOME; on
// a machine with no XDG_RUNTIME_DIR and a read-only HOME it has nowhere to put it, yet still
// answers on the session bus. So the buses get a runtime folder and a HOME of their own, and
// the machine's session bus (a desktop's, whose accessibility the tests would switch) is not
// used.
#pragma once

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"

namespace platform::a11y::testing {

// `v` as a D-Bus address value: bytes outside the few the format leaves bare as %XX.
inline std::string dbus_escaped(const std::string& v) {
  std::string out;
  for (const unsigned char c : v) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Starts the buses once in this process and points DBUS_SESSION_BUS_ADDRESS at them, for
// this process and the children it starts; they end with it. False when dbus-daemon or the
// launcher is missing, or the bus did not come up.
inline bool own_a11y_bus() {
  static const bool up = [] {
    if (::access("/usr/libexec/at-spi-bus-launcher", X_OK) != 0) return false;
    const std::string dbus = base::testing::salida_recortada("command -v dbus-daemon");
    if (dbus.empty()) return false;
    namespace fs = std::filesystem;
    static auto* dir = new base::testing::TempDir;  // kept until the process ends
    const fs::path run = *dir / "run", home = *dir / "home", socket = *dir / "bus";
    fs::create_directories(run);
    fs::create_directories(home);
    fs::permissions(run, fs::perms::owner_all);
    const std::string address = "unix:path=" + dbus_escaped(socket.string());
    auto env = base::testing::entorno_filtrado(
        [](const std::string& v) {
          return v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("HOME=") ||
                 v.starts_with("DBUS_SESSION_BUS_ADDRESS=");
        },
        {"XDG_RUNTIME_DIR=" + run.string(), "HOME=" + home.string()});
    // The bus starts the launcher on the first call to org.a11y.Bus, with its own environment.
    if (base::testing::lanzar(
            {dbus, "--session", "--nofork", "--nopidfile", "--address=" + address}, env,
            *dir / "dbus.err")
            .pid <= 0)
      return false;
    for (int i = 0; i < 100 && !fs::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!fs::exists(socket)) return false;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
  }();
  return up;
}

// A property of org.a11y.Status on the session bus, as dbus-send prints it; empty when no
// org.a11y.Bus answers.
inline std::string a11y_status(const std::string& prop) {
  return base::testing::salida_de(
      "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
      "org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:" +
      prop + " 2>/dev/null");
}

// Turns the session's accessibility on or off, as a desktop's setting does.
inline void set_a11y_enabled(bool on) {
  base::testing::salida_de(
      std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                  "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                  "variant:boolean:") +
      (on ? "true" : "false") + " >/dev/null 2>&1");
}

}  // namespace platform::a11y::testing
