// Character clusters: extended grapheme clusters of UAX #29 (emoji sequences stay whole),
// each classed by its emoji presentation.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::text {

enum class EmojiClass : uint8_t {
  None,     // no emoji character
  Default,  // an emoji character without a presentation selector: the character decides
  Text,     // asks for text presentation (VS15)
  Color,    // asks for colour presentation: VS16, ZWJ, keycap, flag, modifier or tag sequence
};

struct CharCluster {
  uint32_t start, end;  // byte range
  EmojiClass emoji;
};

// The clusters of the text in order; they cover it without gaps. Ill-formed UTF-8 bytes
// each form a cluster of class None.
[[nodiscard]] std::vector<CharCluster> char_clusters(std::string_view text);

// Byte offsets (0 and the end included) where extended grapheme clusters begin.
[[nodiscard]] std::vector<uint32_t> grapheme_boundaries(std::string_view text);

}  // namespace platform::text
