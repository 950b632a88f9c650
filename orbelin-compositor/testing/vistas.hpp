// Small view builders for the compositor's tests and benchmarks.
#pragma once

#include <string>
#include <vector>

#include "orbelin-compositor/view.hpp"
#include "orbelin-text/typesetter.hpp"

namespace orbelin::compositor::testing {

using platform::layout::AlignItems;
using platform::layout::Dimension;
using platform::layout::FlexDirection;
using platform::layout::JustifyContent;
using platform::layout::LengthPercentage;

using V = View<int>;

// One typesetter of the embedded fonts for the whole process (left alive on purpose).
inline Typesetter& ts() {
  static Typesetter* t = new Typesetter(Typesetter::solo_embebidas());
  return *t;
}

inline Dimension px(float v) { return Dimension::length(v); }
inline Dimension pct(float v) { return Dimension::percent(v / 100.0f); }

// A box of a fixed size.
inline V caja(float w, float h) {
  V v;
  v.style.size = {px(w), px(h)};
  return v;
}

inline std::vector<V> lista(V a) {
  std::vector<V> out;
  out.push_back(std::move(a));
  return out;
}
template <class... R>
std::vector<V> lista(V a, R... resto) {
  std::vector<V> out = lista(std::move(resto)...);
  out.insert(out.begin(), std::move(a));
  return out;
}

inline LengthPercentage lp(float v) { return LengthPercentage::length(v); }

// Two plain colours for painted test views.
inline const Color kA{1, 0, 0, 1}, kB{0, 1, 0, 1};

// The instant the tests' animations start at.
inline const Instante t0{};

}  // namespace orbelin::compositor::testing

namespace orbelin::compositor::testing {

// A box placed absolutely at (x, y) inside its parent.
inline V en(float x, float y, float w, float h) {
  V v = caja(w, h);
  v.style.position = platform::layout::Position::Absolute;
  v.style.inset.left = px(x);
  v.style.inset.top = px(y);
  return v;
}

}  // namespace orbelin::compositor::testing
