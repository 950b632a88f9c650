// The SDL2 backend of the event loop.
//
// SDL2 lacks several things the loop promises, so they are made here:
//   - the user-event wake-up: a post raises an atomic "wake pending" flag and, when it was
//     clear, writes an eventfd and pushes one event of a type registered with SDL; so any
//     burst of posts costs one wake, and SDL's own bounded queue never holds user events;
//   - the wait itself: the loop polls the eventfd and, once a window exists, the X
//     connection directly, so a wake does not travel through the X server (SDL's own wait
//     wakes itself with a message sent through it), and a close signal's wake ends it with
//     or without a window, whichever thread the signal landed on (SDL's wait would not see
//     it);
//   - redraw requests: a flag per window, emitted by the loop (EXPOSED sets it too);
//   - modifier changes: synthesised whenever a key event's modifier state differs from
//     the last one seen;
//   - key text: the TEXTINPUT that SDL queues right after a KEYDOWN is merged into it;
//   - close signals: SIGINT, SIGTERM and SIGHUP (a terminal that closes sends it to the
//     whole job) are one close request, through our own handler (close_signals.hpp); SDL's
//     handlers, which would cover only the first two, are off;
//   - a fatal end: Xlib's default reaction to a dead connection, and to a protocol error
//     such as BadWindow once another client has destroyed our window, is exit(1); our
//     handlers run the loop-error hook instead (exit code 3). SDL brackets the requests
//     whose errors it expects with a handler of its own, so those never reach ours.
// No SDL timer is used: SDL_AddTimer would start a timer thread.
#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <atomic>
#include <climits>
#include <cmath>
#include <map>
#include <string>

#include "base/panic.hpp"
#include "base/utf8.hpp"
#include "platform/window/close_signals.hpp"
#include "platform/window/detail/wake.hpp"
#include "platform/window/event_loop.hpp"

namespace platform::window {

namespace {

std::atomic<LoopErrorHook> g_hook{nullptr};

[[noreturn]] void end_by_error(std::string_view reason) {
  if (LoopErrorHook h = g_hook.load()) h(reason);
  std::string line(reason);
  line += '\n';
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(3);
}

int on_lost_x(Display* d) {
  std::string reason = "se perdió la conexión con el servidor X";
  if (d != nullptr) {
    const char* name = DisplayString(d);
    if (name != nullptr && *name != '\0') reason += std::string(" (") + name + ")";
  }
  end_by_error(reason);
}

// Any protocol error that reaches here would have ended the process in Xlib's default
// handler: the loop cannot go on (the usual cause is our window destroyed by another client).
int on_x_error(Display* d, XErrorEvent* e) {
  char text[256] = {};
  XGetErrorText(d, e->error_code, text, sizeof text);
  char code[16];
  std::snprintf(code, sizeof code, "%d", e->request_code);
  char request[128] = {};
  XGetErrorDatabaseText(d, "XRequest", code, code, request, sizeof request);
  char resource[24];
  std::snprintf(resource, sizeof resource, "0x%lx", e->resourceid);
  end_by_error(std::string("error del servidor X: ") + text + " (petición " + request +
               ", recurso " + resource + ")");
}

ModifiersState mods_of(Uint16 m) {
  return {(m & KMOD_SHIFT) != 0, (m & KMOD_CTRL) != 0, (m & KMOD_ALT) != 0, (m & KMOD_GUI) != 0};
}

LogicalKey logical_key(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_RETURN2:
      return LogicalKey::of(NamedKey::Enter);
    case SDLK_ESCAPE:
      return LogicalKey::of(NamedKey::Escape);
    case SDLK_BACKSPACE:
      return LogicalKey::of(NamedKey::Backspace);
    case SDLK_TAB:
      return LogicalKey::of(NamedKey::Tab);
    case SDLK_SPACE:
      return LogicalKey::of(NamedKey::Space);
    case SDLK_DELETE:
      return LogicalKey::of(NamedKey::Delete);
    case SDLK_INSERT:
      return LogicalKey::of(NamedKey::Insert);
    case SDLK_HOME:
      return LogicalKey::of(NamedKey::Home);
    case SDLK_END:
      return LogicalKey::of(NamedKey::End);
    case SDLK_PAGEUP:
      return LogicalKey::of(NamedKey::PageUp);
    case SDLK_PAGEDOWN:
      return LogicalKey::of(NamedKey::PageDown);
    case SDLK_UP:
      return LogicalKey::of(NamedKey::ArrowUp);
    case SDLK_DOWN:
      return LogicalKey::of(NamedKey::ArrowDown);
    case SDLK_LEFT:
      return LogicalKey::of(NamedKey::ArrowLeft);
    case SDLK_RIGHT:
      return LogicalKey::of(NamedKey::ArrowRight);
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return LogicalKey::of(NamedKey::Shift);
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return LogicalKey::of(NamedKey::Control);
    case SDLK_LALT:
    case SDLK_RALT:
      return LogicalKey::of(NamedKey::Alt);
    case SDLK_LGUI:
    case SDLK_RGUI:
      return LogicalKey::of(NamedKey::Super);
    case SDLK_CAPSLOCK:
      return LogicalKey::of(NamedKey::CapsLock);
    case SDLK_NUMLOCKCLEAR:
      return LogicalKey::of(NamedKey::NumLock);
    case SDLK_SCROLLLOCK:
      return LogicalKey::of(NamedKey::ScrollLock);
    case SDLK_PRINTSCREEN:
      return LogicalKey::of(NamedKey::PrintScreen);
    case SDLK_PAUSE:
      return LogicalKey::of(NamedKey::Pause);
    case SDLK_APPLICATION:
      return LogicalKey::of(NamedKey::ContextMenu);
    default:
      break;
  }
  if (k >= SDLK_F1 && k <= SDLK_F12)
    return LogicalKey::of(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (k - SDLK_F1)));
  if (k >= SDLK_F13 && k <= SDLK_F20)
    return LogicalKey::of(static_cast<NamedKey>(static_cast<int>(NamedKey::F13) + (k - SDLK_F13)));
  // Keycodes below the scancode mask are the key's unshifted character. Dead keys come
  // as SDLK_UNKNOWN.
  if ((k & SDLK_SCANCODE_MASK) == 0 && k >= 0x20 && k != 0x7f && k <= 0x10ffff &&
      !(k >= 0xd800 && k <= 0xdfff)) {
    std::string s;
    base::utf8_agregar(s, static_cast<char32_t>(k));
    return LogicalKey::character(std::move(s));
  }
  return LogicalKey::unidentified();
}

