// Layout of large trees: first layout and re-layout after one leaf changes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/layout/tree.hpp"

namespace platform::layout {
namespace {

struct Built {
  Tree tree{1 << 17};
  NodeId root{};
  std::vector<NodeId> leaves;
};

// A text-like measure: width from the available space, 20 px lines.
Size<float> text_measure(Size<std::optional<float>> known, Size<AvailableSpace> avail, NodeId id) {
  const float words = float(3 + id.index() % 5), word = 9;
  float w = known.width                                            ? *known.width
            : avail.width.kind == AvailableSpace::Kind::MinContent ? word
            : avail.width.kind == AvailableSpace::Kind::MaxContent
                ? words * word
                : std::clamp(avail.width.value, word, words * word);
  const float per_line = std::max(1.0f, float(int(w / word)));
  return {w, float(int((words + per_line - 1) / per_line)) * 20};
}

Style container(int depth, int i) {
  Style s;
  s.flex_direction = depth % 2 ? FlexDirection::Column : FlexDirection::Row;
  s.padding = {LengthPercentage::length(2), LengthPercentage::length(2),
               LengthPercentage::length(2), LengthPercentage::length(2)};
  s.gap = {LengthPercentage::length(1), LengthPercentage::length(1)};
  if (i % 3 == 0) s.flex_grow = 1;
  if (i % 4 == 1) s.justify_content = JustifyContent::SpaceBetween;
  if (i % 5 == 2) s.align_items = AlignItems::Center;
  if (i % 7 == 3) s.flex_wrap = FlexWrap::Wrap;
  return s;
}

Style leaf(int i) {
  Style s;
  if (i % 3 == 0)
    s.size = {Dimension::length(float(10 + i % 40)), Dimension::length(float(8 + i % 20))};
  if (i % 3 == 1) s.flex_grow = 1;
  return s;
}

NodeId build(Built& b, int depth, int max_depth, int fanout, int& count, int limit) {
  if (depth == max_depth || count + fanout > limit) {
    ++count;
    const NodeId id = b.tree.new_leaf(leaf(count));
    b.leaves.push_back(id);
    return id;
  }
  std::vector<NodeId> kids;
  for (int i = 0; i < fanout && count < limit; ++i)
    kids.push_back(build(b, depth + 1, max_depth, fanout, count, limit));
  ++count;
  return *b.tree.new_with_children(container(depth, count), kids);
}

// 0 wide: 100,000 nodes in 5 levels (fan-out 10); 1 deep: 100,000 nodes in 17 levels
// (fan-out 2); 2: 10,000 nodes in 4 levels; 3: 1,000 nodes in 3 levels.
void make(Built& b, int64_t kind) {
  int count = 0;
  b.root = kind == 1   ? build(b, 0, 16, 2, count, 100000)
           : kind == 2 ? build(b, 0, 4, 10, count, 10000)
           : kind == 3 ? build(b, 0, 3, 10, count, 1000)
                       : build(b, 0, 5, 10, count, 100000);
}

auto measure = &text_measure;  // FunctionRef refers to this pointer
const Size<AvailableSpace> kAvail{AvailableSpace::definite(1920), AvailableSpace::definite(1080)};

void first_layout(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<Built>();
    make(*b, state.range(0));
    state.ResumeTiming();
    benchmark::DoNotOptimize(b->tree.compute_layout(b->root, kAvail, measure));
    state.PauseTiming();
    state.counters["nodes"] = double(b->tree.node_count());
    b.reset();
    state.ResumeTiming();
  }
}

// One leaf changes size (a different leaf each time, every one twice: it grows, then it
// shrinks back), and the tree is laid out again.
void relayout_one_leaf(benchmark::State& state) {
  Built b;
  make(b, state.range(0));
  (void)b.tree.compute_layout(b.root, kAvail, measure);
  size_t i = 0;
  for (auto _ : state) {
    const NodeId leaf = b.leaves[(i / 2 * 7919) % b.leaves.size()];
    Style s = b.tree.style(leaf);
    s.min_size.width = i % 2 ? Dimension::automatic() : Dimension::length(60);
    b.tree.set_style(leaf, s);
    ++i;
    benchmark::DoNotOptimize(b.tree.compute_layout(b.root, kAvail, measure));
  }
  state.counters["nodes"] = double(b.tree.node_count());
}

// A leaf is marked dirty without changing.
void relayout_dirty_leaf(benchmark::State& state) {
  Built b;
  make(b, state.range(0));
  (void)b.tree.compute_layout(b.root, kAvail, measure);
  size_t i = 0;
  for (auto _ : state) {
    b.tree.mark_dirty(b.leaves[(i++ * 7919) % b.leaves.size()]);
    benchmark::DoNotOptimize(b.tree.compute_layout(b.root, kAvail, measure));
  }
  state.counters["nodes"] = double(b.tree.node_count());
}

void steady_relayout(benchmark::State& state) {
  Built b;
  make(b, state.range(0));
  (void)b.tree.compute_layout(b.root, kAvail, measure);
  for (auto _ : state) benchmark::DoNotOptimize(b.tree.compute_layout(b.root, kAvail, measure));
}

// A chain of 1,000 nested columns around a leaf: first layout.
void deep_chain(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<Tree>(1024);
    NodeId n = t->new_leaf(leaf(0));
    for (int i = 1; i < 1000; ++i) n = *t->new_with_children(container(i, i), std::vector{n});
    state.ResumeTiming();
    benchmark::DoNotOptimize(t->compute_layout(n, kAvail, measure));
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
}

// One column with 1,000,000 fixed-size children: building the node and its first layout.
void million_children(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<Tree>(1000001);
    std::vector<NodeId> kids;
    kids.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) kids.push_back(t->new_leaf(leaf(i * 3)));
    state.ResumeTiming();
    Style column;
    column.flex_direction = FlexDirection::Column;
    const NodeId root = *t->new_with_children(column, kids);
    benchmark::DoNotOptimize(t->compute_layout(root, kAvail, measure));
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
}

