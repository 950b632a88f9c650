// The typesetter: the program's font collection (installed fonts plus the four embedded
// ones, placed in the family stacks), the monospace stack, and plain, styled, run-coloured
// and clamped layouts. Plain layouts go through a two-generation shaping cache keyed by
// every input of the layout, so the many identical labels of a frame are shaped once.
//
// A Typesetter is used by one thread at a time. Layouts are immutable values whose copies
// share their body; callers keep or drop them freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/text/fonts.hpp"
#include "platform/text/layout.hpp"
#include "platform/vector/scene.hpp"

namespace orbelin::text {

using Layout = platform::text::Layout;
using Color = platform::vector::Color;
// The brush of a run-coloured layout: one colour.
using RunBrush = Color;

// Every input of one plain layout. Floats compare by bit pattern (0.0 and -0.0 differ, a
// NaN equals itself).
struct ShapeKey {
  std::string text, features, variations;
  std::optional<std::string> family;
  std::optional<float> max_width;
  float size, line_height, weight, letter_spacing, word_spacing, width;
  bool italic, underline, strikethrough, overflow_anywhere;
  uint8_t alignment;
  friend bool operator==(const ShapeKey& a, const ShapeKey& b);
};

// Two generations of finished plain layouts. The hot one is looked up first and takes
// every insertion; once it holds `kCapacidad` entries, the next newly shaped layout turns it
// into the cold one (the old cold one is dropped). A cold hit moves back to the hot one.
class ShapeCache {
 public:
  static constexpr size_t kCapacidad = 512;
  ShapeCache();
  [[nodiscard]] std::optional<Layout> buscar(const ShapeKey& k);
  void insertar(ShapeKey k, Layout l);
  void vaciar();
  [[nodiscard]] size_t caliente() const { return hot_.size(); }
  [[nodiscard]] size_t fria() const { return cold_.size(); }
  [[nodiscard]] bool en_caliente(const ShapeKey& k) const { return hot_.contains(k); }
  [[nodiscard]] bool en_fria(const ShapeKey& k) const { return cold_.contains(k); }

 private:
  struct Hash {
    uint64_t semilla;
    size_t operator()(const ShapeKey& k) const;
  };
  using Mapa = std::unordered_map<ShapeKey, Layout, Hash>;
  static Mapa nuevo_mapa();
  Mapa hot_, cold_;
};

struct TextSpan {
  size_t start = 0, end = 0;
  std::optional<std::string> family;
  std::optional<float> size, weight;
  std::optional<Color> color;
  std::optional<bool> italic, underline, strikethrough;
};

struct ColorRun {
  size_t start = 0, end = 0;
  RunBrush brush;
};

class Typesetter {
 public:
  // System fonts plus the embedded ones; cannot fail.
  Typesetter();
  // Only the embedded fonts, placed as `Typesetter()` places them: deterministic text for
  // tests, whatever the machine has installed.
  [[nodiscard]] static Typesetter solo_embebidas();

  // `layout_inner` with no features or variations, width 100, no overflow anywhere.
  [[nodiscard]] Layout layout(std::string_view text, float size, std::optional<float> max_width,
                              uint8_t alignment, float line_height, bool italic,
                              std::optional<std::string_view> family, float weight, bool underline,
                              bool strikethrough, float letter_spacing, float word_spacing);
  // The cached plain layout. Alignment 0 start, 1 centre, 2 end, 3 justify (others: start).
  [[nodiscard]] Layout layout_inner(
      std::string_view text, float size, std::optional<float> max_width, uint8_t alignment,
      float line_height, bool italic, std::optional<std::string_view> family, float weight,
      bool underline, bool strikethrough, float letter_spacing, float word_spacing,
      bool overflow_anywhere, std::string_view features, std::string_view variations, float width);

  // A run-coloured layout with styled byte ranges; spans that are empty, reversed, past the
  // end or that cut a UTF-8 character are ignored. Not cached.
  [[nodiscard]] Layout layout_spans(std::string_view text, float size, Color default_color,
                                    float weight, float line_height, bool italic,
                                    std::optional<std::string_view> family, bool underline,
                                    bool strikethrough, const std::vector<TextSpan>& spans,
                                    std::optional<float> max_width, uint8_t alignment);
  // Coloured runs, broken only at hard line breaks. Not cached.
  [[nodiscard]] Layout layout_runs(std::string_view text, float size, Color default_color,
                                   const std::vector<ColorRun>& runs, uint8_t alignment,
                                   float line_height, float weight, bool underline,
                                   bool strikethrough, std::optional<std::string_view> family);
  // A plain layout of at most `max_lines` lines (absent or 0: no limit), optionally ending
  // in "…", built from cached plain layouts.
  [[nodiscard]] Layout layout_clamped(
      std::string_view text, float size, std::optional<float> max_width, uint8_t alignment,
      float line_height, bool italic, std::optional<std::string_view> family, float weight,
      std::optional<size_t> max_lines, bool ellipsis, bool underline, bool strikethrough,
      float letter_spacing, float word_spacing, bool overflow_anywhere, std::string_view features,
      std::string_view variations, float width);

  // Whether a family has this name (ASCII-case-insensitive).
  [[nodiscard]] bool hay_familia(std::string_view name) const;
  [[nodiscard]] bool hay_fuente_de_emoji() const;
  // Every family name, byte-sorted, without duplicates.
  [[nodiscard]] std::vector<std::string> familias_disponibles() const;
  // Empties the cache, then gives the collection to change.
  [[nodiscard]] platform::text::FontCollection& font_context_mut();
  [[nodiscard]] const std::string& monospace() const { return monospace_; }
  [[nodiscard]] const ShapeCache& cache() const { return cache_; }
  // Plain layouts shaped so far (cache misses).
  [[nodiscard]] uint64_t formas() const { return formas_; }

 private:
  explicit Typesetter(platform::text::FontCollection fc);
  [[nodiscard]] std::string familia_efectiva(std::string_view family) const;
  // Default style of a run-brush layout.
  [[nodiscard]] platform::text::TextStyle estilo_de_pincel(float size, Color color, float weight,
                                                           float line_height, bool italic,
                                                           std::optional<std::string_view> family,
                                                           bool underline,
                                                           bool strikethrough) const;

  platform::text::FontCollection fonts_;
  std::string monospace_;
  ShapeCache cache_;
  uint64_t formas_ = 0;
};

// "Liberation Mono", or "Liberation Mono, X" with X the first family containing "Nerd Font"
// by (class, bytes): class 0 ends in "Nerd Font Mono", 1 in "Nerd Font", 2 otherwise.
[[nodiscard]] std::string stack_monospace(const std::vector<std::string>& familias);

// Byte ranges of the emoji clusters of the text, adjacent ones merged.
[[nodiscard]] std::vector<std::pair<size_t, size_t>> rangos_emoji(std::string_view text);
// Sets the family of every emoji range to the generic emoji family alone.
void empujar_familia_emoji(platform::text::LayoutBuilder& builder, std::string_view text);

}  // namespace orbelin::text
