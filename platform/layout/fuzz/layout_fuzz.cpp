// Builds a styled tree from arbitrary bytes, lays it out, changes some styles and lays it out
// again. The second layout must equal a fresh tree's with the same styles, a third compute
// with nothing changed must measure nothing and move nothing, and every box of a tree with
// finite styles must come out finite.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/layout/testing/text_stand_in.hpp"
#include "platform/layout/tree.hpp"

namespace {

using namespace platform::layout;

// Every choice in the tree, the styles and the available space is drawn from this reader in a
// fixed order, so the same bytes give the same test. It doesn't own the buffer, which must outlive
// it.
class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> b) : b_(b) {}
  // Past the end it returns 0 without advancing, so generators need no length checks and a short
  // input still gives a full recipe, finished with zero draws.
  uint8_t next() { return pos_ < b_.size() ? b_[pos_++] : 0; }
  bool flag() { return next() & 1; }
  [[nodiscard]] bool done() const { return pos_ >= b_.size(); }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

// Lengths are even numbers from 0 to 510 and percentages run from 0 to 1.5, so a child may ask for
// more than its parent has. Kind 0 reads no second byte.
Dimension dim(Bytes& in) {
  const uint8_t k = in.next();
  switch (k % 4) {
    case 0:
      return Dimension::automatic();
    case 1:
    case 2:
      return Dimension::length(float(in.next()) * 2.0f);
    default:
      return Dimension::percent(float(in.next() % 151) / 100.0f);
  }
}
// Lengths run from -32 to 95.5 in half steps, so negative margins and insets occur: a byte of 10
// gives (10 - 64) / 2 = -27.
Dimension margin(Bytes& in) {
  const uint8_t k = in.next();
  if (k % 5 == 0) return Dimension::automatic();
  if (k % 5 == 1) return Dimension::percent(float(in.next() % 31) / 100.0f);
  return Dimension::length(float(int(in.next()) - 64) / 2.0f);
}
// A length reuses the kind byte, so it is 1 to 23 and never 0, since multiples of 6 go to the
// percentage branch. Values are never negative. Exhausted input gives 0 percent.
LengthPercentage edge(Bytes& in) {
  const uint8_t k = in.next();
  if (k % 6 == 0) return LengthPercentage::percent(float(in.next() % 21) / 100.0f);
  return LengthPercentage::length(float(k % 24));
}

