// The layout tree: an arena of styled nodes laid out by flexbox and block flow.
//
// Nodes are created bottom-up (a leaf, or a node with its children) and live until `clear`,
// which invalidates every id handed out so far: an id holds the tree's generation, so an old
// id never names a new node. `compute_layout` lays out a root at an available size, measuring
// childless nodes through a callback; `round_layout` snaps the result to whole pixels in
// absolute coordinates while the unrounded layout stays readable. Each node caches the sizes
// it was asked for and its last final layout; a style change or `mark_dirty` drops the cache
// of the node and of every ancestor, so a second compute with nothing dirty measures nothing.
//
// Block and flow-root nodes lay their children out in block flow, where adjoining vertical
// margins collapse, also through a plain block nested in block flow and through an empty one;
// a flow-root, like the root and every flex, grid or absolute box, keeps them inside. Grid nodes
// follow the CSS grid algorithm. Baseline alignment behaves as start. The tree is single-threaded.
// Using an id that is not in the tree in an accessor is a broken invariant (panic path); creation
// and child access return errors.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/layout/style.hpp"

namespace platform::layout {

// The engine's name, the prefix under which callers display its errors.
inline constexpr std::string_view kEngineName = "trama";

// A node id: generation in the high 32 bits (below 2^31, so ids stay below 2^63), slot index
// in the low 32 bits.
struct NodeId {
  uint64_t bits = 0;
  [[nodiscard]] constexpr uint32_t index() const { return static_cast<uint32_t>(bits); }
  [[nodiscard]] constexpr uint32_t generation() const { return static_cast<uint32_t>(bits >> 32); }
  bool operator==(const NodeId&) const = default;
};

struct AvailableSpace {
  enum class Kind : uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0.0f;  // Definite only
  static constexpr AvailableSpace definite(float px) { return {Kind::Definite, px}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
  [[nodiscard]] constexpr bool is_definite() const { return kind == Kind::Definite; }
  bool operator==(const AvailableSpace& o) const {
    return kind == o.kind && (kind != Kind::Definite || value == o.value);
  }
};

enum class LayoutError : uint8_t {
  ParentNotInTree,
  ChildNotInTree,
  ChildIndexOutOfRange,
  ChildHasParent,
  TooDeep
};

// The most levels a laid-out tree may have, the root's included. Deep trees are laid out on a
// stack sized to their depth, which the calling thread keeps for the next deep layout; a
// deeper one is refused with TooDeep rather than asking for gigabytes of stack.
inline constexpr uint32_t kMaxDepth = 200000;

// The display text of an error, e.g. "child not in tree".
[[nodiscard]] std::string_view message(LayoutError e);

// The padding plus border on each side of a box, as layout resolves them: a box's content
// box is its layout rectangle less these. Percentages refer to `reference_width` (none:
// they count 0); negative padding counts 0; borders snap to whole pixels.
[[nodiscard]] Rect4<float> padding_and_border(const Rect4<LengthPercentage>& padding,
                                              const Rect4<LengthPercentage>& border,
                                              std::optional<float> reference_width);

// A node's computed box: location of its border box relative to the parent's border-box
// top-left corner (the root's own margin included) and its border-box size.
struct Layout {
  Point<float> location{};
  Size<float> size{};
  bool operator==(const Layout&) const = default;
};

// Non-owning reference to a callable; the callable must outlive the call it is passed to.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
           std::is_invocable_r_v<R, F&, A...>) FunctionRef(F&& f)  // NOLINT: implicit on purpose
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(a...);
        }) {}
  R operator()(A... a) const { return call_(obj_, a...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Measures a childless node: `known` holds the content-box dimensions already fixed by the
// style or the parent, `available` the content-box space per axis. Returns the content size;
// the engine adds padding and border, clamps with min/max, and a known dimension always wins.
// Must be pure: it may be called several times per node and per computation.
using MeasureFn = FunctionRef<Size<float>(Size<std::optional<float>> known,
                                          Size<AvailableSpace> available, NodeId node)>;

class Tree {
 public:
  // An empty tree with room for `capacity` nodes.
  explicit Tree(size_t capacity = 16);
  ~Tree();
  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // A childless node. Never fails short of memory.
  [[nodiscard]] NodeId new_leaf(Style style);
  // A childless node with a caller's context value, readable through `context`.
  [[nodiscard]] NodeId new_leaf_with_context(Style style, uint64_t context);
  // A node whose children are `children`, in order. Fails with ChildNotInTree for an id that
  // is not in the tree and ChildHasParent for a node that already has a parent (or is listed
  // twice); nothing is created then.
  [[nodiscard]] std::expected<NodeId, LayoutError> new_with_children(
      Style style, std::span<const NodeId> children);
  // Removes every node; every id handed out before becomes invalid for good.
  void clear();

  // Whether `id` names a node of this tree.
  [[nodiscard]] bool contains(NodeId id) const;
  [[nodiscard]] size_t node_count() const;

  [[nodiscard]] const Style& style(NodeId id) const;
  // Replaces the style and marks the node dirty when it differs.
  void set_style(NodeId id, Style style);
  // Drops the cached layout of the node and of all its ancestors.
  void mark_dirty(NodeId id);
  [[nodiscard]] bool is_dirty(NodeId id) const;
  [[nodiscard]] uint64_t context(NodeId id) const;
  [[nodiscard]] std::optional<NodeId> parent(NodeId id) const;

  [[nodiscard]] size_t child_count(NodeId id) const;
  // The child at `index`; ChildIndexOutOfRange past the end, ParentNotInTree for a stale parent.
  [[nodiscard]] std::expected<NodeId, LayoutError> child_at(NodeId id, size_t index) const;

  // Lays out the subtree of `root` in the given available space. An auto root width fills a
  // definite available width (minus margins); an auto height takes the content height;
  // percentages of the root resolve against the definite available size. Rounds the result
  // when rounding is on. ParentNotInTree when `root` is not in the tree, TooDeep when its
  // subtree has more than kMaxDepth levels (nothing is laid out then).
  [[nodiscard]] std::expected<void, LayoutError> compute_layout(NodeId root,
                                                                Size<AvailableSpace> available,
                                                                MeasureFn measure);
  // The same with every childless node measuring (0, 0).
  [[nodiscard]] std::expected<void, LayoutError> compute_layout(NodeId root,
                                                                Size<AvailableSpace> available);

  // Snaps the last layout of the subtree to whole pixels: absolute edges are rounded, so
  // adjacent boxes keep sharing an edge. The unrounded layout is kept.
  void round_layout(NodeId root);
  [[nodiscard]] bool rounding() const { return rounding_; }
  void set_rounding(bool on) { rounding_ = on; }

  // The rounded layout when rounding is on (after `round_layout`), else the unrounded one.
  [[nodiscard]] const Layout& layout(NodeId id) const;
  [[nodiscard]] const Layout& unrounded_layout(NodeId id) const;

  struct Impl;

 private:
  Impl* impl_;
  bool rounding_ = true;
};

}  // namespace platform::layout