MouseButton button_of(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT:
      return MouseButton::Left;
    case SDL_BUTTON_MIDDLE:
      return MouseButton::Middle;
    case SDL_BUTTON_RIGHT:
      return MouseButton::Right;
    case SDL_BUTTON_X1:
      return MouseButton::Back;
    case SDL_BUTTON_X2:
      return MouseButton::Forward;
    default:
      return MouseButton::Other;
  }
}

using detail::WakeState;

class SdlBackend final : public detail::Backend {
 public:
  SdlBackend(Uint32 type, int fd) : wake_(std::make_shared<WakeState>()) {
    wake_->type = type;
    wake_->fd = fd;
    // Leaked on purpose: the handler may run while the process ends. (One backend a process.)
    static const auto* kept = new std::shared_ptr<WakeState>(wake_);
    detail::wake_on_close_signal(kept->get());
  }

  [[nodiscard]] const Clock& clock() const override { return system_clock(); }

  bool wait(const ControlFlow& flow) override {
    if (flow.kind == ControlFlow::Kind::Poll) return true;
    // Milliseconds left until the deadline; -1 for none.
    const auto left = [&] {
      return flow.kind == ControlFlow::Kind::Wait
                 ? -1
                 : timeout_ms_until(system_clock().now(), flow.until);
    };
    if (left() == 0) return true;
    // X traffic that SDL turns into no event (property changes, focus of other windows) must
    // not end the wait: wait again for what is left, until an event, a post or the deadline.
    for (;;) {
      // Anything already read from the connection is in SDL's queue after the pump.
      SDL_PumpEvents();
      if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return true;
      if (wake_->pending.load(std::memory_order_acquire)) return true;
      if (detail::close_request_pending()) return true;
      if (display_ != nullptr) {
        XFlush(display_);
        if (XEventsQueued(display_, QueuedAlready) > 0) continue;
      }
      const int rest = left();
      if (rest == 0) return true;
      // A close signal ends this poll through the eventfd, with no window as with one and
      // whichever thread it lands on; an EINTR comes back to the checks above.
      pollfd fds[2] = {{wake_->fd, POLLIN, 0},
                       {display_ != nullptr ? ConnectionNumber(display_) : -1, POLLIN, 0}};
      (void)::poll(fds, 2, rest);
    }
  }

