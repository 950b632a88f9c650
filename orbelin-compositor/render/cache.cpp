/*
 * Decides for each outermost repaint boundary whether to replay its recorded scene, record it
 * again or paint it directly. One walk over the nodes collects the boundaries; a second pass goes
 * through them in tree order, painting the stretches between them directly so that stacking is
 * kept. Painted properties pass through a buffered hasher, and an equal hash under the same key
 * means the recording is reused. A painted property that is not fed to the hash can therefore
 * change without the screen following. Recordings not marked as used by the end of the frame are
 * dropped.
 */
#include "orbelin-compositor/render/cache.hpp"

#include <algorithm>

#include "orbelin-compositor/render/rango.hpp"

namespace orbelin::compositor::render {

namespace {
// The secret derived from the boundary seed, made once: every boundary of every frame
// starts a hasher, and deriving it each time is a measurable part of a small boundary.
struct SecretoBoundary {
  // XXH3_generateSecret_fromSeed writes exactly this many bytes, so the array must not be smaller.
  unsigned char bytes[XXH3_SECRET_DEFAULT_SIZE];
  SecretoBoundary() { XXH3_generateSecret_fromSeed(bytes, kSemillaBoundary); }
};
}  // namespace

Hasher::Hasher(uint64_t seed) {
  // The seeded reset keeps the secret already in the state when the state's seed field
  // equals the seed, so stale stack bytes that look like an earlier state would stay in
  // use: the state is set up first. The reset with a secret reads nothing of the old state.
  XXH3_INITSTATE(&estado_);
  if (seed == kSemillaBoundary) {
    // The state keeps a pointer to the secret instead of a copy, so the secret has to outlive
    // every hasher; a static does, and its first construction is thread-safe.
    static const SecretoBoundary secreto;
    XXH3_64bits_reset_withSecret(&estado_, secreto.bytes, sizeof secreto.bytes);
  } else {
    XXH3_64bits_reset_withSeed(&estado_, seed);
  }
}
// Hands the pending bytes to XXH3 in the order they were fed. Where the stream is cut does not
// affect the digest, so flushing at any moment is harmless to the result.
void Hasher::vaciar() {
  if (usado_) XXH3_64bits_update(&estado_, buf_, usado_);
  usado_ = 0;
}
void Hasher::bytes(const void* p, size_t n) {
  // The length goes first so that neighbouring strings cannot run together: "ab" then "c" would
  // otherwise feed the same bytes as "a" then "bc".
  u64(n);
  // Up to a quarter of the buffer, 512 of its 2048 bytes, is copied in; longer input goes straight
  // to XXH3.
  if (n <= sizeof buf_ / 4) {
    reservar(n);
    __builtin_memcpy(buf_ + usado_, p, n);
    usado_ += n;
    return;
  }
  // What is already buffered came earlier in the stream, so it must be flushed before the long
  // input.
  vaciar();
  XXH3_64bits_update(&estado_, p, n);
}
uint64_t Hasher::digest() {
  vaciar();
  return XXH3_64bits_digest(&estado_);
}

void hash_color(const Color& c, Hasher& h) {
  // `poner` does no bounds check, so each reservation must cover all the `poner` calls up to the
  // next one: here four 4-byte channels.
  h.reservar(16);
  h.poner(c.r);
  h.poner(c.g);
  h.poner(c.b);
  h.poner(c.a);
}

namespace {
void hash_str(const std::string& s, Hasher& h) { h.bytes(s.data(), s.size()); }
void hash_shadow(const Shadow& s, Hasher& h) {
  hash_color(s.colour, h);
  h.reservar(32);
  h.poner(s.blur);
  h.poner(s.spread);
  h.poner(s.offset_x);
  h.poner(s.offset_y);
}
void hash_gradient(const platform::vector::Gradient& g, Hasher& h) {
  // The kind goes first, so two gradients of different kinds with the same numbers still differ.
  h.u8(uint8_t(g.kind.index()));
  std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, platform::vector::LinearGradient>) {
          for (double v : {k.start.x, k.start.y, k.end.x, k.end.y}) h.f64(v);
        } else if constexpr (std::is_same_v<T, platform::vector::RadialGradient>) {
          for (double v : {k.start_center.x, k.start_center.y, k.end_center.x, k.end_center.y})
            h.f64(v);
          h.f32(k.start_radius);
          h.f32(k.end_radius);
        } else {
          h.f64(k.center.x);
          h.f64(k.center.y);
          h.f32(k.start_angle);
          h.f32(k.end_angle);
        }
      },
      g.kind);
  h.u8(uint8_t(g.extend));
  h.u8(uint8_t(g.interpolation));
  h.u8(uint8_t(g.hue_direction));
  // List lengths are fed ahead of their items, so the end of one list cannot be mistaken for the
  // start of what follows.
  h.u64(g.stops.size());
  for (const auto& s : g.stops) {
    h.f32(s.offset);
    hash_color(s.color, h);
  }
}
// Packs the flags and the presence of optional fields into one word, with the alignment from bit
// 16 up, clear of bits 0 to 9. The optional parts that follow are fed only when present, and the
// word tells which ones to expect.
void hash_text(const TextSpec& t, Hasher& h) {
  // The fixed-size fields first, then the strings and lists.
  const uint32_t marcas = uint32_t(t.italic) | uint32_t(t.ellipsis) << 1 |
                          uint32_t(t.underline) << 2 | uint32_t(t.strikethrough) << 3 |
                          uint32_t(t.no_wrap) << 4 | uint32_t(t.overflow_anywhere) << 5 |
                          uint32_t(t.max_lines.has_value()) << 6 |
                          uint32_t(t.family.has_value()) << 7 | uint32_t(t.spans.has_value()) << 8 |
                          uint32_t(t.runs.has_value()) << 9 | uint32_t(t.alignment) << 16;
  // The flags, the line limit and ten floats: 52 bytes in a single reservation.
  h.reservar(4 + 8 + 10 * 4);
  h.poner(marcas);
  // An absent limit feeds 0 as well; bit 6 of the flags tells it from a real limit of 0.
  h.poner(uint64_t(t.max_lines.value_or(0)));
  for (float v : {t.size, t.colour.r, t.colour.g, t.colour.b, t.colour.a, t.weight, t.line_height,
                  t.letter_spacing, t.word_spacing, t.width})
    h.poner(v);
  hash_str(t.text, h);
  if (t.family) hash_str(*t.family, h);
  hash_str(t.features, h);
  hash_str(t.variations, h);
  if (t.spans) {
    h.u64(t.spans->size());
    for (const TextSpan& s : *t.spans) {
      h.u64(s.start);
      h.u64(s.end);
      h.u8(s.family.has_value());
      if (s.family) hash_str(*s.family, h);
      // The presence byte keeps an unset size or weight apart from one set to 0.
      for (const auto& f : {s.size, s.weight}) {
        h.u8(f.has_value());
        h.f32(f.value_or(0));
      }
      h.u8(s.color.has_value());
      if (s.color) hash_color(*s.color, h);
      // Three states in one byte: 0 when unset, 1 for false and 2 for true.
      for (const auto& b : {s.italic, s.underline, s.strikethrough})
        h.u8(b.has_value() ? 1 + *b : 0);
    }
  }
  if (t.runs) {
    h.u64(t.runs->size());
    for (const ColorRun& r : *t.runs) {
      h.u64(r.start);
      h.u64(r.end);
      hash_color(r.brush, h);
    }
  }
}

