// Frame statistics: one `FrameSample` per full frame, handed to the report while it is on.
// The report itself (its interval, its line) lives apart; `InformeCuadros` is what the frame
// needs of it, and the default is off, so a frame takes no statistics instants at all.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "orbelin-compositor/sugerencia.hpp"

namespace orbelin::ui {

// Durations in microseconds; 0 where a bound was not measured.
struct FrameSample {
  double view = 0, mount = 0, layout = 0, paint = 0, raster = 0, gpu = 0;
  double over_paint = 0, over_tex = 0, over_raster = 0;
  double submit = 0, present = 0, acquire = 0, gap = 0, other = 0, total = 0;
  uint64_t nodes = 0;
  uint64_t boundary_hits = 0, boundary_misses = 0;
  struct Fases {
    uint64_t total = 0, view = 0, mount = 0, layout = 0, paint = 0;
  };
  Fases allocations, bytes;
  bool over_hit = false;
  bool skipped = false;
  bool recycled = false;
  bool kept_tree = false;
  bool layout_reused = false;
};

class InformeCuadros {
 public:
  virtual ~InformeCuadros() = default;
  // The report interval in frames; none while the report is off.
  [[nodiscard]] virtual std::optional<uint32_t> interval() const { return std::nullopt; }
  // The repaint-boundary hint interval; none while the hints are off.
  [[nodiscard]] virtual std::optional<uint32_t> boundary_hint() const { return std::nullopt; }
  virtual void submit(const FrameSample&) {}
  virtual void set_tam_view(size_t) {}
  virtual void set_censo(uint64_t /*nodos*/, uint64_t /*raros*/) {}
  virtual void reportar_boundaries(const std::vector<compositor::SugerenciaBoundary>&) {}
};

// The report that is always off.
[[nodiscard]] InformeCuadros& informe_apagado();

// Frames re-presented by the retained road, and skipped because the window was occluded.
extern std::atomic<uint64_t> RETENIDOS;
extern std::atomic<uint64_t> OCLUIDOS;
// The view census was taken (once per process).
extern std::atomic<bool> CENSO_HECHO;
// Counts of the counting allocator (perf.hpp); 0 in builds without it.
extern std::atomic<uint64_t> ASIGNACIONES, BYTES, LIBERACIONES;

// Main thread: microseconds of event handling outside redraw since the last frame.
double& OTROS();
// Main thread: when the last frame was presented.
std::optional<std::chrono::steady_clock::time_point>& FIN_PREVIO();

}  // namespace orbelin::ui
