// The repaint-boundary cache: subtrees recorded once and replayed while unchanged.
//
// A subtree marked `repaint_boundary` is painted into a scene of its own, relative to its
// top-left corner, together with a content hash of everything in it that is painted
// (`boundary_hash`, rectangles relative to that corner). While the hash stays the same the
// recording is appended at the subtree's current position instead of painting it again, so
// a subtree that only moves keeps its recording. A boundary is painted directly (and its
// recording dropped) while the pointer or a dragged payload is over it or while it holds
// live content (custom painting, masks, animations); a boundary under a node that changes
// how its subtree is composited or placed is not cached at all. Over-layer subtrees never
// reach the main scene here: the over-layer pass paints them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"

namespace orbelin::compositor::render {

// The fixed seed of every boundary hash, so equal subtrees hash alike in every frame.
inline constexpr uint64_t kSemillaBoundary = 0x626f'756e'6461'7279ull;

// A fast 64-bit hasher (XXH3) fed in small pieces through a buffer of its own. Only
// scalars go in, each as its own bytes: a struct fed whole would bring its padding along,
// whose bytes are whatever the memory held.
class Hasher {
 public:
  explicit Hasher(uint64_t seed);
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  // The length, then the bytes.
  void bytes(const void* p, size_t n);
  void u8(uint8_t v) { pieza(v); }
  void u32(uint32_t v) { pieza(v); }
  void u64(uint64_t v) { pieza(v); }
  void f32(float v) { pieza(v); }
  void f64(double v) { pieza(v); }
  // Makes room for `n` bytes, so that the `poner` calls that follow need no check each.
  void reservar(size_t n) {
    if (usado_ + n > sizeof buf_) vaciar();
  }
  template <class T>
  requires std::is_arithmetic_v<T>
  void poner(T v) {
    __builtin_memcpy(buf_ + usado_, &v, sizeof v);
    usado_ += sizeof v;
  }
  [[nodiscard]] uint64_t digest();

 private:
  template <class T>
  void pieza(T v) {
    reservar(sizeof v);
    poner(v);
  }
  void vaciar();
  XXH3_state_t estado_;
  size_t usado_ = 0;
  unsigned char buf_[2048];
};

// Feeds the colour's four channels as f32 bit patterns, red first.
void hash_color(const Color& c, Hasher& h);

// The content hash of nodes [start, end) with rectangles relative to (ox, oy): every
// painted property of every node, but not the hover and drop-hover colours (a boundary
// under the pointer is painted directly anyway).
[[nodiscard]] uint64_t boundary_hash(std::span<const MountedNode> nodes,
                                     const ComputedLayout& layout, size_t start, size_t end,
                                     float ox, float oy);

struct CachedBoundary {
  platform::vector::Scene scene;
  uint64_t hash = 0;
};

class RepaintCache {
 public:
  RepaintCache() = default;
  // Forgets which recordings this frame used.
  void begin_frame() { seen_.clear(); }
  // Drops every recording this frame did not use.
  void gc();
  void clear();
  [[nodiscard]] uint64_t hits() const { return hits_; }
  [[nodiscard]] uint64_t misses() const { return misses_; }
  [[nodiscard]] size_t size() const { return entries_.size(); }
  [[nodiscard]] bool contains(uint64_t key) const { return entries_.contains(key); }

 private:
  friend void paint_cached(platform::vector::Scene&, std::span<const MountedNode>,
                           const ComputedLayout&, Typesetter&, std::optional<size_t>,
                           std::optional<size_t>, RepaintCache&);
  layout::FlatMap<CachedBoundary> entries_;
  layout::FlatMap<uint8_t> seen_;
  uint64_t hits_ = 0, misses_ = 0;
};

// Whether the node changes how its subtree is composited or placed (clip, opacity, blend,
// transform, mask, sticky, clip shapes, over-layer): boundaries under it are not cached.
[[nodiscard]] bool es_dinamico(const MountedNode& n);
// Whether the node's drawing can change without the tree changing (custom painting, masks,
// animations, ripples, heroes): its boundary is painted directly.
[[nodiscard]] bool es_vivo(const MountedNode& n);

// Paints the whole tree through the cache.
void paint_cached(platform::vector::Scene& scene, std::span<const MountedNode> nodes,
                  const ComputedLayout& layout, Typesetter& ts, std::optional<size_t> hovered,
                  std::optional<size_t> drop_target, RepaintCache& cache);

}  // namespace orbelin::compositor::render