  void drain(std::vector<detail::LoopEvent>& out) override {
    // Cleared before the loop takes the queue: a post after this wakes the next wait.
    if (wake_->pending.exchange(false, std::memory_order_acq_rel)) {
      uint64_t n = 0;
      (void)!::read(wake_->fd, &n, sizeof n);
    }
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) translate(e, out);
    if (detail::take_close_request()) request_close(out);
  }

  [[nodiscard]] std::function<void()> waker() override {
    return [d = wake_] {
      if (!d->wake()) return;
      SDL_Event e{};
      e.type = d->type;
      (void)SDL_PushEvent(&e);
    };
  }

  [[nodiscard]] std::expected<std::shared_ptr<LoopWindow>, std::string> create_window(
      const WindowAttributes& attrs) override {
    auto w = SdlWindow::create(attrs);
    if (!w) return std::unexpected(w.error());
    const WindowId id = (*w)->id();
    windows_[id] = *w;
    if (principal_ == 0 || windows_[principal_].expired()) principal_ = id;
    scale_[id] = (*w)->scale_factor();
    // Every SDL window lives on SDL's one connection.
    if (display_ == nullptr) display_ = static_cast<Display*>((*w)->x11_handles().display);
    return std::shared_ptr<LoopWindow>(*w);
  }

  void set_clipboard_text(std::string_view text) override {
    (void)SDL_SetClipboardText(std::string(text).c_str());
  }

 private:
  std::shared_ptr<SdlWindow> window(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return nullptr;
    auto w = it->second.lock();
    if (!w) {
      windows_.erase(it);
      scale_.erase(id);
    }
    return w;
  }

  double scale(WindowId id) {
    auto w = window(id);
    return w ? w->scale_factor() : 1.0;
  }

  void emit(std::vector<detail::LoopEvent>& out, WindowId id, WindowEvent ev) {
    // A window already dropped gets nothing more: SDL still reports its focus loss and its
    // leave, which the handler would take for the main window's.
    if (id != 0 && !window(id)) return;
    out.push_back({detail::LoopEvent::Kind::Window, id, std::move(ev)});
  }

  // A close request of the main window (of none when it is gone).
  void request_close(std::vector<detail::LoopEvent>& out) {
    emit(out, window(principal_) ? principal_ : 0, ev::CloseRequested{});
  }

  void translate(const SDL_Event& e, std::vector<detail::LoopEvent>& out) {
    if (e.type == wake_->type) return;  // only there to end SDL's own wait
    switch (e.type) {
      case SDL_QUIT:
        // The last window closed (SDL's signal handlers are off).
        request_close(out);
        return;
      case SDL_WINDOWEVENT:
        window_event(e.window, out);
        return;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        key(e.key, out);
        return;
      case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID) return;
        const double s = scale(e.motion.windowID);
        emit(out, e.motion.windowID,
             ev::CursorMoved{e.motion.x * s, e.motion.y * s, e.motion.which});
        return;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) return;
        ev::MouseInput m;
        m.state = e.type == SDL_MOUSEBUTTONDOWN ? ElementState::Pressed : ElementState::Released;
        m.button = button_of(e.button.button);
        m.raw_button = e.button.button;
        m.device = e.button.which;
        emit(out, e.button.windowID, m);
        return;
      }
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
        // SDL_MOUSEWHEEL_FLIPPED is not un-flipped: X11 always reports NORMAL.
        const double x = e.wheel.preciseX;
        const double y = e.wheel.preciseY;
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        emit(out, e.wheel.windowID,
             ev::MouseWheel{ev::MouseWheel::Unit::Line, x, y, e.wheel.which});
        return;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        const WindowId id = e.tfinger.windowID != 0 ? e.tfinger.windowID : principal_;
        auto w = window(id);
        const PhysicalSize area = w ? w->physical_size() : PhysicalSize{};
        const double x = e.tfinger.x * area.width;
        const double y = e.tfinger.y * area.height;
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        ev::Touch t;
        t.finger = static_cast<uint64_t>(e.tfinger.fingerId);
        t.phase = e.type == SDL_FINGERDOWN ? TouchPhase::Started
                  : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                           : TouchPhase::Moved;
        t.x = x;
        t.y = y;
        t.device = static_cast<uint64_t>(e.tfinger.touchId);
        emit(out, id, t);
        return;
      }
      case SDL_DROPFILE: {
        if (e.drop.file == nullptr) return;
        std::string p(e.drop.file);
        SDL_free(e.drop.file);
        emit(out, e.drop.windowID != 0 ? e.drop.windowID : principal_, ev::DroppedFile{p});
        return;
      }
      default:
        return;  // TEXTINPUT without a key, mobile lifecycle, joysticks, ...
    }
  }

  void window_event(const SDL_WindowEvent& w, std::vector<detail::LoopEvent>& out) {
    switch (w.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED: {  // not RESIZED too: that would duplicate
        auto v = window(w.windowID);
        int pw = 0, ph = 0;
        if (v) SDL_GetWindowSizeInPixels(static_cast<SDL_Window*>(v->sdl_window()), &pw, &ph);
        emit(out, w.windowID,
             ev::Resized{static_cast<uint32_t>(std::max(pw, 0)),
                         static_cast<uint32_t>(std::max(ph, 0))});
        return;
      }
      case SDL_WINDOWEVENT_CLOSE:
        emit(out, w.windowID, ev::CloseRequested{});
        return;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        emit(out, w.windowID, ev::Focused{true});
        return;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        emit(out, w.windowID, ev::Focused{false});
        return;
      case SDL_WINDOWEVENT_ENTER:
        emit(out, w.windowID, ev::CursorEntered{});
        return;
      case SDL_WINDOWEVENT_LEAVE:
        emit(out, w.windowID, ev::CursorLeft{});
        return;
      case SDL_WINDOWEVENT_EXPOSED:
        if (auto v = window(w.windowID)) v->request_redraw();
        return;
      case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
        // SDL2 reports no scale change; it shows as a new pixels-per-point ratio.
        const double s = scale(w.windowID);
        auto it = scale_.find(w.windowID);
        if (it != scale_.end() && it->second != s) {
          it->second = s;
          emit(out, w.windowID, ev::ScaleFactorChanged{s});
        }
        return;
      }
      default:
        return;
    }
  }

  void key(const SDL_KeyboardEvent& k, std::vector<detail::LoopEvent>& out) {
    const ModifiersState m = mods_of(k.keysym.mod);
    if (m != mods_) {
      mods_ = m;
      emit(out, k.windowID, ev::ModifiersChanged{m});
    }
    PlatformKeyEvent p;
    p.logical = logical_key(k.keysym.sym);
    p.scancode = static_cast<uint32_t>(k.keysym.scancode);
    p.state = k.type == SDL_KEYDOWN ? ElementState::Pressed : ElementState::Released;
    p.repeat = k.repeat != 0;
    if (k.type == SDL_KEYDOWN) {
      // SDL queues the text of a key press right after it, from the same X event.
      SDL_Event sig;
      if (SDL_PeepEvents(&sig, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
          sig.type == SDL_TEXTINPUT &&
          SDL_PeepEvents(&sig, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1 &&
          sig.text.text[0] != '\0') {
        p.text = std::string(sig.text.text);
      }
    }
    emit(out, k.windowID, ev::KeyboardInput{std::move(p), 0});
  }

  std::shared_ptr<WakeState> wake_;
  std::map<WindowId, std::weak_ptr<SdlWindow>> windows_;
  std::map<WindowId, double> scale_;
  WindowId principal_ = 0;
  ModifiersState mods_;
  Display* display_ = nullptr;
};

}  // namespace

