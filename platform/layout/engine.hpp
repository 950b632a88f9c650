// Private parts of the layout tree: node storage, the per-node cache and the algorithms.
//
// The layout recurses, a few calls per level of the tree. What a level keeps while the levels
// below it are worked out lies in records of the thread's `LevelArena` rather than in those
// calls' frames, and a call that only prepares another hands over to it: a walk down a deep
// tree then touches a few hundred bytes of stack a level, and stays in the cache longer. The
// intrinsic widths' walk keeps all its levels in the arena and runs in one frame.
//
// Layout modes, dispatched by `layout_node` on the node's display and position:
//
//   mode        file        reads (style, parent)                    writes (node, cache)
//   leaf        engine.cpp  sizes, limits, ratio, padding and        nothing of its own: its size,
//                           border; the known and available sizes;   which `layout_node` keeps
//                           the measure callback for the content
//   flex        flex.cpp    flex, gap and alignment fields; the      each item's box; an extent
//                           children's briefs, resolved boxes,       when asked (how far the
//                           content widths and sizes at a main size  content reaches)
//   block,      block.cpp   widths, heights and margins of the       each child's box; a nested
//   flow-root               children; the `Flow` nested blocks       block its own `Flow` (the
//                           pass up; whether margins collapse        margins passing through it)
//   grid        grid.cpp    grid fields, gaps, alignment; the        each item's box; the kept
//                           items' placements and contributions      `GridMemo` (placement and
//                           through `layout_node`                    measures) in `Scratch::grids`
//   absolute    engine.cpp  insets, margins, ratio, self-alignment;  each absolute child's box
//                           the container's size and border, each
//                           child's static position (`StaticPosFn`)
//
// Every mode sizes children through `layout_node`, which keeps each result in the node's
// `Cache` (sizes in its slots, a final layout in `final_entry`) and its intrinsic widths in its
// `WidthCache`; only a final layout (`Mode::Perform`) writes boxes. What a cached result may be
// reused for is read from the `Box` flags the tree sets with the styles.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "platform/layout/tree.hpp"

// A call that must replace its caller's frame (GCC makes such calls sibling calls unasked;
// clang only when told, its stack arguments being changed).
#if defined(__clang__)
#define LAYOUT_TAIL [[clang::musttail]]
#else
#define LAYOUT_TAIL
#endif

