// Laid-out text: a paragraph shaped into glyph runs, broken into lines and aligned, with the
// queries a text view needs (cursor from a point, selection range and rectangles).
//
// A `LayoutBuilder` takes default style values and styled byte ranges over one text, then
// `build` itemises it (style runs, ICU bidi levels, ICU scripts and the font chosen per
// grapheme cluster), shapes each item with HarfBuzz, breaks lines with ICU's line breaker
// (greedy; trailing white space hangs) and aligns them. A `Layout` is immutable and cheap to
// copy: copies share one body, so handing copies out equals handing out deep copies.
//
// Coordinates are pixels, y growing downward, with the first line's top at 0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/fonts.hpp"

namespace platform::text {

enum class Alignment : uint8_t { Start, Center, End, Justify };

// Style values of one byte range. `brush` is an RGBA colour for run-coloured layouts.
struct TextStyle {
  float size = 16;
  float line_height = 1.2f;  // multiple of the size
  float weight = 400;
  bool italic = false;
  float width = 100;     // font stretch, percent
  std::string families;  // CSS font-family list; empty: the generic sans-serif family
  bool underline = false, strikethrough = false;
  std::optional<float> underline_offset, underline_size;
  std::optional<float> strikethrough_offset, strikethrough_size;
  float letter_spacing = 0, word_spacing = 0;
  bool overflow_anywhere = false;
  std::string features, variations;  // CSS syntax
  std::optional<std::array<float, 4>> brush;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A change to some style values over a byte range; unset fields keep what is below.
struct StylePatch {
  std::optional<float> size, weight, line_height, letter_spacing, word_spacing, width;
  std::optional<bool> italic, underline, strikethrough, overflow_anywhere;
  std::optional<std::string> families, features, variations;
  std::optional<std::array<float, 4>> brush;
};

struct Glyph {
  uint32_t id;
  float x, y;     // offsets from the pen position
  float advance;  // pen advance after the glyph
};

struct Cluster {
  uint32_t start, end;                // byte range
  uint32_t glyph_start, glyph_count;  // glyphs in visual (left-to-right) order
  float advance;
  bool whitespace = false, newline = false, word_separator = false;
};

struct RunMetrics {
  float ascent, descent;  // descent positive below the baseline
  float underline_offset, underline_size;
  float strikethrough_offset, strikethrough_size;
};

struct Run {
  uint32_t font;  // index into Layout::fonts()
  float size;
  uint32_t style;  // index into Layout::styles()
  uint8_t bidi_level;
  float offset;    // x of the run's left edge
  float baseline;  // y of the baseline
  float advance;
  RunMetrics metrics;
  uint32_t cluster_start, cluster_count;  // clusters in logical order
  uint32_t text_start, text_end;
  [[nodiscard]] bool rtl() const { return bidi_level & 1; }
};

struct Line {
  uint32_t text_start, text_end;  // byte range, trailing white space and break included
  float top, baseline, ascent, descent, height;
  float offset;   // x of the line's start after alignment
  float advance;  // width without trailing white space
  float trailing_whitespace;
  uint32_t run_start, run_count;  // runs in visual order
  bool hard_break;
};

struct LayoutData;

class Layout {
 public:
  Layout();  // the empty layout
  explicit Layout(std::shared_ptr<const LayoutData> d) : d_(std::move(d)) {}

  [[nodiscard]] std::string_view text() const;
  [[nodiscard]] const std::vector<Line>& lines() const;
  [[nodiscard]] const std::vector<Run>& runs() const;
  [[nodiscard]] const std::vector<Cluster>& clusters() const;
  [[nodiscard]] const std::vector<Glyph>& glyphs() const;
  [[nodiscard]] const std::vector<FontRef>& fonts() const;
  [[nodiscard]] const std::vector<TextStyle>& styles() const;
  // Widest line without / with trailing white space; sum of line heights.
  [[nodiscard]] float width() const;
  [[nodiscard]] float full_width() const;
  [[nodiscard]] float height() const;
  [[nodiscard]] bool rtl_paragraph() const;

 private:
  std::shared_ptr<const LayoutData> d_;
};

class LayoutBuilder {
 public:
  struct Push {
    uint32_t start, end;
    StylePatch patch;
  };
  // The collection must outlive `build`.
  LayoutBuilder(FontCollection& fonts, std::string_view text);
  // Default style of the whole text.
  TextStyle& defaults() { return defaults_; }
  // Applies a patch to [start, end); later pushes win. Empty, reversed, past-the-end ranges
  // and ends inside a UTF-8 character are ignored.
  void push(uint32_t start, uint32_t end, const StylePatch& patch);
  // Shapes, breaks at `max_width` (none: only at mandatory breaks) and aligns within
  // `max_width`, or the layout's own width when absent. Lines wider than the container are
  // left at their start unless `align_when_overflowing`. Quantizing rounds baselines.
  [[nodiscard]] Layout build(std::optional<float> max_width, Alignment align,
                             bool align_when_overflowing = false, bool quantize = true);

 private:
  FontCollection& fonts_;
  std::string text_;
  TextStyle defaults_;
  std::vector<Push> pushes_;
};

enum class Affinity : uint8_t { Downstream, Upstream };

struct Cursor {
  uint32_t index = 0;
  Affinity affinity = Affinity::Downstream;
  // The cursor at a point: the line under y (clamped to the first or last line), then the
  // cluster edge nearest to x. An empty layout gives index 0.
  [[nodiscard]] static Cursor from_point(const Layout& layout, float x, float y);
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

struct SelectionRect {
  float x0, y0, x1, y1;
};

struct Selection {
  Cursor anchor, focus;
  [[nodiscard]] static Selection collapsed(Cursor c) { return {c, c}; }
  // Moves the focus to the cursor at the point; the anchor stays.
  void extend_to_point(const Layout& layout, float x, float y);
  // Ordered byte range [start, end).
  [[nodiscard]] std::pair<uint32_t, uint32_t> text_range() const;
  [[nodiscard]] bool is_collapsed() const { return anchor.index == focus.index; }
  // One rectangle per line per contiguous visual span of selected clusters.
  [[nodiscard]] std::vector<SelectionRect> geometry(const Layout& layout) const;
};

}  // namespace platform::text
