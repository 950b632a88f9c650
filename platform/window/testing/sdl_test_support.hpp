// Helpers of the SDL loop tests: one loop per process, a handler that collects events
// while an outside program (xdotool, xclip) talks to the X server, and a test window.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/event_loop.hpp"

namespace platform::window::testing {

using namespace std::chrono_literals;

inline bool hay_display() { return std::getenv("DISPLAY") != nullptr; }

// One loop per process: every test of this binary shares it.
inline EventLoop<std::string>& bucle() {
  static auto* l = [] {
    auto r = EventLoop<std::string>::create();
    if (!r) {
      ADD_FAILURE() << r.error();
      std::abort();
    }
    return new EventLoop<std::string>(std::move(*r));
  }();
  return *l;
}

inline std::string salida_de(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Collects events until `listo` says so or ten seconds pass; runs `externo` on a thread
// meanwhile (the loop must keep pumping while xdotool or xclip talk to the X server).
struct Colector : ApplicationHandler<std::string> {
  std::shared_ptr<LoopWindow> ventana;
  std::vector<std::pair<WindowId, WindowEvent>> eventos;
  std::vector<std::string> usuario;
  std::function<bool()> listo = [] { return false; };
  Instant limite;

  void resumed(ActiveEventLoop&) override {}
  void window_event(ActiveEventLoop& l, WindowId id, WindowEvent e) override {
    eventos.emplace_back(id, std::move(e));
    if (listo()) l.exit();
  }
  void user_event(ActiveEventLoop& l, std::string s) override {
    usuario.push_back(std::move(s));
    if (listo()) l.exit();
  }
  void about_to_wait(ActiveEventLoop& l) override {
    if (listo() || l.clock().now() >= limite) l.exit();
    l.set_control_flow(ControlFlow::wait_until(limite));
  }
  template <class E>
  [[nodiscard]] std::vector<E> de_tipo() const {
    std::vector<E> out;
    for (const auto& [id, e] : eventos)
      if (auto* p = std::get_if<E>(&e)) out.push_back(*p);
    return out;
  }
  void correr(std::function<void()> externo = {}) {
    limite = system_clock().now() + 10s;
    bucle().active().set_control_flow(ControlFlow::wait_until(limite));
    std::thread t;
    if (externo) t = std::thread(std::move(externo));
    bucle().pump_app(*this);
    if (t.joinable()) t.join();
  }
};

// Placed away from the corner where other tests' windows open on the shared display, so
// that injected clicks land on this one.
inline std::shared_ptr<LoopWindow> abrir(const std::string& titulo, std::pair<int, int> donde = {940, 560}) {
  auto w = bucle().active().create_window(
      {.title = titulo, .width = 320, .height = 200, .visible = false, .position = donde});
  if (!w) {
    ADD_FAILURE() << w.error();
    return nullptr;
  }
  (*w)->set_visible(true);
  return *w;
}

}  // namespace platform::window::testing