namespace platform::layout::detail {

using OptF = std::optional<float>;
using OptSize = Size<OptF>;
using Avail = Size<AvailableSpace>;
inline constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

inline float clamp_size(float v, OptF lo, OptF hi) {
  if (hi && v > *hi) v = *hi;
  if (lo && v < *lo) v = *lo;
  return v;
}

// Whether a box of style `s` lays its items out in wrapping columns.
inline bool wraps_columns(const Style& s) {
  return s.display == Display::Flex && s.flex_wrap != FlexWrap::NoWrap &&
         (s.flex_direction == FlexDirection::Column ||
          s.flex_direction == FlexDirection::ColumnReverse);
}

// Optional floats packed as bit patterns, so that keys compare bit for bit: "none" is a NaN
// payload no arithmetic produces, and a cache record stays a few cache lines.
inline constexpr uint32_t kNoneBits = 0x7fa5a5a5u;
inline uint32_t pack(OptF v) { return v ? std::bit_cast<uint32_t>(*v) : kNoneBits; }
inline uint32_t pack(AvailableSpace a) {
  return a.is_definite() ? std::bit_cast<uint32_t>(a.value) : 0u;
}

struct SizeKey {
  uint32_t known_w, known_h, parent_w, parent_h, avail_w, avail_h;
  // Bits 0-1 and 2-3: the available-space kinds; 4: `content` (the node's own height, min and
  // max height ignored); 5: `indefinite` (a known height that percentages inside may not use).
  uint8_t flags;
  bool operator==(const SizeKey& o) const {
    return known_w == o.known_w && known_h == o.known_h && parent_w == o.parent_w &&
           parent_h == o.parent_h && avail_w == o.avail_w && avail_h == o.avail_h &&
           flags == o.flags;
  }
};
inline SizeKey make_key(OptSize known, OptSize parent, Avail avail, bool content, bool indefinite) {
  return {pack(known.width),
          pack(known.height),
          pack(parent.width),
          pack(parent.height),
          pack(avail.width),
          pack(avail.height),
          uint8_t(uint8_t(avail.width.kind) | uint8_t(avail.height.kind) << 2 |
                  uint8_t(content) << 4 | uint8_t(indefinite) << 5)};
}

struct Widths {
  float min = 0, max = 0;
};

struct CacheEntry {
  SizeKey key;
  Size<float> size;
};

// A few remembered sizes and the last final layout; kept apart from the styles so that walks
// read as few cache lines as they can (two per record).
struct alignas(64) Cache {
  static constexpr int kSlots = 2;
  uint8_t used = 0;
  uint8_t next = 0;
  bool final_valid = false;
  bool dirty = true;
  uint32_t final_epoch = 0;    // the computation that made the final layout
  uint32_t partial_epoch = 0;  // the last computation in which a speculation turned partial
  CacheEntry final_entry;
  CacheEntry slots[kSlots];
  void reset() {
    used = 0;
    next = 0;
    final_valid = false;
  }
};

// The intrinsic widths for two parent widths, on one cache line with their neighbours'.
struct alignas(32) WidthCache {
  uint8_t valid = 0;  // bit k: slot k is filled
  uint8_t next = 0;   // the slot to fill next
  uint32_t parent[2];
  Widths width[2];
};

// On whole cache lines, so that the fields of a style read first share one.
struct alignas(64) Node {
  Style style;
  uint64_t context = 0;
};

// The style fields read per item in the flex and block passes, copied when the style is set so
// that walks over children touch one small record instead of several lines of the full style.
struct Brief {
  Display display = Display::Flex;
  Position position = Position::Relative;
  std::optional<AlignSelf> align_self{};
  std::optional<JustifySelf> justify_self{};
  // Bits 0-3: auto margin left, right, top, bottom; 4: auto (or unusable) width; 5: height;
  // 6: overflow hidden or scroll on either axis; 7: the height is content-based (auto, no
  // minimum, maximum or ratio), so sizing "from content" changes nothing; 8, 9: the width,
  // the height scrolls (hidden, scroll, or visible beside an axis that scrolls).
  uint16_t bits = 0;
  float aspect = 0;  // a usable ratio, or 0
  float flex_grow = 0, flex_shrink = 1;
  Dimension flex_basis{};
  [[nodiscard]] bool auto_margin(int side) const { return bits >> side & 1; }
  [[nodiscard]] bool auto_width() const { return bits >> 4 & 1; }
  [[nodiscard]] bool auto_height() const { return bits >> 5 & 1; }
  [[nodiscard]] bool scroller() const { return bits >> 6 & 1; }
  [[nodiscard]] bool content_height() const { return bits >> 7 & 1; }
  [[nodiscard]] bool scrolls_x() const { return bits >> 8 & 1; }
  [[nodiscard]] bool scrolls_y() const { return bits >> 9 & 1; }
  [[nodiscard]] OptF ratio() const { return aspect > 0 ? OptF(aspect) : std::nullopt; }
};
Brief make_brief(const Style& s);

// A style's sizes and edges resolved against a parent size; padding and border are never negative.
struct Resolved {
  OptSize size, min, max;
  Rect4<float> pb, margin;
};
Resolved resolve_box(const Style& s, OptSize parent);
// Room for a resolved box, written only when a box is resolved into it: a frame or a record
// that holds one does not write its cache lines for nothing.
struct ResolvedRoom {
  union {
    Resolved box;
  };
  ResolvedRoom() {}
};
// A width from content, bounded by the box's height limits (its padding and border at least)
// carried through its ratio, width / height.
float transfer_height_limits(float w, const Resolved& r, float ratio);
// Border widths against the parent's width, never negative.
Rect4<float> resolve_border(const Style& s, OptF parent_w);
Rect4<float> resolve_border(const Rect4<LengthPercentage>& border, OptF parent_w);
// Padding (never negative) plus border on each side.
Rect4<float> padding_border(const Rect4<LengthPercentage>& padding,
                            const Rect4<LengthPercentage>& border, OptF parent_w);

// Links and results, kept apart from the bulky styles so that walks stay in cache.
struct Box {
  uint32_t parent = kNone;
  uint32_t first_child = 0;
  uint32_t child_count = 0;
  Layout unrounded;
  // Laid out again since the last rounding.
  bool round_dirty = true;
  // Whether the style has percentages of the parent's width (bit 0) or height (bit 1).
  uint8_t pct = 0;
  // Whether the layout inside depends on the box's height being definite: a grid's rows, a
  // percentage gap, a child with a ratio (stretched to a definite height, it takes its width from
  // it), or a node below with percentages of its parent's height.
  bool reads_definite_h = false;
  // Whether a height above the content height only leaves room at the bottom: a block, or a
  // single-line column packed at the start, whose children neither grow into the room nor
  // are placed against the bottom.
  bool taller_is_inert = false;
  // Whether some child is absolutely positioned.
  bool has_absolute = false;
  // Whether some in-flow child is moved from its place by an inset.
  bool has_offset = false;
  // A wrapping column whose items a known height may break into other lines than the open
  // height that settled at it did.
  bool height_breaks_lines = false;
};

// A flex item while its container is laid out.
struct Item {
  // Filled in field by field as the container is laid out: no zeroing first.
  Item() {}
  uint32_t node;
  OptF size_main, size_cross, transferred_main;
  bool cross_auto;  // only an auto cross size stretches (an unresolvable percentage does not)
  OptF min_main, max_main, min_cross, max_cross;
  float m_ms, m_me, m_cs, m_ce;  // flow-relative margins
  bool a_ms, a_me, a_cs, a_ce;   // auto margins
  float pb_main, pb_cross;
  AlignItems align;
  float grow, shrink;
  float basis = 0, hyp_main = 0, target = 0, hyp_cross = 0, target_cross = 0;
  float min_eff = 0;
  bool frozen = false;
  float off_main = 0, off_cross = 0;
  [[nodiscard]] float outer_main_margins() const { return m_ms + m_me; }
  [[nodiscard]] float outer_cross_margins() const { return m_cs + m_ce; }
  // Whether the item stretches to its line's cross size, and the size it then takes.
  [[nodiscard]] bool stretches() const {
    return align == AlignItems::Stretch && cross_auto && !a_cs && !a_ce;
  }
  [[nodiscard]] float stretched_cross(float line) const {
    return std::max(clamp_size(line - outer_cross_margins(), min_cross, max_cross), pb_cross);
  }
};

// The rounded layout and what the last rounding saw: the box's absolute unrounded and its
// parent's rounded position. Only rounding reads these, so they stay out of the boxes.
struct Rounded {
  Layout rounded;
  float last_ax = NAN, last_ay = NAN, last_rpx = NAN, last_rpy = NAN;
};

// A flex line: its items [begin, end), cross size and cross offset.
struct FlexLine {
  uint32_t begin, end;
  float cross = 0;
  float off = 0;
};

// Scratch records (items, lines, positions) of the containers being laid out, innermost
// last. Room for every node is made up front, so an outer container's records never
// move while inner ones are added, and no container allocates. The storage is raw: each
// record is constructed as it is added, and none needs destroying.
template <class T>
class Frame;
template <class T>
class ScratchStack {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  ScratchStack() = default;
  ScratchStack(const ScratchStack&) = delete;
  ScratchStack& operator=(const ScratchStack&) = delete;
  ~ScratchStack() {
    if (data_ != nullptr) std::allocator<T>().deallocate(data_, cap_);
  }

