// The records a caller hands to the node-graph view: nodes, pin wires, node edges, the
// sizes and flags that shape the cards, their colours and the camera.
//
// Graph geometry is in f32 graph units; the view maps a graph point p to the screen as
// p × zoom + pan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vector/scene.hpp"

namespace widgets::nodegraph {

using Color = platform::vector::Color;

struct Vec2f {
  float x = 0, y = 0;
  friend constexpr bool operator==(Vec2f, Vec2f) = default;
};

// One node as the caller describes it. Callers keep ids unique; lookups take the first node
// with a given id.
struct NodeSpec {
  std::string label;
  std::vector<std::string> inputs;   // one per input pin, top to bottom
  std::vector<std::string> outputs;  // one per output pin, top to bottom
  uint32_t id = 0;
  float x = 0, y = 0;  // top-left corner, graph units
  friend bool operator==(const NodeSpec&, const NodeSpec&) = default;
};

// A wire from an output pin of one node to an input pin of another.
struct WireSpec {
  uint32_t from = 0;
  uint32_t to = 0;
  uint16_t from_pin = 0;  // index into the source's outputs
  uint16_t to_pin = 0;    // index into the target's inputs
  friend constexpr bool operator==(const WireSpec&, const WireSpec&) = default;
};

// A node-to-node edge.
struct Edge {
  uint32_t from = 0;
  uint32_t to = 0;
  friend constexpr bool operator==(const Edge&, const Edge&) = default;
};

struct LayoutPos {
  uint32_t id = 0;
  float x = 0, y = 0;
  friend constexpr bool operator==(const LayoutPos&, const LayoutPos&) = default;
};

struct RankLayoutOptions {
  float margin = 0;
  float gap_x = 0;
  float gap_y = 0;
  bool vertical = false;  // layers run top to bottom instead of left to right
};

// Sizes in graph units and the drawing flags.
struct NodegraphMetrics {
  double corner_radius = 4;
  float node_width = 168;
  float header_height = 22;
  float row_height = 18;
  float pin_radius = 5;
  float pin_font = 10;
  float title_font = 11;
  float wire_width = 1.6f;
  float shadow_blur = 14;  // 0 draws no card shadow
  // Pin wires whose target lies left of the source leave the source's left side and enter
  // the target's right side.
  bool flip_backward_wires = true;
  // Node edges leave the bottom of the source and enter the top of the target (or the
  // reverse when the target lies higher) instead of running side to side.
  bool vertical_edges = false;
  // Edges attach to card borders, cards are dropped onto each other to connect, and edge
  // ends carry re-link handles.
  bool connect_nodes = false;

  // Header plus one row per pin on the taller side (at least one row), plus 6.
  [[nodiscard]] float node_height(size_t inputs, size_t outputs) const;
};

// Every size field (radius, widths, heights, fonts, blur) multiplied by `zoom`, floored at
// the f32 epsilon; flags unchanged. `node_height` of the result keeps its + 6 unscaled.
[[nodiscard]] NodegraphMetrics metricas_escaladas(const NodegraphMetrics& m, float zoom);

struct NodegraphPalette {
  Color background = Color::from_rgba8(14, 16, 22);
  Color node_body = Color::from_rgba8(22, 26, 36);
  Color node_header = Color::from_rgba8(18, 22, 30);
  Color title = Color::from_rgba8(214, 222, 232);
  Color pin_label = Color::from_rgba8(140, 152, 170);
  Color pin_in = Color::from_rgba8(110, 140, 220);
  Color pin_out = Color::from_rgba8(110, 140, 220);   // also the edge-end handle
  Color drop_hover = Color::from_rgba8(58, 78, 128);  // also the edge being re-linked
  Color wire = Color::from_rgba8(110, 140, 220);      // also the selected card's border
  Color muted = Color::from_rgba8(46, 54, 70);        // spare, not drawn
  friend bool operator==(const NodegraphPalette&, const NodegraphPalette&) = default;

  [[nodiscard]] static NodegraphPalette default_palette() { return {}; }
};

// Pan in screen pixels, zoom as a factor.
struct Camera {
  Vec2f pan;
  float zoom = 1;
  friend constexpr bool operator==(const Camera&, const Camera&) = default;
};

// Which end of an edge.
enum class ExtremoArista : uint8_t { Origen, Destino };

// The smallest zoom any division by zoom sees.
inline constexpr float kEpsilon = 1.1920929e-7f;

}  // namespace widgets::nodegraph
