// Layout builders: views whose content is built from their own laid-out size.
//
// A frame with layout builders is built twice. The first tree is mounted and laid out at the
// frame's size (text leaves measured, nothing else) to learn the size of every builder node;
// the second tree, built from the same model, has each builder node's content replaced by
// what its builder returns for that size. Builder nodes pair up with their sizes by position
// in pre-order, which holds as long as both builds produce the same builder nodes.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"
#include "platform/layout/tree.hpp"

namespace orbelin::compositor::layout_builder {

// Whether the view or any descendant has a layout builder.
[[nodiscard]] bool has_layout_builder(const ViewNode& view);

// The laid-out size of every mounted node that had a layout builder, in pre-order; (0, 0)
// for one without a rectangle.
[[nodiscard]] std::vector<Constraints> collect_builder_constraints(
    std::span<const MountedNode> nodes, const ComputedLayout& layout);

// Replaces the children of each builder node by the view its builder returns for the next
// constraints ((0, 0) past the end), counting with `counter`. Built views are not expanded.
[[nodiscard]] ViewNode expand_rec(ViewNode view, std::span<const Constraints> constraints,
                                  size_t& counter);

// The frame's view: `build()` itself when it has no layout builder, else the second build
// expanded with the sizes of the first, laid out at width × height. A failed first layout
// stops the process ("layout layout_builder pasada 1").
[[nodiscard]] ViewNode expandir(platform::layout::FunctionRef<ViewNode()> build, float width,
                                float height, Typesetter& ts);

}  // namespace orbelin::compositor::layout_builder