 private:
  friend class Frame<T>;
  T* data_ = nullptr;
  size_t cap_ = 0, top_ = 0;
};

template <class T>
class Frame {
 public:
  Frame(ScratchStack<T>& s, size_t nodes) : s_(s) {
    // The storage never moves while frames are open: only the outermost frame makes room.
    if (s_.top_ == 0 && s_.cap_ < nodes) {
      if (s_.data_ != nullptr) std::allocator<T>().deallocate(s_.data_, s_.cap_);
      s_.data_ = std::allocator<T>().allocate(nodes);
      s_.cap_ = nodes;
    }
    base_ = uint32_t(s_.top_);
    data_ = s_.data_ + base_;
  }
  ~Frame() { s_.top_ = base_; }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  void push_back(const T& it) { emplace_back() = it; }
  // A value-initialised record at the end, filled in place.
  T& emplace_back() {
    base::invariante(s_.top_ < s_.cap_, "layout: scratch stack overflow");
    ++s_.top_;
    return *::new (static_cast<void*>(data_ + size_++)) T();
  }
  [[nodiscard]] size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }

 private:
  ScratchStack<T>& s_;
  T* data_;
  // Within the node count, which ids bound to 32 bits; kept small, as a record of the recursion.
  uint32_t base_;
  uint32_t size_ = 0;
};