// The rare fields: which optional ones are set, then each set one, then the lists and strings.
void hash_raro(const ViewRare& r, Hasher& h) {
  const uint32_t presentes =
      uint32_t(r.corner_radii.has_value()) | uint32_t(r.border.has_value()) << 1 |
      uint32_t(r.shadow.has_value()) << 2 | uint32_t(r.blend.has_value()) << 3 |
      uint32_t(r.transform.has_value()) << 4 | uint32_t(r.translate_fraction.has_value()) << 5 |
      uint32_t(r.transform_origin.has_value()) << 6 | uint32_t(r.sticky.has_value()) << 7 |
      uint32_t(r.clip_inset.has_value()) << 8 | uint32_t(r.clip_box_inset.has_value()) << 9 |
      uint32_t(r.clip_ellipse.has_value()) << 10 | uint32_t(r.clip_polygon.has_value()) << 11 |
      uint32_t(r.clip_path.has_value()) << 12 | uint32_t(r.background_gradient.has_value()) << 13 |
      uint32_t(r.image.has_value()) << 14;
  h.reservar(12);
  h.poner(presentes);
  // Only the number of filters goes here; their contents follow further down, after the fixed-size
  // fields.
  h.poner(uint64_t(r.filters.size()));
  if (r.corner_radii) {
    h.reservar(32);
    for (double v : *r.corner_radii) h.poner(v);
  }
  if (r.border) {
    h.f64(r.border->width);
    hash_color(r.border->colour, h);
  }
  if (r.shadow) hash_shadow(*r.shadow, h);
  if (r.blend) {
    h.u8(uint8_t(r.blend->mix));
    h.u8(uint8_t(r.blend->compose));
  }
  if (r.transform) {
    const Affine& t = *r.transform;
    h.reservar(48);
    for (double v : {t.a, t.b, t.c, t.d, t.e, t.f}) h.poner(v);
  }
  if (r.translate_fraction) {
    h.f64(r.translate_fraction->first);
    h.f64(r.translate_fraction->second);
  }
  if (r.transform_origin) {
    const TransformOrigin& o = *r.transform_origin;
    h.reservar(32);
    for (double v : {o.offset_x, o.offset_y, o.fraction_x, o.fraction_y}) h.poner(v);
  }
  if (r.sticky) {
    // Collects which sides are set, since an unset side also feeds 0. With top and left set, it is
    // 1 | 8 = 9.
    uint32_t lados = 0;
    h.reservar(20);
    int k = 0;
    for (const auto& o : {r.sticky->top, r.sticky->right, r.sticky->bottom, r.sticky->left}) {
      if (o) lados |= 1u << k;
      h.poner(o.value_or(0.0f));
      ++k;
    }
    h.poner(lados);
  }
  // Both insets feed the same four floats; their separate bits in `presentes` tell which one the
  // numbers belong to.
  for (const auto* e : {&r.clip_inset, &r.clip_box_inset})
    if (*e) {
      h.reservar(16);
      for (float v : {(*e)->top, (*e)->right, (*e)->bottom, (*e)->left}) h.poner(v);
    }
  if (r.clip_ellipse) {
    const ClipEllipse& e = *r.clip_ellipse;
    h.reservar(14 * 4);
    for (float v : {e.cx_px, e.cx_pct, e.cy_px, e.cy_pct, e.rx.px, e.rx.pct_w, e.rx.pct_h,
                    e.rx.pct_d, e.rx.kind, e.ry.px, e.ry.pct_w, e.ry.pct_h, e.ry.pct_d, e.ry.kind})
      h.poner(v);
  }
  // Only the fixed part is fed here; the points, like the path data below, come after the filters.
  if (r.clip_polygon) {
    h.u8(r.clip_polygon->fill_rule);
    h.u8(r.clip_polygon->points.has_value());
  }
  if (r.clip_path) {
    h.u8(r.clip_path->fill_rule);
    h.u8(r.clip_path->data.has_value());
  }
  if (r.background_gradient) h.u8(r.gradient_absolute);
  if (r.image) {
    const platform::vector::ImageBrush& im = *r.image;
    h.reservar(8 + 4 + 4 + 4 + 6);
    // The image is identified by its data's id and its pixels are not read, so pixels changed
    // under the same id would go unnoticed.
    h.poner(im.data.id());
    h.poner(im.width);
    h.poner(im.height);
    h.poner(im.alpha);
    for (uint8_t b : {uint8_t(im.format), uint8_t(im.alpha_type), uint8_t(im.x_extend),
                      uint8_t(im.y_extend), uint8_t(im.quality), r.image_fit})
      h.poner(b);
  }
  for (const FilterOp& f : r.filters) {
    // The index separates filters whose numbers coincide. What is neither a shadow nor a blur is
    // taken as a colour matrix, and `std::get` throws if it is not, so a new filter type needs its
    // own branch.
    h.u8(uint8_t(f.index()));
    if (const auto* s = std::get_if<FilterDropShadow>(&f)) hash_shadow(s->shadow, h);
    else if (const auto* b = std::get_if<FilterBlur>(&f)) h.f32(b->radius);
    else
      for (float v : std::get<FilterColorMatrix>(f).m) h.f32(v);
  }
  if (r.clip_polygon && r.clip_polygon->points) {
    h.u64(r.clip_polygon->points->size());
    for (const PolygonPoint& p : *r.clip_polygon->points) {
      h.reservar(16);
      for (float v : {p.x_px, p.x_pct, p.y_px, p.y_pct}) h.poner(v);
    }
  }
  if (r.clip_path && r.clip_path->data) hash_str(*r.clip_path->data, h);
  if (r.background_gradient) hash_gradient(*r.background_gradient, h);
}

