// Private: the shared body of a Layout.
#pragma once

#include "platform/text/layout.hpp"

namespace platform::text {

struct LayoutData {
  std::string text;
  std::vector<Line> lines;
  std::vector<Run> runs;
  std::vector<Cluster> clusters;
  std::vector<Glyph> glyphs;
  std::vector<FontRef> fonts;
  std::vector<TextStyle> styles;
  float width = 0, full_width = 0, height = 0;
  bool rtl = false;
};

}  // namespace platform::text
