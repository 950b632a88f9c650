// The laid-out text of a selectable node, as the frame draws it: the geometry that selection
// cursors and highlight rectangles are computed on.
#pragma once

#include "orbelin-compositor/view.hpp"
#include "orbelin-text/typesetter.hpp"

namespace orbelin::ui {

// The node's text at `ancho` with its own style (wrapping off for `no_wrap` texts).
[[nodiscard]] text::Layout build_selectable_layout(text::Typesetter& ts, const compositor::TextSpec& t, float ancho);

}  // namespace orbelin::ui
