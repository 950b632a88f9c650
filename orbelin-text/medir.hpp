// Measuring text: text blocks, text widths (with one measuring typesetter per thread) and
// the wire form of a measuring request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "orbelin-text/typesetter.hpp"

namespace orbelin::text {

struct TextBlock {
  std::string_view text;
  std::optional<std::string> family;
  std::optional<float> max_width;
  Color color;          // used only when drawing
  double x = 0, y = 0;  // used only when drawing
  float size = 16;
  float line_height = 1.2f;
  bool italic = false;
  uint8_t alignment = 0;
};

// (width, height) of the block laid out with weight 400, width 100, no decorations.
[[nodiscard]] std::pair<float, float> measure(Typesetter& ts, const TextBlock& block);
[[nodiscard]] Layout layout_block(Typesetter& ts, const TextBlock& block);

// Width (without trailing white space) of one unwrapped line at `size`, default family,
// weight 400, line height 1.2; 0 for the empty text, without laying anything out.
[[nodiscard]] float text_width_with(Typesetter& ts, std::string_view text, float size);
// The same with this thread's measuring typesetter, created on the thread's first use.
// A nested use on the same thread, or a use after the thread's typesetter was destroyed,
// is a broken invariant (panic).
[[nodiscard]] float text_width(std::string_view text, float size);

// The wire form of a styled range of a measuring request.
struct RangoWire {
  std::optional<std::string> family;
  std::optional<float> size, weight;
  std::optional<bool> italic, underline, strikethrough;
  uint32_t start = 0, end = 0;
};

struct PeticionMedida {
  std::string features, variations;
  std::vector<RangoWire> ranges;
  std::optional<std::string> family;
  std::optional<uint32_t> max_lines;
  float size = 16, line_height = 1.2f, weight = 400, letter_spacing = 0, word_spacing = 0,
        width = 100;
  bool italic = false, ellipsis = false, underline = false, strikethrough = false,
       overflow_anywhere = false;
  uint8_t alignment = 0;
};

namespace medir {
// (width, full width, height) of the text as the request lays it out. With ranges it is a
// styled layout (no clamping, spacing, features or variations); ranges that are empty,
// reversed, past the end or that cut a UTF-8 character are ignored.
[[nodiscard]] std::tuple<float, float, float> medir_peticion(Typesetter& ts, std::string_view text,
                                                             const PeticionMedida& p,
                                                             std::optional<float> max_width);
}  // namespace medir

}  // namespace orbelin::text
