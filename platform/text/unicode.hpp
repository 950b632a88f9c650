// Private: UTF-8 <-> UTF-16 index mapping for the ICU calls.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <unicode/umachine.h>

namespace platform::text {

struct Utf16 {
  std::vector<UChar> u16;
  std::vector<uint32_t> byte_of;  // UTF-16 index (0..size) -> byte offset
};

// Ill-formed bytes become U+FFFD, one per maximal ill-formed subpart, so byte offsets of
// the original text are kept.
Utf16 a_utf16(std::string_view s);

}  // namespace platform::text