// None of these fields is fed by `hash_raro`, so the hash cannot tell when such a node's drawing
// changes.
bool raro_vivo(const ViewRare& r) {
  return r.gpu_paint || r.over_paint || r.mask || r.anim || r.ripple || r.hero;
}

// The boundary hash; with `vivos` it stops at the first live node and gives nothing (such a
// boundary is painted directly), so the cache looks at each node once.
std::optional<uint64_t> hash_rango(std::span<const MountedNode> nodes, const ComputedLayout& layout,
                                   size_t start, size_t end, float ox, float oy, bool vivos) {
  Hasher h(kSemillaBoundary);
  // Clamps a range that runs past the nodes; an empty range gives the digest of no input.
  end = std::min(end, nodes.size());
  for (size_t i = start; i < end; ++i) {
    const MountedNode& n = nodes[i];
    if (vivos && (n.paint || (n.rare && raro_vivo(*n.rare)))) return std::nullopt;
    // The fields every node has: which optional ones are set, then their values.
    const Rect* rect = layout.find(n.layout_node.bits);
    const uint32_t marcas = uint32_t(rect != nullptr) | uint32_t(n.background.has_value()) << 1 |
                            uint32_t(n.opacity.has_value()) << 2 | uint32_t(n.clip) << 3 |
                            uint32_t(n.over_layer) << 4 | uint32_t(n.text.has_value()) << 5 |
                            uint32_t(n.rare != nullptr) << 6;
    // Covers the flags, the rectangle, the background, the corner radius and the opacity at their
    // largest, 48 bytes. The helpers called after that reserve their own room.
    h.reservar(4 + 16 + 16 + 8 + 4);
    h.poner(marcas);
    if (rect) {
      // Positions are taken from the boundary's corner: a child at (110, 50) in a boundary at
      // (100, 40) feeds (10, 10), and still does after both move by 200. If fractional positions
      // round differently after a move, the only cost is a new recording.
      h.poner(rect->x - ox);
      h.poner(rect->y - oy);
      h.poner(rect->w);
      h.poner(rect->h);
    } else {
      h.poner(uint32_t{0xFFFFFFFFu});
    }
    if (n.background) {
      h.poner(n.background->r);
      h.poner(n.background->g);
      h.poner(n.background->b);
      h.poner(n.background->a);
    }
    h.poner(n.corner_radius);
    if (n.opacity) h.poner(*n.opacity);
    if (n.text) hash_text(*n.text, h);
    if (n.relleno_texto) {
      // Where the text sits in its rectangle.
      h.reservar(8 * 8);
      for (const auto* e : {&n.relleno_texto->padding, &n.relleno_texto->border})
        for (const platform::layout::LengthPercentage& l : {e->left, e->right, e->top, e->bottom}) {
          // The kind accompanies the number, so equal values of different kinds hash differently.
          h.poner(uint32_t(l.kind));
          h.poner(l.value);
        }
    }
    if (n.rare) hash_raro(*n.rare, h);
  }
  return h.digest();
}
}  // namespace

