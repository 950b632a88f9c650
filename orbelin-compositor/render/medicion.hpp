// Measuring childless nodes for the layout engine.
//
// `measure_text_node` lays a text leaf out with the typesetter at the width the engine
// offers. `MedidorHojas` is the measure callback of one layout computation over a mounted
// tree: it looks a leaf up in the text table and, on the main frame and the layouts that must
// agree with it (hit-cache rebuilds, the left-press relayout), then in the intrinsic-size
// table. Other layouts (overlay layer, layout builders' first pass, secondary windows, memo
// subtrees) consult the text table only. A leaf in neither measures (0, 0).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "orbelin-compositor/render/montaje.hpp"

namespace orbelin::compositor::render::medicion {

using layout::AvailableSpace;

// (width, height) of the text. The width limit is none with `no_wrap`, else the known width
// plus 1 (so a text measured to fit does not wrap again when painted), else the available
// width (min-content 0, max-content none).
[[nodiscard]] std::pair<float, float> measure_text_node(Typesetter& ts, const TextMeasure& m,
                                                        std::optional<float> known_width,
                                                        AvailableSpace available);

enum class Tablas : uint8_t {
  TextoEIntrinsecos,  // main frame, hit-cache rebuilds, left-press relayout
  SoloTexto,          // every other layout
};

class MedidorHojas {
 public:
  MedidorHojas(Typesetter& ts, const Mounted& m, Tablas tablas)
      : ts_(&ts), m_(&m), tablas_(tablas) {}
  layout::Size<float> operator()(layout::Size<std::optional<float>> known,
                                 layout::Size<AvailableSpace> available, LayoutId id);
  // Calls made so far (tests and benchmarks count them).
  [[nodiscard]] uint64_t llamadas() const { return llamadas_; }

 private:
  Typesetter* ts_;
  const Mounted* m_;
  Tablas tablas_;
  uint64_t llamadas_ = 0;
};

}  // namespace orbelin::compositor::render::medicion
