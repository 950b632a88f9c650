// CSS list parsing: split on top-level commas (commas inside quotes belong to names).
#include "platform/text/css.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "platform/text/fonts.hpp"

namespace platform::text {

namespace {

// Turns CSS list strings into plain entries. Each parser cuts its input with split_commas, trims
// the parts with clip and drops a part it cannot read while the others survive. Quoted text goes
// through quoted_string, which moves the view past the closing quote so that the caller can judge
// what is left. The parts are views into the caller's string; the results own their data.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view clip(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Gives at least one part, an empty one for empty input, so callers have to cope with empty parts.
// The input 'a,b', c gives two parts; an unclosed quote takes the rest of the string into one.
std::vector<std::string_view> split_commas(std::string_view s) {
  std::vector<std::string_view> r;
  char quote = 0;
  size_t begin = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      // An escaped quote must not end the string, so the byte after a backslash is passed over.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      r.push_back(s.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  r.push_back(s.substr(begin));
  return r;
}

// A quoted string at the start of s; returns its content and advances s.
std::optional<std::string> quoted_string(std::string_view& s) {
  if (s.empty() || (s[0] != '"' && s[0] != '\'')) return std::nullopt;
  char q = s[0];
  std::string r;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      r.push_back(s[++i]);
    } else if (s[i] == q) {
      s.remove_prefix(i + 1);
      return r;
    } else {
      r.push_back(s[i]);
    }
  }
  return std::nullopt;  // unterminated
}

// Packs four printable ASCII bytes with the first one highest, as OpenType tags are: wght gives
// 0x77676874.
std::optional<uint32_t> read_tag(std::string_view& s) {
  auto t = quoted_string(s);
  if (!t || t->size() != 4) return std::nullopt;
  for (char c : *t)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      return std::nullopt;
  return (static_cast<uint32_t>(static_cast<uint8_t>((*t)[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>((*t)[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>((*t)[2])) << 8) |
         static_cast<uint8_t>((*t)[3]);
}

}  // namespace

std::vector<FamilyName> parse_family_list(std::string_view css) {
  std::vector<FamilyName> r;
  for (auto part : split_commas(css)) {
    part = clip(part);
    if (part.empty()) continue;
    if (part[0] == '"' || part[0] == '\'') {
      auto n = quoted_string(part);
      // Text after the closing quote voids the entry. A quoted name is never generic, so 'serif'
      // means a family of that name.
      if (n && clip(part).empty() && !n->empty()) r.push_back({*n, false});
      continue;
    }
    std::string name;
    bool pending_space = false;
    for (char c : part) {
      if (blank(c)) {
        pending_space = true;
        continue;
      }
      if (pending_space && !name.empty()) name.push_back(' ');
      pending_space = false;
      name.push_back(c);
    }
    // Only a single word can be a keyword. The lookup ignores ASCII case, but the name keeps its
    // spelling.
    bool gen = name.find(' ') == std::string::npos && generic_from_name(name).has_value();
    r.push_back({std::move(name), gen});
  }
  return r;
}

std::vector<FeatureSetting> parse_features(std::string_view css) {
  std::vector<FeatureSetting> r;
  if (clip(css) == "normal") return r;
  for (auto part : split_commas(css)) {
    part = clip(part);
    if (part.empty()) continue;
    auto tag = read_tag(part);
    if (!tag) continue;
    part = clip(part);
    uint32_t value = 1;
    if (part == "on" || part.empty()) {
      value = 1;
    } else if (part == "off") {
      value = 0;
    } else {
      auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
      // The number must fill the rest of the part: 2.5 stops at the point, -1 does not parse as
      // unsigned and a value over 32 bits is out of range, so each of them drops the entry.
      if (ec != std::errc{} || p != part.data() + part.size()) continue;
    }
    r.push_back({*tag, value});
  }
  return r;
}

std::vector<VariationSetting> parse_variations(std::string_view css) {
  std::vector<VariationSetting> r;
  if (clip(css) == "normal") return r;
  for (auto part : split_commas(css)) {
    part = clip(part);
    auto tag = read_tag(part);
    if (!tag) continue;
    part = clip(part);
    float v = 0;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // Unlike a feature, an axis has no default value: a tag alone is dropped.
    if (part.empty() || ec != std::errc{} || p != part.data() + part.size()) continue;
    r.push_back({*tag, v});
  }
  return r;
}

}  // namespace platform::text