// Records of the calls of a recursion in progress, innermost last, kept here rather than in
// the recursion's frames, which take one a level: a deep tree's walk then touches fewer bytes
// a level. In blocks that never move while a record is in use. Each thread keeps one arena for
// every tree it lays out (`thread_levels`), with the blocks it has needed, so that a tree laid
// out after others finds its room faulted in already; a layout inside a measure callback
// stacks its records above the outer one's.
class LevelArena {
 public:
  static constexpr size_t kAlign = 64;
  LevelArena() = default;
  LevelArena(const LevelArena&) = delete;
  LevelArena& operator=(const LevelArena&) = delete;
  ~LevelArena();
  // Room for `bytes` above every record in use.
  [[gnu::always_inline]] void* push(size_t bytes) {
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    char* p = top_;
    if (size_t(end_ - p) < bytes) [[unlikely]]
      p = next_block(bytes);
    top_ = p + bytes;
    return p;
  }
  // Gives back the last record pushed.
  [[gnu::always_inline]] void pop(void* record) {
    top_ = static_cast<char*>(record);
    // The block below may have room left at its end: the next record starts a block again.
    if (top_ == begin_) [[unlikely]]
      previous_block();
  }

 private:
  struct Block {
    char* begin;
    size_t size;
  };
  [[gnu::noinline]] char* next_block(size_t bytes);
  [[gnu::noinline]] void previous_block();
  std::vector<Block> blocks_;
  size_t at_ = 0;  // the block in use, when `begin_` is set
  char *begin_ = nullptr, *top_ = nullptr, *end_ = nullptr;
};
// The calling thread's arena, given back when the thread ends (never at process exit).
LevelArena& thread_levels();

// A record built in the arena, given back by a `LevelRelease`: by the caller's own, or by the
// work the caller hands over to, called last, so that the caller's frame leaves the
// recursion's path while the work runs.
template <class T, class... A>
T& level_record(LevelArena& a, A&&... args) {
  static_assert(alignof(T) <= LevelArena::kAlign);
  void* p = a.push(sizeof(T));
  try {
    return *::new (p) T(std::forward<A>(args)...);
  } catch (...) {
    a.pop(p);
    throw;
  }
}
template <class T>
class LevelRelease {
 public:
  LevelRelease(LevelArena& a, T& t) : a_(a), t_(t) {}
  ~LevelRelease() {
    t_.~T();
    a_.pop(&t_);
  }
  LevelRelease(const LevelRelease&) = delete;
  LevelRelease& operator=(const LevelRelease&) = delete;

 private:
  LevelArena& a_;
  T& t_;
};

// What a grid container keeps between computations (grid.cpp): its placed items and their
// contributions, so that a change of one item sizes the tracks without asking every item again.
struct GridMemo;
struct GridMemoDeleter {
  void operator()(GridMemo* m) const;
};

// Scratch stacks kept by the tree between computations.
struct Scratch {
  ScratchStack<Item> items;
  ScratchStack<FlexLine> lines;
  ScratchStack<float> floats;
  // Per grid container. Dropped when its style, or where a child is placed, changes.
  std::unordered_map<uint32_t, std::unique_ptr<GridMemo, GridMemoDeleter>> grids;
};

// Adjoining vertical margins collapse into the largest positive one plus the most negative one.
struct Strut {
  float pos = 0, neg = 0;
  void add(float m) {
    pos = std::max(pos, m);
    neg = std::min(neg, m);
  }
  void add(const Strut& o) {
    pos = std::max(pos, o.pos);
    neg = std::min(neg, o.neg);
  }
  [[nodiscard]] float sum() const { return pos + neg; }
};

// What a plain block nested in block flow passes to its parent, for the width it was laid
// out at: the margins of its children that collapse through its top and its bottom, and
// whether it is empty, so that its own top and bottom margins collapse together.
struct Flow {
  float width = NAN;
  Strut top, bottom;
  bool empty = false;
};

// In a deep tree the recursion's frames leave the cache, and each return would wait for its
// caller's frame: having just returned from a level, asks for the frames some levels up
// (`bytes` of them, about what one level takes) ahead of the returns that read them.
// Out of line, so that its callers need no frame pointer; its own frame lies just below theirs.
[[gnu::noinline]] void prefetch_callers(size_t bytes);
// About what a level of the layout's recursion takes.
inline constexpr size_t kLayoutLevelBytes = 512;

struct GridSetup;
struct GridItem;

