// Scene recording: every drawing call becomes words of the encoding's streams.
//
// Each draw that has a geometry writes, in the path stream, a transform marker, a style
// marker, its segments and an end-of-path marker; the draw stream gets one tag and its
// data. Dashed strokes are cut into their dash pieces here, so a style stays two words.
#include "platform/vector/scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <xxhash.h>

#include "platform/vector/detail/encoding_words.hpp"

namespace platform::vector {

namespace {
// The seed is shared by take and from_static, so the same bytes get the same id by either route. A
// different value would change every content-derived id.
constexpr uint64_t kSeedBlob = 0x6f72626c626c6f62ULL;

// Keeps the exact f32 pattern, so scenes compare word for word and a reader recovers the value
// with the reverse cast.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
}  // namespace

Color Color::from_rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  constexpr float k = 1.0f / 255.0f;
  return {r * k, g * k, b * k, a * k};
}

// The copy ends up in take, so the id comes from the bytes alone and later changes to the source
// have no effect on the blob.
Blob Blob::copy(std::span<const uint8_t> bytes) {
  return take(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

Blob Blob::take(std::vector<uint8_t> bytes) {
  // The hash is taken in its own statement before the move, because the vector must still hold its
  // bytes when they are read.
  const uint64_t id = XXH3_64bits_withSeed(bytes.data(), bytes.size(), kSeedBlob);
  return take_with_id(std::move(bytes), id);
}

Blob Blob::take_with_id(std::vector<uint8_t> bytes, uint64_t id) {
  // The vector moves into shared storage first and data_ is read from there, so the pointer stays
  // valid for as long as a copy of the blob holds owner_.
  auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  Blob b;
  b.data_ = owner->data();
  b.size_ = owner->size();
  b.owner_ = std::move(owner);
  b.id_ = id;
  return b;
}

// owner_ stays null here, so nothing keeps the bytes alive: the caller must pass storage that
// outlives every copy of the blob.
Blob Blob::from_static(std::span<const uint8_t> bytes) {
  Blob b;
  b.data_ = bytes.data();
  b.size_ = bytes.size();
  b.id_ = XXH3_64bits_withSeed(bytes.data(), bytes.size(), kSeedBlob);
  return b;
}

// Replaces stops already present. Three colours get offsets 0, 0.5 and 1; a single colour gets 0,
// which avoids dividing 0 by 0; an empty span leaves the gradient without stops.
Gradient Gradient::with_colors(std::span<const Color> colors) && {
  stops.clear();
  const size_t n = colors.size();
  for (size_t i = 0; i < n; ++i)
    stops.push_back({n == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1), colors[i]});
  return std::move(*this);
}

// Narrows each coefficient to f32 in the order that to_affine reads back, so a round trip loses
// only precision.
Transform32 Transform32::from(const Affine& a) {
  return {{static_cast<float>(a.a), static_cast<float>(a.b), static_cast<float>(a.c),
           static_cast<float>(a.d), static_cast<float>(a.e), static_cast<float>(a.f)}};
}

// The streams refer to each other by index and offset, so they must be emptied together. Clearing
// a vector leaves its capacity in place for the next recording.
void Scene::reset() {
  auto keep = [](auto& v) { v.clear(); };
  keep(enc_.path_tags);
  keep(enc_.path_data);
  keep(enc_.draw_tags);
  keep(enc_.draw_data);
  keep(enc_.transforms);
  keep(enc_.styles);
  auto& r = enc_.resources;
  keep(r.patches);
  keep(r.color_stops);
  keep(r.glyphs);
  keep(r.glyph_runs);
  keep(r.normalized_coords);
  keep(r.images);
  // Zeroing n_open_clips forgets layers still open, so a pop_layer right after a reset is ignored.
  enc_.n_paths = enc_.n_path_segments = enc_.n_clips = enc_.n_open_clips = enc_.flags = 0;
}

namespace {

// Callers test this before encoding, so that one NaN or infinite coordinate drops the whole path
// instead of leaving part of it in the streams.
bool path_finite(const geom::BezPath& p) {
  for (const auto& el : p.elements())
    for (int i = 0; i < el.point_count(); ++i)
      if (!std::isfinite(el.p[i].x) || !std::isfinite(el.p[i].y)) return false;
  return true;
}

// Cuts a path into its dash pieces (open polylines), following SVG's dashing rules.
geom::BezPath dash_path(const geom::BezPath& path, std::span<const double> pattern_in,
                        double offset) {
  std::vector<double> pattern(pattern_in.begin(), pattern_in.end());
  // Even entries are dashes and odd ones gaps, so the count must be even: {1, 2, 3} becomes {1, 2,
  // 3, 1, 2, 3}. Without this, {5} would wrap from index 0 to index 0 and never reach a gap.
  if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), pattern_in.begin(), pattern_in.end());
  double total = 0;
  for (double d : pattern) {
    // Written as a negated comparison so that NaN is caught too. Returning the uncut path makes
    // the stroke solid.
    if (!(d >= 0) || !std::isfinite(d)) return path;
    total += d;
  }
  // An all-zero pattern would never use up any length, and the loops below would not end; this is
  // also what keeps the fmod divisor above zero.
  if (!(total > 0)) return path;
  // Starting position in the pattern.
  double phase = std::fmod(std::isfinite(offset) ? offset : 0, total);
  // fmod keeps the sign of the offset. With a total of 8, an offset of -2 gives -2 and then 6, the
  // same place in the pattern.
  if (phase < 0) phase += total;

  geom::BezPath out;
  // Walk the flattened path subpath by subpath; the pattern restarts on each subpath.
  std::vector<geom::Point> poly;
  // Emits the dashes of the subpath collected in poly. A single point has no length to cut and
  // gives nothing.
  auto walk = [&](bool closed) {
    if (poly.size() < 2) return;
    // The closing edge is implicit in the path, so it is added as a real segment to be dashed like
    // the others, unless the points already meet.
    if (closed && !(poly.front() == poly.back())) poly.push_back(poly.front());
    size_t idx = 0;
    double left = pattern[0];
    {
      double ph = phase;
      // Uses up whole entries until the phase falls inside one. For {5, 3} with phase 6, the 5 is
      // consumed, 1 remains, and the walk starts in the gap with 2 left. The >= steps past an
      // entry that ends exactly at the phase.
      while (ph >= left) {
        ph -= left;
        idx = (idx + 1) % pattern.size();
        left = pattern[idx];
      }
      left -= ph;
    }
    bool on = idx % 2 == 0;
    // True while out has an unfinished piece. It outlives the segment loop, so a dash that turns a
    // corner continues as one polyline and keeps its join.
    bool drawing = false;
    for (size_t i = 0; i + 1 < poly.size(); ++i) {
      geom::Point a = poly[i];
      const geom::Point b = poly[i + 1];
      double seg = a.distance(b);
      // Repeated points give a zero length and are skipped. Continuing the {5, 3} example with
      // phase 6 on a line of length 10: gap to 2, dash from 2 to 7, gap from 7 to 10.
      while (seg > 0) {
        if (on && !drawing) {
          out.move_to(a);
          drawing = true;
        }
        // The rest of the segment fits in the current entry, so the remaining length carries over
        // to the next segment.
        if (left >= seg) {
          left -= seg;
          if (on) out.line_to(b);
          break;
        }
        // The entry ends inside this segment: cut at m and go on from there with the next entry. A
        // zero-length dash gives a move and a line to the same point.
        const geom::Point m = a.lerp(b, left / seg);
        if (on) {
          out.line_to(m);
          drawing = false;
        }
        seg -= left;
        a = m;
        idx = (idx + 1) % pattern.size();
        left = pattern[idx];
        on = idx % 2 == 0;
      }
    }
  };
  bool closed = false;
  // Curves arrive as line segments within a tolerance of 0.25 in the path's own units, since the
  // transform is not applied here.
  path.flatten(0.25, [&](const geom::PathEl& el) {
    switch (el.verb) {
      case geom::PathVerb::MoveTo:
        walk(closed);
        poly.clear();
        closed = false;
        poly.push_back(el.p[0]);
        break;
      case geom::PathVerb::LineTo:
        poly.push_back(el.p[0]);
        break;
      case geom::PathVerb::ClosePath:
        closed = true;
        walk(true);
        poly.clear();
        closed = false;
        break;
      default:
        break;
    }
  });
  // No verb follows the last open subpath, so it is walked here. After a ClosePath poly is empty
  // and this does nothing.
  walk(closed);
  return out;
}

}  // namespace