// Grid fields, drawn from everything they allow: every track kind, repeat counts up to the
// type's limit, auto-fill and auto-fit, line names, areas, placements with lines far out.
TrackSize track(Bytes& in) {
  TrackSize t;
  const uint8_t k = in.next();
  // One byte picks both kinds and the fraction: 100 gives min kind 0, max kind 25 % 6 = 1 and
  // fraction 3 / 2 = 1.5. Both fixed sizes are read whatever the kinds are, so the number of draws
  // doesn't depend on k.
  t.min.kind = MinTrack::Kind(k % 4);
  t.min.fixed = edge(in);
  t.max.kind = MaxTrack::Kind(k / 4 % 6);
  t.max.fixed = edge(in);
  // The top three bits give 0 to 3 in half steps, except 7, which gives a value near the float
  // maximum so that adding two of them overflows.
  t.max.fraction = k / 32 == 7 ? 3.4e38f : float(k / 32) / 2.0f;
  return t;
}
const char* const kNames[] = {"a", "b", "x"};
std::vector<TrackEntry> tracks(Bytes& in) {
  std::vector<TrackEntry> out;
  const uint8_t n = in.next() % 4;
  for (uint8_t i = 0; i < n; ++i) {
    TrackEntry e;
    const uint8_t k = in.next();
    e.repeat = TrackEntry::Repeat(k % 4);
    // Counts are 0 to 6 or the uint16_t maximum. For k = 124 the entry has repeat kind 0, count
    // 65535 (31 % 8 = 7), two tracks, and names for its three lines.
    e.count = k / 4 % 8 == 7 ? 65535 : uint16_t(k / 4 % 8);
    for (int t = 0; t < 1 + k / 32 % 2; ++t) e.tracks.push_back(track(in));
    // N tracks have N + 1 lines around them, hence the <= in the loop. Each line gets a single
    // name, and names may repeat.
    if (k / 64 % 2)
      for (size_t l = 0; l <= e.tracks.size(); ++l) e.line_names.push_back({kNames[in.next() % 3]});
    out.push_back(std::move(e));
  }
  return out;
}
GridPlacement placement(Bytes& in) {
  GridPlacement p;
  const uint8_t k = in.next();
  p.kind = GridPlacement::Kind(k % 5);
  p.line = k / 5 % 8 == 7 ? int16_t(-32768) : int16_t(int(k / 5 % 8) - 3);
  p.span = k / 40 == 5 ? 65535 : uint16_t(k / 40);
  p.name = kNames[in.next() % 3];
  return p;
}
void grid(Bytes& in, GridStyle& g) {
  g.template_columns = tracks(in);
  g.template_rows = tracks(in);
  const uint8_t k = in.next();
  // The bits of k choose which optional fields are filled. Braced lists evaluate left to right, so
  // the draws keep a defined order here and in the other brace initializers; function arguments
  // would not guarantee that.
  if (k & 1) g.auto_columns = {track(in)};
  if (k & 2) g.auto_rows = {track(in), track(in)};
  g.auto_flow = GridAutoFlow(k / 4 % 4);
  // The area shares the name "x" with kNames, so placements can refer to it. Its two drawn numbers
  // are independent, 1 to 3 and 2 to 4, so they may be equal or reversed, such as 3 and 2.
  if (k & 16)
    g.template_areas = {{"x", uint16_t(1 + in.next() % 3), uint16_t(2 + in.next() % 3), 1, 3}};
  g.row = {placement(in), placement(in)};
  g.column = {placement(in), placement(in)};
}

Style style(Bytes& in) {
  Style s;
  const uint8_t shape = in.next();
  // None is tested first and takes every multiple of 16; of the rest, remainders 0 and 2 modulo 5
  // become Flex. A zero byte, as from exhausted input, gives a node that is None and Absolute.
  s.display = shape % 16 == 0  ? Display::None
              : shape % 5 == 1 ? Display::Block
              : shape % 5 == 3 ? Display::FlowRoot
              : shape % 5 == 4 ? Display::Grid
                               : Display::Flex;
  s.position = shape / 16 % 6 == 0 ? Position::Absolute : Position::Relative;
  const uint8_t flex = in.next();
  s.flex_direction = FlexDirection(flex % 4);
  s.flex_wrap = FlexWrap(flex / 4 % 3);
  // Alignments are assigned only when their bit is set, and otherwise keep the default of a fresh
  // Style. The value byte is read only in that case too.
  if (flex / 16 % 2) s.justify_content = AlignContent(in.next() % 9);
  if (flex / 32 % 2) s.align_items = AlignItems(in.next() % 7);
  if (flex / 64 % 2) s.align_self = AlignItems(in.next() % 7);
  if (flex / 128) s.align_content = AlignContent(in.next() % 9);
  const uint8_t sizes = in.next();
  if (sizes & 1) s.size.width = dim(in);
  if (sizes & 2) s.size.height = dim(in);
  if (sizes & 4) s.min_size.width = dim(in);
  if (sizes & 8) s.max_size.height = dim(in);
  if (sizes & 16) s.flex_basis = dim(in);
  // The ratio is 0.25 to 2 in quarter steps, so it is never zero.
  if (sizes & 32) s.aspect_ratio = float(in.next() % 8 + 1) / 4.0f;
  if (sizes & 64) s.overflow = {Overflow::Hidden, Overflow::Hidden};
  if (sizes & 128) {
    s.min_size.height = dim(in);
    s.max_size.width = dim(in);
  }
  const uint8_t edges = in.next();
  if (edges & 1) s.margin = {margin(in), margin(in), margin(in), margin(in)};
  if (edges & 2) s.padding = {edge(in), edge(in), edge(in), edge(in)};
  if (edges & 4) s.border = {edge(in), edge(in), edge(in), edge(in)};
  if (edges & 8) s.gap = {edge(in), edge(in)};
  if (edges & 16) s.inset = {margin(in), margin(in), margin(in), margin(in)};
  // Factors up to the float limit, whose sums would overflow.
  s.flex_grow = edges / 32 % 8 == 7 ? 3.4e38f : float(edges / 32 % 4);
  const uint8_t shrink = in.next();
  s.flex_shrink = shrink % 8 == 7 ? 3.4e38f : float(shrink % 4);
  if (shrink / 8 % 2) s.justify_self = AlignItems(shrink / 16 % 7);
  // Grid fields don't depend on display: a node that is no grid container can still carry
  // placements for use as an item in a grid parent.
  if (shrink / 128) grid(in, s.grid.mut());
  return s;
}

