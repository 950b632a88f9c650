#include "orbelin-compositor/render/cache.hpp"

#include <bit>
#include <cstring>
#include <new>

#include "orbelin-compositor/render/rango.hpp"

namespace orbelin::compositor::render {

namespace {
constexpr uint64_t kSemillaBoundary = 0x626f'756e'6461'7279ull;
}  // namespace

Hasher::Hasher(uint64_t seed) { XXH3_64bits_reset_withSeed(&estado_, seed); }
void Hasher::vaciar() {
  if (usado_) XXH3_64bits_update(&estado_, buf_, usado_);
  usado_ = 0;
}
void Hasher::bytes(const void* p, size_t n) {
  const uint64_t len = n;
  u64(len);
  if (n <= sizeof buf_ / 2) {
    pieza(p, n);
    return;
  }
  vaciar();
  XXH3_64bits_update(&estado_, p, n);
}
uint64_t Hasher::digest() {
  vaciar();
  return XXH3_64bits_digest(&estado_);
}

void hash_color(const Color& c, Hasher& h) {
  h.f32(c.r);
  h.f32(c.g);
  h.f32(c.b);
  h.f32(c.a);
}

namespace {
void hash_str(const std::string& s, Hasher& h) { h.bytes(s.data(), s.size()); }
void hash_shadow(const Shadow& s, Hasher& h) {
  hash_color(s.colour, h);
  h.f64(s.blur);
  h.f64(s.spread);
  h.f64(s.offset_x);
  h.f64(s.offset_y);
}
void hash_gradient(const platform::vector::Gradient& g, Hasher& h) {
  h.u8(uint8_t(g.kind.index()));
  std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, platform::vector::LinearGradient>) {
          for (double v : {k.start.x, k.start.y, k.end.x, k.end.y}) h.f64(v);
        } else if constexpr (std::is_same_v<T, platform::vector::RadialGradient>) {
          for (double v : {k.start_center.x, k.start_center.y, k.end_center.x, k.end_center.y}) h.f64(v);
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
  h.u64(g.stops.size());
  for (const auto& s : g.stops) {
    h.f32(s.offset);
    hash_color(s.color, h);
  }
}
void hash_text(const TextSpec& t, Hasher& h) {
  // The fixed-size fields as one record, then the strings and lists.
  struct Plano {
    uint64_t max_lines;
    float size, colour[4], weight, line_height, letter_spacing, word_spacing, width;
    uint8_t italic, alignment, tiene_max, ellipsis, underline, strikethrough, no_wrap, overflow_anywhere, tiene_familia,
        relleno[3];
  } c;
  std::memset(&c, 0, sizeof c);  // padding bytes enter the hash
  c.max_lines = t.max_lines.value_or(0);
  c.size = t.size;
  c.colour[0] = t.colour.r, c.colour[1] = t.colour.g, c.colour[2] = t.colour.b, c.colour[3] = t.colour.a;
  c.weight = t.weight;
  c.line_height = t.line_height;
  c.letter_spacing = t.letter_spacing;
  c.word_spacing = t.word_spacing;
  c.width = t.width;
  c.italic = t.italic;
  c.alignment = t.alignment;
  c.tiene_max = t.max_lines.has_value();
  c.ellipsis = t.ellipsis, c.underline = t.underline, c.strikethrough = t.strikethrough;
  c.no_wrap = t.no_wrap, c.overflow_anywhere = t.overflow_anywhere;
  c.tiene_familia = t.family.has_value();
  h.registro(c);
  hash_str(t.text, h);
  if (t.family) hash_str(*t.family, h);
  hash_str(t.features, h);
  hash_str(t.variations, h);
  h.u8(t.spans.has_value());
  if (t.spans) {
    h.u64(t.spans->size());
    for (const TextSpan& s : *t.spans) {
      h.u64(s.start);
      h.u64(s.end);
      h.u8(s.family.has_value());
      if (s.family) hash_str(*s.family, h);
      for (const auto& f : {s.size, s.weight}) {
        h.u8(f.has_value());
        h.f32(f.value_or(0));
      }
      h.u8(s.color.has_value());
      if (s.color) hash_color(*s.color, h);
      for (const auto& b : {s.italic, s.underline, s.strikethrough}) h.u8(b.has_value() ? 1 + *b : 0);
    }
  }
  h.u8(t.runs.has_value());
  if (t.runs) {
    h.u64(t.runs->size());
    for (const ColorRun& r : *t.runs) {
      h.u64(r.start);
      h.u64(r.end);
      hash_color(r.brush, h);
    }
  }
}
}  // namespace

namespace {
// The boundary hash; with `vivos` it stops at the first live node and gives nothing (such a
// boundary is painted directly), so the cache looks at each node once.
std::optional<uint64_t> hash_rango(std::span<const MountedNode> nodes, const ComputedLayout& layout, size_t start,
                                   size_t end, float ox, float oy, bool vivos) {
  Hasher h(kSemillaBoundary);
  for (size_t i = start; i < end && i < nodes.size(); ++i) {
    const MountedNode& n = nodes[i];
    if (vivos && es_vivo(n)) return std::nullopt;
    // The fields every node has, fed as one record.
    struct Comun {
      float x, y, w, h;
      float bg[4];
      double radius;
      float opacity;
      uint8_t tiene_rect, tiene_bg, tiene_opacidad, clip, over, tiene_texto, tiene_raro, relleno;
    } c;
    std::memset(&c, 0, sizeof c);  // padding bytes enter the hash
    if (const Rect* r = layout.find(n.layout_node.bits)) {
      c.x = r->x - ox, c.y = r->y - oy, c.w = r->w, c.h = r->h;
      c.tiene_rect = 1;
    } else {
      const uint32_t sin = 0xFFFFFFFFu;
      std::memcpy(&c.x, &sin, 4);
    }
    if (n.background) {
      c.tiene_bg = 1;
      c.bg[0] = n.background->r, c.bg[1] = n.background->g, c.bg[2] = n.background->b, c.bg[3] = n.background->a;
    }
    c.radius = n.corner_radius;
    if (n.opacity) c.tiene_opacidad = 1, c.opacity = *n.opacity;
    c.clip = n.clip;
    c.over = n.over_layer;
    c.tiene_texto = n.text.has_value();
    c.tiene_raro = n.rare != nullptr;
    h.registro(c);
    if (n.text) hash_text(*n.text, h);
    if (!n.rare) continue;
    const ViewRare& r = *n.rare;
    // Which optional fields are set, then one record per set field, then the lists and strings.
    const uint32_t presentes = uint32_t(r.corner_radii.has_value()) | uint32_t(r.border.has_value()) << 1 |
                               uint32_t(r.shadow.has_value()) << 2 | uint32_t(r.blend.has_value()) << 3 |
                               uint32_t(r.transform.has_value()) << 4 | uint32_t(r.translate_fraction.has_value()) << 5 |
                               uint32_t(r.transform_origin.has_value()) << 6 | uint32_t(r.sticky.has_value()) << 7 |
                               uint32_t(r.clip_inset.has_value()) << 8 | uint32_t(r.clip_box_inset.has_value()) << 9 |
                               uint32_t(r.clip_ellipse.has_value()) << 10 | uint32_t(r.clip_polygon.has_value()) << 11 |
                               uint32_t(r.clip_path.has_value()) << 12 |
                               uint32_t(r.background_gradient.has_value()) << 13 | uint32_t(r.image.has_value()) << 14;
    struct Cabeza {
      uint64_t filters;
      uint32_t presentes, relleno;
    } cab{r.filters.size(), presentes, 0};
    h.registro(cab);
    if (r.corner_radii) h.registro(*r.corner_radii);
    if (r.border) {
      struct {
        double width;
        float colour[4];
      } q{r.border->width, {r.border->colour.r, r.border->colour.g, r.border->colour.b, r.border->colour.a}};
      h.registro(q);
    }
    if (r.shadow) hash_shadow(*r.shadow, h);
    if (r.blend) {
      h.u8(uint8_t(r.blend->mix));
      h.u8(uint8_t(r.blend->compose));
    }
    if (r.transform) {
      const Affine& t = *r.transform;
      const double q[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
      h.registro(q);
    }
    if (r.translate_fraction) {
      const double q[2] = {r.translate_fraction->first, r.translate_fraction->second};
      h.registro(q);
    }
    if (r.transform_origin) {
      const TransformOrigin& o = *r.transform_origin;
      const double q[4] = {o.offset_x, o.offset_y, o.fraction_x, o.fraction_y};
      h.registro(q);
    }
    if (r.sticky) {
      struct {
        float v[4];
        uint32_t lados;
      } q{};
      int k = 0;
      for (const auto& o : {r.sticky->top, r.sticky->right, r.sticky->bottom, r.sticky->left}) {
        if (o) q.lados |= 1u << k, q.v[k] = *o;
        ++k;
      }
      h.registro(q);
    }
    for (const auto* e : {&r.clip_inset, &r.clip_box_inset})
      if (*e) {
        const float q[4] = {(*e)->top, (*e)->right, (*e)->bottom, (*e)->left};
        h.registro(q);
      }
    if (r.clip_ellipse) {
      const ClipEllipse& e = *r.clip_ellipse;
      const float q[14] = {e.cx_px,    e.cx_pct,   e.cy_px,    e.cy_pct,   e.rx.px,    e.rx.pct_w, e.rx.pct_h,
                           e.rx.pct_d, e.rx.kind,  e.ry.px,    e.ry.pct_w, e.ry.pct_h, e.ry.pct_d, e.ry.kind};
      h.registro(q);
    }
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
      struct {
        uint64_t id;
        uint32_t w, h;
        float alpha;
        uint8_t b[6], relleno[2];
      } q{im.data.id(),
          im.width,
          im.height,
          im.alpha,
          {uint8_t(im.format), uint8_t(im.alpha_type), uint8_t(im.x_extend), uint8_t(im.y_extend), uint8_t(im.quality),
           r.image_fit},
          {}};
      h.registro(q);
    }
    for (const FilterOp& f : r.filters) {
      h.u8(uint8_t(f.index()));
      if (const auto* s = std::get_if<FilterDropShadow>(&f)) hash_shadow(s->shadow, h);
      else if (const auto* b = std::get_if<FilterBlur>(&f)) h.f32(b->radius);
      else for (float v : std::get<FilterColorMatrix>(f).m) h.f32(v);
    }
    if (r.clip_polygon && r.clip_polygon->points) {
      h.u64(r.clip_polygon->points->size());
      for (const PolygonPoint& p : *r.clip_polygon->points)
        for (float v : {p.x_px, p.x_pct, p.y_px, p.y_pct}) h.f32(v);
    }
    if (r.clip_path && r.clip_path->data) hash_str(*r.clip_path->data, h);
    if (r.background_gradient) hash_gradient(*r.background_gradient, h);
  }
  return h.digest();
}
}  // namespace

uint64_t boundary_hash(std::span<const MountedNode> nodes, const ComputedLayout& layout, size_t start, size_t end,
                       float ox, float oy) {
  return *hash_rango(nodes, layout, start, end, ox, oy, false);
}

bool es_dinamico(const MountedNode& n) {
  if (n.clip || n.opacity || n.over_layer) return true;
  if (!n.rare) return false;
  const ViewRare& r = *n.rare;
  return r.blend || r.transform || r.translate_fraction || r.mask || r.sticky || r.clip_inset || r.clip_ellipse ||
         r.clip_polygon || r.clip_path || r.clip_box_inset;
}

bool es_vivo(const MountedNode& n) {
  if (n.paint) return true;
  if (!n.rare) return false;
  const ViewRare& r = *n.rare;
  return r.gpu_paint || r.over_paint || r.mask || r.anim || r.ripple || r.hero;
}

void RepaintCache::gc() {
  entries_.erase_if([&](uint64_t k, const CachedBoundary&) { return !seen_.contains(k); });
}

void RepaintCache::clear() {
  entries_ = {};
  seen_.clear();
}

void paint_cached(platform::vector::Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
                  Typesetter& ts, std::optional<size_t> hovered, std::optional<size_t> drop_target, RepaintCache& cache) {
  cache.begin_frame();
  struct Boundary {
    size_t b, e;
    uint64_t key;
  };
  thread_local std::vector<Boundary> boundaries;
  thread_local std::vector<size_t> dinamicos;
  boundaries.clear();
  dinamicos.clear();
  for (size_t i = 0; i < nodes.size(); ++i) {
    while (!dinamicos.empty() && dinamicos.back() <= i) dinamicos.pop_back();
    const MountedNode& n = nodes[i];
    // An over-layer node is never a boundary: its subtree belongs to the over-layer pass.
    if (dinamicos.empty() && !n.over_layer && n.rare && n.rare->repaint_boundary)
      boundaries.push_back({i, n.subtree_end, *n.rare->repaint_boundary});
    if (es_dinamico(n)) dinamicos.push_back(n.subtree_end);
  }
  // A stretch painted directly, starting past any over-layer subtree it would begin with.
  auto tramo = [&](size_t desde, size_t hasta) {
    while (desde < hasta && nodes[desde].over_layer) desde = std::max<size_t>(nodes[desde].subtree_end, desde + 1);
    if (desde >= hasta) return;
    Affine id = Affine::identity();
    paint_range(scene, nodes, layout, ts, hovered, drop_target, desde, hasta, id);
  };
  size_t next = 0;
  for (const Boundary& bd : boundaries) {
    if (bd.b < next) continue;
    tramo(next, bd.b);
    float ox = 0, oy = 0;
    if (const Rect* r = layout.find(nodes[bd.b].layout_node.bits)) ox = r->x, oy = r->y;
    auto dentro = [&](std::optional<size_t> k) { return k && *k >= bd.b && *k < bd.e; };
    std::optional<uint64_t> hash;
    if (!dentro(hovered) && !dentro(drop_target)) hash = hash_rango(nodes, layout, bd.b, bd.e, ox, oy, true);
    if (!hash) {
      tramo(bd.b, bd.e);
      next = bd.e;
      continue;
    }
    const uint64_t h = *hash;
    CachedBoundary* c = cache.entries_.find(bd.key);
    if (c && c->hash == h) {
      ++cache.hits_;
    } else {
      ++cache.misses_;
      c = &cache.entries_.insert(bd.key);
      c->scene.reset();
      c->hash = h;
      Affine base = Affine::translate(-ox, -oy);
      paint_range(c->scene, nodes, layout, ts, std::nullopt, std::nullopt, bd.b, bd.e, base);
    }
    cache.seen_.insert(bd.key) = 1;
    scene.append(c->scene, Affine::translate(ox, oy));
    next = bd.e;
  }
  tramo(next, nodes.size());
  cache.gc();
}

}  // namespace orbelin::compositor::render
