// Fingerprints over the encoding streams, fed straight from the streams' storage.
#include "orbelin-raster/huella.hpp"

#include <bit>
#include <cstring>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace orbelin::raster {

namespace {

namespace pv = platform::vector;

// Reduces a scene encoding to 64-bit digests, so that two encodings can be compared without
// keeping either. huella_escena feeds everything to one Hasher, while huella_por_tramo uses a
// fresh one per stream, which tells where two encodings differ. Both go through resources for the
// parts that hold nested or optional data. The seed and the order of the writes are part of the
// result: changing either changes the fingerprints.
constexpr uint64_t kSemilla = 0x6875656c6c613031ULL;

class Hasher {
 public:
  // The state is a plain member with no initial value, so it must be initialised before the seeded
  // reset, which may look at its old contents.
  Hasher() {
    XXH3_INITSTATE(&st_);
    XXH3_64bits_reset_withSeed(&st_, kSemilla);
  }
  // Small writes gather in a buffer: the hasher's per-call cost outweighs a few bytes.
  // The digest depends only on the byte sequence, not on how it was split.
  void bytes(const void* p, size_t n) {
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (n == 0) return;
    // Inputs over 256 bytes skip the copy, but what is already buffered must go first to keep the
    // byte order.
    if (n > sizeof buf_ / 2) {
      flush();
      XXH3_64bits_update(&st_, p, n);
      return;
    }
    // Here n is at most 256, so it fits after a flush. With 508 bytes held, 8 more would make 516
    // and force one.
    if (len_ + n > sizeof buf_) flush();
    std::memcpy(buf_ + len_, p, n);
    len_ += n;
  }
  void flush() {
    if (len_) XXH3_64bits_update(&st_, buf_, len_);
    len_ = 0;
  }
  void u32(uint32_t v) { bytes(&v, 4); }
  void u64(uint64_t v) { bytes(&v, 8); }
  // Hashes the bits, not the value, so 0.0 and -0.0 give different fingerprints.
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
  template <class T>
  void seq(const std::vector<T>& v) {
    // The count comes first so that neighbouring sequences cannot blur together: [1, 2], [3] and
    // [1], [2, 3] hold the same elements but feed different bytes.
    u64(v.size());
    bytes(v.data(), v.size() * sizeof(T));
  }
  void transform(const pv::Transform32& t) {
    for (float v : t.m) f32(v);
  }
  // Not const, because bytes still in the buffer must reach the state first.
  [[nodiscard]] uint64_t digest() {
    flush();
    return XXH3_64bits_digest(&st_);
  }

