// Layout of large trees: first layout and re-layout after one leaf changes; deep chains;
// grids of auto-placed items.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/proceso.hpp"
#include "platform/layout/grid_placement.hpp"
#include "platform/layout/testing/stepping_placement.hpp"
#include "platform/layout/tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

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

// A chain of `containers` nested containers around `leaf_id`; gives the outermost.
NodeId make_chain(Tree& t, int containers, NodeId leaf_id) {
  NodeId n = leaf_id;
  for (int i = 1; i <= containers; ++i) n = *t.new_with_children(container(i, i), std::vector{n});
  return n;
}

// A chain of 1,000 nested columns around a leaf: first layout.
void deep_chain(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<Tree>(1024);
    const NodeId n = make_chain(*t, 999, t->new_leaf(leaf(0)));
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
// A grid of `count` columns of one track size.
Style grid_of_columns(uint16_t count, TrackSize track) {
  Style g;
  g.display = Display::Grid;
  TrackEntry cols;
  cols.repeat = TrackEntry::Repeat::Count;
  cols.count = count;
  cols.tracks = {track};
  g.grid.mut().template_columns = {cols};
  return g;
}

NodeId make_grid(Tree& t, std::vector<NodeId>& items) {
  for (int i = 0; i < 10000; ++i) items.push_back(t.new_leaf(leaf(i * 3 + 1)));
  TrackSize fr;
  fr.max = {MaxTrack::Kind::Fraction, {}, 1.0f};
  Style g = grid_of_columns(100, fr);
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

// What a first layout of a chain cost: its time, and the page faults it took.
struct ChainCost {
  int64_t ns = -1;
  long faults = 0;
};

long page_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

// Out of line, so that callgrind can count this layout alone (--toggle-collect=*timed_layout*).
[[gnu::noinline]] ChainCost timed_layout(Tree& t, NodeId root) {
  const long faults = page_faults();
  const auto start = std::chrono::steady_clock::now();
  if (!t.compute_layout(root, kAvail, measure)) return {};
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count(),
          page_faults() - faults};
}

// The first layout of a chain of `containers` levels in this process, after laying out and
// dropping the chains of `before` first.
ChainCost first_chain_layout(int containers, std::initializer_list<int> before) {
  for (const int levels : before) {
    Tree t(size_t(levels) + 1);
    const NodeId root = make_chain(t, levels, t.new_leaf(leaf(0)));
    if (!t.compute_layout(root, kAvail, measure)) return {};
  }
  Tree t(size_t(containers) + 1);
  return timed_layout(t, make_chain(t, containers, t.new_leaf(leaf(0))));
}

// Started again with LAYOUT_BENCH_CHAIN="<containers> <used>", this program lays out one chain
// before its benchmarks start, writes the nanoseconds and page faults it took to standard error
// and ends: in a used process after other deep chains (100,000 and 200,000 levels, twice), else
// as the process's first.
[[maybe_unused]] const bool chain_child = [] {
  const char* job = std::getenv("LAYOUT_BENCH_CHAIN");
  if (job == nullptr) return false;
  int containers = 0, used = 0;
  if (std::sscanf(job, "%d %d", &containers, &used) != 2) std::_Exit(2);
  const ChainCost c = used != 0 ? first_chain_layout(containers, {100000, 199999, 100000, 199999})
                                : first_chain_layout(containers, {});
  std::fprintf(stderr, "%lld %ld\n", static_cast<long long>(c.ns), c.faults);
  std::fflush(stderr);
  std::_Exit(c.ns < 0 ? 1 : 0);
}();

// The first layout of a chain of range(0) levels, each in a process of its own: range(1) 0 the
// process's first deep layout, 1 after others. per_node is the time per level.
void deep_first_layout(benchmark::State& state) {
  const auto env = base::testing::entorno_filtrado(
      [](const std::string& v) { return v.starts_with("LAYOUT_BENCH_CHAIN="); },
      {"LAYOUT_BENCH_CHAIN=" + std::to_string(state.range(0)) + " " +
       std::to_string(state.range(1))});
  const std::filesystem::path err =
      std::filesystem::temp_directory_path() / ("layout_bench_chain." + std::to_string(getpid()));
  double faults = 0;
  for (auto _ : state) {
    const auto p = base::testing::lanzar({"/proc/self/exe"}, env, err);
    if (p.pid <= 0 || base::testing::esperar(p.pid, std::chrono::minutes(5)).value_or(-1) != 0)
      return state.SkipWithError("the layout's process failed");
    long long ns = 0;
    long took = 0;
    if (std::sscanf(base::testing::leer_archivo_texto(err).c_str(), "%lld %ld", &ns, &took) != 2)
      return state.SkipWithError("no figures from the layout's process");
    state.SetIterationTime(double(ns) * 1e-9);
    faults += double(took);
  }
  std::filesystem::remove(err);
  state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
  state.counters["per_node"] =
      benchmark::Counter(double(state.range(0) + 1), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// A chain of `range(0)` nested containers around a leaf whose width changes before each
// layout, so that every level is laid out again; per_node is the time per level.
void deep_relayout(benchmark::State& state) {
  const int containers = int(state.range(0));
  Tree t(size_t(containers) + 1);
  const NodeId leaf_id = t.new_leaf(leaf(0));
  const NodeId n = make_chain(t, containers, leaf_id);
  if (!t.compute_layout(n, kAvail, measure)) state.SkipWithError("layout failed");
  int i = 0;
  for (auto _ : state) {
    Style s = t.style(leaf_id);
    s.size.width = Dimension::length(float(10 + i++ % 2));
    t.set_style(leaf_id, s);
    benchmark::DoNotOptimize(t.compute_layout(n, kAvail, measure));
  }
  state.counters["per_node"] =
      benchmark::Counter(double(containers + 1), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Items of a grid of `cols` columns, auto-placed: most span one to three columns, every fifth
// two rows; every 13th is locked to a column and every 17th to a row. The first one is locked
// to row line `first_row` when that is not 0 (9,999: a grid too large for a cell map).
struct GridItemShape {
  int col_span, row_span;
  int col_line = 0, row_line = 0;  // 0: auto
};
GridItemShape grid_item_shape(int i, int items, int cols, int first_row) {
  GridItemShape s{1 + (i * 7 % 5 == 0 ? 2 : i % 2), i % 5 == 0 ? 2 : 1};
  if (i % 13 == 0) s.col_line = 1 + i % (cols - 2);
  if (i % 17 == 0) s.row_line = 1 + (i / 17) % std::max(1, items / cols);
  if (i == 0 && first_row > 0) s.row_line = first_row;
  return s;
}

NodeId make_auto_grid(Tree& t, int items, bool dense, int cols, int first_row) {
  std::vector<NodeId> kids;
  for (int i = 0; i < items; ++i) {
    const GridItemShape sh = grid_item_shape(i, items, cols, first_row);
    Style s;
    GridStyle& g = s.grid.mut();
    const auto line = [](int l, int span, GridLine& gl) {
      if (l > 0) gl.start = {GridPlacement::Kind::Line, int16_t(l), 1, {}};
      gl.end = {GridPlacement::Kind::Span, 0, uint16_t(span), {}};
    };
    line(sh.col_line, sh.col_span, g.column);
    line(sh.row_line, sh.row_span, g.row);
    s.size = {Dimension::length(10), Dimension::length(10)};
    kids.push_back(t.new_leaf(s));
  }
  TrackSize px;
  px.min = {MinTrack::Kind::Fixed, LengthPercentage::length(12)};
  px.max = {MaxTrack::Kind::Fixed, LengthPercentage::length(12), 0};
  Style g = grid_of_columns(uint16_t(cols), px);
  g.grid.mut().auto_flow = dense ? GridAutoFlow::RowDense : GridAutoFlow::Row;
  return *t.new_with_children(g, kids);
}

// First layout of such a grid (placement included), per item: range(1) dense, range(2) the
// columns, range(3) the first item's row line.
void grid_auto_placement(benchmark::State& state) {
  const int items = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<Tree>(size_t(items) + 1);
    const NodeId root =
        make_auto_grid(*t, items, state.range(1) != 0, int(state.range(2)), int(state.range(3)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(t->compute_layout(root, kAvail, measure));
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.counters["per_item"] = benchmark::Counter(
      double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The items of such a grid as placement takes them.
std::vector<detail::FlowItem> flow_items(int items, int cols, int first_row) {
  std::vector<detail::FlowItem> flow;
  for (int i = 0; i < items; ++i) {
    const GridItemShape sh = grid_item_shape(i, items, cols, first_row);
    detail::FlowItem it{{0, sh.row_span, false}, {0, sh.col_span, false}};
    if (sh.row_line > 0) it.major = {sh.row_line - 1, sh.row_line - 1 + sh.row_span, true};
    if (sh.col_line > 0) it.minor = {sh.col_line - 1, sh.col_line - 1 + sh.col_span, true};
    flow.push_back(it);
  }
  return flow;
}

// Placement alone of such items: range(1) dense; range(2) 0 for 40 columns, 1 for 500 columns
// with the first item on row line 9,999; range(3) 1 to keep the cell map whatever its size,
// 0 to go without it.
void grid_placement(benchmark::State& state) {
  const int items = int(state.range(0));
  const bool far = state.range(2) != 0;
  const int cols = far ? 500 : 40;
  const std::vector<detail::FlowItem> flow = flow_items(items, cols, far ? 9999 : 0);
  const bool dense = state.range(1) != 0;
  const size_t max_cells = state.range(3) != 0 ? SIZE_MAX : 0;
  std::vector<detail::FlowItem> placed;
  for (auto _ : state) {
    placed = flow;
    detail::place_in_flow(placed, cols, dense, max_cells);
    benchmark::DoNotOptimize(placed.data());
  }
  state.counters["per_item"] = benchmark::Counter(
      double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same 40 columns placed one cell at a time, as placement first did; range(1) dense.
void grid_placement_stepping(benchmark::State& state) {
  const int items = int(state.range(0));
  const std::vector<detail::FlowItem> flow = flow_items(items, 40, 0);
  std::vector<detail::FlowItem> placed;
  for (auto _ : state) {
    placed = flow;
    testing::stepping_place_in_flow(placed, 40, state.range(1) != 0);
    benchmark::DoNotOptimize(placed.data());
  }
  state.counters["per_item"] = benchmark::Counter(
      double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The fuzz input of two nested grids 10,000 tracks square, whose items once took every
// cell of the outer one to place: all the fuzz target does with it (four layouts).
void fuzz_grid_input(benchmark::State& state) {
  std::ifstream f(LAYOUT_SLOW_INPUT, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  if (bytes.empty()) state.SkipWithError("no input");
  for (auto _ : state) LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

BENCHMARK(deep_relayout)
    ->ArgName("containers")
    ->Arg(1000)
    ->Arg(1023)
    ->Arg(1024)
    ->Arg(10000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
// A few processes each: a count chosen by time would start hundreds for the short chains.
BENCHMARK(deep_first_layout)
    ->ArgNames({"containers", "used"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fuzz_grid_input)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(grid_placement)
    ->ArgNames({"items", "dense", "far", "map"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(grid_placement_stepping)
    ->ArgNames({"items", "dense"})
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(grid_auto_placement)
    ->ArgNames({"items", "dense", "cols", "first_row"})
    ->ArgsProduct({{1000, 10000}, {0, 1}, {40}, {0}})
    ->ArgsProduct({{100000}, {0, 1}, {500}, {2, 9999}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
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
