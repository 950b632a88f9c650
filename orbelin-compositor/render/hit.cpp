/*
 * Answers pointer queries with one shared walk, `caminar`, which calls back for the nodes under a
 * point. `ganador` reduces those calls to a single index for the one-target tests, while the
 * scroll chain keeps all of them and reverses the order. A chain holds indices into the node
 * array, so consume_scroll_chain has to get the same array the chain was built from. Focus order
 * needs no point and is a plain scan.
 */
#include "orbelin-compositor/render/hit.hpp"

#include <algorithm>
#include <cmath>

#include "orbelin-compositor/render/geometria.hpp"

namespace orbelin::compositor::render::hit {

namespace {

// A transform to restore: `m` is what was in force before a transformed node, and `end` the index
// just past that node's subtree.
struct Guardado {
  size_t end;
  Affine m;
};

// A stack with room for 32 entries in place; deeper nesting spills to the heap.
class PilaTransformes {
 public:
  [[nodiscard]] bool empty() const { return n_ == 0; }
  // Must not be called on an empty stack. Entries 1 to 32 are in fijo_; from the 33rd on the top
  // is the back of extra_.
  [[nodiscard]] const Guardado& top() const {
    return n_ <= kEnLinea ? fijo_[n_ - 1] : extra_.back();
  }
  void push(Guardado g) {
    if (n_ < kEnLinea) fijo_[n_] = g;
    else extra_.push_back(g);
    ++n_;
  }
  void pop() {
    // Tested before n_ drops: at 33 the top lives in extra_, at 32 it is in fijo_ and lowering the
    // count is enough.
    if (n_ > kEnLinea) extra_.pop_back();
    --n_;
  }