// A node's layout past its cache: its sizes as far as its own style settles them, kept in the
// arena while its children are laid out, off the frames of the recursion.
struct NodeWork {
  // What every node reads, on one cache line.
  SizeKey key;
  bool open_h;  // the height was left open by the parent and the style
  OptSize known;
  OptF definite_h;    // the height percentages inside resolve against, when definite
  const Resolved* r;  // the stored box, or `own`
  // Written only when needed: a record is not cleared first.
  union {
    Rect4<float> border;  // read to place absolute children
  };
  ResolvedRoom own;
  NodeWork() {}
};
static_assert(offsetof(NodeWork, border) <= 64 && LevelArena::kAlign % 64 == 0,
              "what every node reads lies on the first cache line of its record");

struct Engine {
  // Views of the tree's arrays, which keep their size during a computation.
  std::span<Node> nodes;
  std::span<const Brief> briefs;
  std::span<Box> boxes;
  std::span<Cache> caches;
  std::span<WidthCache> width_caches;
  std::span<const Resolved> fixed;  // per node, its resolved box when it has no percentages
  std::span<const uint32_t> children;
  MeasureFn* measure;  // null: leaves measure (0, 0)
  uint32_t generation;
  Scratch& scratch;
  std::span<Flow> flows;
  LevelArena& levels;
  // The node laid out as the root, which starts a formatting context whatever its display.
  uint32_t root = kNone;
  // A node asked again without its cache, to learn its margins for a width a cached size gave.
  uint32_t uncached = kNone;
  // The tree is deep enough for the frames of its recursion to leave the cache.
  bool deep = false;