// Appends one complete path record. A closed triangle of one move and two lines gives the tags
// transform, style, move, line, line, close, path, six coordinate words and two counted segments.
// An empty path still writes its markers, which begin_clip relies on.
void Scene::encode_path(const Affine& transform, std::array<uint32_t, 2> style,
                        const geom::BezPath& path) {
  enc_.path_tags.push_back(tag::kTransform);
  enc_.transforms.push_back(Transform32::from(transform));
  enc_.path_tags.push_back(tag::kStyle);
  enc_.styles.push_back(style);
  // Coordinates stay untransformed; the transform travels in its own stream.
  auto pt = [&](geom::Point p) {
    enc_.path_data.push_back(bits(static_cast<float>(p.x)));
    enc_.path_data.push_back(bits(static_cast<float>(p.y)));
  };
  for (const auto& el : path.elements()) {
    switch (el.verb) {
      case geom::PathVerb::MoveTo:
        enc_.path_tags.push_back(tag::kMove);
        pt(el.p[0]);
        break;
      case geom::PathVerb::LineTo:
        enc_.path_tags.push_back(tag::kLine);
        pt(el.p[0]);
        ++enc_.n_path_segments;
        break;
      case geom::PathVerb::QuadTo:
        enc_.path_tags.push_back(tag::kQuad);
        pt(el.p[0]);
        pt(el.p[1]);
        ++enc_.n_path_segments;
        break;
      case geom::PathVerb::CurveTo:
        enc_.path_tags.push_back(tag::kCubic);
        pt(el.p[0]);
        pt(el.p[1]);
        pt(el.p[2]);
        ++enc_.n_path_segments;
        break;
      case geom::PathVerb::ClosePath:
        // Closing has no coordinates and is not counted in n_path_segments.
        enc_.path_tags.push_back(tag::kClose);
        break;
    }
  }
  enc_.path_tags.push_back(tag::kPath);
  ++enc_.n_paths;
}

