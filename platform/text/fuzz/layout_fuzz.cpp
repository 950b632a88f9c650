// Lays out arbitrary bytes with arbitrary style ranges and widths, then checks that lines
// tile the text, clusters stay inside it and the queries answer inside the text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/panic.hpp"
#include "base/utf8.hpp"
#include "platform/text/layout.hpp"

namespace pt = platform::text;

// The input is an 8-byte header, then four bytes per push, then the text. Header bytes 0 and 1
// give the width, 2 the push count, 3 the alignment and bit 0 of 4 the overflow flag; bytes 5 to 7
// are not read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first call and kept for the process, so later inputs do not load the fonts again.
  static auto* fc = [] {
    auto* c = new pt::FontCollection();
    for (const char* f : {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
      (void)c->register_fonts(pt::Blob::map_file(f));
    c->set_generic_family(pt::Generic::SansSerif, {"Inter"});
    c->append_fallbacks("Zyyy", {"DejaVu Sans"});
    return c;
  }();
  if (size < 8) return 0;
  uint16_t width;
  std::memcpy(&width, data, 2);
  uint8_t n_push = data[2] % 8, al = data[3] % 4;
  bool anywhere = data[4] & 1;
  data += 8;
  size -= 8;
  // A short input cuts the pushes: 10 bytes left with n_push 3 gives min(10, 12) = 10, so the loop
  // reads two pushes, skips the last 2 bytes and the text is empty.
  size_t n_bytes_push = std::min<size_t>(size, n_push * 4u);
  std::string text(reinterpret_cast<const char*>(data + n_bytes_push), size - n_bytes_push);
  pt::LayoutBuilder b(*fc, text);
  b.defaults().overflow_anywhere = anywhere;
  for (size_t i = 0; i + 4 <= n_bytes_push; i += 4) {
    pt::StylePatch p;
    p.size = 4.f + data[i + 2] % 40;
    p.italic = data[i + 3] & 1;
    // The ends are raw bytes from 0 to 255, so they may be reversed, past the text or inside a
    // character; push() has to drop those.
    b.push(data[i], data[i + 1], p);
  }
  std::optional<float> max;
  // 0xFFFF means no width limit; other values wrap into 0 to 399.
  if (width != 0xFFFF) max = static_cast<float>(width % 400);
  pt::Layout l = b.build(max, static_cast<pt::Alignment>(al));
  // Empty text has no lines, so the count stays 0 and still equals the size.
  uint32_t expected_count = 0;
  for (const auto& ln : l.lines()) {
    base::invariante(ln.text_start == expected_count && ln.text_end > ln.text_start,
                     "lineas no contiguas");
    expected_count = ln.text_end;
  }
  base::invariante(expected_count == text.size(), "las lineas no cubren el texto");
  // Code-point starts as the UTF-8 decoder sees them: clusters must begin on one.
  std::vector<bool> begin(text.size() + 1, false);
  for (size_t pos = 0; pos < text.size();) {
    begin[pos] = true;
    (void)base::utf8_siguiente(text, pos);
  }
  begin[text.size()] = true;
  for (const auto& c : l.clusters())
    base::invariante(c.start < c.end && c.end <= text.size() &&
                         c.glyph_start + c.glyph_count <= l.glyphs().size() && begin[c.start] &&
                         begin[c.end],
                     "cluster fuera de rango");
  auto c =
      pt::Cursor::from_point(l, static_cast<float>(width % 300), static_cast<float>(width % 50));
  base::invariante(c.index <= text.size(), "cursor fuera del texto");
  pt::Selection s = pt::Selection::collapsed({0});
  s.extend_to_point(l, 1e9f, 1e9f);
  (void)s.geometry(l);
  return 0;
}
