// Test support: collections over known font files, and hb-shape as an oracle.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/testing/proceso.hpp"
#include "platform/text/fonts.hpp"

namespace platform::text::testing {

inline constexpr const char* kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
inline constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kMono =
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

// A collection of the given files only; the first becomes sans-serif.
inline FontCollection collection(const std::vector<std::string>& files) {
  FontCollection fc;
  std::vector<std::string> sans;
  for (auto& a : files)
    for (auto& f : fc.register_fonts(Blob::map_file(a))) sans.push_back(f);
  fc.set_generic_family(Generic::SansSerif, sans);
  return fc;
}

struct HbGlyph {
  uint32_t g, cl;
  int dx, dy, ax;
};

// Runs hb-shape; empty when the tool is missing or fails.
inline std::vector<HbGlyph> hb_shape(const std::string& font, const std::string& text,
                                     const std::string& extra) {
  std::string cmd = "hb-shape --output-format=json --no-glyph-names --utf8-clusters " + extra +
                    " '" + font + "' '" + text + "' 2>/dev/null";
  std::vector<HbGlyph> r;
  const std::string out = base::testing::salida_de(cmd);
  size_t pos = 0;
  while ((pos = out.find("{\"g\":", pos)) != std::string::npos) {
    HbGlyph g{};
    int ay;
    if (sscanf(out.c_str() + pos, "{\"g\":%u,\"cl\":%u,\"dx\":%d,\"dy\":%d,\"ax\":%d,\"ay\":%d",
               &g.g, &g.cl, &g.dx, &g.dy, &g.ax, &ay) == 6)
      r.push_back(g);
    ++pos;
  }
  return r;
}

inline bool has_hb_shape() { return std::system("command -v hb-shape >/dev/null 2>&1") == 0; }

}  // namespace platform::text::testing