using Text = testing::TextLeaf;
using testing::measure_text;

// A tree built from a recipe, its ids in the recipe's order.
struct Built {
  Tree tree;
  std::vector<NodeId> ids;
  // Indexed by the context number that build() gives each leaf, which is its recipe index.
  std::vector<Text> texts;  // per node, words = 0 for none
  NodeId root;
  size_t measures = 0;
};

// Nodes in creation order (children before their parent) with their styles and texts.
struct Recipe {
  // The three vectors are parallel: index i describes the same node in each. Child indices are
  // always lower than their parent's, which build() relies on.
  std::vector<Style> styles;
  std::vector<Text> texts;
  std::vector<std::vector<size_t>> children;
  size_t root = 0;
};

// Returns the new node's recipe index. The budget is shared by reference across the whole
// recursion, so early subtrees can use it up; starting from 60, with the root not counted, a
// recipe has at most 61 nodes. Depth stops at 5.
size_t make_node(Bytes& in, Recipe& r, int depth, size_t& budget) {
  const uint8_t k = in.next();
  const bool leaf = depth >= 5 || budget == 0 || k % 3 == 0 || in.done();
  std::vector<size_t> kids;
  if (!leaf) {
    // Asks for 1 to 6 children: k = 7 gives 1 + 2 % 6 = 3. The budget is above zero here, so a
    // non-leaf always gets at least one child, and build() can take an empty list to mean a leaf.
    const int count = 1 + k / 3 % 6;
    for (int i = 0; i < count && budget > 0; ++i) {
      --budget;
      kids.push_back(make_node(in, r, depth + 1, budget));
    }
  }
  Style s = style(in);
  Text t{0, 0, 0};
  if (leaf && k % 2) t = {1 + in.next() % 8, float(2 + in.next() % 12), float(6 + in.next() % 12)};
  // Pushed only after the recursion has returned, which puts children ahead of their parent. The
  // three pushes must stay together to keep the vectors parallel.
  r.styles.push_back(std::move(s));
  r.texts.push_back(t);
  r.children.push_back(std::move(kids));
  return r.styles.size() - 1;
}

// One forward pass is enough because every child's id is already set when its parent is reached.
// Calling it twice with the same recipe gives trees whose ids match index by index.
void build(Built& b, const Recipe& r) {
  b.ids.resize(r.styles.size());
  b.texts = r.texts;
  for (size_t i = 0; i < r.styles.size(); ++i) {
    if (r.children[i].empty()) {
      b.ids[i] = b.tree.new_leaf_with_context(r.styles[i], i);
      continue;
    }
    std::vector<NodeId> kids;
    for (size_t c : r.children[i]) kids.push_back(b.ids[c]);
    auto id = b.tree.new_with_children(r.styles[i], kids);
    if (!id) std::abort();
    b.ids[i] = *id;
  }
  b.root = b.ids[r.root];
  // The checks read unrounded layouts, so rounding is turned off.
  b.tree.set_rounding(false);
}

