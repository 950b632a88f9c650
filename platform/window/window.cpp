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
  const int x = posicion ? posicion->first : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
  const int y = posicion ? posicion->second : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
  SDL_Window* w = SDL_CreateWindow(title.c_str(), x, y,
                                   static_cast<int>(width), static_cast<int>(height),
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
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

uint32_t SdlWindow::id() const { return SDL_GetWindowID(static_cast<SDL_Window*>(sdl_)); }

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
