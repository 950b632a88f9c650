// Wires ready to paint: the screen geometry of pin wires and node edges, their curves and
// strokes, and the card under a dropped edge end.
//
// These are the node-graph view's pure steps. Nodes here are screen nodes (positions
// already mapped through the camera) and metrics are the scaled ones
// (`metricas_escaladas`); painting adds the wire layer's origin and strokes every wire into
// one vector scene, so moving a card repaints all wires together.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/geom/geom.hpp"
#include "platform/vector/scene.hpp"
#include "widgets/nodegraph/modelo.hpp"

namespace widgets::nodegraph {

// One wire ready to paint, in canvas pixels.
struct WirePainted {
  Color color;
  Vec2f start, end;
  float start_dir = 1, end_dir = -1;  // +1 or −1, along x (or y when vertical)
  bool vertical = false;
  bool highlighted = false;
  friend constexpr bool operator==(const WirePainted&, const WirePainted&) = default;
};

// Optional per-wire and per-edge overrides; an empty function is an absent callback.
using WireColorFn = std::function<std::optional<Color>(const WireSpec&)>;
using WireHighlightFn = std::function<bool(const WireSpec&)>;
using EdgeColorFn = std::function<std::optional<Color>(const Edge&)>;
using EdgeHighlightFn = std::function<bool(const Edge&)>;
// Normalised points within the source and target cards for edge k.
using EdgeAnchorsFn = std::function<std::pair<std::optional<Vec2f>, std::optional<Vec2f>>(size_t)>;

// Copies of the nodes at (x, y) × zoom + pan.
[[nodiscard]] std::vector<NodeSpec> nodos_en_pantalla(std::span<const NodeSpec> nodes,
                                                      const Camera& camera);

// Per node, its scaled `node_height` plus its body height (0 where `body_heights` has no
// entry; negative heights count as 0).
[[nodiscard]] std::vector<float> alturas_de_tarjeta(std::span<const NodeSpec> screen_nodes,
                                                    const NodegraphMetrics& scaled,
                                                    std::span<const float> body_heights = {});

// Pin-to-pin wires, in order; a wire naming a node that is not listed is skipped.
[[nodiscard]] std::vector<WirePainted> precompute_wires(std::span<const NodeSpec> screen_nodes,
                                                        std::span<const WireSpec> wires,
                                                        const NodegraphMetrics& scaled,
                                                        const Color& default_color,
                                                        const WireColorFn& wire_color = {},
                                                        const WireHighlightFn& wire_highlight = {});

// Node edges, in order; an edge naming a node that is not listed is skipped. `card_heights`
// is indexed like `screen_nodes` (a node past its end counts with its scaled node height).
// The shape follows the flags: border to border towards the other card's centre
// (`connect_nodes`, with optional anchors), bottom to top (`vertical_edges`), or side to side.
[[nodiscard]] std::vector<WirePainted> precompute_edges(
    std::span<const NodeSpec> screen_nodes, std::span<const Edge> edges,
    const NodegraphMetrics& scaled, const Color& default_color, const EdgeColorFn& edge_color,
    const EdgeHighlightFn& edge_highlight, std::span<const float> card_heights,
    const EdgeAnchorsFn& edge_anchors = {});

// The edges both of whose nodes are listed, in order: those `precompute_edges` draws.
[[nodiscard]] std::vector<Edge> aristas_con_extremos(std::span<const NodeSpec> nodes,
                                                     std::span<const Edge> edges);

// How far a card's drawing reaches past its rectangle (shadow, border, pin dots), in pixels.
[[nodiscard]] float alcance_de_tarjeta(const NodegraphMetrics& scaled);
// Whether the card of node `n` (screen), `alto` high, draws anything inside the viewport
// [0, w] × [0, h]. A coordinate that is not finite counts as 0, where the layout puts it.
[[nodiscard]] bool tarjeta_alcanza(const NodeSpec& n, float alto, const NodegraphMetrics& scaled,
                                   Vec2f viewport);
// Whether the wire's stroke, `width` wide, may draw inside the viewport [0, w] × [0, h]: its
// curve's hull (ends and control points; those that are not numbers left out) grown by the
// width meets it.
[[nodiscard]] bool cable_alcanza(const WirePainted& wire, float width, Vec2f viewport);

// The wire's cubic from start to end, shifted by `origin`: control points leave each end
// along its direction by half the span, at least 20.
[[nodiscard]] platform::geom::BezPath curva_de_cable(const WirePainted& wire,
                                                     platform::geom::Point origin);

// Strokes every wire into the scene at `width` (dashed when highlighted), then, when
// `flow` > 0, the moving dashes over each wire, whose phase `flow` sets.
void pintar_cables(platform::vector::Scene& scene, std::span<const WirePainted> wires,
                   platform::geom::Point origin, float width, float flow);

// The wire of an edge end being dragged: from the fixed end to the dragged point (screen),
// highlighted, in `color`.
[[nodiscard]] WirePainted cable_arrastrado(Vec2f fijo, Vec2f arrastrado, const Color& color);

// The last card (in node order) whose screen rectangle (scaled `node_width` by its card
// height), edges included, contains `punto`, skipping cards whose id is `excluido`; its
// position in `screen_nodes`.
[[nodiscard]] std::optional<size_t> tarjeta_en(std::span<const NodeSpec> screen_nodes,
                                               std::span<const float> card_heights,
                                               const NodegraphMetrics& scaled, Vec2f punto,
                                               uint32_t excluido);

}  // namespace widgets::nodegraph
