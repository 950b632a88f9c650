/*
 * Holds the wheel direction for each input source in two process-wide flags and decides what they
 * say. Seeding first asks whether the desktop inverts the wheel itself; if so both flags go off
 * and it stops there, else it stores the two flags of the loaded settings and starts a watcher
 * whose callback stores them again on each reload. The inputs come through FuentesRueda, which
 * sembrar_politica_rueda fills with the real environment, settings and watcher.
 */
#include "orbelin-entrada/rueda.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include "base/utf8.hpp"
#include "zarn-config/watcher.hpp"

namespace orbelin::entrada {

std::atomic<bool> RUEDA_RATON{false};
std::atomic<bool> RUEDA_TOUCHPAD{false};

void fijar_politica_rueda(bool raton_natural, bool touchpad_natural) {
  RUEDA_RATON.store(raton_natural, std::memory_order_relaxed);
  RUEDA_TOUCHPAD.store(touchpad_natural, std::memory_order_relaxed);
}

PoliticaRueda politica_rueda() {
  return {RUEDA_RATON.load(std::memory_order_relaxed),
          RUEDA_TOUCHPAD.load(std::memory_order_relaxed)};
}

PoliticaRueda de_config(const zarn::ZarnConfig& cfg) {
  return {cfg.entrada.raton_natural(), cfg.entrada.touchpad_natural()};
}

bool escritorio_aplica_la_rueda(std::optional<std::string_view> valor) {
  if (!valor || !base::utf8_valido(*valor)) return false;
  std::string_view resto = *valor;
  for (;;) {
    const size_t dos_puntos = resto.find(':');
    // With no colon left, find gives npos and substr takes all the rest, so the last part is
    // tested like the others before the loop ends.
    std::string_view parte = base::recortar_espacios(resto.substr(0, dos_puntos));
    // The length test comes first, so the index below stays inside parte and a longer name such as
    // "sintorx" can't match on its first six letters.
    if (parte.size() == 6) {
      bool igual = true;
      for (size_t i = 0; i < 6 && igual; ++i) {
        char c = parte[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        igual = c == "sintor"[i];
      }
      if (igual) return true;
    }
    if (dos_puntos == std::string_view::npos) return false;
    resto.remove_prefix(dos_puntos + 1);
  }
}

bool la_sesion_ya_aplica_la_rueda() {
  const char* v = std::getenv("XDG_CURRENT_DESKTOP");
  return escritorio_aplica_la_rueda(v != nullptr ? std::optional<std::string_view>(v)
                                                 : std::nullopt);
}

namespace detail {

void sembrar(std::once_flag& una_vez, const FuentesRueda& f) {
  // Callers that share the flag wait until the first has finished; if it throws, the flag stays
  // unset and the next call seeds again.
  std::call_once(una_vez, [&] {
    const auto esc = f.escritorio();
    if (escritorio_aplica_la_rueda(esc ? std::optional<std::string_view>(*esc) : std::nullopt)) {
      fijar_politica_rueda(false, false);
      return;
    }
    {
      const PoliticaRueda p = de_config(f.cargar());
      fijar_politica_rueda(p.raton_natural, p.touchpad_natural);
    }
    (void)f.vigilar([](zarn::ZarnConfig cfg) {
      const PoliticaRueda p = de_config(cfg);
      fijar_politica_rueda(p.raton_natural, p.touchpad_natural);
    });
  });
}

}  // namespace detail

void sembrar_politica_rueda() {
  static std::once_flag una_vez;
  detail::FuentesRueda f;
  f.escritorio = []() -> std::optional<std::string> {
    const char* v = std::getenv("XDG_CURRENT_DESKTOP");
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  };
  f.cargar = [] { return zarn::ZarnConfig::load(); };
  f.vigilar = [](std::function<void(zarn::ZarnConfig)> cb) {
    auto w = zarn::ConfigWatcher::spawn(std::move(cb));
    if (!w) return false;
    // Held for the rest of the process, never destroyed (its thread may outlive main).
    static zarn::ConfigWatcher* vigente = nullptr;
    if (vigente == nullptr) vigente = new zarn::ConfigWatcher(std::move(*w));
    return true;
  };
  detail::sembrar(una_vez, f);
}

}  // namespace orbelin::entrada
