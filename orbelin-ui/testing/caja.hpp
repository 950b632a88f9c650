// Test support: a node placed absolutely in its parent, for views whose geometry a test
// reproduces.
#pragma once

#include "orbelin-compositor/view.hpp"

namespace orbelin::ui::testing {

// `v` at (x, y) of size w × h.
template <class Msg>
compositor::View<Msg> caja(float x, float y, float w, float h, compositor::View<Msg> v) {
  using platform::layout::Dimension;
  v.style.position = platform::layout::Position::Absolute;
  v.style.inset = {Dimension::length(x), Dimension::automatic(), Dimension::length(y),
                   Dimension::automatic()};
  v.style.size = {Dimension::length(w), Dimension::length(h)};
  return v;
}

}  // namespace orbelin::ui::testing
