/*
 * Runs the engine's layout, turns its parent-relative results into absolute rectangles, and
 * formats floats, rectangles and errors as text. A tree is built from the leaves upwards, since a
 * node takes the ids of existing children. Both compute methods lay out first and then call
 * flatten, which only reads what the engine stored. They return at the first failure with a
 * LayoutError, so their caller never gets a half-filled map.
 */
#include "orbelin-layout/layout_tree.hpp"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace orbelin::layout {

namespace detail {
// The counter makes the hashed input differ between calls that read the same clock tick, on any
// thread. Relaxed order is enough because only the uniqueness of n matters.
uint64_t semilla_nueva() {
  static std::atomic<uint64_t> contador{0};
  const uint64_t n = contador.fetch_add(1, std::memory_order_relaxed);
  const uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  const uint64_t in[2] = {n, t};
  return XXH3_64bits(in, sizeof in);
}
}  // namespace detail

// Takes the shortest digits and the exponent from to_chars and places the point again. 1.5 arrives
// as 1.5e+00, giving digits 15 and exponent 0, so the point goes after one digit; 0.0001 has
// exponent -4 and gets three zeros after the point.
std::string debug_f32(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Negative zero compares equal to zero, so only signbit can tell the sign.
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  // Shortest digits in scientific form: d[.ddd]e±x.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  const bool neg = s[0] == '-';
  if (neg) s.erase(0, 1);
  const size_t epos = s.find('e');
  const int exp = std::stoi(s.substr(epos + 1));
  std::string digits = s.substr(0, epos);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  std::string out;
  if (exp < -4 || exp >= 16) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(exp);
  } else if (exp < 0) {
    out = "0." + std::string(size_t(-exp - 1), '0') + digits;
  } else if (size_t(exp) + 1 >= digits.size()) {
    out = digits + std::string(size_t(exp) + 1 - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, size_t(exp) + 1) + "." + digits.substr(size_t(exp) + 1);
  }
  return neg ? "-" + out : out;
}

std::string debug(const Rect& r) {
  return "Rect { x: " + debug_f32(r.x) + ", y: " + debug_f32(r.y) + ", w: " + debug_f32(r.w) +
         ", h: " + debug_f32(r.h) + " }";
}

LayoutError LayoutError::de(platform::layout::LayoutError e) {
  return LayoutError(std::string(platform::layout::message(e)));
}

std::string LayoutError::display() const {
  return std::string(platform::layout::kEngineName) + ": " + mensaje_;
}

std::string LayoutError::debug() const {
  std::string out = "Trama(\"";
  for (char c : mensaje_) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + "\")";
}

// The count is read before clearing, and an empty map counts as 1. With 10 entries, capacity 56
// exceeds 40 and shrinks to hold 20, while 28 stays.
void ComputedLayout::limpiar() {
  const size_t n = std::max<size_t>(map_.size(), 1);
  if (map_.capacity() > 4 * n) map_.shrink_to(2 * n);
  map_.clear();
}

LayoutTree::LayoutTree() : tree_(16) { tree_.set_rounding(true); }

std::expected<NodeId, LayoutError> LayoutTree::leaf(Style style) {
  return tree_.new_leaf(std::move(style));
}

std::expected<NodeId, LayoutError> LayoutTree::node(Style style, std::span<const NodeId> children) {
  auto r = tree_.new_with_children(std::move(style), children);
  if (!r) return std::unexpected(LayoutError::de(r.error()));
  return *r;
}

namespace {
Size<AvailableSpace> espacio(float w, float h) {
  return {AvailableSpace::definite(w), AvailableSpace::definite(h)};
}
}  // namespace

std::expected<ComputedLayout, LayoutError> LayoutTree::compute(NodeId root, float width,
                                                               float height) {
  if (auto r = tree_.compute_layout(root, espacio(width, height)); !r)
    return std::unexpected(LayoutError::de(r.error()));
  ComputedLayout out;
  if (auto r = flatten(*this, root, 0, 0, out); !r) return std::unexpected(r.error());
  return out;
}

std::expected<ComputedLayout, LayoutError> LayoutTree::compute_with_measure_reciclando(
    NodeId root, float width, float height, MeasureFn measure,
    std::optional<ComputedLayout> previous) {
  // On failure the map passed as previous is destroyed with the parameter, so its storage does not
  // come back to the caller.
  if (auto r = tree_.compute_layout(root, espacio(width, height), measure); !r)
    return std::unexpected(LayoutError::de(r.error()));
  ComputedLayout out = previous ? std::move(*previous) : ComputedLayout();
  out.limpiar();
  if (auto r = flatten(*this, root, 0, 0, out); !r) return std::unexpected(r.error());
  return out;
}

std::expected<void, LayoutError> flatten(const LayoutTree& tree, NodeId node, float origin_x,
                                         float origin_y, ComputedLayout& out) {
  const platform::layout::Tree& t = tree.engine();
  // Checked here because visitar reads the layout of its id with no test of its own.
  if (!t.contains(node))
    return std::unexpected(LayoutError::de(platform::layout::LayoutError::ParentNotInTree));
  // Pre-order without recursion: each frame is a node whose children are still to be visited.
  struct Marco {
    NodeId id;
    float x, y;
    size_t next, count;
  };
  // Kept per thread so its storage serves later walks; it is cleared first because an error return
  // leaves frames behind.
  thread_local std::vector<Marco> pila;
  pila.clear();
  auto visitar = [&](NodeId id, float ox, float oy) {
    const auto& l = t.layout(id);
    const float x = ox + l.location.x, y = oy + l.location.y;
    out.insert(id.bits, Rect{x, y, l.size.width, l.size.height});
    pila.push_back({id, x, y, 0, t.child_count(id)});
  };
  visitar(node, origin_x, origin_y);
  while (!pila.empty()) {
    Marco& m = pila.back();
    if (m.next == m.count) {
      pila.pop_back();
      continue;
    }
    auto child = t.child_at(m.id, m.next++);
    if (!child) return std::unexpected(LayoutError::de(child.error()));
    // visitar pushes onto pila, which may move the frames, so m must not be used after that call.
    const float x = m.x, y = m.y;
    visitar(*child, x, y);
  }
  return {};
}

// Only the width is fitted; available.height is not read. An image of 200 by 100 in a definite 50
// gives w = 50 and h = 100 * 50 / 200 = 25. Known dimensions are used as given, without cleaning.
Size<float> measure_intrinsic(IntrinsicSize s, Size<std::optional<float>> known,
                              Size<AvailableSpace> available) {
  // Negative sizes count as 0, and so do non-finite ones: bad input never reaches the engine.
  auto limpio = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
  const float iw = limpio(s.width), ih = limpio(s.height);
  float w;
  if (known.width) w = *known.width;
  else if (available.width.kind == AvailableSpace::Kind::MaxContent) w = iw;
  else if (available.width.kind == AvailableSpace::Kind::MinContent) w = 0;
  else w = limpio(std::min(available.width.value, iw));
  // The ratio needs both sides positive, which also keeps the division away from zero; with sizes
  // -5 and 30 the height stays 30.
  float h;
  if (known.height) h = *known.height;
  else if (iw > 0 && ih > 0) h = ih * w / iw;
  else h = ih;
  return {w, h};
}

}  // namespace orbelin::layout
