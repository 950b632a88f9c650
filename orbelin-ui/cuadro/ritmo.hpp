// How often a lost GPU device is rebuilt: a failed attempt waits before the next.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/window/clock.hpp"

namespace orbelin::ui {

// The pacing of rebuild attempts after a lost device: 100 ms, doubling to 2 s.
class RitmoReintento {
 public:
  [[nodiscard]] bool toca(platform::window::Instant ahora) const {
    return !siguiente_ || ahora >= *siguiente_;
  }
  void fallo(platform::window::Instant ahora) {
    espera_ = espera_.count() == 0 ? kPrimera : std::min(espera_ * 2, kTope);
    siguiente_ = ahora + espera_;
  }
  void exito() {
    espera_ = {};
    siguiente_.reset();
  }
  [[nodiscard]] std::optional<platform::window::Instant> siguiente() const { return siguiente_; }
  [[nodiscard]] std::chrono::milliseconds espera() const { return espera_; }

 private:
  static constexpr std::chrono::milliseconds kPrimera{100}, kTope{2000};
  std::chrono::milliseconds espera_{0};
  std::optional<platform::window::Instant> siguiente_;
};

}  // namespace orbelin::ui
