// A top-level window of the desktop, seen the way the GPU layer needs it.
//
// The GPU surface code reads a window through the small `Window` interface: its native
// X11 handles (the Vulkan surface is made from them) and its client-area size in physical
// pixels. `SdlWindow` is the real one, an SDL2 window on the X11 driver; `FakeWindow` lets
// tests set any size (a minimised window reports 0 x 0, which bare Xvfb cannot produce).
// This is only the part of the window layer that the GPU surface needs; events are pumped
// as a short list of the few kinds the demo and tests react to.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace platform::window {

// Native handles of an X11 window: the connection (`Display*`) and the window id.
struct X11Handles {
  void* display = nullptr;
  unsigned long window = 0;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

class Window {
 public:
  virtual ~Window() = default;
  // The handles from which a GPU surface is made; stable for the window's life.
  [[nodiscard]] virtual X11Handles x11_handles() const = 0;
  // The client area in physical pixels; 0 x 0 while minimised.
  [[nodiscard]] virtual PhysicalSize physical_size() const = 0;
};

// Starts SDL's video subsystem on the X11 driver. Fails with SDL's text when there is no
// display. Safe to call more than once; each successful call is balanced by the process
// ending (SDL is never shut down while windows may still exist).
[[nodiscard]] std::expected<void, std::string> init_video();

enum class EventKind { Quit, CloseRequested, Resized, Other };
struct Event {
  EventKind kind = EventKind::Other;
  uint32_t width = 0;   // Resized: the new physical size
  uint32_t height = 0;
};

class SdlWindow final : public Window {
 public:
  // Opens a resizable window of `width` x `height` logical pixels, where the window
  // system puts it or at `posicion` (x, y) on the screen. Needs `init_video`; fails with
  // SDL's text, or when the window is not an X11 window.
  [[nodiscard]] static std::expected<std::shared_ptr<SdlWindow>, std::string> create(
      const std::string& title, uint32_t width, uint32_t height,
      std::optional<std::pair<int, int>> posicion = std::nullopt);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  [[nodiscard]] X11Handles x11_handles() const override { return handles_; }
  [[nodiscard]] PhysicalSize physical_size() const override;
  // Asks the window system for a new client size (it may refuse or adjust it).
  void set_size(uint32_t width, uint32_t height);
  // SDL's window id, to match events to windows.
  [[nodiscard]] uint32_t id() const;

 private:
  SdlWindow() = default;
  void* sdl_ = nullptr;  // SDL_Window*
  X11Handles handles_;
};

// Takes every pending event of the process without blocking.
[[nodiscard]] std::vector<Event> pump_events();

// A window with no window system behind it; its size is whatever the test sets.
class FakeWindow final : public Window {
 public:
  explicit FakeWindow(PhysicalSize size = {640, 480}) : size_(size) {}
  [[nodiscard]] X11Handles x11_handles() const override { return {nullptr, 0}; }
  [[nodiscard]] PhysicalSize physical_size() const override { return size_; }
  void set_physical_size(PhysicalSize s) { size_ = s; }

 private:
  PhysicalSize size_;
};

}  // namespace platform::window
