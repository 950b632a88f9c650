// SDL2 window on the X11 driver. The window is made without SDL's Vulkan flag: the GPU
// layer builds its own surface from the X11 handles, so SDL never loads a Vulkan loader.
#include "platform/window/window.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace platform::window {

std::expected<void, std::string> init_video() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return {};
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // A test process owns no screen saver policy of the desktop.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string(SDL_GetError()));
  return {};
}

std::expected<std::shared_ptr<SdlWindow>, std::string> SdlWindow::create(
    const std::string& title, uint32_t width, uint32_t height, std::optional<std::pair<int, int>> posicion) {
  WindowAttributes a;
  a.title = title;
  a.width = width;
  a.height = height;
  a.position = posicion;
  return create(a);
}

std::expected<std::shared_ptr<SdlWindow>, std::string> SdlWindow::create(const WindowAttributes& a) {
  const int x = a.position ? a.position->first : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
  const int y = a.position ? a.position->second : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!a.visible) flags |= SDL_WINDOW_HIDDEN;
  SDL_Window* w = SDL_CreateWindow(a.title.c_str(), x, y, static_cast<int>(a.width),
                                   static_cast<int>(a.height), flags);
  if (w == nullptr) return std::unexpected(std::string(SDL_GetError()));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(w, &info) != SDL_TRUE) {
    std::string e = SDL_GetError();
    SDL_DestroyWindow(w);
    return std::unexpected(e);
  }
  if (info.subsystem != SDL_SYSWM_X11) {
    SDL_DestroyWindow(w);
    return std::unexpected(std::string("la ventana no es de X11"));
  }
  std::shared_ptr<SdlWindow> out(new SdlWindow());
  out->sdl_ = w;
  out->handles_ = {info.info.x11.display, static_cast<unsigned long>(info.info.x11.window)};
  return out;
}

SdlWindow::~SdlWindow() {
  if (sdl_ != nullptr) SDL_DestroyWindow(static_cast<SDL_Window*>(sdl_));
}

PhysicalSize SdlWindow::physical_size() const {
  auto* w = static_cast<SDL_Window*>(sdl_);
  if ((SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0) return {0, 0};
  int pw = 0;
  int ph = 0;
  SDL_GetWindowSizeInPixels(w, &pw, &ph);
  return {static_cast<uint32_t>(pw < 0 ? 0 : pw), static_cast<uint32_t>(ph < 0 ? 0 : ph)};
}

void SdlWindow::set_size(uint32_t width, uint32_t height) {
  SDL_SetWindowSize(static_cast<SDL_Window*>(sdl_), static_cast<int>(width),
                    static_cast<int>(height));
}

WindowId SdlWindow::id() const { return SDL_GetWindowID(static_cast<SDL_Window*>(sdl_)); }

std::string SdlWindow::title() const {
  const char* t = SDL_GetWindowTitle(static_cast<SDL_Window*>(sdl_));
  return t != nullptr ? std::string(t) : std::string();
}

double SdlWindow::scale_factor() const {
  auto* w = static_cast<SDL_Window*>(sdl_);
  int lw = 0, lh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(w, &lw, &lh);
  SDL_GetWindowSizeInPixels(w, &pw, &ph);
  return lw > 0 && pw > 0 ? static_cast<double>(pw) / lw : 1.0;
}

void SdlWindow::set_visible(bool visible) {
  auto* w = static_cast<SDL_Window*>(sdl_);
  if (visible) {
    SDL_ShowWindow(w);
  } else {
    SDL_HideWindow(w);
  }
}

void SdlWindow::set_minimized(bool minimized) {
  auto* w = static_cast<SDL_Window*>(sdl_);
  if (minimized) {
    SDL_MinimizeWindow(w);
  } else {
    SDL_RestoreWindow(w);
  }
}

void SdlWindow::set_fullscreen(bool fullscreen) {
  (void)SDL_SetWindowFullscreen(static_cast<SDL_Window*>(sdl_),
                                fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SdlWindow::focus_window() {
  auto* w = static_cast<SDL_Window*>(sdl_);
  const Uint32 f = SDL_GetWindowFlags(w);
  if ((f & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_INPUT_FOCUS)) != 0) return;
  SDL_RaiseWindow(w);
}

namespace {
// SDL2 has twelve system cursors; the shapes it lacks fall back to the nearest one.
SDL_SystemCursor sistema_de(CursorIcon c) {
  switch (c) {
    case CursorIcon::Pointer: return SDL_SYSTEM_CURSOR_HAND;
    case CursorIcon::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorIcon::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorIcon::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorIcon::NotAllowed:
    case CursorIcon::NoDrop: return SDL_SYSTEM_CURSOR_NO;
    case CursorIcon::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case CursorIcon::Progress: return SDL_SYSTEM_CURSOR_WAITARROW;
    case CursorIcon::ColResize:
    case CursorIcon::EwResize: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorIcon::RowResize:
    case CursorIcon::NsResize: return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorIcon::NeswResize: return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorIcon::NwseResize: return SDL_SYSTEM_CURSOR_SIZENWSE;
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}
}  // namespace

void SdlWindow::set_cursor(CursorIcon icon) {
  // One SDL cursor per shape, made on first use and kept for the process (SDL's cursor is
  // global, not per window).
  static SDL_Cursor* cache[SDL_NUM_SYSTEM_CURSORS] = {};
  const SDL_SystemCursor s = sistema_de(icon);
  if (cache[s] == nullptr) cache[s] = SDL_CreateSystemCursor(s);
  if (cache[s] != nullptr) SDL_SetCursor(cache[s]);
}

std::vector<Event> pump_events() {
  std::vector<Event> out;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    Event ev;
    if (e.type == SDL_QUIT) {
      ev.kind = EventKind::Quit;
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
      ev.kind = EventKind::CloseRequested;
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      ev.kind = EventKind::Resized;
      SDL_Window* w = SDL_GetWindowFromID(e.window.windowID);
      int pw = 0;
      int ph = 0;
      if (w != nullptr) SDL_GetWindowSizeInPixels(w, &pw, &ph);
      ev.width = static_cast<uint32_t>(pw < 0 ? 0 : pw);
      ev.height = static_cast<uint32_t>(ph < 0 ? 0 : ph);
    }
    out.push_back(ev);
  }
  return out;
}

}  // namespace platform::window
