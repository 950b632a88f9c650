// Walks the draw stream and, for each draw with a geometry, the next path of the path
// stream.
#include "platform/vector/decode.hpp"

#include <bit>
#include <charconv>

#include "platform/vector/detail/encoding_words.hpp"

namespace platform::vector {

namespace {

// The streams store floats as raw 32-bit patterns, so the word is reinterpreted and not converted:
// 0x3F800000 gives 1.0.
float f32(uint32_t w) { return std::bit_cast<float>(w); }

// Keeps one forward-moving cursor per stream, so draws must be read in stream order and none may
// be skipped. A failed read clears `ok` and leaves the command half written; `decode` then does
// not count that command. The encoding is held by reference and must outlive the reader.
class Reader {
 public:
  explicit Reader(const Encoding& e) : e_(e) {}

  bool ok = true;

  // Reads one path with its transform and style.
  bool path(Command& c) {
    // A path ends at its kPath tag, and running out of tags before that is a failure. Transform
    // and style tags are optional: without them the command keeps the defaults it came in with.
    const auto& tags = e_.path_tags;
    while (pt_ < tags.size()) {
      const uint8_t t = tags[pt_++];
      // Counts words, two per point. `pt` does no bounds check of its own, so each segment case
      // must ask for all its points before reading the first.
      auto need = [&](size_t n) { return pd_ + n <= e_.path_data.size(); };
      auto pt = [&] {
        const geom::Point p{f32(e_.path_data[pd_]), f32(e_.path_data[pd_ + 1])};
        pd_ += 2;
        return p;
      };
      switch (t) {
        case tag::kTransform:
          if (xf_ >= e_.transforms.size()) return fail();
          c.transform = e_.transforms[xf_++].to_affine();
          break;
        case tag::kStyle: {
          if (st_ >= e_.styles.size()) return fail();
          const auto s = e_.styles[st_++];
          c.style.is_stroke = s[0] & 1;
          c.style.fill_rule = s[0] & 2 ? FillRule::EvenOdd : FillRule::NonZero;
          // Two bits can hold 0 to 3 but the value is capped at 2 before the cast; the same goes
          // for both caps below.
          c.style.stroke.join = static_cast<Join>(std::min<uint32_t>(s[0] >> 2 & 3, 2));
          c.style.stroke.start_cap = static_cast<Cap>(std::min<uint32_t>(s[0] >> 4 & 3, 2));
          c.style.stroke.end_cap = static_cast<Cap>(std::min<uint32_t>(s[0] >> 6 & 3, 2));
          // The upper half of the word is the limit times 256: 0x0400 is 1024, which gives 4.0.
          c.style.stroke.miter_limit = (s[0] >> 16) / 256.0;
          c.style.stroke.width = f32(s[1]);
          break;
        }
        case tag::kMove:
          if (!need(2)) return fail();
          c.path.move_to(pt());
          break;
        case tag::kLine:
          if (!need(2)) return fail();
          c.path.line_to(pt());
          break;
        case tag::kQuad: {
          if (!need(4)) return fail();
          // The first point is read in its own statement because C++ leaves the order of
          // evaluating arguments open; two `pt()` calls in one argument list could swap the
          // points.
          const auto a = pt();
          c.path.quad_to(a, pt());
          break;
        }
        case tag::kCubic: {
          if (!need(6)) return fail();
          const auto a = pt();
          const auto b = pt();
          c.path.curve_to(a, b, pt());
          break;
        }
        case tag::kClose:
          c.path.close_path();
          break;
        case tag::kPath:
          return true;
        default:
          return fail();
      }
    }
    return fail();
  }

  bool word(uint32_t& w) {
    if (dd_ >= e_.draw_data.size()) return fail();
    w = e_.draw_data[dd_++];
    return true;
  }
  bool fword(float& f) {
    uint32_t w;
    if (!word(w)) return false;
    f = f32(w);
    return true;
  }
  bool affine(Affine& a) {
    float m[6];
    for (float& v : m)
      if (!fword(v)) return false;
    // The words come in the order of the six affine coefficients, and `a` is assigned only once
    // all six were read.
    a = {m[0], m[1], m[2], m[3], m[4], m[5]};
    return true;
  }

