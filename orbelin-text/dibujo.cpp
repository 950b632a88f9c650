// Glyph drawing. Font data reach the scene as the renderer's own blobs: the first time a
// font is drawn its bytes are kept alive for the rest of the process (fonts are few), so the
// scene can refer to them without copying.
#include "orbelin-text/dibujo.hpp"

#include <iterator>
#include <mutex>
#include <unordered_map>

#include "base/panic.hpp"

namespace orbelin::text {

namespace pv = platform::vector;
namespace pt = platform::text;

namespace {

// Looks the blob up by its id and adds it on first use. The face index is not part of the key:
// fonts that share one blob share the entry, and the index is put back in the returned value.
pv::FontData fuente_de_escena(const pt::FontRef& f) {
  // Both statics are heap objects that are never deleted, so drawing during process exit still
  // finds a live mutex and table.
  static auto* mu = new std::mutex;  // process-wide, never destroyed
  static auto* tabla = new std::unordered_map<uint64_t, std::pair<pt::BlobPtr, pv::Blob>>;
  std::lock_guard lock(*mu);
  auto it = tabla->find(f.data->id());
  // The pair stores the layout's own blob pointer beside the scene blob made over its bytes.
  // Dropping that pointer would let the bytes go away with the last layout while scenes still
  // refer to them.
  if (it == tabla->end())
    it =
        tabla->emplace(f.data->id(), std::make_pair(f.data, pv::Blob::from_static(f.data->bytes())))
            .first;
  return pv::FontData{it->second.second, f.index};
}

// The glyphs of one run in visual order, positioned by a pen that starts at the run's
// offset; produced one by one straight into the scene's glyph stream.
class GlifosDeRun {
 public:
  // Keeps references only, so the layout and the run must outlive the range and its iterators.
  GlifosDeRun(const Layout& l, const pt::Run& r) : l_(l), r_(r) {}
  struct Fin {};
  class It {
   public:
    using value_type = pv::Glyph;
    using difference_type = std::ptrdiff_t;
    // Skips at once to the first real glyph, so a run whose clusters have no glyphs compares equal
    // to the end before anything is read.
    It(const Layout& l, const pt::Run& r) : l_(&l), r_(&r), pen_(r.offset) { saltar(); }
    pv::Glyph operator*() const {
      const pt::Glyph& g = l_->glyphs()[gi_];
      return {g.id, pen_ + g.x, r_->baseline + g.y};
    }
    It& operator++() {
      // The pen takes the advance of the glyph being left, so this must come before the index
      // moves on.
      pen_ += l_->glyphs()[gi_].advance;
      ++gi_;
      saltar();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(Fin) const { return ci_ >= r_->cluster_count; }

   private:
    // Maps the visual position to the stored cluster. With cluster_start 4 and cluster_count 3,
    // positions 0, 1, 2 give clusters 4, 5, 6 left to right and 6, 5, 4 right to left. Glyphs
    // inside one cluster keep their stored order in both cases.
    const pt::Cluster& cluster() const {
      uint32_t k =
          r_->rtl() ? r_->cluster_start + r_->cluster_count - 1 - ci_ : r_->cluster_start + ci_;
      return l_->clusters()[k];
    }
    // Moves to the next glyph, over clusters without glyphs.
    void saltar() {
      // `dentro_` records that `gi_` already points into the current cluster, so it is set to the
      // cluster's start only on entry. A cluster with glyph_start 7 and two glyphs yields 7 and 8;
      // at 9 the loop enters the next cluster. One with no glyphs fails the test immediately and
      // is passed over.
      while (ci_ < r_->cluster_count) {
        const pt::Cluster& c = cluster();
        if (!dentro_) {
          gi_ = c.glyph_start;
          dentro_ = true;
        }
        if (gi_ < c.glyph_start + c.glyph_count) return;
        ++ci_;
        dentro_ = false;
      }
    }
    const Layout* l_;
    const pt::Run* r_;
    float pen_;
    uint32_t ci_ = 0, gi_ = 0;
    bool dentro_ = false;
  };
  It begin() const { return It(l_, r_); }
  Fin end() const { return {}; }

