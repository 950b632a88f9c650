// Measuring helpers over the typesetter's cached plain layouts.
#include "orbelin-text/medir.hpp"

#include <memory>

#include "base/panic.hpp"

namespace orbelin::text {

namespace {

// The view points into the caller's string, which must stay alive and unchanged while the view is
// used.
std::optional<std::string_view> vista(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// The thread's measuring typesetter. The flag outlives the holder's destruction (it is
// trivially destructible), so a use during teardown is caught.
thread_local bool ts_destruido = false;
// One per thread, so measuring needs no lock. The destructor sets the flag that `text_width` tests
// before it touches the holder.
struct MedidorDelHilo {
  std::unique_ptr<Typesetter> ts;
  bool prestado = false;
  ~MedidorDelHilo() { ts_destruido = true; }
};
thread_local MedidorDelHilo MEASURE_TS;

}  // namespace

// Shared by measuring and by `draw_block`, so a block is drawn with the same layout that gave its
// size.
Layout layout_block(Typesetter& ts, const TextBlock& b) {
  return ts.layout_inner(b.text, b.size, b.max_width, b.alignment, b.line_height, b.italic,
                         vista(b.family), 400, false, false, 0, 0, false, "", "", 100);
}

std::pair<float, float> measure(Typesetter& ts, const TextBlock& b) {
  Layout l = layout_block(ts, b);
  return {l.width(), l.height()};
}

float text_width_with(Typesetter& ts, std::string_view text, float size) {
  if (text.empty()) return 0.0f;
  return ts
      .layout_inner(text, size, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0,
                    false, "", "", 100)
      .width();
}

float text_width(std::string_view text, float size) {
  // Checked before naming MEASURE_TS, since reading the holder after its destruction would be
  // undefined behaviour.
  base::invariante(!ts_destruido, "text_width: el typesetter de medida del hilo ya fue destruido");
  MedidorDelHilo& m = MEASURE_TS;
  base::invariante(!m.prestado, "text_width: el typesetter de medida del hilo ya está prestado");
  // Marks the typesetter as lent until the width is known, so a nested call on this thread stops
  // at the check above.
  m.prestado = true;
  if (!m.ts) m.ts = std::make_unique<Typesetter>();
  float w = text_width_with(*m.ts, text, size);
  m.prestado = false;
  return w;
}

namespace medir {

std::tuple<float, float, float> medir_peticion(Typesetter& ts, std::string_view text,
                                               const PeticionMedida& p,
                                               std::optional<float> max_width) {
  Layout l;
  // Any range at all selects the styled path, and `max_lines` and `ellipsis` then have no effect.
  if (!p.ranges.empty()) {
    std::vector<TextSpan> spans;
    spans.reserve(p.ranges.size());
    for (const RangoWire& r : p.ranges) {
      TextSpan s;
      s.start = r.start;
      s.end = r.end;
      // Fields left unset are passed on unset, not replaced here by the request's own values.
      s.family = r.family;
      s.size = r.size;
      s.weight = r.weight;
      s.italic = r.italic;
      s.underline = r.underline;
      s.strikethrough = r.strikethrough;
      spans.push_back(std::move(s));
    }
    // Black merely fills the colour parameter; only the sizes are read from this layout.
    l = ts.layout_spans(text, p.size, Color{0, 0, 0, 1}, p.weight, p.line_height, p.italic,
                        vista(p.family), p.underline, p.strikethrough, spans, max_width,
                        p.alignment);
  } else {
    // Widens the limit to size_t and keeps an absent limit absent, so it is not confused with a
    // limit of 0.
    std::optional<size_t> lineas;
    if (p.max_lines) lineas = *p.max_lines;
    l = ts.layout_clamped(text, p.size, max_width, p.alignment, p.line_height, p.italic,
                          vista(p.family), p.weight, lineas, p.ellipsis, p.underline,
                          p.strikethrough, p.letter_spacing, p.word_spacing, p.overflow_anywhere,
                          p.features, p.variations, p.width);
  }
  return {l.width(), l.full_width(), l.height()};
}

}  // namespace medir

}  // namespace orbelin::text