// Returns false when the tree reports an error. Each measure call is counted in b.measures, which
// adds up over computes until the caller resets it. Leaves without words measure as 0 by 0.
bool compute(Built& b, Size<AvailableSpace> avail) {
  auto measure = [&](Size<std::optional<float>> known, Size<AvailableSpace> av, NodeId id) {
    ++b.measures;
    const Text& t = b.texts[b.tree.context(id)];
    return t.words ? measure_text(t, known, av) : Size<float>{0, 0};
  };
  return b.tree.compute_layout(b.root, avail, measure).has_value();
}

// Absolute tolerance of 0.01 plus a relative part, so values near 1000 may differ by about 0.02. A
// NaN on either side makes the comparison false and so counts as a mismatch.
bool near(float a, float b) {
  return std::abs(a - b) <= 1e-2f + 1e-5f * std::max(std::abs(a), std::abs(b));
}

// Both trees must come from recipes of the same shape, since nodes are paired by index. The first
// mismatch is printed and aborts, which the fuzzer records as a crash.
void check_same(const Built& a, const Built& b, const char* what) {
  for (size_t i = 0; i < a.ids.size(); ++i) {
    const Layout& x = a.tree.unrounded_layout(a.ids[i]);
    const Layout& y = b.tree.unrounded_layout(b.ids[i]);
    if (!near(x.location.x, y.location.x) || !near(x.location.y, y.location.y) ||
        !near(x.size.width, y.size.width) || !near(x.size.height, y.size.height)) {
      std::fprintf(stderr, "%s: node %zu at (%g, %g, %g, %g), expected (%g, %g, %g, %g)\n", what, i,
                   x.location.x, x.location.y, x.size.width, x.size.height, y.location.x,
                   y.location.y, y.size.width, y.size.height);
      std::abort();
    }
  }
}

// LAYOUT_FUZZ_DUMP=1 prints the tree of an input, to turn a finding into a test.
const char* dim_text(Dimension d, char* buf) {
  if (d.kind == Dimension::Kind::Auto) return "auto";
  std::snprintf(buf, 32, d.kind == Dimension::Kind::Length ? "%gpx" : "%g%%",
                d.kind == Dimension::Kind::Length ? d.value : d.value * 100);
  return buf;
}
// Prints a node before its children, indented two spaces per level. The numbers are recipe
// indices, the same ones the failure messages use. An alignment of -1 means it is unset.
void dump(const Recipe& r, size_t i, int depth) {
  const Style& s = r.styles[i];
  char a[32], b[32], c[32], d[32], e[32], f[32], g[32], h[32];
  std::fprintf(stderr,
               "%*s%zu: disp %d pos %d dir %d wrap %d jc %d ai %d as %d ac %d w %s h %s minw %s "
               "maxh %s basis %s "
               "ratio %g grow %g shrink %g margin %s %s %s %s pad %g %g %g %g inset-l %s text %d\n",
               depth * 2, "", i, int(s.display), int(s.position), int(s.flex_direction),
               int(s.flex_wrap), s.justify_content ? int(*s.justify_content) : -1,
               s.align_items ? int(*s.align_items) : -1, s.align_self ? int(*s.align_self) : -1,
               s.align_content ? int(*s.align_content) : -1, dim_text(s.size.width, a),
               dim_text(s.size.height, b), dim_text(s.min_size.width, c),
               dim_text(s.max_size.height, d), dim_text(s.flex_basis, e),
               s.aspect_ratio.value_or(0), s.flex_grow, s.flex_shrink, dim_text(s.margin.left, f),
               dim_text(s.margin.right, g), dim_text(s.margin.top, h), dim_text(s.margin.bottom, a),
               s.padding.left.value, s.padding.right.value, s.padding.top.value,
               s.padding.bottom.value, dim_text(s.inset.left, b), r.texts[i].words);
  std::fprintf(
      stderr, "%*s   gap %g%s %g%s border %g %g %g %g overflow %d minh %s maxw %s inset %s %s %s\n",
      depth * 2, "", s.gap.width.value,
      s.gap.width.kind == LengthPercentage::Kind::Percent ? "%" : "", s.gap.height.value,
      s.gap.height.kind == LengthPercentage::Kind::Percent ? "%" : "", s.border.left.value,
      s.border.right.value, s.border.top.value, s.border.bottom.value, int(s.overflow.width),
      dim_text(s.min_size.height, a), dim_text(s.max_size.width, b), dim_text(s.inset.right, c),
      dim_text(s.inset.top, d), dim_text(s.inset.bottom, e));
  for (size_t k : r.children[i]) dump(r, k, depth + 1);
}

