// Test support: collections over known font files, a font configuration of the test's own,
// and hb-shape as an oracle.
#pragma once

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"
#include "platform/text/fonts.hpp"

namespace platform::text::testing {

inline constexpr const char* kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
inline constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kMono =
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
inline constexpr const char* kSymbola =
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
inline constexpr const char* kColorEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// A collection of the given files only; the first becomes sans-serif.
inline FontCollection collection(const std::vector<std::string>& files) {
  FontCollection fc;
  std::vector<std::string> sans;
  for (auto& a : files)
    for (auto& f : fc.register_fonts(Blob::map_file(a))) sans.push_back(f);
  fc.set_generic_family(Generic::SansSerif, sans);
  return fc;
}

// A fontconfig configuration of the test's own, current while this lives: these font files, these
// aliases, then these rules (any XML fontconfig reads, `<match>` elements say), nothing of the
// machine's (its font folders, aliases, user files, rules by language). What was current before
// is current again afterwards. Its file serves a child as FONTCONFIG_FILE.
class OwnFontConfig {
 public:
  struct Alias {
    std::string family;               // a generic keyword or any family
    std::vector<std::string> prefer;  // put before it, in this order
    std::vector<std::string> accept;  // put after it
    bool strong = false;              // bound strongly: no language outranks them
  };

  explicit OwnFontConfig(const std::vector<std::string>& files,
                         const std::vector<Alias>& aliases = {}, const std::string& rules = {}) {
    namespace fs = std::filesystem;
    const fs::path fonts = dir_ / "fonts";
    std::error_code ec;
    fs::create_directories(fonts, ec);
    // A folder of links: fontconfig takes fonts by folder.
    for (size_t i = 0; i < files.size() && !ec; ++i)
      fs::create_symlink(
          files[i], fonts / (std::to_string(i) + "-" + fs::path(files[i]).filename().string()), ec);
    if (ec) return;
    // No rescan: past its interval fontconfig would load the machine's configuration again.
    std::string xml = "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" + text(fonts.string()) +
                      "</dir>\n<cachedir>" + text((dir_ / "cache").string()) +
                      "</cachedir>\n<config><rescan><int>0</int></rescan></config>\n";
    for (const Alias& a : aliases) {
      xml += std::string(a.strong ? "<alias binding=\"strong\">" : "<alias>") + "<family>" +
             text(a.family) + "</family>";
      if (!a.prefer.empty()) xml += "<prefer>" + families(a.prefer) + "</prefer>";
      if (!a.accept.empty()) xml += "<accept>" + families(a.accept) + "</accept>";
      xml += "</alias>\n";
    }
    xml += rules + "</fontconfig>\n";
    const fs::path file = dir_ / "fonts.conf";
    if (!(std::ofstream(file) << xml)) return;
    FcConfig* own = FcConfigCreate();
    if (own == nullptr) return;
    if (FcConfigParseAndLoad(own, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) &&
        FcConfigBuildFonts(own)) {
      previous_ = FcConfigReference(nullptr);
      current_ = FcConfigSetCurrent(own);
    }
    FcConfigDestroy(own);  // the current configuration holds its own reference
  }
  ~OwnFontConfig() {
    if (current_) FcConfigSetCurrent(previous_);
    if (previous_ != nullptr) FcConfigDestroy(previous_);
  }
  OwnFontConfig(const OwnFontConfig&) = delete;
  OwnFontConfig& operator=(const OwnFontConfig&) = delete;

  [[nodiscard]] bool ok() const { return current_; }
  [[nodiscard]] std::filesystem::path file() const { return dir_ / "fonts.conf"; }

 private:
  static std::string text(const std::string& s) {
    std::string r;
    for (char c : s) {
      if (c == '&') r += "&amp;";
      else if (c == '<') r += "&lt;";
      else if (c == '>') r += "&gt;";
      else r += c;
    }
    return r;
  }
  static std::string families(const std::vector<std::string>& names) {
    std::string r;
    for (const auto& n : names) r += "<family>" + text(n) + "</family>";
    return r;
  }

  base::testing::TempDir dir_;
  FcConfig* previous_ = nullptr;
  bool current_ = false;
};

struct HbGlyph {
  uint32_t g, cl;
  int dx, dy, ax;
};

// Runs hb-shape; empty when the tool is missing or fails. It reads its arguments in the
// locale's encoding and refuses UTF-8 text under any other: the locale is set, not inherited.
inline std::vector<HbGlyph> hb_shape(const std::string& font, const std::string& text,
                                     const std::string& extra) {
  std::string cmd =
      "LC_ALL=C.UTF-8 hb-shape --output-format=json --no-glyph-names --utf8-clusters " + extra +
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
