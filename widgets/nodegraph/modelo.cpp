// Node-graph metrics.
#include "widgets/nodegraph/modelo.hpp"

#include <algorithm>
#include <cmath>

namespace widgets::nodegraph {

// Derives card heights and zoomed sizes from the metrics, without changing the originals.
float NodegraphMetrics::node_height(size_t inputs, size_t outputs) const {
  const size_t rows = std::max({inputs, outputs, size_t{1}});
  return header_height + row_height * static_cast<float>(rows) + 6.0f;
}

NodegraphMetrics metricas_escaladas(const NodegraphMetrics& m, float zoom) {
  // A zero, negative or NaN zoom becomes the epsilon, keeping positive sizes positive.
  const float z = std::fmax(zoom, kEpsilon);
  // Copying first carries the flags over; a size field not multiplied below would stay unscaled.
  NodegraphMetrics s = m;
  s.corner_radius = m.corner_radius * z;
  s.node_width = m.node_width * z;
  s.header_height = m.header_height * z;
  s.row_height = m.row_height * z;
  s.pin_radius = m.pin_radius * z;
  s.pin_font = m.pin_font * z;
  s.title_font = m.title_font * z;
  s.wire_width = m.wire_width * z;
  s.shadow_blur = m.shadow_blur * z;
  return s;
}

}  // namespace widgets::nodegraph
