// The frame performance report: developer instrumentation of the main window's frames.
//
// With ORBELIN_PERF on, every full frame hands over one `FrameSample`; every n frames the
// pending samples become one statistics line through the diagnostics sink: means and 95th
// percentiles of each phase in microseconds, the wall-clock decomposition of a frame and its
// frame rate, then optional sections (skipped and re-presented frames, the repaint-boundary
// cache, over-layers) and the allocation figures of the counting allocator, which is a build
// option (ORBELIN_PERF_ALLOC, off by default). With ORBELIN_BOUNDARY_HINT on, the still
// subtrees that a repaint boundary would spare are listed on standard output.
//
// Both switches are read once per process: unset, not valid UTF-8, empty or exactly "0" is
// off; an unsigned decimal integer of at least 2 (a leading "+" allowed) is the interval;
// anything else gives the default (60 frames for the report, 120 for the hints).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orbelin-compositor/sugerencia.hpp"
#include "orbelin-ui/cuadro/informe.hpp"
#include "platform/window/clock.hpp"

namespace orbelin::ui::perf {

// The switch rule above for one value (null when unset).
[[nodiscard]] std::optional<uint32_t> leer_intervalo(const char* valor, uint32_t defecto);

// ORBELIN_PERF: the report interval, none while sampling is off.
[[nodiscard]] std::optional<uint32_t> interval();
// ORBELIN_BOUNDARY_HINT: the hint interval, none while the hints are off.
[[nodiscard]] std::optional<uint32_t> boundary_hint();

// Adds one sample (nothing while sampling is off); reports and clears once n are pending.
void submit(const FrameSample& s);
// The size of one view record, and the view census (taken once per process by the frame).
void set_tam_view(size_t bytes);
void set_censo(uint64_t nodos, uint64_t raros);

// What the line reads beside the samples.
struct Contexto {
  uint64_t tam_view = 0;
  uint64_t censo_nodos = 0, censo_raros = 0;
  uint64_t retenidos = 0, tapados = 0;  // since the previous report
  uint64_t asignaciones = 0;            // process-wide; 0 without the counting allocator
};

// The statistics line for a non-empty list of samples.
[[nodiscard]] std::string linea(std::span<const FrameSample> muestras, const Contexto& c);
// Writes the line through the sink, with the process-wide values; the re-presented and
// occluded counts start again from here.
void report(std::span<const FrameSample> muestras);

// Mean and 95th percentile (the element at min(floor(n × 0.95), n − 1) of the sorted values).
struct MediaP95 {
  double media = 0, p95 = 0;
};
[[nodiscard]] MediaP95 media_p95(std::vector<double> valores);

// Called after every full frame while the boundary detector exists.
void reportar_boundaries(const std::vector<compositor::SugerenciaBoundary>& sugerencias);
// The same with the interval and the frame counter given, printing to `salida`.
void reportar_boundaries_en(std::optional<uint32_t> intervalo, uint32_t& cuadros,
                            const std::vector<compositor::SugerenciaBoundary>& sugerencias,
                            std::FILE* salida);

// The report as the frame sees it (informe.hpp), over the functions above.
[[nodiscard]] InformeCuadros& informe();

// Whether this build counts allocations (ORBELIN_PERF_ALLOC).
[[nodiscard]] bool cuenta_asignaciones();

// Time spent handling one notification outside a frame, added to OTROS when it ends. With
// no clock (sampling off) no clock is read.
class CronometroOtros {
 public:
  explicit CronometroOtros(const platform::window::Clock* reloj) : reloj_(reloj) {
    if (reloj_) inicio_ = reloj_->now();
  }
  ~CronometroOtros() {
    if (reloj_)
      OTROS() += std::chrono::duration<double, std::micro>(reloj_->now() - inicio_).count();
  }
  CronometroOtros(const CronometroOtros&) = delete;
  CronometroOtros& operator=(const CronometroOtros&) = delete;

 private:
  const platform::window::Clock* reloj_;
  platform::window::Instant inicio_{};
};

}  // namespace orbelin::ui::perf
