// The UI stall watchdog: tells the developer, on standard error and without flooding,
// that a call of the application blocked the UI thread.
//
// It measures nothing itself (llamadas.hpp does); it keeps, per thread, the worst case of
// every call site and decides when a line is due: the first time a site is slow, and
// afterwards only when it gets slower than its worst so far. Below the threshold the cost
// is one comparison, with no lookup and no allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orbelin::ui::vigia {

// One call site's record.
struct Peor {
  double ms = 0;   // worst duration so far
  uint32_t n = 0;  // slow calls recorded
};

// Site text to record. View sites ("view()", "view_overlay()") and update sites
// ("file:line") share it; their texts cannot collide.
class Vigia {
 public:
  // A slow view call: the line to write, or none.
  [[nodiscard]] std::optional<std::string> registrar_vista(std::string_view sitio, double ms,
                                                           double umbral);
  // A slow update: the line to write, or none.
  [[nodiscard]] std::optional<std::string> registrar(std::string_view sitio, double ms,
                                                     double umbral);
  [[nodiscard]] const Peor* peor(std::string_view sitio) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  // Null when the call is not slow; else the site's record, counted.
  Peor* contar(std::string_view sitio, double ms, double umbral);
  std::unordered_map<std::string, Peor, Hash, std::equal_to<>> tabla_;
};

// The calling thread's table, created empty on first use. A re-entrant use stops the
// process (panic path).
[[nodiscard]] Vigia& VIGIA();
// The calling thread's first-slow-view flag, true until that view has been reported.
[[nodiscard]] bool& PRIMER_VIEW();

// Thresholds in ms, read once per process: ORBELIN_UI_SLOW_MS (updates and init, default
// 100) and ORBELIN_UI_SLOW_VIEW_MS (views, default 1000/60). 0 or less switches the
// measurement off; inf and nan keep it on but never report.
[[nodiscard]] double umbral_ms();
[[nodiscard]] double umbral_view_ms();
// The rule both follow: a whole value with no blanks (optional sign, digits with an
// optional fraction and exponent, or inf / infinity / nan in any case); anything else,
// unset included, gives `defecto`.
[[nodiscard]] double leer_umbral(const char* valor, double defecto);

// Record in the thread's table and write the line that is due, if any.
void avisar_vista(std::string_view sitio, double ms, double umbral);
void avisar(std::string_view sitio, double ms, double umbral);
// The thread's first slow view; the table is not touched.
void avisar_vista_primera(std::string_view sitio, double ms);

// The line of a slow init.
[[nodiscard]] std::string texto_init(double ms);

// The part of a source path after its last "orbelin-ui/", or the whole path.
[[nodiscard]] std::string_view nombre_corto(std::string_view ruta);

}  // namespace orbelin::ui::vigia
