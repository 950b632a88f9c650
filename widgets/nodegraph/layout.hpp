// Layered layout of a directed graph, and the cones of everything reachable from a node.
//
// `layout_por_rango` puts every node in a layer one past the deepest of its predecessors
// (a longest-path layering found with Kahn's queue), then stacks each layer's nodes in
// input order, centred against the widest layer. Nodes on a cycle that nothing outside the
// cycle reaches stay in layer 0. The layout ignores pin counts: every slot is one-row high.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "widgets/nodegraph/modelo.hpp"

namespace widgets::nodegraph {

// One position per id, in the order of `ids`. An id that repeats is laid out once per
// occurrence; edges bind to its later position. Edges naming an id that is not listed are
// ignored; duplicate edges count twice. Linear in ids plus edges.
[[nodiscard]] std::vector<LayoutPos> layout_por_rango(
    std::span<const uint32_t> ids, std::span<const std::pair<uint32_t, uint32_t>> edges,
    const NodegraphMetrics& metrics, const RankLayoutOptions& options);

// `start` and every id reachable from it along the edges, sorted ascending.
[[nodiscard]] std::vector<uint32_t> cono_descendente(
    std::span<const std::pair<uint32_t, uint32_t>> edges, uint32_t start);
// `start` and every id from which it is reachable, sorted ascending.
[[nodiscard]] std::vector<uint32_t> cono_ascendente(
    std::span<const std::pair<uint32_t, uint32_t>> edges, uint32_t start);

}  // namespace widgets::nodegraph
