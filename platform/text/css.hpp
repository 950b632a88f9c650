// Parsers for the CSS text properties the layout takes as strings: font-family lists,
// font-feature-settings and font-variation-settings. Malformed entries are dropped, as a
// browser drops an invalid declaration's bad items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// One entry of a font-family list: a family name, or a generic keyword (unquoted only).
struct FamilyName {
  std::string name;
  bool generic = false;
  friend bool operator==(const FamilyName&, const FamilyName&) = default;
};

// "Inter, 'DejaVu Sans', sans-serif" -> {Inter, DejaVu Sans, sans-serif(generic)}. Unquoted
// names made of several identifiers are joined by one blank; empty entries are dropped.
[[nodiscard]] std::vector<FamilyName> parse_family_list(std::string_view css);

struct FeatureSetting {
  uint32_t tag;
  uint32_t value;
  friend bool operator==(const FeatureSetting&, const FeatureSetting&) = default;
};
struct VariationSetting {
  uint32_t tag;
  float value;
  friend bool operator==(const VariationSetting&, const VariationSetting&) = default;
};

// "\"ligature\" 0, \"tnum\", 'ss01' on": a quoted four-character tag, then optionally an
// integer, "on" (1) or "off" (0); "normal" or an empty string give no settings.
[[nodiscard]] std::vector<FeatureSetting> parse_features(std::string_view css);
// "\"wght\" 500, 'wdth' 75.5": a quoted tag and a number each.
[[nodiscard]] std::vector<VariationSetting> parse_variations(std::string_view css);

}  // namespace platform::text