// A 100 by 100 grid of auto-placed items: 100 columns of minmax(auto, 1fr), rows from
// content, text-like leaves.
NodeId make_grid(Tree& t, std::vector<NodeId>& items) {
  for (int i = 0; i < 10000; ++i) items.push_back(t.new_leaf(leaf(i * 3 + 1)));
  Style g;
  g.display = Display::Grid;
  TrackEntry cols;
  cols.repeat = TrackEntry::Repeat::Count;
  cols.count = 100;
  TrackSize fr;
  fr.max = {MaxTrack::Kind::Fraction, {}, 1.0f};
  cols.tracks = {fr};
  g.grid.mut().template_columns = {cols};
  g.gap = {LengthPercentage::length(2), LengthPercentage::length(2)};
  return *t.new_with_children(g, items);
}

void grid_first_layout(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<Tree>(10001);
    std::vector<NodeId> items;
    const NodeId root = make_grid(*t, items);
    state.ResumeTiming();
    benchmark::DoNotOptimize(t->compute_layout(root, kAvail, measure));
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
}

void grid_relayout_one_item(benchmark::State& state) {
  Tree t(10001);
  std::vector<NodeId> items;
  const NodeId root = make_grid(t, items);
  (void)t.compute_layout(root, kAvail, measure);
  size_t i = 0;
  for (auto _ : state) {
    const NodeId item = items[(i / 2 * 7919) % items.size()];
    Style s = t.style(item);
    s.min_size.width = i % 2 ? Dimension::automatic() : Dimension::length(6);
    t.set_style(item, s);
    ++i;
    benchmark::DoNotOptimize(t.compute_layout(root, kAvail, measure));
  }
}

BENCHMARK(grid_first_layout)->Unit(benchmark::kMillisecond);
BENCHMARK(grid_relayout_one_item)->Unit(benchmark::kMicrosecond);
BENCHMARK(deep_chain)->Unit(benchmark::kMicrosecond);
BENCHMARK(million_children)->Unit(benchmark::kMillisecond);
BENCHMARK(first_layout)->ArgName("tree")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(relayout_one_leaf)->ArgName("tree")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(relayout_dirty_leaf)->ArgName("tree")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(steady_relayout)->ArgName("tree")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace platform::layout
