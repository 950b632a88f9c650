// SDL2 window on the X11 driver. The window is made without SDL's Vulkan flag: the GPU
// layer builds its own surface from the X11 handles, so SDL never loads a Vulkan loader.
//
// SDL writes the title's UTF-8 bytes into WM_NAME typed as STRING, which ICCCM defines as
// Latin-1, so tools reading WM_NAME show "Â·" for "·". The window sets WM_NAME itself, as
// Latin-1 when the title fits, else as compound text; _NET_WM_NAME stays SDL's UTF-8.
#include "platform/window/window.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <mutex>

#include "base/conexion_x.hpp"
// Last: Xlib's macros (None, Status, ...) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform::window {

namespace {

// `s` as Latin-1 bytes, when it is valid UTF-8 whose characters all lie below U+0100 and
// none is a C1 control (STRING has none).
std::optional<std::string> latin1_of(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < s.size() &&
               (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      const auto c = static_cast<unsigned char>(((b & 0x03) << 6) |
                                                (static_cast<unsigned char>(s[i + 1]) & 0x3F));
      if (c < 0xA0) return std::nullopt;
      out += static_cast<char>(c);
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Writes WM_NAME so that it decodes to `title` whatever the reader's locale.
void set_wm_name(Display* d, ::Window w, const std::string& title) {
  if (auto l = latin1_of(title)) {
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(l->data()), static_cast<int>(l->size()));
    return;
  }
  char* list[] = {const_cast<char*>(title.c_str())};
  XTextProperty p{};
  if (Xutf8TextListToTextProperty(d, list, 1, XCompoundTextStyle, &p) == Success) {
    XSetWMName(d, w, &p);
  } else {
    // No converter for compound text here: the UTF-8 bytes under their own type.
    XChangeProperty(d, w, XA_WM_NAME, XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }
  if (p.value != nullptr) XFree(p.value);
}

}  // namespace

std::expected<void, std::string> init_video() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return {};
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // A test process owns no screen saver policy of the desktop.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  std::lock_guard conexion(base::cerrojo_conexion_x());  // SDL opens its display here
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string(SDL_GetError()));
  return {};
}

std::expected<std::shared_ptr<SdlWindow>, std::string> SdlWindow::create(
    const std::string& title, uint32_t width, uint32_t height,
    std::optional<std::pair<int, int>> position) {
  WindowAttributes a;
  a.title = title;
  a.width = width;
  a.height = height;
  a.position = position;
  return create(a);
}

std::expected<std::shared_ptr<SdlWindow>, std::string> SdlWindow::create(
    const WindowAttributes& a) {
  const int x = a.position ? a.position->first : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
  const int y = a.position ? a.position->second : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!a.visible) flags |= SDL_WINDOW_HIDDEN;
  SDL_Window* w = SDL_CreateWindow(a.title.c_str(), x, y, static_cast<int>(a.width),
                                   static_cast<int>(a.height), flags);
  if (w == nullptr) return std::unexpected(std::string(SDL_GetError()));
  if (a.min_size)
    SDL_SetWindowMinimumSize(w, static_cast<int>(a.min_size->width),
                             static_cast<int>(a.min_size->height));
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
  set_wm_name(info.info.x11.display, info.info.x11.window, a.title);
  XFlush(info.info.x11.display);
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
SDL_SystemCursor system_of(CursorIcon c) {
  switch (c) {
    case CursorIcon::Pointer:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorIcon::Text:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorIcon::Crosshair:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorIcon::Move:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorIcon::NotAllowed:
    case CursorIcon::NoDrop:
      return SDL_SYSTEM_CURSOR_NO;
    case CursorIcon::Wait:
      return SDL_SYSTEM_CURSOR_WAIT;
    case CursorIcon::Progress:
      return SDL_SYSTEM_CURSOR_WAITARROW;
    case CursorIcon::ColResize:
    case CursorIcon::EwResize:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorIcon::RowResize:
    case CursorIcon::NsResize:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorIcon::NeswResize:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorIcon::NwseResize:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    default:
      return SDL_SYSTEM_CURSOR_ARROW;
  }
}
}  // namespace

void SdlWindow::set_cursor(CursorIcon icon) {
  // One SDL cursor per shape, made on first use and kept for the process (SDL's cursor is
  // global, not per window).
  static SDL_Cursor* cache[SDL_NUM_SYSTEM_CURSORS] = {};
  const SDL_SystemCursor s = system_of(icon);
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
