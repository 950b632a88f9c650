// A stand-in for measured text in tests: `words` equal words of w by h pixels, which wrap as
// the words of a text do (the conformance fixtures render the same boxes in the browser).
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/layout/tree.hpp"

namespace platform::layout::testing {

struct TextLeaf {
  int words;
  float w, h;
};

// Fit-content width, one line per row of words that fit.
inline Size<float> measure_text(const TextLeaf& t, Size<std::optional<float>> known,
                                Size<AvailableSpace> avail) {
  const float min = t.w, max = t.w * float(t.words);
  float width;
  if (known.width) width = *known.width;
  else if (avail.width.kind == AvailableSpace::Kind::MinContent) width = min;
  else if (avail.width.kind == AvailableSpace::Kind::MaxContent) width = max;
  else width = std::min(max, std::max(min, avail.width.value));
  // The browser still fits a word that overflows the line by 1/64 px, not by two.
  const int per_line = std::max(1, int(std::floor((width + 1.0f / 64.0f + 1e-4f) / t.w)));
  const int lines = (t.words + per_line - 1) / per_line;
  return {width, float(lines) * t.h};
}

}  // namespace platform::layout::testing