// Writes one draw tag and a fixed number of words for each brush type, so a reader can step
// through the draw data by tag alone. Apart from glyph runs, the caller has already written the
// path that the tag belongs to.
void Scene::encode_brush(const Brush& brush, float alpha, std::optional<Affine> brush_xf) {
  auto& dd = enc_.draw_data;
  // A missing brush transform is written as identity, so the word count does not depend on the
  // option.
  auto xf = [&] {
    const Transform32 t = Transform32::from(brush_xf.value_or(Affine{}));
    for (float v : t.m) dd.push_back(bits(v));
  };
  if (const auto* c = std::get_if<Color>(&brush)) {
    enc_.draw_tags.push_back(tag::kSolid);
    for (float v : {c->r, c->g, c->b, c->a * alpha}) dd.push_back(bits(v));
    return;
  }
  if (const auto* g = std::get_if<Gradient>(&brush)) {
    auto& stops = enc_.resources.color_stops;
    const uint32_t begin = static_cast<uint32_t>(stops.size());
    // Each stop is copied, so alpha is folded into the recorded stops and the caller's gradient
    // stays unchanged.
    for (ColorStop s : g->stops) {
      s.color.a *= alpha;
      stops.push_back(s);
    }
    // Must come before the pushes to dd: the offset has to name the word that will hold begin,
    // with end right after it. append rewrites those two words.
    enc_.resources.patches.push_back({Patch::Kind::Ramp, static_cast<uint32_t>(dd.size()), begin,
                                      static_cast<uint32_t>(stops.size()), g->extend, 0});
    const uint32_t t = std::visit(
        [](const auto& k) {
          using T = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<T, LinearGradient>) return tag::kLinear;
          else if constexpr (std::is_same_v<T, RadialGradient>) return tag::kRadial;
          else return tag::kSweep;
        },
        g->kind);
    enc_.draw_tags.push_back(t);
    // The range is half-open: two stops added after three existing ones are recorded as 3 and 5.
    dd.push_back(begin);
    dd.push_back(static_cast<uint32_t>(stops.size()));
    dd.push_back(detail::pack_gradient_flags(g->extend, g->interpolation, g->hue_direction));
    std::visit(
        [&](const auto& k) {
          using T = std::decay_t<decltype(k)>;
          auto f = [&](double v) { dd.push_back(bits(static_cast<float>(v))); };
          if constexpr (std::is_same_v<T, LinearGradient>) {
            f(k.start.x);
            f(k.start.y);
            f(k.end.x);
            f(k.end.y);
          } else if constexpr (std::is_same_v<T, RadialGradient>) {
            f(k.start_center.x);
            f(k.start_center.y);
            f(k.start_radius);
            f(k.end_center.x);
            f(k.end_center.y);
            f(k.end_radius);
          } else {
            f(k.center.x);
            f(k.center.y);
            f(k.start_angle);
            f(k.end_angle);
          }
        },
        g->kind);
    xf();
    return;
  }
  const auto& img = std::get<ImageBrush>(brush);
  auto& images = enc_.resources.images;
  // Every image draw adds its own entry, even for an image already recorded, and the patch and the
  // draw word carry the same index.
  const uint32_t index = static_cast<uint32_t>(images.size());
  images.push_back(img);
  enc_.resources.patches.push_back(
      {Patch::Kind::Image, static_cast<uint32_t>(dd.size()), 0, 0, Extend::Pad, index});
  enc_.draw_tags.push_back(tag::kImage);
  dd.push_back(index);
  dd.push_back(bits(img.alpha * alpha));
  xf();
}

