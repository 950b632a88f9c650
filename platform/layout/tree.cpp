// The node arena, styles and dirty marking, the root's layout and pixel rounding; caching,
// leaf measuring and the boxes themselves are the engine's (engine.cpp, flex.cpp, block.cpp).
#include "platform/layout/tree.hpp"

#include <algorithm>
#include <cmath>

#include "base/panic.hpp"
#include "platform/layout/deep_stack.hpp"
#include "platform/layout/engine.hpp"

namespace platform::layout {

using detail::Avail;
using detail::kNone;
using detail::Node;
using detail::OptF;
using detail::OptSize;

Rect4<float> padding_and_border(const Rect4<LengthPercentage>& padding,
                                const Rect4<LengthPercentage>& border,
                                std::optional<float> reference_width) {
  return detail::padding_border(padding, border, reference_width);
}

std::string_view message(LayoutError e) {
  switch (e) {
    case LayoutError::ParentNotInTree:
      return "parent not in tree";
    case LayoutError::ChildNotInTree:
      return "child not in tree";
    case LayoutError::ChildIndexOutOfRange:
      return "child index out of range";
    case LayoutError::ChildHasParent:
      return "child already has a parent";
    case LayoutError::TooDeep:
      return "tree nested too deeply";
  }
  return "unknown error";
}

namespace detail {
// A box still to round, with its parent's absolute unrounded and rounded positions.
struct RoundStep {
  uint32_t node;
  float px, py, rpx, rpy;
};
}  // namespace detail

struct Tree::Impl {
  std::vector<Node> nodes;
  std::vector<detail::Brief> briefs;
  std::vector<detail::Box> boxes;
  std::vector<detail::Cache> caches;
  std::vector<detail::WidthCache> width_caches;
  std::vector<detail::Rounded> rounded;
  std::vector<detail::Resolved> fixed;
  std::vector<uint32_t> children;
  std::vector<detail::Flow> flows;
  std::vector<uint32_t> heights;  // levels of the subtree, the node's own included
  detail::Scratch scratch;
  std::vector<const Style*> kid_styles;       // scratch of refresh_child_flags
  std::vector<detail::RoundStep> round_work;  // scratch of round_layout
  uint32_t generation = 1;
  uint32_t epoch = 0;