uint64_t boundary_hash(std::span<const MountedNode> nodes, const ComputedLayout& layout,
                       size_t start, size_t end, float ox, float oy) {
  // Without `vivos` the walk never gives up early, so the optional always holds a value. Live
  // nodes are then hashed by their ordinary fields alone.
  return *hash_rango(nodes, layout, start, end, ox, oy, false);
}

// In `paint_cached` this is asked about nodes above a boundary, not the boundary itself: a
// boundary with its own opacity is still cached, with that effect inside its recording.
bool es_dinamico(const MountedNode& n) {
  if (n.clip || n.opacity || n.over_layer) return true;
  if (!n.rare) return false;
  const ViewRare& r = *n.rare;
  return r.blend || r.transform || r.translate_fraction || r.mask || r.sticky || r.clip_inset ||
         r.clip_ellipse || r.clip_polygon || r.clip_path || r.clip_box_inset;
}

bool es_vivo(const MountedNode& n) { return n.paint || (n.rare && raro_vivo(*n.rare)); }

// Relies on `seen_` holding this frame's keys, so it must run after the boundaries are painted;
// right after `begin_frame` it would drop every recording.
void RepaintCache::gc() {
  entries_.erase_if([&](uint64_t k, const CachedBoundary&) { return !seen_.contains(k); });
}

// The hit and miss counters are kept and go on counting.
void RepaintCache::clear() {
  entries_ = {};
  seen_.clear();
}