void Scene::fill(FillRule rule, const Affine& transform, const Brush& brush,
                 std::optional<Affine> brush_transform, const Shape& shape) {
  geom::BezPath path = geom::to_path(shape);
  // The checks come before the first write, so a rejected shape leaves no path without a draw tag.
  if (path.empty() || !path_finite(path) || !transform.is_finite()) return;
  encode_path(transform, detail::fill_style(rule), path);
  encode_brush(brush, 1.0f, brush_transform);
}

void Scene::stroke(const Stroke& style, const Affine& transform, const Brush& brush,
                   std::optional<Affine> brush_transform, const Shape& shape) {
  // The negated comparison also rejects a NaN width.
  if (!(style.width > 0) || !std::isfinite(style.width)) return;
  geom::BezPath path = geom::to_path(shape);
  if (path.empty() || !path_finite(path) || !transform.is_finite()) return;
  if (!style.dash_pattern.empty()) path = dash_path(path, style.dash_pattern, style.dash_offset);
  // Dashing can leave nothing: with pattern {2, 8} and offset 3, the walk starts with 7 of gap
  // left, so a line of length 5 gets no dash.
  if (path.empty()) return;
  encode_path(transform, detail::stroke_style(style), path);
  encode_brush(brush, 1.0f, brush_transform);
}

void Scene::draw_image(const ImageBrush& image, const Affine& transform) {
  // An image with no area has no pixels to sample, so it is not recorded.
  if (image.width == 0 || image.height == 0) return;
  fill(FillRule::NonZero, transform, image, std::nullopt,
       Rect{0, 0, static_cast<double>(image.width), static_cast<double>(image.height)});
}

void Scene::draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color,
                                      double radius, double std_dev) {
  const Rect r = rect.abs();
  if (!transform.is_finite() || !std::isfinite(r.x0) || !std::isfinite(r.y0) ||
      !std::isfinite(r.x1) || !std::isfinite(r.y1) || !std::isfinite(radius) ||
      !std::isfinite(std_dev))
    return;
  const double sd = std::max(std_dev, 0.0);
  // The path covers the blur's spread, 12 units per side for a deviation of 4, while the data
  // below holds the rectangle before inflation, from which the blur is defined.
  encode_path(transform, detail::fill_style(FillRule::NonZero),
              geom::to_path(r.inflate(3 * sd, 3 * sd)));
  enc_.draw_tags.push_back(tag::kBlurRrect);
  auto& dd = enc_.draw_data;
  for (float v : {color.r, color.g, color.b, color.a}) dd.push_back(bits(v));
  for (double v : {r.x0, r.y0, r.x1, r.y1, std::max(radius, 0.0), sd})
    dd.push_back(bits(static_cast<float>(v)));
}