  [[nodiscard]] bool valid(NodeId id) const {
    return id.generation() == generation && id.index() < nodes.size();
  }
  Node& at(NodeId id) {
    base::invariante(valid(id), "layout: node not in tree");
    return nodes[id.index()];
  }
  const Node& at(NodeId id) const {
    base::invariante(valid(id), "layout: node not in tree");
    return nodes[id.index()];
  }
  [[nodiscard]] bool reads_definite_h_of(uint32_t i) const {
    // A grid sizes its rows against a definite height (flexible rows share it, auto rows
    // stretch into it) and from content otherwise.
    if (nodes[i].style.gap.height.kind == LengthPercentage::Kind::Percent ||
        nodes[i].style.display == Display::Grid)
      return true;
    const detail::Box& b = boxes[i];
    for (uint32_t k = 0; k < b.child_count; ++k) {
      const detail::Box& c = boxes[children[b.first_child + k]];
      if ((c.pct & 2) || c.reads_definite_h || briefs[children[b.first_child + k]].aspect > 0)
        return true;
    }
    return false;
  }
  void refresh_child_flags(uint32_t i) {
    detail::Box& b = boxes[i];
    kid_styles.clear();
    for (uint32_t k = 0; k < b.child_count; ++k)
      kid_styles.push_back(&nodes[children[b.first_child + k]].style);
    b.taller_is_inert = detail::taller_is_inert(nodes[i].style, kid_styles);
    b.has_absolute = std::any_of(kid_styles.begin(), kid_styles.end(),
                                 [](const Style* c) { return c->position == Position::Absolute; });
    b.has_offset = std::any_of(kid_styles.begin(), kid_styles.end(), [](const Style* c) {
      return c->position != Position::Absolute && detail::has_inset(*c);
    });
    // A wrapping column at its content height keeps one line, unless a maximum height broke
    // it or a negative margin lets a partial run pass the total.
    const Style& s = nodes[i].style;
    const auto negative = [](Dimension d) {
      return d.kind != Dimension::Kind::Auto && d.value < 0;
    };
    b.height_breaks_lines = detail::wraps_columns(s) &&
                            (!s.max_size.height.is_auto() ||
                             std::any_of(kid_styles.begin(), kid_styles.end(), [&](const Style* c) {
                               return negative(c->margin.top) || negative(c->margin.bottom);
                             }));
  }
  NodeId push(Style style, uint64_t context) {
    base::invariante(nodes.size() < kNone - 1, "layout: too many nodes");
    nodes.push_back(Node{std::move(style), context});
    detail::Box box;
    box.first_child = static_cast<uint32_t>(children.size());
    box.pct = detail::percent_flags(nodes.back().style);
    boxes.push_back(box);
    briefs.push_back(detail::make_brief(nodes.back().style));
    caches.emplace_back();
    width_caches.emplace_back();
    rounded.emplace_back();
    fixed.push_back(detail::resolve_box(nodes.back().style, {}));
    heights.push_back(1);
    flows.emplace_back();
    return NodeId{(uint64_t(generation) << 32) | (nodes.size() - 1)};
  }
};

Tree::Tree(size_t capacity) : impl_(new Impl) {
  impl_->nodes.reserve(capacity);
  impl_->briefs.reserve(capacity);
  impl_->boxes.reserve(capacity);
  impl_->caches.reserve(capacity);
  impl_->width_caches.reserve(capacity);
  impl_->rounded.reserve(capacity);
  impl_->fixed.reserve(capacity);
  impl_->children.reserve(capacity);
  impl_->heights.reserve(capacity);
  impl_->flows.reserve(capacity);
}
Tree::~Tree() { delete impl_; }
Tree::Tree(Tree&& o) noexcept : impl_(o.impl_), rounding_(o.rounding_) { o.impl_ = nullptr; }
Tree& Tree::operator=(Tree&& o) noexcept {
  std::swap(impl_, o.impl_);
  std::swap(rounding_, o.rounding_);
  return *this;
}

NodeId Tree::new_leaf(Style style) { return impl_->push(std::move(style), 0); }
NodeId Tree::new_leaf_with_context(Style style, uint64_t context) {
  return impl_->push(std::move(style), context);
}

std::expected<NodeId, LayoutError> Tree::new_with_children(Style style,
                                                           std::span<const NodeId> kids) {
  // Each child is claimed as it is checked, so a child listed twice is caught in one pass;
  // on failure the claims are undone.
  constexpr uint32_t kClaimed = kNone - 1;
  const auto undo = [&](size_t upto) {
    for (size_t j = 0; j < upto; ++j) impl_->boxes[kids[j].index()].parent = kNone;
  };
  uint32_t height = 1;
  for (size_t i = 0; i < kids.size(); ++i) {
    if (!impl_->valid(kids[i])) {
      undo(i);
      return std::unexpected(LayoutError::ChildNotInTree);
    }
    uint32_t& parent = impl_->boxes[kids[i].index()].parent;
    if (parent != kNone) {
      undo(i);
      return std::unexpected(LayoutError::ChildHasParent);
    }
    parent = kClaimed;
    height = std::max(height, impl_->heights[kids[i].index()] + 1);
  }
  const uint32_t first = static_cast<uint32_t>(impl_->children.size());
  for (NodeId k : kids) impl_->children.push_back(k.index());
  NodeId id = impl_->push(std::move(style), 0);
  detail::Box& n = impl_->boxes[id.index()];
  n.first_child = first;
  n.child_count = static_cast<uint32_t>(kids.size());
  for (NodeId k : kids) impl_->boxes[k.index()].parent = id.index();
  impl_->heights[id.index()] = height;
  n.reads_definite_h = impl_->reads_definite_h_of(id.index());
  impl_->refresh_child_flags(id.index());
  return id;
}

void Tree::clear() {
  impl_->nodes.clear();
  impl_->briefs.clear();
  impl_->boxes.clear();
  impl_->caches.clear();
  impl_->width_caches.clear();
  impl_->rounded.clear();
  impl_->fixed.clear();
  impl_->children.clear();
  impl_->heights.clear();
  impl_->flows.clear();
  impl_->scratch.grids.clear();
  // Generations stay below 2^31 so that ids stay below 2^63; wrapping after two billion
  // clears restarts at 1, far beyond any id a caller still holds.
  impl_->generation = impl_->generation >= 0x7fffffffu ? 1 : impl_->generation + 1;
}

bool Tree::contains(NodeId id) const { return impl_->valid(id); }
size_t Tree::node_count() const { return impl_->nodes.size(); }
const Style& Tree::style(NodeId id) const { return impl_->at(id).style; }

void Tree::set_style(NodeId id, Style style) {
  Node& n = impl_->at(id);
  if (n.style == style) return;
  // A grid keeps its placement until its style or the placement of a child changes.
  if (n.style.display == Display::Grid || style.display == Display::Grid)
    impl_->scratch.grids.erase(id.index());
  if (const uint32_t p = impl_->boxes[id.index()].parent;
      p != kNone && (n.style.display != style.display || n.style.position != style.position ||
                     n.style.grid.get().row != style.grid.get().row ||
                     n.style.grid.get().column != style.grid.get().column))
    impl_->scratch.grids.erase(p);
  // Margins collapse through plain blocks only in block flow: the children change with it.
  if (block_flow(n.style.display) != block_flow(style.display)) {
    const detail::Box& b = impl_->boxes[id.index()];
    for (uint32_t k = 0; k < b.child_count; ++k)
      mark_dirty(NodeId{(uint64_t(impl_->generation) << 32) | impl_->children[b.first_child + k]});
  }
  n.style = std::move(style);
  impl_->boxes[id.index()].pct = detail::percent_flags(n.style);
  impl_->briefs[id.index()] = detail::make_brief(n.style);
  impl_->fixed[id.index()] = detail::resolve_box(n.style, {});
  impl_->refresh_child_flags(id.index());
  if (const uint32_t p = impl_->boxes[id.index()].parent; p != kNone) impl_->refresh_child_flags(p);
  // The node and its ancestors learn whether percentages of heights now appear inside them.
  for (uint32_t p = id.index(); p != kNone; p = impl_->boxes[p].parent) {
    const bool inside = impl_->reads_definite_h_of(p);
    if (inside == impl_->boxes[p].reads_definite_h && p != id.index()) break;
    impl_->boxes[p].reads_definite_h = inside;
  }
  mark_dirty(id);
}

void Tree::mark_dirty(NodeId id) {
  impl_->at(id);
  // A dirty node's ancestors are dirty too, so the walk may stop at the first dirty one.
  uint32_t i = id.index();
  bool first = true;
  while (i != kNone) {
    detail::Cache& n = impl_->caches[i];
    if (n.dirty && !first) break;
    n.dirty = true;
    n.reset();
    impl_->width_caches[i].valid = 0;
    first = false;
    i = impl_->boxes[i].parent;
  }
}

bool Tree::is_dirty(NodeId id) const {
  impl_->at(id);
  return impl_->caches[id.index()].dirty;
}
uint64_t Tree::context(NodeId id) const { return impl_->at(id).context; }
std::optional<NodeId> Tree::parent(NodeId id) const {
  impl_->at(id);
  const detail::Box& n = impl_->boxes[id.index()];
  if (n.parent == kNone) return std::nullopt;
  return NodeId{(uint64_t(impl_->generation) << 32) | n.parent};
}
size_t Tree::child_count(NodeId id) const {
  impl_->at(id);
  return impl_->boxes[id.index()].child_count;
}
std::expected<NodeId, LayoutError> Tree::child_at(NodeId id, size_t index) const {
  if (!impl_->valid(id)) return std::unexpected(LayoutError::ParentNotInTree);
  const detail::Box& n = impl_->boxes[id.index()];
  if (index >= n.child_count) return std::unexpected(LayoutError::ChildIndexOutOfRange);
  return NodeId{(uint64_t(impl_->generation) << 32) | impl_->children[n.first_child + index]};
}
const Layout& Tree::layout(NodeId id) const {
  impl_->at(id);
  const detail::Box& n = impl_->boxes[id.index()];
  return rounding_ ? impl_->rounded[id.index()].rounded : n.unrounded;
}
const Layout& Tree::unrounded_layout(NodeId id) const {
  impl_->at(id);
  return impl_->boxes[id.index()].unrounded;
}

namespace {

// std::round without the library call: halves away from zero, exact for floats through
// doubles; huge and non-finite values take the library path.
float round_px(float v) {
  if (!(std::fabs(v) < 1e9f)) return std::round(v);
  const double d = v;
  return float(d >= 0 ? double(int64_t(d + 0.5)) : -double(int64_t(0.5 - d)));
}

// Rounds one box against its parent's absolute unrounded (`px`, `py`) and rounded (`rpx`,
// `rpy`) positions, giving its own in `ax`, `ay`, `rx`, `ry`; false when nothing below changed
// since the last rounding (the same absolute positions round the same).
inline bool round_box(detail::Box& n, detail::Rounded& r, float px, float py, float rpx, float rpy,
                      float& ax, float& ay, float& rx, float& ry) {
  ax = px + n.unrounded.location.x;
  ay = py + n.unrounded.location.y;
  if (!n.round_dirty && ax == r.last_ax && ay == r.last_ay && rpx == r.last_rpx &&
      rpy == r.last_rpy)
    return false;
  n.round_dirty = false;
  r.last_ax = ax;
  r.last_ay = ay;
  r.last_rpx = rpx;
  r.last_rpy = rpy;
  rx = round_px(ax);
  ry = round_px(ay);
  r.rounded.location = {rx - rpx, ry - rpy};
  r.rounded.size = {round_px(ax + n.unrounded.size.width) - rx,
                    round_px(ay + n.unrounded.size.height) - ry};
  return true;
}

// Rounds the subtree of `root` from a work list rather than by recursion: a deep tree's walk
// then touches each box and its rounding alone, not a frame a level. A container taken from
// the list rounds its leaves at once, so a leaf follows its parent, before the subtrees of its
// container siblings, which wait on the list (the first on top). Each box still follows its
// parent, all that its rounding reads.
void round_tree(std::vector<detail::Box>& nodes, std::vector<detail::Rounded>& out,
                const std::vector<uint32_t>& children, std::vector<detail::RoundStep>& work,
                uint32_t root) {
  work.clear();
  work.push_back({root, 0, 0, 0, 0});
  while (!work.empty()) {
    const detail::RoundStep st = work.back();
    work.pop_back();
    detail::Box& n = nodes[st.node];
    float ax, ay, rx, ry;
    if (!round_box(n, out[st.node], st.px, st.py, st.rpx, st.rpy, ax, ay, rx, ry)) continue;
    const uint32_t* kids = children.data() + n.first_child;
    for (uint32_t k = 0; k < n.child_count; ++k) {
      __builtin_prefetch(&nodes[kids[k]]);
      __builtin_prefetch(&out[kids[k]]);
    }
    // Containers are pushed last to first, so that the first is rounded next.
    for (uint32_t k = n.child_count; k-- > 0;) {
      const uint32_t ch = kids[k];
      // Leaves, most of the tree, at once.
      if (nodes[ch].child_count == 0) {
        float cx, cy, crx, cry;
        (void)round_box(nodes[ch], out[ch], ax, ay, rx, ry, cx, cy, crx, cry);
      } else {
        work.push_back({ch, ax, ay, rx, ry});
      }
    }
  }
}

Size<float> zero_measure(Size<OptF>, Avail, NodeId) { return {0.0f, 0.0f}; }

}  // namespace

std::expected<void, LayoutError> Tree::compute_layout(NodeId root, Size<AvailableSpace> available) {
  auto f = &zero_measure;
  return compute_layout(root, available, MeasureFn(f));
}

std::expected<void, LayoutError> Tree::compute_layout(NodeId root, Size<AvailableSpace> available,
                                                      MeasureFn measure) {
  if (!impl_->valid(root)) return std::unexpected(LayoutError::ParentNotInTree);
  if (impl_->heights[root.index()] > kMaxDepth) return std::unexpected(LayoutError::TooDeep);
  detail::Engine e{impl_->nodes,        impl_->briefs,  impl_->boxes,    impl_->caches,
                   impl_->width_caches, impl_->fixed,   impl_->children, &measure,
                   impl_->generation,   impl_->scratch, impl_->flows,    detail::thread_levels()};
  e.epoch = ++impl_->epoch;
  const uint32_t r = root.index();
  e.deep = impl_->heights[r] > detail::kCallerLevels;
  e.root = r;
  // A plain block in block flow laid out as a root starts a formatting context: its layout
  // here is not the one its parent's flow gives it, so neither cache serves the other.
  e.root = kNone;
  const bool flow_child = e.collapses_through(r);
  e.root = r;
  if (flow_child) mark_dirty(root);
  const Style& s = impl_->nodes[r].style;
  for (AvailableSpace* a : {&available.width, &available.height})
    if (a->is_definite() && !std::isfinite(a->value)) *a = AvailableSpace::max_content();
  const OptSize parent{
      available.width.is_definite() ? OptF(available.width.value) : std::nullopt,
      available.height.is_definite() ? OptF(available.height.value) : std::nullopt};
  const Rect4<float> m = detail::resolve_margin(s.margin, parent.width);
  OptSize known{};
  const Avail inner{detail::shrink(available.width, m.left + m.right),
                    detail::shrink(available.height, m.top + m.bottom)};
  // A root of auto width fills the definite width, as a block box in its container does.
  if (s.display != Display::None && s.position != Position::Absolute &&
      !detail::resolve(s.size.width, parent.width) &&
      !(s.aspect_ratio && detail::resolve(s.size.height, parent.height)) &&
      inner.width.is_definite())
    known.width = inner.width.value;
  if (known.width) {
    const detail::Resolved rs = detail::resolve_box(s, parent);
    // With a ratio the height limits bound the width too.
    if (const float ar = impl_->briefs[r].aspect; ar > 0)
      known.width = detail::transfer_height_limits(*known.width, rs, ar);
    known.width = std::max(detail::clamp_size(*known.width, rs.min.width, rs.max.width),
                           rs.pb.left + rs.pb.right);
  }
  Size<float> sz;
  detail::with_stack_for(impl_->heights[r], [&] {
    sz = e.layout_node(r, known, parent, inner, detail::Engine::Mode::Perform);
  });
  detail::Box& n = impl_->boxes[r];
  float x = m.left;
  // Auto margins centre a root narrower than the available width, whatever set its width.
  const bool la = s.margin.left.is_auto(), ra = s.margin.right.is_auto();
  if ((la || ra) && available.width.is_definite()) {
    const float free = std::max(0.0f, available.width.value - sz.width - m.left - m.right);
    x = la && ra ? free / 2 : la ? free + m.left : m.left;
  }
  n.unrounded.location = {x, m.top};
  if (s.position != Position::Absolute && detail::has_inset(s))
    detail::move_by_insets(n.unrounded.location, s, parent);
  n.unrounded.size = sz;
  if (flow_child) mark_dirty(root);
  if (rounding_) round_layout(root);
  return {};
}

void Tree::round_layout(NodeId root) {
  impl_->at(root);
  if (impl_->heights[root.index()] > kMaxDepth) return;  // never laid out
  round_tree(impl_->boxes, impl_->rounded, impl_->children, impl_->round_work, root.index());
}

}  // namespace platform::layout
