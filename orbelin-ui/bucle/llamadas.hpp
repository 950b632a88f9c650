// The timed calls into the application: every init, view, overlay view and update goes
// through one of these, which measures it with the loop's clock and hands a slow call to
// the stall watchdog.
//
// They take the call as a callable so that they stand apart from the application type:
// the runtime wraps `App::update` and friends in a lambda. With a threshold of 0 or less
// the view and update calls do not read the clock at all; init always does.
#pragma once

#include <chrono>
#include <source_location>
#include <string>
#include <utility>

#include "base/aviso.hpp"
#include "orbelin-ui/bucle/vigia.hpp"
#include "platform/window/clock.hpp"

namespace orbelin::ui {

// (nanoseconds / 1e9 + whole seconds) × 1000.
[[nodiscard]] inline double milisegundos(std::chrono::nanoseconds d) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto ns = d - s;
  return (static_cast<double>(ns.count()) / 1e9 + static_cast<double>(s.count())) * 1000.0;
}

// The update site: the shortened file, ":", the line.
[[nodiscard]] std::string sitio_de(const std::source_location& donde);

// `init`: a call at or above the update threshold writes the init line at once; the
// watchdog's table is not used.
template <class F>
decltype(auto) medir_init(const platform::window::Clock& reloj, F&& init,
                          double umbral = vigia::umbral_ms()) {
  const auto t0 = reloj.now();
  decltype(auto) modelo = std::forward<F>(init)();
  const double ms = milisegundos(reloj.now() - t0);
  if (umbral > 0 && ms >= umbral) base::aviso::escribir(vigia::texto_init(ms));
  return modelo;
}

// `view`: the thread's first slow view gets its own line, later ones the watchdog's.
template <class F>
decltype(auto) medir_view(const platform::window::Clock& reloj, F&& view,
                          double umbral = vigia::umbral_view_ms()) {
  if (!(umbral > 0)) return std::forward<F>(view)();
  const auto t0 = reloj.now();
  decltype(auto) v = std::forward<F>(view)();
  const double ms = milisegundos(reloj.now() - t0);
  if (ms >= umbral) {
    if (std::exchange(vigia::PRIMER_VIEW(), false)) {
      vigia::avisar_vista_primera("view()", ms);
    } else {
      vigia::avisar_vista("view()", ms, umbral);
    }
  }
  return v;
}

// The overlay view: like a view, with no first-view case.
template <class F>
decltype(auto) medir_view_overlay(const platform::window::Clock& reloj, F&& view,
                                  double umbral = vigia::umbral_view_ms()) {
  if (!(umbral > 0)) return std::forward<F>(view)();
  const auto t0 = reloj.now();
  decltype(auto) v = std::forward<F>(view)();
  const double ms = milisegundos(reloj.now() - t0);
  if (ms >= umbral) vigia::avisar_vista("view_overlay()", ms, umbral);
  return v;
}

// `update`, dispatched from `donde` (the runtime's own call site).
template <class F>
decltype(auto) medir_update(const platform::window::Clock& reloj, const std::source_location& donde,
                            F&& update, double umbral = vigia::umbral_ms()) {
  if (!(umbral > 0)) return std::forward<F>(update)();
  const auto t0 = reloj.now();
  decltype(auto) m = std::forward<F>(update)();
  const double ms = milisegundos(reloj.now() - t0);
  if (ms >= umbral) vigia::avisar(sitio_de(donde), ms, umbral);
  return m;
}

}  // namespace orbelin::ui