// Always writes a path and a begin tag, even for unusable input, so that the caller's matching
// pop_layer closes this layer and not an outer one.
void Scene::begin_clip(uint32_t kind, BlendMode blend, float alpha, FillRule rule,
                       const Affine& transform, const Shape& clip) {
  geom::BezPath path = geom::to_path(clip);
  if (!path_finite(path) || !transform.is_finite()) path.clear();  // clips everything away
  // Identity stands in for a non-finite transform, so no NaN or infinity enters the transform
  // stream; the path is already empty in that case.
  encode_path(transform.is_finite() ? transform : Affine{}, detail::fill_style(rule), path);
  enc_.draw_tags.push_back(tag::kBeginClip);
  enc_.draw_data.push_back(detail::pack_blend(blend));
  // The finite test comes first because std::clamp would let NaN through.
  enc_.draw_data.push_back(bits(std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f));
  enc_.draw_data.push_back(kind);
  ++enc_.n_clips;
  ++enc_.n_open_clips;
}

void Scene::push_layer(BlendMode blend, float alpha, const Affine& transform, const Shape& clip) {
  begin_clip(detail::kLayerBlend, blend, alpha, FillRule::NonZero, transform, clip);
}

void Scene::push_clip_layer(FillRule rule, const Affine& transform, const Shape& clip) {
  begin_clip(detail::kLayerClip, BlendMode{Mix::Clip, Compose::SrcOver}, 1.0f, rule, transform,
             clip);
}

// The blend mode is the default one; the kind word is what marks the layer as a mask.
void Scene::push_luminance_mask_layer(float alpha, const Affine& transform, const Shape& clip) {
  begin_clip(detail::kLayerLuminance, BlendMode{}, alpha, FillRule::NonZero, transform, clip);
}

void Scene::pop_layer() {
  // Without this check the unsigned count would wrap, and an end tag without a begin would enter
  // the stream.
  if (enc_.n_open_clips == 0) return;
  enc_.draw_tags.push_back(tag::kEndClip);
  // Only the open count falls; n_clips keeps the number of layers ever begun.
  --enc_.n_open_clips;
}

void Scene::append(const Scene& other, std::optional<Affine> transform) {
  const Encoding& o = other.enc_;
  auto& r = enc_.resources;
  // All bases are sizes before anything is added. Taken later, they would include the other
  // scene's own entries and shift its indices too far.
  const uint32_t dd_base = static_cast<uint32_t>(enc_.draw_data.size());
  const uint32_t stop_base = static_cast<uint32_t>(r.color_stops.size());
  const uint32_t image_base = static_cast<uint32_t>(r.images.size());
  const uint32_t run_base = static_cast<uint32_t>(r.glyph_runs.size());
  const uint32_t glyph_base = static_cast<uint32_t>(r.glyphs.size());
  const uint32_t coord_base = static_cast<uint32_t>(r.normalized_coords.size());

  auto add = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
  add(enc_.path_tags, o.path_tags);
  add(enc_.path_data, o.path_data);
  add(enc_.draw_tags, o.draw_tags);
  add(enc_.draw_data, o.draw_data);
  add(enc_.styles, o.styles);
  const size_t xf_base = enc_.transforms.size();
  add(enc_.transforms, o.transforms);
  // Only the transforms just added change. Brush transforms in the draw data stay as they are,
  // since they apply before the shape's transform.
  if (transform) {
    const Affine a = *transform;
    for (size_t i = xf_base; i < enc_.transforms.size(); ++i) {
      Transform32& t = enc_.transforms[i];
      const Affine m = a * t.to_affine();  // what Transform32::from does, kept in the loop
      t = {{static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
            static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)}};
    }
  }

  const size_t patch_base = r.patches.size();
  add(r.patches, o.resources.patches);
  // The copied draw words still hold indices local to the other scene. If this scene had 10 stops,
  // a ramp recorded as 3 to 5 becomes 13 to 15, both in the patch and in the draw data.
  for (size_t i = patch_base; i < r.patches.size(); ++i) {
    Patch& p = r.patches[i];
    // Rebased first, because the cases below use it to index the combined draw data.
    p.draw_data_offset += dd_base;
    switch (p.kind) {
      case Patch::Kind::Ramp:
        p.begin += stop_base;
        p.end += stop_base;
        enc_.draw_data[p.draw_data_offset] += stop_base;
        enc_.draw_data[p.draw_data_offset + 1] += stop_base;
        break;
      case Patch::Kind::Image:
        p.index += image_base;
        enc_.draw_data[p.draw_data_offset] += image_base;
        break;
      case Patch::Kind::GlyphRun:
        p.index += run_base;
        enc_.draw_data[p.draw_data_offset] += run_base;
        break;
    }
  }
  add(r.color_stops, o.resources.color_stops);
  add(r.glyphs, o.resources.glyphs);
  add(r.normalized_coords, o.resources.normalized_coords);
  add(r.images, o.resources.images);
  r.glyph_runs.reserve(r.glyph_runs.size() + o.resources.glyph_runs.size());
  for (GlyphRun run : o.resources.glyph_runs) {
    // Runs carry their own transform outside the transform stream, so it is multiplied here as
    // well. glyph_transform acts inside the run and is left alone.
    run.transform =
        transform ? Transform32::from(*transform * run.transform.to_affine()) : run.transform;
    run.glyphs_begin += glyph_base;
    run.glyphs_end += glyph_base;
    run.coords_begin += coord_base;
    run.coords_end += coord_base;
    r.glyph_runs.push_back(std::move(run));
  }
  enc_.n_paths += o.n_paths;
  enc_.n_path_segments += o.n_path_segments;
  enc_.n_clips += o.n_clips;
  // Layers left open in the other scene now have to be popped from this one.
  enc_.n_open_clips += o.n_open_clips;
  enc_.flags |= o.flags;
}