void paint_cached(platform::vector::Scene& scene, std::span<const MountedNode> nodes,
                  const ComputedLayout& layout, Typesetter& ts, std::optional<size_t> hovered,
                  std::optional<size_t> drop_target, RepaintCache& cache) {
  cache.begin_frame();
  struct Boundary {
    size_t b, e;
    uint64_t key;
  };
  // Both vectors keep their capacity from frame to frame, so they must be emptied before use. They
  // are shared by all calls on the same thread.
  thread_local std::vector<Boundary> boundaries;
  // A stack of the subtree ends of the dynamic nodes enclosing the current one. A dynamic node 2
  // ending at 6 rules out boundaries at 3 to 5; its entry is popped when the walk reaches 6.
  thread_local std::vector<size_t> dinamicos;
  boundaries.clear();
  dinamicos.clear();
  for (size_t i = 0; i < nodes.size(); ++i) {
    while (!dinamicos.empty() && dinamicos.back() <= i) dinamicos.pop_back();
    const MountedNode& n = nodes[i];
    // An over-layer node is never a boundary: its subtree belongs to the over-layer pass.
    if (dinamicos.empty() && !n.over_layer && n.rare && n.rare->repaint_boundary) {
      boundaries.push_back({i, n.subtree_end, *n.rare->repaint_boundary});
      // Boundaries inside are served by this one, and dynamic ends inside pop by its end:
      // the walk goes on after the subtree.
      i = std::max<size_t>(n.subtree_end, i + 1) - 1;
      continue;
    }
    if (es_dinamico(n)) dinamicos.push_back(n.subtree_end);
  }
  // A stretch painted directly, starting past any over-layer subtree it would begin with.
  auto tramo = [&](size_t desde, size_t hasta) {
    // A loop, because one over-layer subtree may be directly followed by another.
    while (desde < hasta && nodes[desde].over_layer)
      desde = std::max<size_t>(nodes[desde].subtree_end, desde + 1);
    if (desde >= hasta) return;
    Affine id = Affine::identity();
    paint_range(scene, nodes, layout, ts, hovered, drop_target, desde, hasta, id);
  };
  // The first node not yet dealt with; whatever lies before it is already in the scene or skipped.
  size_t next = 0;
  for (const Boundary& bd : boundaries) {
    if (bd.b < next) continue;
    tramo(next, bd.b);
    float ox = 0, oy = 0;
    // A boundary without a rectangle keeps the origin (0, 0), so it is recorded without a shift.
    if (const Rect* r = layout.find(nodes[bd.b].layout_node.bits)) ox = r->x, oy = r->y;
    auto dentro = [&](std::optional<size_t> k) { return k && *k >= bd.b && *k < bd.e; };
    std::optional<uint64_t> hash;
    // Recordings are made without hover or drop target and the hash ignores their colours, so a
    // boundary holding either must not reach the cache.
    if (!dentro(hovered) && !dentro(drop_target))
      hash = hash_rango(nodes, layout, bd.b, bd.e, ox, oy, true);
    // No hash means the pointer, a drop target or live content is inside. The key is not marked as
    // seen, so `gc` drops its recording and the next cacheable frame counts as a miss.
    if (!hash) {
      tramo(bd.b, bd.e);
      next = bd.e;
      continue;
    }
    const uint64_t h = *hash;
    // Keys should be unique within a frame: two boundaries with different content under one key
    // would replace each other's recording and both miss every time.
    CachedBoundary* c = cache.entries_.find(bd.key);
    if (c && c->hash == h) {
      ++cache.hits_;
    } else {
      ++cache.misses_;
      c = &cache.entries_.insert(bd.key);
      // The slot may still hold the outdated recording, which must be emptied before painting into
      // it.
      c->scene.reset();
      c->hash = h;
      // Moves the boundary's corner to the origin, and the append below moves it back: with the
      // corner at (120, 40), the recording shifts by (−120, −40) and the append by (120, 40).
      Affine base = Affine::translate(-ox, -oy);
      paint_range(c->scene, nodes, layout, ts, std::nullopt, std::nullopt, bd.b, bd.e, base);
    }
    // Marks hits and new recordings alike; without it `gc` would discard the recording at the end
    // of this frame.
    cache.seen_.insert(bd.key) = 1;
    scene.append(c->scene, Affine::translate(ox, oy));
    next = bd.e;
  }
  // Paints what follows the last boundary, or the whole tree when there is none.
  tramo(next, nodes.size());
  cache.gc();
}

}  // namespace orbelin::compositor::render