 private:
  const Layout& l_;
  const pt::Run& r_;
};

void barra(Scene& scene, const pt::Run& run, float offset, float size, const Brush& brush,
           const Affine& xf) {
  // Offsets grow upwards while y grows downwards, hence the subtraction: an offset of -1.5 on
  // baseline 12 puts the top at 13.5, below the baseline.
  double top = run.baseline - offset;
  scene.fill(pv::FillRule::NonZero, xf, brush, std::nullopt,
             pv::Rect{run.offset, top, static_cast<double>(run.offset) + run.advance, top + size});
}

// Asks `pincel_de` for a brush once per run and uses it for the glyphs and then for the bars,
// which therefore lie over the glyphs.
template <class PincelDe>
void dibujar(Scene& scene, const Layout& layout, const Affine& xf, PincelDe&& pincel_de) {
  const auto& fonts = layout.fonts();
  for (const pt::Line& ln : layout.lines()) {
    for (uint32_t i = ln.run_start; i < ln.run_start + ln.run_count; ++i) {
      const pt::Run& run = layout.runs()[i];
      // Must precede the invariant, which this marker value would break. The run's underline and
      // strike-through are skipped too.
      if (run.font == UINT32_MAX) continue;  // laid out without any font: nothing to draw
      base::invariante(run.font < fonts.size(),
                       "draw_layout: run con una fuente fuera de la tabla del layout");
      const pt::TextStyle& st = layout.styles()[run.style];
      Brush brush = pincel_de(st);
      scene.draw_glyphs(fuente_de_escena(fonts[run.font]))
          .font_size(run.size)
          .transform(xf)
          .brush(brush)
          .draw(pv::FillRule::NonZero, GlifosDeRun(layout, run));
      // Position and thickness fall back to the font's metrics separately, so a style may set just
      // one of them.
      if (st.underline)
        barra(scene, run, st.underline_offset.value_or(run.metrics.underline_offset),
              st.underline_size.value_or(run.metrics.underline_size), brush, xf);
      if (st.strikethrough)
        barra(scene, run, st.strikethrough_offset.value_or(run.metrics.strikethrough_offset),
              st.strikethrough_size.value_or(run.metrics.strikethrough_size), brush, xf);
    }
  }
}

}  // namespace

void draw_layout_brush_xf(Scene& scene, const Layout& layout, const Brush& brush,
                          const Affine& transform) {
  dibujar(scene, layout, transform, [&](const pt::TextStyle&) -> const Brush& { return brush; });
}

void draw_layout_xf(Scene& scene, const Layout& layout, const Color& color,
                    const Affine& transform) {
  draw_layout_brush_xf(scene, layout, Brush(color), transform);
}

void draw_layout(Scene& scene, const Layout& layout, const Color& color, double x, double y) {
  draw_layout_xf(scene, layout, color, Affine::translate(x, y));
}

void draw_layout_runs_xf(Scene& scene, const Layout& layout, const Affine& transform) {
  // The brush comes from each run's style, so one layout can carry several colours; alpha is the
  // fourth component.
  dibujar(scene, layout, transform, [](const pt::TextStyle& st) {
    auto c = st.brush.value_or(std::array<float, 4>{0, 0, 0, 1});
    return Brush(Color{c[0], c[1], c[2], c[3]});
  });
}

void draw_layout_runs(Scene& scene, const Layout& layout, double x, double y) {
  draw_layout_runs_xf(scene, layout, Affine::translate(x, y));
}

void draw_block(Scene& scene, Typesetter& ts, const TextBlock& block) {
  Layout l = layout_block(ts, block);
  draw_layout_brush_xf(scene, l, Brush(block.color), Affine::translate(block.x, block.y));
}

}  // namespace orbelin::text