 private:
  XXH3_state_t st_;
  unsigned char buf_[512];
  size_t len_ = 0;
};

// The element types fed as raw memory carry no padding, so their bytes are their fields.
static_assert(sizeof(pv::Transform32) == 24);
// A size that changes here means the layout did: check for padding before passing the type to seq.
static_assert(sizeof(pv::Glyph) == 12);
static_assert(sizeof(pv::ColorStop) == 20);
static_assert(sizeof(std::array<uint32_t, 2>) == 8);

void resources(Hasher& h, const pv::Resources& r) {
  h.u64(r.patches.size());
  for (const auto& p : r.patches) {
    // The kind goes in before the fields that depend on it, so patches of different kinds cannot
    // feed the same bytes.
    h.u32(static_cast<uint32_t>(p.kind));
    h.u32(p.draw_data_offset);
    switch (p.kind) {
      case pv::Patch::Kind::Ramp:
        h.u32(p.begin);
        h.u32(p.end);
        h.u32(static_cast<uint32_t>(p.extend));
        break;
      case pv::Patch::Kind::Image: {
        const auto& img = r.images.at(p.index);
        // The blob's id stands for its contents, so the cost does not grow with the image; at()
        // throws if the index is out of range.
        h.u64(img.data.id());
        h.u32(img.width);
        h.u32(img.height);
        h.u32(static_cast<uint32_t>(img.format));
        break;
      }
      case pv::Patch::Kind::GlyphRun:
        // The index is enough, as the runs themselves are hashed below.
        h.u32(p.index);
        break;
    }
  }
  h.seq(r.color_stops);
  h.seq(r.glyphs);
  h.u64(r.glyph_runs.size());
  for (const auto& run : r.glyph_runs) {
    h.u64(run.font.data.id());
    h.u32(run.font.index);
    h.f32(run.font_size);
    h.transform(run.transform);
    // The flag marks whether six more floats follow.
    h.u32(run.glyph_transform.has_value());
    if (run.glyph_transform) h.transform(*run.glyph_transform);
    if (const auto* s = std::get_if<pv::Stroke>(&run.style)) {
      // The run keeps its stroke in f64 and the rasteriser draws with that: hash the f64
      // bits, so a change that rounding to f32 would hide still changes the fingerprint.
      h.u32(1);
      h.f64(s->width);
      h.u32(static_cast<uint32_t>(s->join));
      h.f64(s->miter_limit);
      h.u32(static_cast<uint32_t>(s->start_cap));
      h.u32(static_cast<uint32_t>(s->end_cap));
      h.u64(s->dash_pattern.size());
      for (double d : s->dash_pattern) h.f64(d);
      h.f64(s->dash_offset);
    } else {
      // The 0 here and the 1 above tell a fill from a stroke.
      h.u32(0);
      h.u32(static_cast<uint32_t>(std::get<pv::FillRule>(run.style)));
    }
    h.u32(run.hint);
    h.u32(run.glyphs_begin);
    h.u32(run.glyphs_end);
    h.u32(run.coords_begin);
    h.u32(run.coords_end);
  }
  h.seq(r.normalized_coords);
}

}  // namespace

// In this implementation the optional always holds a value.
std::optional<uint64_t> huella_escena(const Encoding& enc) {
  Hasher h;
  h.seq(enc.path_tags);
  h.seq(enc.path_data);
  h.seq(enc.draw_tags);
  h.seq(enc.draw_data);
  h.seq(enc.transforms);
  h.seq(enc.styles);
  resources(h, enc.resources);
  h.u32(enc.n_paths);
  h.u32(enc.n_path_segments);
  h.u32(enc.n_clips);
  h.u32(enc.n_open_clips);
  h.u32(enc.flags);
  return h.digest();
}

std::vector<std::pair<std::string_view, uint64_t>> huella_por_tramo(const Encoding& enc) {
  auto one = [](auto&& feed) {
    Hasher h;
    feed(h);
    return h.digest();
  };
  auto stream = [&](const auto& v) {
    return one([&](Hasher& h) {
      // An empty stream feeds nothing, not even its zero count, so its digest is that of empty
      // input.
      if (!v.empty()) h.seq(v);
    });
  };
  const bool no_resources = enc.resources.patches.empty() && enc.resources.color_stops.empty() &&
                            enc.resources.glyphs.empty() && enc.resources.glyph_runs.empty() &&
                            enc.resources.normalized_coords.empty();
  return {
      {"path_tags", stream(enc.path_tags)},
      {"path_data", stream(enc.path_data)},
      {"draw_tags", stream(enc.draw_tags)},
      {"draw_data", stream(enc.draw_data)},
      {"transforms", stream(enc.transforms)},
      {"resources", one([&](Hasher& h) {
         // The same rule for resources: without this test, five zero counts would be hashed.
         if (!no_resources) resources(h, enc.resources);
       })},
  };
}

// Reinterprets each word's bits as a float without converting: 0x3f800000 becomes 1.0. Order and
// count stay those of path_data.
std::vector<float> coords_de_paths(const Encoding& enc) {
  std::vector<float> out;
  out.reserve(enc.path_data.size());
  for (uint32_t w : enc.path_data) out.push_back(std::bit_cast<float>(w));
  return out;
}

}  // namespace orbelin::raster