  // Size: the outer size only. Perform: a final layout of the subtree. Speculate: a size
  // asked while the parent is laid out; when it must be worked out anyway the subtree is
  // laid out with it, so that a final layout at the same size is free. Tentative: the
  // layout of a child inside a speculation.
  //
  // A speculation never replaces a layout made by an earlier computation, which a final
  // layout will most likely ask for again: it only sizes such a node and is then partial
  // (kept as a size, not as a layout). Layouts made by this computation belong to no
  // finished layout of an ancestor yet, so a speculation may replace them.
  enum class Mode : uint8_t { Size, Speculate, Tentative, Perform };
  // Lays out or sizes one node; `known` and `avail` are border-box values.
  // `indefinite_height`: the known height came from content, so percentages of it inside
  // behave as auto (a flex item that was not stretched).
  Size<float> layout_node(uint32_t n, OptSize known, OptSize parent, Avail avail, Mode mode,
                          bool content = false, bool indefinite_height = false);
  // The layout or size `out` of node `n` kept in its cache as `mode` asks.
  [[gnu::always_inline]] inline Size<float> keep_result(uint32_t n, Mode mode, const SizeKey& key,
                                                        Size<float> out);
  // A leaf past the cache: sized, or measured, from its style.
  [[gnu::noinline]] Size<float> lay_out_leaf(uint32_t n, OptSize known, OptSize parent, Avail avail,
                                             Mode mode, bool content, bool indefinite_height);
  // A container past the cache: laid out or sized from its style and its children.
  [[gnu::noinline]] Size<float> lay_out(uint32_t n, OptSize known, OptSize parent, Avail avail,
                                        Mode mode, bool content, bool indefinite_height);
  // Numbers the computations; a final layout records the one that made it.
  uint32_t epoch = 0;
  // The final layout of a child of the node being laid out: for good (Perform) or as part of
  // a speculation (Tentative). A speculation that could only size a child is partial.
  Mode child_mode = Mode::Perform;
  bool partial = false;
  // Set by each `layout_node`: whether the node now holds a layout for the size returned.
  bool last_complete = true;
  Size<float> place(uint32_t ch, OptSize known, OptSize parent, Avail avail,
                    bool indefinite_height = false) {
    // A partial speculation is laid out again for good later: its other children can wait.
    if (partial) return {known.width.value_or(0.0f), known.height.value_or(0.0f)};
    const Size<float> out =
        layout_node(ch, known, parent, avail, child_mode, false, indefinite_height);
    if (!last_complete) partial = true;
    return out;
  }
  // The widths kept for the node at the packed parent width `pw`, if any.
  [[gnu::always_inline]] const Widths* cached_widths(uint32_t n, uint32_t pw) const {
    const WidthCache& c = width_caches[n];
    for (int slot = 0; slot < 2; ++slot)
      if ((c.valid >> slot & 1) && c.parent[slot] == pw) return &c.width[slot];
    return nullptr;
  }
  // The min-content and max-content border-box widths from the node's content; `definite_h`,
  // a border-box height its parent fixed (a stretched flex item's), which children with a
  // ratio or a percentage height turn into widths.
  Widths content_widths(uint32_t n, OptF parent_w, OptF definite_h = std::nullopt) {
    // Kept widths without a call: most askings find them.
    if (!definite_h)
      if (const Widths* k = cached_widths(n, pack(boxes[n].pct & 1 ? parent_w : std::nullopt)))
        return *k;
    return find_content_widths(n, parent_w, definite_h);
  }
  // The same when they are not kept (at a definite height, only a leaf's or a grid's are).
  Widths find_content_widths(uint32_t n, OptF parent_w, OptF definite_h);
  // Into `out`, unless they must be worked out from the children: kept, a hidden node's, or a
  // leaf's or a grid's own. `parent_w` is dropped when the node's box does not read it.
  // `looked`: the cache was searched already for these widths.
  [[gnu::always_inline]] inline bool widths_at_hand(uint32_t n, OptF& parent_w, OptF definite_h,
                                                    bool looked, Widths& out);
  // `w`, kept in the node's width cache when `keep` is set.
  [[gnu::always_inline]] inline Widths kept_widths(uint32_t n, bool keep, OptF parent_w, Widths w);
  // A leaf's or a grid's, out of line: the walk's frame need not hold their locals.
  [[gnu::noinline]] Widths own_widths(uint32_t n, OptF parent_w);
  // A flex container's or a block's, from its children's contributions, walking down the
  // containers below whose widths are not at hand.
  [[gnu::noinline]] Widths container_widths(uint32_t n, OptF parent_w, OptF definite_h);
  // The max-content width `max` of wrapping columns, or their columns' sum where a fixed,
  // stretched or maximum height breaks them.
  [[gnu::noinline]] float broken_columns_max(uint32_t n, OptF parent_w, OptF definite_h, float max);
  float content_width(uint32_t n, bool min, OptF parent_w) {
    const Widths w = content_widths(n, parent_w);
    return min ? w.min : w.max;
  }
  // A leaf's own min-content border-box width at a border-box height (none: unknown), not
  // the width its ratio gives.
  float leaf_min_width(uint32_t n, OptF height, const Rect4<float>& pb) {
    const OptSize k{std::nullopt,
                    height ? OptF(std::max(0.0f, *height - (pb.top + pb.bottom))) : std::nullopt};
    return (*measure)(k, Avail{AvailableSpace::min_content(), AvailableSpace::max_content()},
                      id_of(n))
               .width +
           (pb.left + pb.right);
  }
  // The outer widths a child contributes to its parent's intrinsic widths; `parent_h`, the
  // parent's content height when definite; `stretched`, the child is stretched to it.
  [[gnu::noinline]] Widths contributions(uint32_t n, OptF parent_w, bool in_row, bool in_wrap,
                                         OptF parent_h = std::nullopt, bool stretched = false);

  // The max-content width of wrapping columns broken at border-box height `h` (or at their
  // maximum height): the sum of the columns. `definite_h` as in compute_flex.
  float columns_width(uint32_t n, const Resolved& r, OptF h, OptF definite_h);
  // The display from the brief first: most nodes' styles are then not read.
  [[nodiscard]] bool wrapping_columns(uint32_t n) const {
    return briefs[n].display == Display::Flex && wraps_columns(nodes[n].style);
  }
  // Whether a node's content comes from the measure callback: a childless node, unless it is
  // a grid, whose tracks give it a size of its own.
  [[nodiscard]] bool measured(uint32_t n) const {
    return boxes[n].child_count == 0 && briefs[n].display != Display::Grid;
  }

