// The application's way into the UI loop, and what the loop's queue carries.
//
// A `Handle` is cheap to copy and comes in three forms: over the event loop's queue (a job's
// message is posted and wakes the loop), without a loop (the message is dropped) and over a
// shared sink (the message is handed to it on the job's thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/hilo.hpp"
#include "base/panic.hpp"
#include "platform/a11y/tree.hpp"
#include "platform/window/events.hpp"
#include "platform/window/user_queue.hpp"

namespace orbelin::ui {

// A request of the window's accessibility adapter (first tree, action, client gone).
struct EventoAccesibilidad {
  platform::window::WindowId ventana = 0;
  platform::a11y::Event evento;
};

// Opens a secondary window under the application's key, or focuses the one open under it.
struct OpenWindow {
  std::string title;
  uint64_t key = 0;
  uint32_t width = 0, height = 0;  // logical inner size
};
// Closes the secondary window open under the key.
struct CloseWindow {
  uint64_t key = 0;
};

// Ends the loop after the notification that handles it.
struct Exit {};
// Minimises (true) or restores (false) the main window.
struct Minimize {
  bool on = false;
};
// Borderless fullscreen on the main window's monitor (true) or windowed (false).
struct Fullscreen {
  bool on = false;
};
// Does nothing: the loop runs one more iteration and its deadlines are looked at again.
struct Wake {};
// A file handed to the application as if it had been dropped on the main window.
struct FileDrop {
  std::filesystem::path path;
};
// Asks for a file. There is no file dialog: the reply is an absent path, sent as soon as
// the loop takes the request.
struct ChooseFile {
  std::promise<std::optional<std::filesystem::path>> reply;
};

// What the loop's queue carries: an application message, an accessibility request, a
// secondary window to open or close, or one of the requests above.
template <class Msg>
struct UserEvent {
  using Valor = std::variant<Msg, EventoAccesibilidad, OpenWindow, CloseWindow, Exit, Minimize,
                             Fullscreen, Wake, FileDrop, ChooseFile>;
  Valor valor;

  static UserEvent mensaje(Msg m) { return UserEvent{Valor(std::in_place_index<0>, std::move(m))}; }
  static UserEvent accesibilidad(EventoAccesibilidad e) {
    return UserEvent{Valor(std::in_place_index<1>, std::move(e))};
  }
  static UserEvent abrir(OpenWindow w) {
    return UserEvent{Valor(std::in_place_index<2>, std::move(w))};
  }
  static UserEvent cerrar(CloseWindow w) { return UserEvent{Valor(std::in_place_index<3>, w)}; }
  static UserEvent salir() { return UserEvent{Valor(std::in_place_index<4>)}; }
  static UserEvent minimizar(bool on) {
    return UserEvent{Valor(std::in_place_index<5>, Minimize{on})};
  }
  static UserEvent pantalla_completa(bool on) {
    return UserEvent{Valor(std::in_place_index<6>, Fullscreen{on})};
  }
  static UserEvent despertar() { return UserEvent{Valor(std::in_place_index<7>)}; }
  static UserEvent soltar_archivo(std::filesystem::path p) {
    return UserEvent{Valor(std::in_place_index<8>, FileDrop{std::move(p)})};
  }
  // The request, and where its answer arrives.
  static std::pair<UserEvent, std::future<std::optional<std::filesystem::path>>> elegir_archivo() {
    ChooseFile c;
    auto f = c.reply.get_future();
    return {UserEvent{Valor(std::in_place_index<9>, std::move(c))}, std::move(f)};
  }
};

template <class Msg>
class Handle {
 public:
  using Proxy = platform::window::EventLoopProxy<UserEvent<Msg>>;
  // Called from any thread.
  using Sumidero = std::function<void(Msg)>;

  // Over the event loop's queue.
  static Handle proxy(Proxy p) { return Handle(Forma(std::in_place_index<1>, std::move(p))); }
  // Without a loop: messages are dropped.
  static Handle sin_bucle() { return Handle(Forma(std::in_place_index<0>)); }
  // Over a shared sink.
  static Handle sumidero(std::shared_ptr<const Sumidero> s) {
    if (!s) base::panic("Handle::sumidero sin sumidero");
    return Handle(Forma(std::in_place_index<2>, std::move(s)));
  }

  [[nodiscard]] bool es_proxy() const { return forma_.index() == 1; }
  [[nodiscard]] bool es_sin_bucle() const { return forma_.index() == 0; }
  [[nodiscard]] bool es_sumidero() const { return forma_.index() == 2; }

  // Runs `job` (a one-shot callable returning one Msg) on a new detached thread and brings
  // its message back; returns at once. A message finishing after the loop ended is lost.
  template <class Job>
  requires std::is_invocable_r_v<Msg, std::decay_t<Job> &&> void spawn(Job&& job) const {
    base::hilo_suelto([forma = forma_, job = std::decay_t<Job>(std::forward<Job>(job))]() mutable {
      Msg m = std::move(job)();
      encaminar(forma, std::move(m));
    });
  }

  // Posts any event into the loop's queue, from any thread; false when the handle has no
  // loop or the loop has ended (the event is dropped).
  bool post(UserEvent<Msg> e) const {
    if (!es_proxy()) return false;
    return std::get<1>(forma_).post(std::move(e)).has_value();
  }

  // Posts a message as a finished job would, on the calling thread.
  void enviar(Msg m) const { encaminar(forma_, std::move(m)); }

 private:
  using Forma = std::variant<std::monostate, Proxy, std::shared_ptr<const Sumidero>>;
  explicit Handle(Forma f) : forma_(std::move(f)) {}

  // Sends a job's message the way the handle's form says: posted to the queue, handed to
  // the sink, or dropped. (Delivering to `update` is the input context's `entregar`.)
  static void encaminar(const Forma& forma, Msg m) {
    switch (forma.index()) {
      case 1:
        // A closed queue hands the event back; it is dropped without a report.
        (void)std::get<1>(forma).post(UserEvent<Msg>::mensaje(std::move(m)));
        break;
      case 2:
        (*std::get<2>(forma))(std::move(m));
        break;
      default:
        break;
    }
  }

  Forma forma_;
};

}  // namespace orbelin::ui