void set_loop_error_hook(LoopErrorHook hook) { g_hook.store(hook); }

namespace detail {

std::expected<std::shared_ptr<Backend>, std::string> create_sdl_backend() {
  if (::syscall(SYS_gettid) != ::getpid())
    base::panic("el event loop se crea solo en el hilo principal");
  static std::atomic<bool> created{false};
  if (created.exchange(true))
    return std::unexpected(std::string("el event loop ya se creó en este proceso"));
  // For programs that did not install it at their start. SDL's own handlers would be a
  // second path for SIGINT and SIGTERM, one that only a pump finds.
  catch_close_signals();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Touch stays touch: the runtime does its own one-finger mouse emulation.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (auto ok = init_video(); !ok) return std::unexpected(ok.error());
  const Uint32 type = SDL_RegisterEvents(1);
  if (type == static_cast<Uint32>(-1))
    return std::unexpected(std::string("SDL_RegisterEvents: sin tipos libres"));
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string("eventfd: ") + std::strerror(errno));
  // After SDL's init, so that ours are the handlers Xlib calls.
  XSetIOErrorHandler(on_lost_x);
  XSetErrorHandler(on_x_error);
  return std::shared_ptr<Backend>(std::make_shared<SdlBackend>(type, fd));
}

}  // namespace detail

}  // namespace platform::window
