// The wheel-direction policy: per input source, whether wheel motion is inverted
// ("natural" scrolling).
//
// Seeded once at start-up from the desktop settings and kept current by the settings
// watcher, whose thread writes the flags while the main thread reads them on every
// wheel event. When the desktop environment applies the direction itself (sintor), the
// policy is forced off and no watcher starts, so the direction is never inverted twice.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "zarn-config/zarn_config.hpp"

namespace orbelin::entrada {

struct PoliticaRueda {
  bool raton_natural = false;
  bool touchpad_natural = false;
  friend bool operator==(const PoliticaRueda&, const PoliticaRueda&) = default;
};

// The process-wide flags, false at start. Independent relaxed atomics: a reader may see
// the mouse flag of one settings version and the touchpad flag of the next.
extern std::atomic<bool> RUEDA_RATON;
extern std::atomic<bool> RUEDA_TOUCHPAD;

void fijar_politica_rueda(bool raton_natural, bool touchpad_natural);
[[nodiscard]] PoliticaRueda politica_rueda();

// The policy a settings record asks for (each flag true when its word, trimmed, is
// exactly "natural").
[[nodiscard]] PoliticaRueda de_config(const zarn::ZarnConfig& cfg);

// Whether XDG_CURRENT_DESKTOP names sintor as one of its ":"-separated parts (each
// trimmed of white space, ASCII letters compared without case).
[[nodiscard]] bool la_sesion_ya_aplica_la_rueda();
// The same test on a given value; none (unset) and text that is not UTF-8 give false.
[[nodiscard]] bool escritorio_aplica_la_rueda(std::optional<std::string_view> xdg_current_desktop);

// Seeds the policy once per process: forced off under sintor, else loaded from the
// settings, then kept current by a settings watcher held for the rest of the process.
// A watcher that fails to start is dropped without a report.
void sembrar_politica_rueda();

namespace detail {
// What seeding reads, so that tests can count it.
struct FuentesRueda {
  std::function<std::optional<std::string>()> escritorio;  // XDG_CURRENT_DESKTOP
  std::function<zarn::ZarnConfig()> cargar;
  // Starts a watcher that calls back with every reloaded record and keeps it alive;
  // false when it could not start.
  std::function<bool(std::function<void(zarn::ZarnConfig)>)> vigilar;
};
void sembrar(std::once_flag& una_vez, const FuentesRueda& f);
}  // namespace detail

}  // namespace orbelin::entrada
