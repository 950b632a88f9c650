/*
 * Lays out a node's text by passing its text and style from the spec to the typesetter, with
 * `ancho` as the width limit unless the text does not wrap.
 */
#include "orbelin-ui/seleccionable.hpp"

#include <optional>
#include <string_view>

namespace orbelin::ui {

text::Layout build_selectable_layout(text::Typesetter& ts, const compositor::TextSpec& t, float ancho) {
  const std::optional<std::string_view> familia =
      t.family ? std::optional<std::string_view>(*t.family) : std::nullopt;
  // Without a maximum, `ancho` has no effect on the layout.
  const std::optional<float> max = t.no_wrap ? std::nullopt : std::optional<float>(ancho);
  return ts.layout_clamped(t.text, t.size, max, t.alignment, t.line_height, t.italic, familia, t.weight, t.max_lines,
                           t.ellipsis, t.underline, t.strikethrough, t.letter_spacing, t.word_spacing,
                           t.overflow_anywhere, t.features, t.variations, t.width);
}

}  // namespace orbelin::ui
