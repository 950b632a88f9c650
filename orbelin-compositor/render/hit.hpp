// Hit testing, focus order and scroll chains over the mounted array.
//
// Every test is one pre-order walk over the nodes with their computed rectangles. The walk
// maps the point through the inverse of each node's accumulated transform (the same
// transform the painter applies), skips the subtree of a clipping node the point is outside,
// hides a subtree whose transform is degenerate (|det| < 1e-9), and compares half-open: the
// left and top edges are inside, the right and bottom ones outside. Among matching nodes the
// last in pre-order wins, which is the one painted on top, and a match inside an over-layer
// subtree beats every match outside one, since over-layers are painted above the tree.
//
// The tests allocate nothing unless transformed nodes nest deeper than 32.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"

namespace orbelin::compositor::render::hit {

using Nodes = std::span<const MountedNode>;

// Predicate of a hit test.
using Predicado = bool (*)(const MountedNode&);

// The index of the topmost node under (x, y) for which `pred` holds.
[[nodiscard]] std::optional<size_t> hit_test_pred(Nodes nodes, const ComputedLayout& layout,
                                                  float x, float y, Predicado pred);

// The hover target and the pointer-move target under (x, y), found in one walk (a pointer
// move asks for both).
struct HoverYMovimiento {
  std::optional<size_t> hover, pointer_move;
};
[[nodiscard]] HoverYMovimiento hit_test_hover_y_movimiento(Nodes n, const ComputedLayout& l,
                                                           float x, float y);

// A click target: `on_click`, or a click-at, click-screen or drag handler of any kind.
[[nodiscard]] std::optional<size_t> hit_test_click(Nodes n, const ComputedLayout& l, float x,
                                                   float y);
[[nodiscard]] std::optional<size_t> hit_test_drop(Nodes n, const ComputedLayout& l, float x,
                                                  float y);
// A hover target: a `hover_background`, or hover enter or leave messages.
[[nodiscard]] std::optional<size_t> hit_test_hover(Nodes n, const ComputedLayout& l, float x,
                                                   float y);
[[nodiscard]] std::optional<size_t> hit_test_scale(Nodes n, const ComputedLayout& l, float x,
                                                   float y);
[[nodiscard]] std::optional<size_t> hit_test_ripple(Nodes n, const ComputedLayout& l, float x,
                                                    float y);
[[nodiscard]] std::optional<size_t> hit_test_rotate(Nodes n, const ComputedLayout& l, float x,
                                                    float y);
[[nodiscard]] std::optional<size_t> hit_test_double_tap(Nodes n, const ComputedLayout& l, float x,
                                                        float y);
[[nodiscard]] std::optional<size_t> hit_test_long_press(Nodes n, const ComputedLayout& l, float x,
                                                        float y);
[[nodiscard]] std::optional<size_t> hit_test_selectable(Nodes n, const ComputedLayout& l, float x,
                                                        float y);
[[nodiscard]] std::optional<size_t> hit_test_right_click(Nodes n, const ComputedLayout& l, float x,
                                                         float y);
[[nodiscard]] std::optional<size_t> hit_test_middle_click(Nodes n, const ComputedLayout& l, float x,
                                                          float y);
[[nodiscard]] std::optional<size_t> hit_test_pointer_move(Nodes n, const ComputedLayout& l, float x,
                                                          float y);
// The cursor shape of the topmost node that sets one (anything but 21, "none set").
[[nodiscard]] std::optional<uint8_t> hit_test_cursor(Nodes n, const ComputedLayout& l, float x,
                                                     float y);
// The focus key of the topmost focusable node.
[[nodiscard]] std::optional<uint64_t> hit_test_focusable(Nodes n, const ComputedLayout& l, float x,
                                                         float y);

// The focus keys of the nodes that have one and a rectangle, in tree order.
[[nodiscard]] std::vector<uint64_t> focus_order(Nodes nodes, const ComputedLayout& layout);
// The key after `current` in `order` (before it when `backwards`), wrapping around; the
// first (last) key when `current` is absent or not in the order; none for an empty order.
[[nodiscard]] std::optional<uint64_t> next_focus(std::span<const uint64_t> order,
                                                 std::optional<uint64_t> current, bool backwards);

// The scroll-handling nodes under (x, y), innermost first. Over-layers have no priority here.
[[nodiscard]] std::vector<size_t> hit_test_scroll_chain(Nodes nodes, const ComputedLayout& layout,
                                                        float x, float y);
// Offers (dx, dy) along the chain: a take handler consumes part and hands on the rest, a
// plain handler that answers consumes it all; stops once at most 1e-4 is left on both axes.
// A non-finite delta or leftover counts as 0. The messages, in the order they came.
[[nodiscard]] std::vector<MsgBox> consume_scroll_chain(Nodes nodes, std::span<const size_t> chain,
                                                       float dx, float dy);
// `rest` clamped into [0, offered] (or [offered, 0] for a negative offer); non-finite gives 0.
[[nodiscard]] float clamp_rest(float rest, float offered);

}  // namespace orbelin::compositor::render::hit