// Definite sizes run from 0 to 765 in steps of 3.
AvailableSpace space(Bytes& in) {
  const uint8_t k = in.next();
  if (k % 8 == 0) return AvailableSpace::max_content();
  if (k % 8 == 1) return AvailableSpace::min_content();
  return AvailableSpace::definite(float(in.next()) * 3.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(std::span(data, size));
  const Size<AvailableSpace> avail{space(in), space(in)};
  Recipe r;
  size_t budget = 60;
  r.root = make_node(in, r, 0, budget);
  // Restyles applied after the first layout: node index and a new style.
  std::vector<std::pair<size_t, Style>> changes;
  while (!in.done() && changes.size() < 4) {
    // The recipe always holds at least the root, so the modulo never divides by zero. A node may
    // be picked twice; changes are applied in order, so the last style wins.
    const size_t node = in.next() % r.styles.size();
    changes.emplace_back(node, style(in));
  }

  if (std::getenv("LAYOUT_FUZZ_DUMP")) {
    dump(r, r.root, 0);
    for (auto& [node, st] : changes) {
      std::fprintf(stderr, "restyle %zu:\n", node);
      Recipe one = r;
      one.styles[node] = st;
      // Works on a copy with the children cleared, so only the restyled node is printed and r
      // stays as it was for the build below.
      one.children[node].clear();
      dump(one, node, 1);
    }
  }
  Built first;
  build(first, r);
  if (!compute(first, avail)) std::abort();
  // Checked before any restyle, so it covers the first layout only.
  for (size_t i = 0; i < first.ids.size(); ++i) {
    const Layout& l = first.tree.unrounded_layout(first.ids[i]);
    if (!std::isfinite(l.location.x) || !std::isfinite(l.location.y) ||
        !std::isfinite(l.size.width) || !std::isfinite(l.size.height)) {
      std::fprintf(stderr, "node %zu is not finite\n", i);
      std::abort();
    }
  }
  for (auto& [node, s] : changes) {
    first.tree.set_style(first.ids[node], s);
    // The recipe takes the same styles as the live tree, so the fresh tree built from it below
    // starts out with the final styles.
    r.styles[node] = s;
  }
  if (!compute(first, avail)) std::abort();

  Built fresh;
  build(fresh, r);
  if (!compute(fresh, avail)) std::abort();
  check_same(first, fresh, "relayout after restyling");

  // Nothing changed: nothing is measured and nothing moves.
  std::vector<Layout> before;
  for (NodeId id : first.ids) before.push_back(first.tree.unrounded_layout(id));
  // The earlier computes have already counted measures, so the counter must be zeroed after them
  // and before the third one.
  first.measures = 0;
  if (!compute(first, avail)) std::abort();
  if (first.measures != 0) std::abort();
  // Exact equality here, not near(): an unchanged tree must give back the very same values.
  for (size_t i = 0; i < first.ids.size(); ++i)
    if (!(first.tree.unrounded_layout(first.ids[i]) == before[i])) std::abort();
  return 0;
}
