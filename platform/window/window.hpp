// A top-level window of the desktop.
//
// The GPU surface code reads a window through the small `Window` interface: its native
// X11 handles (the Vulkan surface is made from them) and its client-area size in physical
// pixels. `LoopWindow` adds what the event loop's handler does with a window: redraw
// requests, showing, minimising, fullscreen, raising, the pointer shape. `SdlWindow` is
// the real one, an SDL2 window on the X11 driver; `FakeWindow` lets GPU tests set any
// size (a minimised window reports 0 x 0, which bare Xvfb cannot produce), and
// testing/fake_event_loop.hpp has a fake `LoopWindow`.
//
// `init_video` and `pump_events` serve programs that run without the event loop (the
// raster demo, GPU tests); a program with an `EventLoop` never calls them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/events.hpp"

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

struct LogicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct WindowAttributes {
  std::string title;
  uint32_t width = 800;  // inner size, logical pixels
  uint32_t height = 600;
  // The least inner size the window manager should let the user resize to (WM_NORMAL_HINTS'
  // minimum on X11). Without a window manager nothing enforces it.
  std::optional<LogicalSize> min_size;
  bool visible = true;  // false: created hidden, shown later with set_visible
  bool resizable = true;
  std::optional<std::pair<int, int>> position;  // where the window system likes, by default
};

// A window of the event loop. Main thread only.
class LoopWindow : public Window {
 public:
  [[nodiscard]] virtual WindowId id() const = 0;
  [[nodiscard]] virtual std::string title() const = 0;
  // Physical pixels per logical pixel.
  [[nodiscard]] virtual double scale_factor() const = 0;
  virtual void set_visible(bool visible) = 0;
  // Minimise (true) or restore (false).
  virtual void set_minimized(bool minimized) = 0;
  // Borderless fullscreen on the window's current monitor (true) or windowed (false).
  virtual void set_fullscreen(bool fullscreen) = 0;
  // Raises and activates the window, unless it is hidden, minimised or already focused.
  virtual void focus_window() = 0;
  virtual void set_cursor(CursorIcon icon) = 0;
  // Called just before a frame is presented; nothing on platforms without frame callbacks.
  virtual void pre_present_notify() {}

  // The loop emits one RedrawRequested for any number of requests before it.
  void request_redraw() { redraw_ = true; }
  [[nodiscard]] bool redraw_requested() const { return redraw_; }
  bool take_redraw_request() { return std::exchange(redraw_, false); }

 private:
  bool redraw_ = false;
};

// Starts SDL's video subsystem on the X11 driver. Fails with SDL's text when there is no
// display. Safe to call more than once; each successful call is balanced by the process
// ending (SDL is never shut down while windows may still exist).
[[nodiscard]] std::expected<void, std::string> init_video();

enum class EventKind { Quit, CloseRequested, Resized, Other };
struct Event {
  EventKind kind = EventKind::Other;
  uint32_t width = 0;  // Resized: the new physical size
  uint32_t height = 0;
};

class SdlWindow final : public LoopWindow {
 public:
  // Opens a window with the given attributes. Needs `init_video`; fails with SDL's text,
  // or when the window is not an X11 window.
  [[nodiscard]] static std::expected<std::shared_ptr<SdlWindow>, std::string> create(
      const WindowAttributes& attrs);
  // Opens a resizable window of `width` x `height` logical pixels, where the window
  // system puts it or at `position` (x, y) on the screen. Needs `init_video`; fails with
  // SDL's text, or when the window is not an X11 window.
  [[nodiscard]] static std::expected<std::shared_ptr<SdlWindow>, std::string> create(
      const std::string& title, uint32_t width, uint32_t height,
      std::optional<std::pair<int, int>> position = std::nullopt);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  [[nodiscard]] X11Handles x11_handles() const override { return handles_; }
  [[nodiscard]] PhysicalSize physical_size() const override;
  // Asks the window system for a new client size (it may refuse or adjust it).
  void set_size(uint32_t width, uint32_t height);
  // SDL's window id, to match events to windows.
  [[nodiscard]] WindowId id() const override;
  [[nodiscard]] std::string title() const override;
  [[nodiscard]] double scale_factor() const override;
  void set_visible(bool visible) override;
  void set_minimized(bool minimized) override;
  void set_fullscreen(bool fullscreen) override;
  void focus_window() override;
  void set_cursor(CursorIcon icon) override;
  // SDL's own window; for the backend.
  [[nodiscard]] void* sdl_window() const { return sdl_; }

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
