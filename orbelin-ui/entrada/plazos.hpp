// The main window's input deadlines: software key repeat, long press and the held click.
//
// There are no timer threads. Each deadline is a value here; the runtime's
// about-to-wait calls `vencer` with one instant, handles what fell due (in the order key
// repeat, long press, held click) and sets the control flow it returns, so the loop
// sleeps until the earliest deadline that can still fire.
//
// A due key repeat takes two iterations: the first only primes it and asks for one
// polling iteration, so that a key release already queued is seen before any repeat;
// the next fires it and re-arms it 40 ms later. The first repeat the platform sends
// itself turns the software repeat off for good.
//
// The payloads are the runtime's: `Tecla` the held platform key event, `Larga` the armed
// long-press gesture, `Clic` the held click (message and press point).
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "platform/window/clock.hpp"
#include "platform/window/event_loop.hpp"

namespace orbelin::ui {

inline constexpr std::chrono::milliseconds kRepeticionPrimera{600};
inline constexpr std::chrono::milliseconds kRepeticionCada{40};
inline constexpr std::chrono::milliseconds kPulsacionLarga{500};
inline constexpr std::chrono::milliseconds kClicRetenido{400};

template <class Tecla, class Larga, class Clic>
class Plazos {
 public:
  using Instant = platform::window::Instant;

  // --- key repeat ---

  // A press of a repeatable key: due 600 ms from `ahora`, replacing any pending repeat.
  // Nothing once native repeat has been seen.
  void armar_repeticion(Tecla t, Instant ahora) {
    if (desactivada_) return;
    repeticion_.emplace(Repeticion{ahora + kRepeticionPrimera, std::move(t)});
    preparada_ = false;
  }
  void cancelar_repeticion() {
    repeticion_.reset();
    preparada_ = false;
  }
  // The platform sent a repeat of its own: no software repeat for the rest of the process.
  void repeticion_nativa() {
    desactivada_ = true;
    cancelar_repeticion();
  }
  [[nodiscard]] const Tecla* repeticion() const {
    return repeticion_ ? &repeticion_->tecla : nullptr;
  }
  [[nodiscard]] std::optional<Instant> plazo_repeticion() const {
    return repeticion_ ? std::optional<Instant>(repeticion_->plazo) : std::nullopt;
  }
  [[nodiscard]] bool repeticion_preparada() const { return preparada_; }
  [[nodiscard]] bool repeticion_desactivada() const { return desactivada_; }

  // --- long press ---

  void armar_pulsacion_larga(Larga l, Instant ahora) {
    larga_.emplace(Pulsacion{ahora + kPulsacionLarga, std::move(l)});
  }
  // The release, or the pointer moving away: takes it without firing.
  std::optional<Larga> cancelar_pulsacion_larga() {
    if (!larga_) return std::nullopt;
    Larga l = std::move(larga_->valor);
    larga_.reset();
    return l;
  }
  [[nodiscard]] const Larga* pulsacion_larga() const { return larga_ ? &larga_->valor : nullptr; }

  // --- held click ---

  // Holds a click; with `con_espera` (a double tap is still possible) it is due 400 ms
  // from `ahora`, otherwise it waits for the release. Replaces any held click.
  void retener_clic(Clic c, Instant ahora, bool con_espera) {
    clic_.emplace(
        Retenido{con_espera ? std::optional<Instant>(ahora + kClicRetenido) : std::nullopt, false,
                 std::move(c)});
  }
  // The left release: a click whose deadline is still ahead stays, marked released (the
  // deadline delivers it); any other held click is taken, to be delivered now.
  std::optional<Clic> soltar_clic(Instant ahora) {
    if (!clic_) return std::nullopt;
    if (clic_->plazo && *clic_->plazo > ahora) {
      clic_->soltado = true;
      return std::nullopt;
    }
    return descartar_clic();
  }
  // Takes the held click without delivering it (a double tap, the pointer moving away).
  std::optional<Clic> descartar_clic() {
    if (!clic_) return std::nullopt;
    Clic c = std::move(clic_->valor);
    clic_.reset();
    return c;
  }
  [[nodiscard]] const Clic* clic() const { return clic_ ? &clic_->valor : nullptr; }
  [[nodiscard]] bool clic_soltado() const { return clic_ && clic_->soltado; }

  // --- about to wait ---

  struct Vencidos {
    std::optional<Tecla> repetir;  // offer to the key hook as a repeat
    std::optional<Larga> larga;    // fire the long press
    std::optional<Clic> clic;      // deliver the held click
    platform::window::ControlFlow flujo;
  };

  Vencidos vencer(Instant ahora) {
    Vencidos v;
    bool sondear = false;
    if (!desactivada_ && repeticion_ && repeticion_->plazo <= ahora) {
      if (!preparada_) {
        preparada_ = true;
        sondear = true;
      } else {
        repeticion_->plazo = ahora + kRepeticionCada;
        preparada_ = false;
        v.repetir = repeticion_->tecla;
      }
    }
    if (larga_ && larga_->plazo <= ahora) v.larga = cancelar_pulsacion_larga();
    if (clic_ && clic_->plazo && clic_->soltado && *clic_->plazo <= ahora)
      v.clic = descartar_clic();

    if (sondear) {
      v.flujo = platform::window::ControlFlow::poll();
      return v;
    }
    std::optional<Instant> antes;
    auto considerar = [&](Instant t) {
      if (!antes || t < *antes) antes = t;
    };
    if (larga_) considerar(larga_->plazo);
    if (repeticion_ && !desactivada_) considerar(repeticion_->plazo);
    if (clic_ && clic_->plazo && clic_->soltado) considerar(*clic_->plazo);
    v.flujo = antes ? platform::window::ControlFlow::wait_until(*antes)
                    : platform::window::ControlFlow::wait();
    return v;
  }

 private:
  struct Repeticion {
    Instant plazo;
    Tecla tecla;
  };
  struct Pulsacion {
    Instant plazo;
    Larga valor;
  };
  struct Retenido {
    std::optional<Instant> plazo;
    bool soltado = false;
    Clic valor;
  };
  std::optional<Repeticion> repeticion_;
  bool preparada_ = false;
  bool desactivada_ = false;
  std::optional<Pulsacion> larga_;
  std::optional<Retenido> clic_;
};

}  // namespace orbelin::ui