  // The node's box and the sizes its own style settles, into `w`.
  [[gnu::always_inline]] inline void settle(uint32_t n, OptSize known, OptSize parent, Avail avail,
                                            bool content, bool indefinite_height, NodeWork& w);
  // The same for a container, with its width from content and its border; out of line, so
  // that its locals stay off the recursion's frames.
  [[gnu::noinline]] void prepare(uint32_t n, OptSize known, OptSize parent, Avail avail,
                                 bool perform, bool content, bool indefinite_height, NodeWork& w);
  void apply_ratio(uint32_t n, float ar, const Resolved& r, OptSize parent, Avail avail,
                   OptSize& known, OptF& definite_h);
  // A container's width from its content, for `layout_node`; out of line, so that its locals
  // stay off the stack of the recursion, which takes a `layout_node` frame per level.
  [[gnu::noinline]] void width_from_content(uint32_t n, const Resolved& r, OptSize parent,
                                            Avail avail, bool indefinite_height, OptSize& known,
                                            OptF& definite_h);
  void offset_children(uint32_t n, OptSize cb);
  // `use_ratio` unset: at a known width, the height from content alone, as an automatic
  // minimum needs it.
  Size<float> compute_leaf(uint32_t n, OptSize known, OptSize min, OptSize max, Rect4<float> pb,
                           Avail avail, bool use_ratio = true);
  // `border` is read only when `perform` is set, to place absolute children. `definite_h` is
  // the border-box height percentages inside resolve against, if any. `extent`, when given,
  // receives how far the content reaches, before the container's own limits: across a row's
  // single line of definite height (an item stretched to it reaches the line's size), or down
  // the longest line of a column of unknown height.
  Size<float> compute_flex(uint32_t n, OptSize known, OptSize min, OptSize max, Rect4<float> pb,
                           Rect4<float> border, Avail avail, bool perform, OptF definite_h,
                           float* extent = nullptr);
  // Whether margins collapse through node `n`: a plain block in block flow that starts no
  // formatting context of its own (aligning its content with align-content starts one).
  [[nodiscard]] bool collapses_through(uint32_t n) const {
    const Brief& b = briefs[n];
    if (b.display != Display::Block || b.position == Position::Absolute || b.scroller() ||
        n == root || nodes[n].style.align_content)
      return false;
    const uint32_t p = boxes[n].parent;
    return p != kNone && block_flow(briefs[p].display);
  }
  Size<float> compute_block(uint32_t n, OptSize known, OptSize min, OptSize max, Rect4<float> pb,
                            Rect4<float> border, Avail avail, bool perform, OptF definite_h);
  // `ratio_sized`: the height follows from the grid's own ratio (and its content), not from its
  // parent.
  Size<float> compute_grid(uint32_t n, OptSize known, OptSize min, OptSize max, Rect4<float> pb,
                           Rect4<float> border, Avail avail, bool perform, OptF definite_h,
                           bool ratio_sized = false);
  // The grid's parts (grid.cpp): the explicit grid and the placed items for a content size
  // `inner` (auto-repeat counting against `space`, or enough to reach `min_space`); a track
  // axis sized under a constraint; an item's contribution (0 minimum, 1 min-content,
  // 2 max-content); an item's width in its area; the grid's intrinsic widths.
  void grid_setup(uint32_t n, OptSize inner, OptSize space, OptSize min_space, GridSetup& g);
  void size_tracks(GridSetup& g, bool columns, OptF space, AvailableSpace::Kind constraint,
                   Mode mode, bool stretch_auto);
  float grid_contribution(const GridItem& it, const GridSetup& g, bool columns, int which,
                          Mode mode);
  float measure_contribution(const GridItem& it, const GridSetup& g, bool columns, int which,
                             Mode mode);
  float grid_item_width(const GridItem& it, const GridSetup& g, float area_w);
  float measure_item_width(const GridItem& it, float area_w, OptF area_h = std::nullopt);
  OptF ratio_height(const GridItem& it, OptF area_w, OptF area_h);
  bool ratio_heights_from_rows(GridSetup& g);
  // Whether a grid item without a ratio stretches to its area's height, which is then definite
  // for a node below that reads it (a ratio, a percentage height): its widths follow from it.
  bool reads_area_height(uint32_t ch) const;
  // A ratio box whose percentage height limits its grid area resolves.
  bool ratio_limits_from_area(uint32_t ch) const;
  Widths grid_widths(uint32_t n, const Resolved& r);
  void hide_subtree(uint32_t n);
  // The node's box resolved against `parent`; a style without percentages needs no parent and
  // was resolved when it was set.
  [[nodiscard]] Resolved resolved(uint32_t n, OptSize parent) const {
    if (boxes[n].pct == 0) return fixed[n];
    return resolve_box(nodes[n].style, parent);
  }
  // The same without a copy: the stored box, or one resolved into `tmp`.
  [[nodiscard]] const Resolved& resolved(uint32_t n, OptSize parent, ResolvedRoom& tmp) const {
    if (boxes[n].pct == 0) return fixed[n];
    return *::new (static_cast<void*>(&tmp.box)) Resolved(resolve_box(nodes[n].style, parent));
  }
  [[nodiscard]] NodeId id_of(uint32_t n) const { return NodeId{(uint64_t(generation) << 32) | n}; }
  [[nodiscard]] const uint32_t* kids(uint32_t n) const {
    return children.data() + boxes[n].first_child;
  }
};