  // Reads a brush whose draw tag is `t`.
  bool brush(uint32_t t, Command& c) {
    if (t == tag::kSolid) {
      Color col;
      if (!fword(col.r) || !fword(col.g) || !fword(col.b) || !fword(col.a)) return false;
      c.brush = col;
      return true;
    }
    if (t == tag::kImage) {
      uint32_t index;
      if (!word(index) || !fword(c.brush_alpha) || !affine(c.brush_transform)) return false;
      // The index comes from the stream, so it is checked before the lookup. By then the alpha and
      // the transform are already consumed, which matters only on success.
      if (index >= e_.resources.images.size()) return fail();
      ImageBrush img = e_.resources.images[index];
      c.brush = std::move(img);
      return true;
    }
    if (t != tag::kLinear && t != tag::kRadial && t != tag::kSweep) return fail();
    uint32_t begin, end, flags;
    if (!word(begin) || !word(end) || !word(flags)) return false;
    // The stops are a half-open range, so begin == end is accepted and gives no stops. The check
    // must come before the iterators below are formed.
    if (begin > end || end > e_.resources.color_stops.size()) return fail();
    // A gradient left in the command by the last frame lends its stops' storage.
    auto* held = std::get_if<Gradient>(&c.brush);
    // Writing through the held gradient lets `assign` reuse the vector's capacity. Extend,
    // interpolation, hue direction, stops and kind are all overwritten here, so nothing of the
    // earlier gradient shows through.
    Gradient& g = held ? *held : c.brush.emplace<Gradient>();
    detail::unpack_gradient_flags(flags, g.extend, g.interpolation, g.hue_direction);
    g.stops.assign(e_.resources.color_stops.begin() + begin,
                   e_.resources.color_stops.begin() + end);
    float v[6];
    // Radial gradients take two points and two numbers, six words; linear ones take two points,
    // and sweeps a point and two numbers, four words. Reading the wrong count would shift all draw
    // data after it.
    const int n = t == tag::kRadial ? 6 : 4;
    for (int i = 0; i < n; ++i)
      if (!fword(v[i])) return false;
    if (t == tag::kLinear) g.kind = LinearGradient{{v[0], v[1]}, {v[2], v[3]}};
    else if (t == tag::kRadial) g.kind = RadialGradient{{v[0], v[1]}, v[2], {v[3], v[4]}, v[5]};
    else g.kind = SweepGradient{{v[0], v[1]}, v[2], v[3]};
    return affine(c.brush_transform);
  }

  // Returns false so that a reader can record the failure and leave in one statement.
  bool fail() {
    ok = false;
    return false;
  }