// --- glyph runs ------------------------------------------------------------------------

uint32_t DrawGlyphs::begin_run() {
  return static_cast<uint32_t>(scene_->enc_.resources.glyphs.size());
}

void DrawGlyphs::push(const Glyph& g) { scene_->enc_.resources.glyphs.push_back(g); }

void DrawGlyphs::draw(const GlyphStyle& style, std::span<const Glyph> glyphs) {
  const uint32_t begin = begin_run();
  auto& gs = scene_->enc_.resources.glyphs;
  gs.insert(gs.end(), glyphs.begin(), glyphs.end());
  end_run(style, begin);
}

void DrawGlyphs::end_run(const GlyphStyle& style, uint32_t begin) {
  Encoding& enc = scene_->enc_;
  auto& r = enc.resources;
  const uint32_t end = static_cast<uint32_t>(r.glyphs.size());
  // No glyphs means no run, no patch and no brush.
  if (end == begin) return;
  // A stroke without positive width draws nothing, so the glyphs already pushed are removed again;
  // otherwise they would stay in the stream without a run.
  if (const auto* s = std::get_if<Stroke>(&style); s && !(s->width > 0)) {
    r.glyphs.resize(begin);
    return;
  }
  GlyphRun run;
  run.font = font_;
  run.font_size = size_;
  run.transform = Transform32::from(xf_);
  if (glyph_xf_) run.glyph_transform = Transform32::from(*glyph_xf_);
  run.style = style;
  run.hint = hint_;
  run.glyphs_begin = begin;
  run.glyphs_end = end;
  // The coordinates are copied for each run, so the caller's span need only last until this call.
  // With none set, the range is empty.
  run.coords_begin = static_cast<uint32_t>(r.normalized_coords.size());
  r.normalized_coords.insert(r.normalized_coords.end(), coords_.begin(), coords_.end());
  run.coords_end = static_cast<uint32_t>(r.normalized_coords.size());
  const uint32_t index = static_cast<uint32_t>(r.glyph_runs.size());
  r.glyph_runs.push_back(std::move(run));
  // The offset is taken before the index is pushed, so it names the word that append will rebase.
  r.patches.push_back({Patch::Kind::GlyphRun, static_cast<uint32_t>(enc.draw_data.size()), 0, 0,
                       Extend::Pad, index});
  // A run writes nothing to the path stream, so neither this tag nor the brush tag after it has a
  // path to consume.
  enc.draw_tags.push_back(tag::kGlyphRun);
  enc.draw_data.push_back(index);
  // The brush follows as its own tag and data, read together with the run.
  scene_->encode_brush(brush_, alpha_, std::nullopt);
}

}  // namespace platform::vector