// A length cut to 1/64 px towards zero, as browsers keep lengths (a margin of -5.89 px is
// -5.875 px); huge values are left as they are.
inline float layout_unit(float v) {
  if (!(std::fabs(v) < 1e9f)) return v;
  // The conversion truncates as std::trunc does, without a library call.
  return float(int64_t(v * 64.0f)) / 64.0f;
}
// A percentage of a reference length, cut likewise.
inline float percent_of(float f, float ref) { return layout_unit(f * ref); }

// Resolution of style values; non-finite values count as auto (or 0 where auto is meaningless).
inline OptF resolve(Dimension d, OptF ref) {
  if (!std::isfinite(d.value)) return std::nullopt;
  switch (d.kind) {
    case Dimension::Kind::Auto:
      return std::nullopt;
    case Dimension::Kind::Length:
      return layout_unit(d.value);
    case Dimension::Kind::Percent:
      return ref ? OptF(percent_of(d.value, *ref)) : std::nullopt;
  }
  return std::nullopt;
}
inline float resolve_or0(LengthPercentage l, OptF ref) {
  if (!std::isfinite(l.value)) return 0.0f;
  if (l.kind == LengthPercentage::Kind::Length) return layout_unit(l.value);
  return ref ? percent_of(l.value, *ref) : 0.0f;
}
inline float resolve_or0(Dimension d, OptF ref) { return resolve(d, ref).value_or(0.0f); }

inline Rect4<float> resolve_rect(const Rect4<LengthPercentage>& r, OptF ref) {
  return {resolve_or0(r.left, ref), resolve_or0(r.right, ref), resolve_or0(r.top, ref),
          resolve_or0(r.bottom, ref)};
}
inline Rect4<float> resolve_margin(const Rect4<Dimension>& r, OptF ref) {
  return {resolve_or0(r.left, ref), resolve_or0(r.right, ref), resolve_or0(r.top, ref),
          resolve_or0(r.bottom, ref)};
}
inline AvailableSpace shrink(AvailableSpace a, float by) {
  if (!a.is_definite()) return a;
  return AvailableSpace::definite(std::max(0.0f, a.value - by));
}
inline bool is_auto_or_bad(Dimension d) {
  return d.kind == Dimension::Kind::Auto || !std::isfinite(d.value);
}

// Whether a taller box of style `s` leaves its children (of these styles) where they are.
bool taller_is_inert(const Style& s, std::span<const Style* const> children);

// Percentages of the parent's width: widths, and every padding, border and margin.
bool uses_percent_width(const Style& s);
bool uses_percent_height(const Style& s);
inline uint8_t percent_flags(const Style& s) {
  return uint8_t(uses_percent_width(s) ? 1 : 0) | uint8_t(uses_percent_height(s) ? 2 : 0);
}

// Moves an in-flow box at `at` by its insets from where its parent placed it: left wins over
// right and top over bottom; percentages resolve against the containing block `cb`, and a
// percentage of an indefinite height counts as auto.
void move_by_insets(Point<float>& at, const Style& s, OptSize cb);
inline bool has_inset(const Style& s) {
  return !s.inset.left.is_auto() || !s.inset.right.is_auto() || !s.inset.top.is_auto() ||
         !s.inset.bottom.is_auto();
}

// Lays out the absolutely positioned children of `n` once its size is known. `static_pos`
// gives each child's static position (border-box relative) when both insets of an axis are auto,
// and its containing block.
struct StaticPosFn {
  // `index`: the child's place among the parent's children.
  virtual Point<float> at(uint32_t index, uint32_t child, Size<float> child_size,
                          Rect4<float> margin) = 0;
  // The child's containing block, border-box relative; left as given (the padding box) unless
  // the parent places the child in a part of itself.
  virtual void containing_block(uint32_t /*index*/, uint32_t /*child*/, Point<float>& /*origin*/,
                                Size<float>& /*size*/) {}
  virtual ~StaticPosFn() = default;
};
void layout_absolute(Engine& e, uint32_t n, Size<float> outer, Rect4<float> border,
                     StaticPosFn& static_pos);

}  // namespace platform::layout::detail
