// Grapheme boundaries from ICU's character break iterator over UTF-16, mapped back to bytes.
#include "platform/text/clusters.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

#include "base/utf8.hpp"
#include "platform/text/unicode.hpp"

namespace platform::text {

// Finds where grapheme clusters begin in UTF-8 text and sorts each cluster by how it asks to be
// drawn. grapheme_boundaries converts to UTF-16, walks it with a break iterator and turns the
// positions back into byte offsets; char_clusters pairs neighbouring offsets and scans the code
// points between them. Empty text gives the single offset 0, hence no pair and no cluster.
std::vector<uint32_t> grapheme_boundaries(std::string_view text) {
  std::vector<uint32_t> r;
  if (text.empty()) {
    r.push_back(0);
    return r;
  }
  Utf16 u = a_utf16(text);
  // One per thread: creating an ICU break iterator costs more than a short layout.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), st));
    if (U_FAILURE(st)) b.reset();
    return b;
  }();
  if (!it) {
    // Without an iterator each code point is its own cluster: a trail surrogate is no boundary,
    // and the end is added because char_clusters needs a closing offset.
    for (size_t i = 0; i <= u.u16.size(); ++i)
      if (i == 0 || i == u.u16.size() || !U16_IS_TRAIL(u.u16[i])) r.push_back(u.byte_of[i]);
    return r;
  }
  // The string only aliases u, so u has to stay alive and unchanged during the walk.
  icu::UnicodeString us(false, u.u16.data(), static_cast<int32_t>(u.u16.size()));
  it->setText(us);
  for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) {
    uint32_t b = u.byte_of[static_cast<size_t>(p)];
    // Positions that map to the same byte are merged, or char_clusters would make an empty range.
    if (r.empty() || r.back() != b) r.push_back(b);
  }
  return r;
}

std::vector<CharCluster> char_clusters(std::string_view text) {
  std::vector<CharCluster> r;
  auto lim = grapheme_boundaries(text);
  for (size_t k = 0; k + 1 < lim.size(); ++k) {
    uint32_t a = lim[k], b = lim[k + 1];
    bool emoji = false, vs15 = false, vs16 = false, zwj = false, keycap = false, modif = false,
         tag = false;
    int regional_indicators = 0;
    size_t pos = a;
    while (pos < b) {
      char32_t c = base::utf8_siguiente(text, pos);
      if (c == 0xFE0E) vs15 = true;
      else if (c == 0xFE0F) vs16 = true;
      else if (c == 0x200D) zwj = true;
      else if (c == 0x20E3) keycap = true;
      else if (c >= 0xE0020 && c <= 0xE007F) tag = true;
      if (u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR)) ++regional_indicators;
      if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER)) modif = true;
      if (u_hasBinaryProperty(c, UCHAR_EMOJI) ||
          u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC))
        emoji = true;
    }
    EmojiClass cl = EmojiClass::None;
    if (emoji) {
      // Colour signs win over VS15. Digits have the emoji property too: a plain 1 is Default, 1
      // with U+FE0F and U+20E3 is Color. One regional indicator stays Default, two make a flag.
      if (vs16 || keycap || regional_indicators >= 2 || tag || (zwj && emoji) || modif)
        cl = EmojiClass::Color;
      else if (vs15) cl = EmojiClass::Text;
      else cl = EmojiClass::Default;
    }
    r.push_back({a, b, cl});
  }
  return r;
}

}  // namespace platform::text