 private:
  const Encoding& e_;
  size_t pt_ = 0, pd_ = 0, xf_ = 0, st_ = 0, dd_ = 0;
};

// Makes a command of the last frame a fresh one, keeping its path's storage and, in a
// gradient brush, its stops' storage (the brush is read again for every kind that has one).
void recycle(Command& c) {
  // The path and the gradient have to be moved out before the command is reset, since assigning a
  // fresh Command would drop their storage.
  geom::BezPath path = std::move(c.path);
  path.clear();
  Brush brush = Color{};
  if (auto* g = std::get_if<Gradient>(&c.brush)) brush = std::move(*g);
  c = Command{};
  c.path = std::move(path);
  c.brush = std::move(brush);
}

}  // namespace

std::vector<Command> decode(const Encoding& enc, bool* ok) {
  std::vector<Command> out;
  decode(enc, out, ok);
  return out;
}

void decode(const Encoding& enc, std::vector<Command>& out, bool* ok) {
  Reader rd(enc);
  size_t n = 0;  // commands decoded; out[n] is the one being read
  // Hands out the slot at `n` without counting it. A draw that fails before `push` therefore stays
  // at index `n` and is cut off by the final resize.
  auto next = [&]() -> Command& {
    if (n == out.size()) out.emplace_back();
    else recycle(out[n]);
    return out[n];
  };
  auto push = [&] {
    Command& c = out[n++];
    // Only fills and glyph runs have a brush: a gradient lent by the last frame goes.
    if (c.kind != Command::Kind::Fill && c.kind != Command::Kind::GlyphRun &&
        !std::holds_alternative<Color>(c.brush))
      c.brush = Color{};
  };
  // A `break` in the cases below only leaves the switch; it is the test of `rd.ok` here that ends
  // decoding after a failure.
  for (size_t i = 0; i < enc.draw_tags.size() && rd.ok; ++i) {
    const uint32_t t = enc.draw_tags[i];
    Command& c = next();
    switch (t) {
      case tag::kSolid:
      case tag::kLinear:
      case tag::kRadial:
      case tag::kSweep:
      case tag::kImage:
        c.kind = Command::Kind::Fill;
        if (!rd.path(c) || !rd.brush(t, c)) break;
        push();
        break;
      case tag::kBlurRrect: {
        c.kind = Command::Kind::BlurRrect;
        float v[10];
        if (!rd.path(c)) break;
        bool good = true;
        // The short circuit stops reading at the first failure, which leaves the rest of `v`
        // unset; hence the test of `good` before any value is used.
        for (float& x : v) good = good && rd.fword(x);
        if (!good) break;
        c.color = {v[0], v[1], v[2], v[3]};
        c.rect = {v[4], v[5], v[6], v[7]};
        c.radius = v[8];
        c.std_dev = v[9];
        push();
        break;
      }
      case tag::kGlyphRun: {
        c.kind = Command::Kind::GlyphRun;
        if (!rd.word(c.glyph_run)) break;
        if (c.glyph_run >= enc.resources.glyph_runs.size()) {
          rd.fail();
          break;
        }
        // A glyph run takes two draw tags, its own and that of its brush. Advancing `i` here keeps
        // the loop from taking the brush tag for a draw: kGlyphRun, kSolid gives one command.
        if (++i >= enc.draw_tags.size()) {
          rd.fail();
          break;
        }
        if (!rd.brush(enc.draw_tags[i], c)) break;
        push();
        break;
      }
      case tag::kBeginClip: {
        c.kind = Command::Kind::PushLayer;
        uint32_t blend, kind;
        if (!rd.path(c) || !rd.word(blend) || !rd.fword(c.alpha) || !rd.word(kind)) break;
        c.blend = detail::unpack_blend(blend);
        // A layer kind other than clip or luminance falls back to a blend layer and is not treated
        // as an error.
        c.layer = kind == detail::kLayerClip        ? Command::LayerKind::Clip
                  : kind == detail::kLayerLuminance ? Command::LayerKind::LuminanceMask
                                                    : Command::LayerKind::Blend;
        push();
        break;
      }
      case tag::kEndClip:
        c.kind = Command::Kind::PopLayer;
        push();
        break;
      default:
        rd.fail();
        break;
    }
  }
  // Drops a half-read command and whatever a longer earlier list left behind: with 10 old commands
  // and 7 decoded now, the last 3 go, along with their storage.
  out.resize(n);
  if (ok) *ok = rd.ok;
}

namespace {
// Writes the shortest text that reads back as the same double, at most 24 characters, so the
// buffer cannot run out and the error code is not looked at. Floats are widened first: 0.1f prints
// as 0.10000000149011612.
void num(std::string& s, double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}
void color(std::string& s, const Color& c) {
  s += '(';
  num(s, c.r);
  s += ',';
  num(s, c.g);
  s += ',';
  num(s, c.b);
  s += ',';
  num(s, c.a);
  s += ')';
}
}  // namespace

std::string describe(const std::vector<Command>& cmds) {
  std::string s;
  for (const auto& c : cmds) {
    switch (c.kind) {
      case Command::Kind::Fill:
        s += c.style.is_stroke ? "stroke w=" : "fill ";
        if (c.style.is_stroke) num(s, c.style.stroke.width);
        else s += c.style.fill_rule == FillRule::EvenOdd ? "evenodd" : "nonzero";
        if (const auto* col = std::get_if<Color>(&c.brush)) {
          s += " solid";
          color(s, *col);
        } else if (std::holds_alternative<Gradient>(c.brush)) {
          s += " gradient";
        } else {
          s += " image";
        }
        break;
      case Command::Kind::BlurRrect:
        s += "blur_rrect";
        color(s, c.color);
        s += " r=";
        num(s, c.radius);
        s += " sd=";
        num(s, c.std_dev);
        break;
      case Command::Kind::GlyphRun:
        s += "glyph_run #";
        num(s, c.glyph_run);
        break;
      case Command::Kind::PushLayer:
        s += c.layer == Command::LayerKind::Clip            ? "push_clip"
             : c.layer == Command::LayerKind::LuminanceMask ? "push_luminance_mask"
                                                            : "push_layer";
        s += " alpha=";
        num(s, c.alpha);
        break;
      case Command::Kind::PopLayer:
        s += "pop_layer\n";
        // Skips the transform and path below, which a pop does not have; that is why this case
        // adds its own newline.
        continue;
    }
    s += " xf=[";
    for (double v : {c.transform.a, c.transform.b, c.transform.c, c.transform.d, c.transform.e,
                     c.transform.f}) {
      num(s, v);
      s += ' ';
    }
    // Each number is followed by a space, and the last of these is turned into the closing
    // bracket.
    s.back() = ']';
    if (!c.path.empty()) {
      s += ' ';
      s += c.path.to_svg();
    }
    s += '\n';
  }
  return s;
}

}  // namespace platform::vector
