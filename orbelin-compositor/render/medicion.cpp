/*
 * Answers the layout engine's size queries for leaves. The callable resolves a layout id through
 * the mounted tables, and text goes on to the typesetter under a width limit derived from what the
 * engine knows or offers.
 */
#include "orbelin-compositor/render/medicion.hpp"

namespace orbelin::compositor::render::medicion {

std::pair<float, float> measure_text_node(Typesetter& ts, const TextMeasure& tm,
                                          std::optional<float> known_width,
                                          AvailableSpace available) {
  const TextSpec& m = *tm;
  std::optional<float> limite;
  // no_wrap wins even over a known width.
  if (m.no_wrap) {
    limite = std::nullopt;
  } else if (known_width) {
    limite = *known_width + 1.0f;
  } else {
    switch (available.kind) {
      case AvailableSpace::Kind::Definite:
        limite = available.value;
        break;
      case AvailableSpace::Kind::MinContent:
        limite = 0.0f;
        break;
      case AvailableSpace::Kind::MaxContent:
        limite = std::nullopt;
        break;
    }
  }
  const std::optional<std::string_view> familia =
      m.family ? std::optional<std::string_view>(*m.family) : std::nullopt;
  orbelin::text::Layout l;
  // Spanned text takes a separate path that is not given max_lines, ellipsis, spacing, features or
  // variations, so those do not affect its measured size. The colour is arbitrary, since only the
  // dimensions are read.
  if (m.spans && !m.spans->empty()) {
    l = ts.layout_spans(m.text, m.size, Color{0, 0, 0, 1}, m.weight, m.line_height, m.italic,
                        familia, m.underline, m.strikethrough, *m.spans, limite, m.alignment);
  } else {
    l = ts.layout_clamped(m.text, m.size, limite, m.alignment, m.line_height, m.italic, familia,
                          m.weight, m.max_lines, m.ellipsis, m.underline, m.strikethrough,
                          m.letter_spacing, m.word_spacing, m.overflow_anywhere, m.features,
                          m.variations, m.width);
  }
  return {limite ? l.width() : l.full_width(), l.height()};
}

layout::Size<float> MedidorHojas::operator()(layout::Size<std::optional<float>> known,
                                             layout::Size<AvailableSpace> available, LayoutId id) {
  // Counts every call, including those that find no entry.
  ++llamadas_;
  if (const TextMeasure* t = m_->text_measures.find(id.bits)) {
    // Only the width constraints are passed on; a known height is ignored and the text's own
    // height is returned.
    const auto [w, h] = measure_text_node(*ts_, *t, known.width, available.width);
    return {w, h};
  }
  if (tablas_ == Tablas::TextoEIntrinsecos)
    if (const IntrinsicSize* s = m_->intrinsic_sizes.find(id.bits))
      return layout::measure_intrinsic(*s, known, available);
  return {0, 0};
}

}  // namespace orbelin::compositor::render::medicion