 private:
  static constexpr size_t kEnLinea = 32;
  Guardado fijo_[kEnLinea];
  std::vector<Guardado> extra_;
  size_t n_ = 0;
};

// The shared walk. `visitar(i, en_over)` is called for every node under the point that is
// inside its rectangle; `over_rule` turns the over-layer bookkeeping on.
template <class F>
void caminar(Nodes nodes, const ComputedLayout& layout, float x, float y, F&& visitar) {
  // Nodes are in pre-order and subtree_end is one past a node's last descendant, so a subtree is
  // skipped by jumping there. Throughout the loop `m` is the product of the transforms whose
  // subtrees contain node i.
  const size_t n = nodes.size();
  if (n == 0) return;
  PilaTransformes pila;
  Affine m = Affine::identity();
  size_t over_end = 0;
  const double px0 = x, py0 = y;
  size_t i = 0;
  while (i < n) {
    // A loop, since nested transformed subtrees can end at the same index. The last pop then
    // leaves the matrix from before the outermost of them.
    while (!pila.empty() && i >= pila.top().end) {
      m = pila.top().m;
      pila.pop();
    }
    const MountedNode& nodo = nodes[i];
    // A nested over-layer leaves over_end alone. With one over 1..6 and another over 2..4 inside
    // it, node 5 still counts as over. This runs before the rectangle lookup, so an over-layer
    // without a rectangle still marks its descendants.
    if (nodo.over_layer && i >= over_end) over_end = nodo.subtree_end;
    const Rect* r = layout.find(nodo.layout_node.bits);
    if (!r) {
      // Just this node drops out; its children are visited next and can match.
      ++i;
      continue;
    }
    if (nodo.rare) {
      const ViewRare& raro = *nodo.rare;
      if (auto t = resolve_node_transform(raro.transform, raro.translate_fraction,
                                          raro.transform_origin, *r)) {
        // The old matrix has to be saved before the product overwrites it.
        pila.push({nodo.subtree_end, m});
        m = m * *t;
      }
    }
    double lx = px0, ly = py0;
    if (!pila.empty()) {
      const double det = m.a * m.d - m.b * m.c;
      // Also false for a NaN determinant: a broken transform hides its subtree.
      if (!(std::fabs(det) >= 1e-9)) {
        // Taking at least i + 1 guarantees progress whatever subtree_end holds.
        i = std::max<size_t>(nodo.subtree_end, i + 1);
        continue;
      }
      const double dx = px0 - m.e, dy = py0 - m.f;
      // Solves m · (lx, ly) = (x, y). For scale 2 about (150, 110), e is -150 and f is -110; the
      // point (60, 95) gives dx = 210, dy = 205, det = 4, hence (105, 102.5).
      lx = (m.d * dx - m.c * dy) / det;
      ly = (m.a * dy - m.b * dx) / det;
    }
    const float x1 = r->x + r->w, y1 = r->y + r->h;
    // Comparisons with NaN are false, so a NaN coordinate is inside no rectangle.
    const bool dentro =
        lx >= double(r->x) && lx < double(x1) && ly >= double(r->y) && ly < double(y1);
    // Without `clip` the walk goes on into the children even when the point misses the node,
    // because they may overflow it.
    if (nodo.clip && !dentro) {
      i = std::max<size_t>(nodo.subtree_end, i + 1);
      continue;
    }
    if (dentro) visitar(i, i < over_end);
    ++i;
  }
}

std::optional<size_t> ganador(Nodes nodes, const ComputedLayout& layout, float x, float y,
                              Predicado pred) {
  // Indices arrive in ascending order, so plain overwriting leaves the last match of each group.
  std::optional<size_t> over, plano;
  caminar(nodes, layout, x, y, [&](size_t i, bool en_over) {
    if (!pred(nodes[i])) return;
    (en_over ? over : plano) = i;
  });
  return over ? over : plano;
}

bool es_click(const MountedNode& n) {
  if (n.on_click) return true;
  if (!n.rare) return false;
  const ViewRare& r = *n.rare;
  return bool(r.on_click_at) || bool(r.on_click_screen) || bool(r.on_drag) || bool(r.on_drag_at) ||
         bool(r.on_drag_velocity);
}
bool es_drop(const MountedNode& n) { return n.rare && n.rare->on_drop; }
bool es_hover(const MountedNode& n) {
  return n.hover_background || (n.rare && (n.rare->on_hover_enter || n.rare->on_hover_leave));
}
bool es_scale(const MountedNode& n) { return n.rare && n.rare->on_pinch; }
bool es_ripple(const MountedNode& n) { return n.rare && n.rare->ripple; }
bool es_rotate(const MountedNode& n) { return n.rare && n.rare->on_rotate; }
bool es_double_tap(const MountedNode& n) {
  return n.rare && (n.rare->on_double_tap || n.rare->on_double_tap_at);
}
bool es_long_press(const MountedNode& n) {
  return n.rare && (n.rare->on_long_press || n.rare->on_long_press_at);
}
bool es_selectable(const MountedNode& n) { return n.rare && n.rare->selection_key; }
bool es_right_click(const MountedNode& n) {
  return n.rare &&
         (n.rare->on_right_click || n.rare->on_right_click_at || n.rare->on_right_click_screen);
}
bool es_middle_click(const MountedNode& n) { return n.rare && n.rare->on_middle_click; }
bool es_pointer_move(const MountedNode& n) { return n.rare && n.rare->on_pointer_move; }
// Cursor 0 counts as set; the sentinel is the one value that doesn't.
bool es_cursor(const MountedNode& n) { return n.rare && n.rare->cursor != ViewRare::kSinCursor; }
bool es_focusable(const MountedNode& n) { return n.rare && n.rare->focus_key; }
bool es_scroll(const MountedNode& n) {
  return n.rare && (n.rare->on_scroll || n.rare->on_scroll_take);
}

float finito(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

std::optional<size_t> hit_test_pred(Nodes nodes, const ComputedLayout& layout, float x, float y,
                                    Predicado pred) {
  return ganador(nodes, layout, x, y, pred);
}

#define ORBELIN_HIT(nombre, pred)                                                    \
  std::optional<size_t> nombre(Nodes n, const ComputedLayout& l, float x, float y) { \
    return ganador(n, l, x, y, pred);                                                \
  }
ORBELIN_HIT(hit_test_click, es_click)
ORBELIN_HIT(hit_test_drop, es_drop)
ORBELIN_HIT(hit_test_hover, es_hover)
ORBELIN_HIT(hit_test_scale, es_scale)
ORBELIN_HIT(hit_test_ripple, es_ripple)
ORBELIN_HIT(hit_test_rotate, es_rotate)
ORBELIN_HIT(hit_test_double_tap, es_double_tap)
ORBELIN_HIT(hit_test_long_press, es_long_press)
ORBELIN_HIT(hit_test_selectable, es_selectable)
ORBELIN_HIT(hit_test_right_click, es_right_click)
ORBELIN_HIT(hit_test_middle_click, es_middle_click)
ORBELIN_HIT(hit_test_pointer_move, es_pointer_move)
#undef ORBELIN_HIT

HoverYMovimiento hit_test_hover_y_movimiento(Nodes n, const ComputedLayout& l, float x, float y) {
  // Applies the same choice as `ganador` to two predicates at once; a change to the rule there has
  // to be made here too.
  std::optional<size_t> hover[2], mov[2];  // outside, inside an over-layer
  caminar(n, l, x, y, [&](size_t i, bool en_over) {
    if (es_hover(n[i])) hover[en_over] = i;
    if (es_pointer_move(n[i])) mov[en_over] = i;
  });
  return {hover[1] ? hover[1] : hover[0], mov[1] ? mov[1] : mov[0]};
}

std::optional<uint8_t> hit_test_cursor(Nodes n, const ComputedLayout& l, float x, float y) {
  auto i = ganador(n, l, x, y, es_cursor);
  if (!i) return std::nullopt;
  // es_cursor held for this node, so `rare` is not null.
  return n[*i].rare->cursor;
}

std::optional<uint64_t> hit_test_focusable(Nodes n, const ComputedLayout& l, float x, float y) {
  auto i = ganador(n, l, x, y, es_focusable);
  if (!i) return std::nullopt;
  return n[*i].rare->focus_key;
}

std::vector<uint64_t> focus_order(Nodes nodes, const ComputedLayout& layout) {
  std::vector<uint64_t> out;
  for (const MountedNode& n : nodes)
    if (n.rare && n.rare->focus_key && layout.find(n.layout_node.bits))
      out.push_back(*n.rare->focus_key);
  return out;
}

std::optional<uint64_t> next_focus(std::span<const uint64_t> order, std::optional<uint64_t> current,
                                   bool backwards) {
  if (order.empty()) return std::nullopt;
  if (current) {
    // Finds the first occurrence, so a repeated key steps on from its first place.
    auto it = std::find(order.begin(), order.end(), *current);
    if (it != order.end()) {
      const size_t p = size_t(it - order.begin());
      const size_t k = order.size();
      // Adding k before subtracting 1 keeps the unsigned value from wrapping: p = 0 and k = 3 give
      // index 2.
      return backwards ? order[(p + k - 1) % k] : order[(p + 1) % k];
    }
  }
  return backwards ? order.back() : order.front();
}

std::vector<size_t> hit_test_scroll_chain(Nodes nodes, const ComputedLayout& layout, float x,
                                          float y) {
  std::vector<size_t> out;
  caminar(nodes, layout, x, y, [&](size_t i, bool) {
    if (es_scroll(nodes[i])) out.push_back(i);
  });
  // Pre-order reaches a parent before its children, so reversing puts the innermost first.
  std::reverse(out.begin(), out.end());
  return out;
}

float clamp_rest(float rest, float offered) {
  // Checked first because std::clamp would hand a NaN `rest` straight back.
  if (!std::isfinite(rest) || !std::isfinite(offered)) return 0.0f;
  // Two branches because std::clamp needs its lower bound not to exceed the upper one.
  return offered >= 0 ? std::clamp(rest, 0.0f, offered) : std::clamp(rest, offered, 0.0f);
}

std::vector<MsgBox> consume_scroll_chain(Nodes nodes, std::span<const size_t> chain, float dx,
                                         float dy) {
  std::vector<MsgBox> out;
  float rx = finito(dx), ry = finito(dy);
  for (size_t i : chain) {
    if (std::fabs(rx) <= 1e-4f && std::fabs(ry) <= 1e-4f) break;
    base::invariante(i < nodes.size(), "orbelin-compositor: cadena de scroll fuera del arbol");
    const ViewRare& r = nodes[i].raro();
    // A node with both kinds of handler gets just this one called. The clamping below means a
    // handler can't pass on more than it was offered or flip the sign.
    if (r.on_scroll_take) {
      ScrollTake t = r.on_scroll_take(rx, ry);
      if (t.msg) out.push_back(std::move(*t.msg));
      rx = clamp_rest(t.left_x, rx);
      ry = clamp_rest(t.left_y, ry);
      continue;
    }
    if (r.on_scroll) {
      OptMsg m = r.on_scroll(rx, ry);
      // A handler without an answer consumes nothing, and the next node outward is offered the
      // same rx and ry.
      if (m) {
        out.push_back(std::move(*m));
        break;
      }
    }
  }
  return out;
}

}  // namespace orbelin::compositor::render::hit
