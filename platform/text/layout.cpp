// Layout engine. Sections:
//   1. style resolution (defaults + ranged pushes -> one style per segment)
//   2. itemisation (bidi levels, scripts, font per grapheme cluster)
//   3. shaping (HarfBuzz) into clusters and glyphs, spacing
//   4. line breaking (ICU line breaks, greedy, hanging white space, overflow anywhere)
//   5. line boxes, visual run order, alignment
#include "platform/text/layout.hpp"

#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <set>
#include <unordered_map>

#include "base/utf8.hpp"
#include "platform/text/clusters.hpp"
#include "platform/text/css.hpp"
#include "platform/text/layout_data.hpp"
#include "platform/text/unicode.hpp"

namespace platform::text {

// byte_of has one entry per UTF-16 unit plus a last one for the end, so an ICU offset, the end
// included, maps straight back to a byte of the UTF-8 text.
Utf16 a_utf16(std::string_view s) {
  Utf16 r;
  r.u16.reserve(s.size());
  r.byte_of.reserve(s.size() + 1);
  size_t pos = 0;
  while (pos < s.size()) {
    uint32_t begin = static_cast<uint32_t>(pos);
    char32_t c = base::utf8_siguiente(s, pos);
    // A code point outside the BMP takes two units. U+1F600 less 0x10000 is 0xF600: the high ten
    // bits, 0x3D, give 0xD83D and the low ten, 0x200, give 0xDE00. Both units map to the same
    // starting byte.
    if (c >= 0x10000) {
      r.u16.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
      r.u16.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      r.byte_of.push_back(begin);
      r.byte_of.push_back(begin);
    } else {
      r.u16.push_back(static_cast<UChar>(c));
      r.byte_of.push_back(begin);
    }
  }
  r.byte_of.push_back(static_cast<uint32_t>(s.size()));
  return r;
}

namespace {

const LayoutData& empty_data() {
  static const auto* d = new LayoutData();  // leaked on purpose: process-wide
  return *d;
}

// The properties a patch may set, one index each.
constexpr size_t kProperties = 14;

// The indices must agree with those in apply_one(), and kProperties must count them. The last
// property, brush, is the default case, so a new property needs its own case in both switches
// before it.
bool fixed(const StylePatch& p, size_t f) {
  switch (f) {
    case 0:
      return p.size.has_value();
    case 1:
      return p.weight.has_value();
    case 2:
      return p.line_height.has_value();
    case 3:
      return p.letter_spacing.has_value();
    case 4:
      return p.word_spacing.has_value();
    case 5:
      return p.width.has_value();
    case 6:
      return p.italic.has_value();
    case 7:
      return p.underline.has_value();
    case 8:
      return p.strikethrough.has_value();
    case 9:
      return p.overflow_anywhere.has_value();
    case 10:
      return p.families.has_value();
    case 11:
      return p.features.has_value();
    case 12:
      return p.variations.has_value();
    default:
      return p.brush.has_value();
  }
}

// Applies property f of the patch, which sets it.
void apply_one(TextStyle& s, const StylePatch& p, size_t f) {
  // Each case dereferences an optional, so fixed() must be true for the same f. resolve_styles()
  // ensures this by putting a push in active[f] only when its patch sets f.
  switch (f) {
    case 0:
      s.size = *p.size;
      break;
    case 1:
      s.weight = *p.weight;
      break;
    case 2:
      s.line_height = *p.line_height;
      break;
    case 3:
      s.letter_spacing = *p.letter_spacing;
      break;
    case 4:
      s.word_spacing = *p.word_spacing;
      break;
    case 5:
      s.width = *p.width;
      break;
    case 6:
      s.italic = *p.italic;
      break;
    case 7:
      s.underline = *p.underline;
      break;
    case 8:
      s.strikethrough = *p.strikethrough;
      break;
    case 9:
      s.overflow_anywhere = *p.overflow_anywhere;
      break;
    case 10:
      s.families = *p.families;
      break;
    case 11:
      s.features = *p.features;
      break;
    case 12:
      s.variations = *p.variations;
      break;
    default:
      s.brush = *p.brush;
      break;
  }
}

// A hash that agrees with TextStyle's ==: floats equal under == hash alike (0.0 and -0.0).
uint64_t style_hash(const TextStyle& s) {
  // The hash only narrows the search: resolve_styles() still compares with == inside a bucket, so
  // a collision costs time and not correctness. A value that == ignores must not be blended here,
  // or equal styles would land in different buckets.
  uint64_t h = 0xcbf29ce484222325ull;
  auto blend = [&](uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
  auto real = [&](float v) { blend(v == 0 ? 0u : std::bit_cast<uint32_t>(v)); };
  auto optional = [&](const std::optional<float>& v) {
    // Presence is blended first, so an absent value and a present 0 feed different sequences.
    blend(v.has_value());
    if (v) real(*v);
  };
  for (float v : {s.size, s.line_height, s.weight, s.width, s.letter_spacing, s.word_spacing})
    real(v);
  for (const auto* v :
       {&s.underline_offset, &s.underline_size, &s.strikethrough_offset, &s.strikethrough_size})
    optional(*v);
  // Each flag has its own bit, since << binds tighter than |: italic with strikethrough gives 1 |
  // 4 = 5.
  blend(s.italic | s.underline << 1 | s.strikethrough << 2 | s.overflow_anywhere << 3 |
        s.brush.has_value() << 4);
  if (s.brush)
    for (float v : *s.brush) real(v);
  for (const std::string* t : {&s.families, &s.features, &s.variations}) {
    // The length goes in before the characters so that moving a character from one string to the
    // next changes the sequence: "ab", "c" differs from "a", "bc".
    blend(t->size());
    for (char c : *t) blend(static_cast<uint8_t>(c));
  }
  return h;
}

// mark() turns these into Cluster::newline, which ends a line in romper() and removes the glyphs
// in give_shape(), independently of what ICU reports.
bool is_break(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// These are the word-separator characters of CSS Text. They receive word_spacing and the free
// space of a justified line; a tab or an em space is not among them and gets neither.
bool is_word_separator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F ||
         c == 0x1091F;
}

// Characters a font need not cover for a cluster to count as covered.
bool ignorable(char32_t c) {
  // Without this exemption a joiner or variation selector that a font lacks would send the whole
  // cluster to another font, though the visible characters are covered.
  return is_break(c) || c == '\t' || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         u_getIntPropertyValue(c, UCHAR_GENERAL_CATEGORY) == U_CONTROL_CHAR;
}

// Returns null when ICU cannot create the iterator; opportunities() then reports no breaks and
// only newline clusters end lines. The iterator keeps state between calls, so each use must begin
// with setText().
icu::BreakIterator* line_breaker() {
  // One per thread: creating an ICU break iterator costs far more than a short layout.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(
        icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), st));
    if (U_FAILURE(st)) b.reset();
    return b;
  }();
  return it.get();
}

// Zyyy is the ISO 15924 code for Common. The label serves both as the key for the collection's
// fallbacks and as the script given to HarfBuzz.
std::string script_label(UScriptCode s) {
  const char* n = uscript_getShortName(s);
  return n ? n : "Zyyy";
}

// Working state of one build() call, used once. The steps run in the order decode, resolve_styles,
// bidi_y_scripts, itemize, give_shape, opportunities, romper, lay_lines, align_lines, each reading
// what the earlier ones left here or in d. It only holds references, so the collection and the
// layout data must outlive it.
struct Motor {
  FontCollection& fc;
  const std::string& text;
  LayoutData& d;

  std::vector<char32_t> cps;
  std::vector<hb_codepoint_t> hb_cps;  // the same, as HarfBuzz takes them
  std::vector<uint32_t> cp_byte;       // start byte per code point, plus the end
  std::vector<uint32_t> cp_style;
  std::vector<uint8_t> cp_level;
  // cp_script has Common and Inherited replaced by a neighbouring script and decides the items;
  // cp_own_script keeps the character's own property and decides the fallback fonts.
  std::vector<UScriptCode> cp_script, cp_own_script;
  std::vector<uint32_t> byte_a_cp;  // byte -> code point index (valid at starts)

  // A stretch of text with one style, face, level and script, shaped in a single HarfBuzz call.
  // The face is the collection's number, which font_of() later turns into an index of the layout's
  // fonts.
  struct Item {
    uint32_t start, end;  // bytes
    uint32_t style, face;
    uint8_t level;
    UScriptCode script;
  };
  std::vector<Item> items;
  // Runs parallel to d.clusters, so each push to one needs a push to the other.
  std::vector<uint32_t> cluster_item;                 // item of each cluster
  std::unordered_map<uint32_t, uint32_t> local_font;  // collection face -> layout font

  static constexpr uint32_t kNoFace = 0xFFFFFFFF;

  void decode() {
    size_t pos = 0;
    // For "a" followed by a two-byte character, byte_a_cp becomes {0, 1, 0, 2} and cp_byte {0, 1,
    // 3}. Bytes inside a character keep 0, which is why only starts and the end may be looked up.
    byte_a_cp.assign(text.size() + 1, 0);
    while (pos < text.size()) {
      byte_a_cp[pos] = static_cast<uint32_t>(cps.size());
      cp_byte.push_back(static_cast<uint32_t>(pos));
      cps.push_back(base::utf8_siguiente(text, pos));
    }
    byte_a_cp[text.size()] = static_cast<uint32_t>(cps.size());
    cp_byte.push_back(static_cast<uint32_t>(text.size()));
  }

  // One style per stretch between push ends. Each property takes the value of the latest
  // push that sets it and covers the stretch; a sweep over the stretches keeps, per
  // property, the set of covering pushes, so many pushes cost n log n, not n squared.
  void resolve_styles(const TextStyle& def, const std::vector<LayoutBuilder::Push>& pushes) {
    // Zero and the text size are always limits, so the stretches tile the text even without
    // pushes. Pushes over [2, 5) and [4, 8) in 10 bytes give limits 0, 2, 4, 5, 8, 10 and five
    // stretches.
    std::vector<uint32_t> lim{0, static_cast<uint32_t>(text.size())};
    for (auto& p : pushes) {
      lim.push_back(p.start);
      lim.push_back(p.end);
    }
    std::sort(lim.begin(), lim.end());
    lim.erase(std::unique(lim.begin(), lim.end()), lim.end());
    // Finds an exact match, because both ends of every push were put in lim above.
    auto index_of = [&](uint32_t b) {
      return static_cast<size_t>(std::lower_bound(lim.begin(), lim.end(), b) - lim.begin());
    };
    std::vector<std::vector<uint32_t>> starting(lim.size()), ending(lim.size());
    for (uint32_t i = 0; i < pushes.size(); ++i) {
      starting[index_of(pushes[i].start)].push_back(i);
      ending[index_of(pushes[i].end)].push_back(i);
    }
    std::array<std::set<uint32_t>, kProperties> active;
    std::unordered_map<uint64_t, std::vector<uint32_t>> by_hash;
    cp_style.assign(cps.size(), 0);
    for (size_t k = 0; k + 1 < lim.size(); ++k) {
      // Ranges are half open, so a push ending at this limit leaves before the stretch is resolved
      // and one starting here already counts.
      for (uint32_t i : ending[k])
        for (size_t f = 0; f < kProperties; ++f) active[f].erase(i);
      for (uint32_t i : starting[k])
        for (size_t f = 0; f < kProperties; ++f)
          if (fixed(pushes[i].patch, f)) active[f].insert(i);
      TextStyle s = def;
      // The sets hold push numbers in ascending order, so the last element is the latest push. If
      // push 0 sets the size over [0, 10) and push 1 over [4, 6), push 1 wins inside its range and
      // push 0 rules again from 6.
      for (size_t f = 0; f < kProperties; ++f)
        if (!active[f].empty()) apply_one(s, pushes[*active[f].rbegin()].patch, f);
      // Equal styles share one index. itemize() compares indices and not contents, so a duplicate
      // entry would split items and shape their text apart.
      auto& equal = by_hash[style_hash(s)];
      uint32_t idx = UINT32_MAX;
      for (uint32_t j : equal)
        if (d.styles[j] == s) idx = j;
      if (idx == UINT32_MAX) {
        d.styles.push_back(std::move(s));
        idx = static_cast<uint32_t>(d.styles.size() - 1);
        equal.push_back(idx);
      }
      // An empty text would have no stretch at all; here both limits are character starts or the
      // end, as the byte table requires.
      for (uint32_t c = byte_a_cp[lim[k]]; c < byte_a_cp[lim[k + 1]]; ++c) cp_style[c] = idx;
    }
  }

  void bidi_y_scripts(const Utf16& u) {
    cp_level.assign(cps.size(), 0);
    // The ICU bidi pass runs only when the text has a character with a right-to-left direction;
    // otherwise the levels stay 0.
    bool has_rtl = false;
    for (char32_t c : cps) {
      auto dir = u_charDirection(c);
      if (dir == U_RIGHT_TO_LEFT || dir == U_RIGHT_TO_LEFT_ARABIC ||
          dir == U_RIGHT_TO_LEFT_EMBEDDING || dir == U_RIGHT_TO_LEFT_OVERRIDE ||
          dir == U_RIGHT_TO_LEFT_ISOLATE)
        has_rtl = true;
    }
    if (has_rtl) {
      UErrorCode st = U_ZERO_ERROR;
      UBiDi* b = ubidi_open();
      // UBIDI_DEFAULT_LTR takes the paragraph direction from the first strong character and falls
      // back to left-to-right when there is none.
      ubidi_setPara(b, u.u16.data(), static_cast<int32_t>(u.u16.size()), UBIDI_DEFAULT_LTR, nullptr,
                    &st);
      if (U_SUCCESS(st)) {
        const UBiDiLevel* levels = ubidi_getLevels(b, &st);
        if (U_SUCCESS(st)) {
          // ICU gives one level per UTF-16 unit, so the index advances by two over a surrogate
          // pair to stay in step with the code points.
          size_t i16 = 0;
          for (size_t c = 0; c < cps.size(); ++c) {
            cp_level[c] = levels[i16];
            i16 += cps[c] >= 0x10000 ? 2 : 1;
          }
        }
        // One flag serves the whole text. If it holds several paragraphs, ICU returns the level of
        // the first here, while the character levels follow each paragraph.
        d.rtl = (ubidi_getParaLevel(b) & 1) != 0;
      }
      ubidi_close(b);
    }
    cp_script.assign(cps.size(), USCRIPT_COMMON);
    cp_own_script.assign(cps.size(), USCRIPT_COMMON);
    // USCRIPT_INVALID_CODE marks characters with no real script before them, for the backward pass
    // to fill in.
    UScriptCode previous = USCRIPT_INVALID_CODE;
    for (size_t c = 0; c < cps.size(); ++c) {
      UErrorCode st = U_ZERO_ERROR;
      UScriptCode s = uscript_getScript(cps[c], &st);
      if (U_FAILURE(st)) s = USCRIPT_COMMON;
      cp_own_script[c] = s;
      // A comma or a combining mark continues the script before it, so "a, b" stays one Latin
      // stretch instead of breaking at the punctuation.
      if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED) s = previous;
      else previous = s;
      cp_script[c] = s;
    }
    // Leading Common/Inherited characters take the first real script after them.
    UScriptCode next = USCRIPT_COMMON;
    // In "1. " before Cyrillic text the first three characters become Cyrillic here; a text of
    // digits alone finds no real script and stays Common.
    for (size_t c = cps.size(); c-- > 0;) {
      if (cp_script[c] == USCRIPT_INVALID_CODE) cp_script[c] = next;
      else next = cp_script[c];
    }
  }

  // Candidate faces of a style: its family list (generics expanded), then sans-serif.
  std::unordered_map<uint32_t, std::vector<uint32_t>> candidates_cache;
  // The order of the result is the order of preference in choose_face(). The returned reference
  // stays valid when later styles are added, since unordered_map does not move its elements on
  // rehash.
  const std::vector<uint32_t>& candidates(uint32_t style_index) {
    auto it = candidates_cache.find(style_index);
    if (it != candidates_cache.end()) return it->second;
    const TextStyle& s = d.styles[style_index];
    std::vector<std::string> family_list;
    for (auto& f : parse_family_list(s.families)) {
      if (f.generic) {
        // The dereference relies on parse_family_list() flagging as generic only names that
        // generic_from_name() knows.
        auto g = fc.generic_family(*generic_from_name(f.name));
        family_list.insert(family_list.end(), g.begin(), g.end());
      } else {
        family_list.push_back(f.name);
      }
    }
    auto sans = fc.generic_family(Generic::SansSerif);
    family_list.insert(family_list.end(), sans.begin(), sans.end());
    std::vector<uint32_t> faces;
    // Families without a match are skipped, and a face reached twice, for instance through the
    // sans-serif list added at the end, keeps its first place.
    for (auto& f : family_list)
      if (auto c = fc.match(f, s.weight, s.italic, s.width);
          c && std::find(faces.begin(), faces.end(), *c) == faces.end())
        faces.push_back(*c);
    return candidates_cache.emplace(style_index, std::move(faces)).first->second;
  }

  // The whole cluster must be covered, so a base letter and its marks are not drawn from different
  // fonts.
  bool covers(uint32_t face, uint32_t c0, uint32_t c1) {
    for (uint32_t c = c0; c < c1; ++c)
      if (!ignorable(cps[c]) && !fc.covers(face, cps[c])) return false;
    return true;
  }

  // Tries the style's own faces, then the collection's fallbacks for the script, then the
  // system's. May return kNoFace, which give_shape() handles.
  uint32_t choose_face(uint32_t c0, uint32_t c1, uint32_t previous) {
    const TextStyle& s = d.styles[cp_style[c0]];
    const auto& cand = candidates(cp_style[c0]);
    bool something = false;
    for (uint32_t c = c0; c < c1; ++c) something |= !ignorable(cps[c]);
    // A cluster with nothing to draw, such as a tab or a newline, stays with the face before it,
    // so it does not split the item.
    if (!something) return previous != kNoFace ? previous : (cand.empty() ? kNoFace : cand[0]);
    for (uint32_t face : cand)
      if (covers(face, c0, c1)) return face;
    uint32_t first = c0;
    while (first < c1 && ignorable(cps[first])) ++first;
    // The character's own script is used and not the resolved one: a symbol after Latin letters is
    // Common, so it looks up Zyyy and not Latn. Other scripts try their own list first and then
    // the common one.
    std::string own = script_label(cp_own_script[first]);
    std::vector<std::string> fallback = fc.fallbacks(own);
    if (own != "Zyyy") {
      auto common = fc.fallbacks("Zyyy");
      fallback.insert(fallback.end(), common.begin(), common.end());
    }
    for (auto& f : fallback)
      if (auto face = fc.match(f, s.weight, s.italic, s.width); face && covers(*face, c0, c1))
        return *face;
    // Unlike the steps above, this one asks about the first character that needs a glyph and not
    // about the whole cluster.
    if (auto face = fc.system_fallback(cps[first], s.weight, s.italic)) return *face;
    // With no covering font the first candidate is used all the same, and HarfBuzz supplies its
    // missing-glyph shape.
    return cand.empty() ? kNoFace : cand[0];
  }

  // Each grapheme cluster takes style, level and script from its first code point, so a push that
  // ends inside a cluster does not divide it.
  void itemize() {
    auto lim = grapheme_boundaries(text);
    uint32_t previous = kNoFace;
    for (size_t k = 0; k + 1 < lim.size(); ++k) {
      uint32_t c0 = byte_a_cp[lim[k]], c1 = byte_a_cp[lim[k + 1]];
      uint32_t face = choose_face(c0, c1, previous);
      previous = face;
      Item it{lim[k], lim[k + 1], cp_style[c0], face, cp_level[c0], cp_script[c0]};
      if (!items.empty()) {
        Item& u = items.back();
        // The whole style index must match, so even a change of brush starts a new item, and no
        // ligature forms across it.
        if (u.style == it.style && u.face == it.face && u.level == it.level &&
            u.script == it.script) {
          u.end = it.end;
          continue;
        }
      }
      items.push_back(it);
    }
  }

  // Fonts are added at first use, so the layout lists just the faces its runs draw with.
  uint32_t font_of(uint32_t face) {
    auto it = local_font.find(face);
    if (it != local_font.end()) return it->second;
    d.fonts.push_back(fc.font(face));
    uint32_t i = static_cast<uint32_t>(d.fonts.size() - 1);
    local_font.emplace(face, i);
    return i;
  }

  // Line break characters are white space for Unicode too, so a cluster holding only a newline
  // sets both flags. The word separator test looks at the first code point alone.
  void mark(Cluster& cl) {
    bool blank = true;
    for (uint32_t c = byte_a_cp[cl.start]; c < byte_a_cp[cl.end]; ++c) {
      if (is_break(cps[c])) cl.newline = true;
      if (!u_isUWhiteSpace(cps[c])) blank = false;
    }
    cl.whitespace = blank;
    cl.word_separator = is_word_separator(cps[byte_a_cp[cl.start]]);
  }

  // Appends clusters in logical order that tile each item, which romper(), lay_lines() and
  // opportunities() depend on. One buffer is reused for every item.
  void give_shape() {
    hb_buffer_t* buf = hb_buffer_create();
    for (uint32_t ii = 0; ii < items.size(); ++ii) {
      const Item& it = items[ii];
      const TextStyle& s = d.styles[it.style];
      if (it.face == kNoFace) {
        // Nothing to draw with: clusters keep their text but have no glyphs.
        for (uint32_t b = it.start; b < it.end;) {
          // Without a face there is one cluster per code point, not per grapheme.
          uint32_t e = cp_byte[byte_a_cp[b] + 1];
          Cluster cl{b, e, static_cast<uint32_t>(d.glyphs.size()), 0, 0};
          mark(cl);
          d.clusters.push_back(cl);
          cluster_item.push_back(ii);
          b = e;
        }
        continue;
      }
      hb_buffer_clear_contents(buf);
      // Code points as decoded here, not the raw bytes: HarfBuzz would split an ill-formed
      // sequence differently, leaving clusters that start inside it. Clusters come back as
      // code point indices and are turned into bytes below.
      if (hb_cps.empty()) hb_cps.assign(cps.begin(), cps.end());
      // The whole text goes in with the item as a window, so HarfBuzz sees the characters on
      // either side, which matters for joining scripts, and its cluster values index the full
      // text.
      hb_buffer_add_codepoints(buf, hb_cps.data(), static_cast<int>(hb_cps.size()),
                               byte_a_cp[it.start],
                               static_cast<int>(byte_a_cp[it.end] - byte_a_cp[it.start]));
      // Odd bidi levels are right-to-left.
      bool rtl = it.level & 1;
      hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buf, hb_script_from_string(script_label(it.script).c_str(), -1));
      hb_buffer_set_language(buf, hb_language_get_default());
      std::vector<hb_feature_t> feats;
      for (auto& f : parse_features(s.features))
        feats.push_back({f.tag, f.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
      auto* base_font = static_cast<hb_font_t*>(fc.hb_font(it.face));
      hb_font_t* font = base_font;
      auto vars = parse_variations(s.variations);
      if (!vars.empty()) {
        // Variations are set on a temporary sub-font, so the collection's shared font keeps its
        // own settings for other styles. Only the temporary one is destroyed after shaping.
        font = hb_font_create_sub_font(base_font);
        std::vector<hb_variation_t> hv;
        for (auto& v : vars) hv.push_back({v.tag, v.value});
        hb_font_set_variations(font, hv.data(), static_cast<unsigned>(hv.size()));
      }
      hb_shape(font, buf, feats.data(), static_cast<unsigned>(feats.size()));
      if (font != base_font) hb_font_destroy(font);
      unsigned n = 0;
      hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
      hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
      // Converts font units to the style's size: at size 16 with 2048 units per em, an advance of
      // 1024 becomes 8.
      float k = s.size / static_cast<float>(fc.units_per_em(it.face));
      // Glyph groups by cluster value, in visual order.
      struct Group {
        uint32_t cluster, g0, g1;
      };
      std::vector<Group> groups;
      for (unsigned g = 0; g < n; ++g) {
        uint32_t byte = cp_byte[info[g].cluster];
        // Neighbouring glyphs with the same cluster value form one group, such as a letter and its
        // separately drawn mark.
        if (!groups.empty() && groups.back().cluster == byte) groups.back().g1 = g + 1;
        else groups.push_back({byte, g, g + 1});
      }
      // Right-to-left output has descending cluster values. Once reversed, each group's successor
      // starts where it ends; the glyphs inside a group keep their visual order.
      if (rtl) std::reverse(groups.begin(), groups.end());  // now logical
      for (size_t gi = 0; gi < groups.size(); ++gi) {
        const Group& gr = groups[gi];
        // A cluster runs to the start of the next one. When "fi" becomes one ligature glyph, no
        // group starts at the "i", so the cluster covers both bytes.
        uint32_t finish = gi + 1 < groups.size() ? groups[gi + 1].cluster : it.end;
        Cluster cl{gr.cluster, finish, static_cast<uint32_t>(d.glyphs.size()), gr.g1 - gr.g0, 0};
        mark(cl);
        for (uint32_t g = gr.g0; g < gr.g1; ++g) {
          // HarfBuzz offsets grow upwards and the layout's y grows downwards, hence the negated y.
          Glyph gl{info[g].codepoint, pos[g].x_offset * k, -pos[g].y_offset * k,
                   pos[g].x_advance * k};
          cl.advance += gl.advance;
          d.glyphs.push_back(gl);
        }
        // A font may give a break character a visible glyph or a width. Its glyphs are the last
        // ones added, so shrinking the vector removes exactly those.
        if (cl.newline) {
          d.glyphs.resize(cl.glyph_start);
          cl.glyph_count = 0;
          cl.advance = 0;
        } else {
          float extra = 0;
          // NaN compares unequal to 0, so it needs its own test to keep it out of every later sum.
          if (s.letter_spacing != 0 && !std::isnan(s.letter_spacing)) extra += s.letter_spacing;
          if (cl.word_separator && s.word_spacing != 0 && !std::isnan(s.word_spacing))
            extra += s.word_spacing;
          // The extra goes to the last glyph as well as the cluster, so the glyph advances still
          // add up to the cluster's.
          if (extra != 0 && cl.glyph_count > 0) {
            d.glyphs[cl.glyph_start + cl.glyph_count - 1].advance += extra;
            cl.advance += extra;
          }
        }
        d.clusters.push_back(cl);
        cluster_item.push_back(ii);
      }
    }
    hb_buffer_destroy(buf);
  }

  // Break opportunities before each cluster, and whether they are mandatory.
  void opportunities(const Utf16& u, std::vector<uint8_t>& breaks) {
    // breaks[i] speaks of the position before cluster i: 0 for none, 1 for allowed, 2 for
    // mandatory. The additional entry stands for the end of the text.
    size_t n = d.clusters.size();
    breaks.assign(n + 1, 0);
    std::unordered_map<uint32_t, uint32_t> by_start;
    for (uint32_t i = 0; i < n; ++i) by_start.emplace(d.clusters[i].start, i);
    auto* bi = line_breaker();
    if (!bi) return;
    // This constructor aliases the UTF-16 buffer instead of copying it, so u must stay unchanged
    // while the iterator walks it.
    icu::UnicodeString us(false, u.u16.data(), static_cast<int32_t>(u.u16.size()));
    bi->setText(us);
    for (int32_t p = bi->first(); p != icu::BreakIterator::DONE; p = bi->next()) {
      uint32_t b = u.byte_of[static_cast<size_t>(p)];
      int32_t state = bi->getRuleStatus();
      bool mandatory = state >= UBRK_LINE_HARD && state < UBRK_LINE_HARD_LIMIT;
      // A position inside a cluster, as between the letters of a ligature, has no entry and is
      // ignored, so lines split only between clusters.
      uint32_t idx = b == text.size() ? static_cast<uint32_t>(n)
                                      : (by_start.contains(b) ? by_start[b] : UINT32_MAX);
      if (idx == UINT32_MAX || idx == 0) continue;
      breaks[idx] = mandatory ? 2 : 1;
    }
  }

  struct Break {
    uint32_t c0, c1;
    bool hard;
  };

  // Fills lines greedily and returns cluster ranges, half open and never empty. Without a maximum
  // only hard breaks end a line.
  std::vector<Break> romper(const std::vector<uint8_t>& breaks, std::optional<float> max) {
    std::vector<Break> cortes;
    uint32_t n = static_cast<uint32_t>(d.clusters.size());
    // The small margin keeps a line that fits exactly from wrapping through rounding in the sums.
    const float limit = max ? *max + 1e-3f : 0;
    uint32_t begin = 0, i = 0;
    float w = 0;
    auto emit = [&](uint32_t finish, bool hard) {
      cortes.push_back({begin, finish, hard});
      begin = finish;
      w = 0;
    };
    while (i < n) {
      // The clusters from i to j form a piece with no break inside; it ends at the next
      // opportunity or just after a newline.
      uint32_t j = i + 1;
      while (j < n && !breaks[j] && !d.clusters[j - 1].newline) ++j;
      float full = 0, hung = 0;
      for (uint32_t k = i; k < j; ++k) full += d.clusters[k].advance;
      // White space at the end of a piece does not count against the limit but does count for what
      // follows. With a maximum of 50 and 30 used, a word of 20 plus a space of 5 fits; the width
      // becomes 55 and the next visible word wraps.
      for (uint32_t k = j; k-- > i && d.clusters[k].whitespace;) hung += d.clusters[k].advance;
      float content = full - hung;
      // Only a line that already has something is closed, so an overlong piece produces no empty
      // line before it.
      if (max && i > begin && w + content > limit) emit(i, false);
      // The style of the first cluster decides for the whole piece.
      bool in_any = d.styles[items[cluster_item[i]].style].overflow_anywhere;
      if (max && i == begin && content > limit && in_any) {
        for (uint32_t k = i; k < j; ++k) {
          const Cluster& cl = d.clusters[k];
          // The test k > begin leaves at least one cluster on each line, even at width 0. With a
          // maximum of 10 and clusters of 4, two fit (8) and the third (12) starts a new line; w
          // ends as 4, so the next piece may join it.
          if (k > begin && !cl.whitespace && w + cl.advance > limit) emit(k, false);
          w += cl.advance;
        }
      } else {
        w += full;
      }
      bool hard = d.clusters[j - 1].newline || (j < n && breaks[j] == 2);
      if (hard) emit(j, true);
      i = j;
    }
    // Text that ends in a newline was already closed by the hard break, so "a" plus a newline
    // gives one line.
    if (begin < n) emit(n, false);
    return cortes;
  }

  // Cuts each line into runs in logical order, measures it, then stores the runs in visual order.
  // Offsets are left to align_lines(), which needs the final d.width.
  void lay_lines(const std::vector<Break>& cortes, bool quantize_baselines) {
    float top = 0;
    for (const Break& c : cortes) {
      Line ln{};
      ln.text_start = d.clusters[c.c0].start;
      ln.text_end = d.clusters[c.c1 - 1].end;
      ln.hard_break = c.hard;
      ln.run_start = static_cast<uint32_t>(d.runs.size());
      // White space at the end of the line takes the paragraph's level (UAX #9 rule L1), so
      // it hangs past the line's visual end whatever the direction of the text before it.
      uint32_t hanging = c.c1;
      while (hanging > c.c0 &&
             (d.clusters[hanging - 1].whitespace || d.clusters[hanging - 1].newline))
        --hanging;
      const uint8_t paragraph_level = d.rtl ? 1 : 0;
      std::vector<Run> logical;
      for (uint32_t k = c.c0; k < c.c1;) {
        uint32_t ii = cluster_item[k];
        uint32_t f = k;
        float adv = 0;
        // A run ends with its item or where the hanging white space begins. The f == k case lets a
        // run start at that point; without it f would not advance and the outer loop would not
        // end.
        while (f < c.c1 && cluster_item[f] == ii && (f != hanging || f == k))
          adv += d.clusters[f++].advance;
        const Item& it = items[ii];
        const TextStyle& s = d.styles[it.style];
        Run r{};
        r.size = s.size;
        r.style = it.style;
        r.bidi_level = k >= hanging ? paragraph_level : it.level;
        r.advance = adv;
        r.cluster_start = k;
        r.cluster_count = f - k;
        r.text_start = d.clusters[k].start;
        r.text_end = d.clusters[f - 1].end;
        if (it.face != kNoFace) {
          r.font = font_of(it.face);
          FontMetrics m = fc.metrics(it.face, s.size);
          r.metrics = {m.ascent,
                       m.descent,
                       m.underline_offset,
                       m.underline_size,
                       m.strikethrough_offset,
                       m.strikethrough_size};
        } else {
          // UINT32_MAX marks a run without a font. Its metrics are estimated from the size, with
          // ascent and descent adding up to it, so the line still has height.
          r.font = UINT32_MAX;
          r.metrics = {s.size * 0.8f, s.size * 0.2f, -s.size * 0.1f,
                       s.size / 14,   s.size * 0.3f, s.size / 14};
        }
        float lh = s.line_height * s.size;
        // Splits the difference between line height and font height evenly above and below. A line
        // height of 24 with ascent 15 and descent 5 leaves 2 each, giving 17 and 7; a smaller line
        // height makes it negative.
        float middle = (lh - (r.metrics.ascent + r.metrics.descent)) / 2;
        ln.ascent = std::max(ln.ascent, r.metrics.ascent + middle);
        ln.descent = std::max(ln.descent, r.metrics.descent + middle);
        logical.push_back(r);
        k = f;
      }
      ln.height = ln.ascent + ln.descent;
      ln.top = top;
      // Only the baseline is rounded. The top keeps its fraction, so rounding does not accumulate
      // from line to line.
      ln.baseline = quantize_baselines ? std::round(top + ln.ascent) : top + ln.ascent;
      top += ln.height;
      for (uint32_t k = c.c1; k-- > c.c0;) {
        const Cluster& cl = d.clusters[k];
        if (!cl.whitespace && !cl.newline) break;
        ln.trailing_whitespace += cl.advance;
      }
      float total = 0;
      for (auto& r : logical) total += r.advance;
      // The line's advance leaves out trailing white space; d.width therefore measures visible
      // text, and d.full_width includes what hangs.
      ln.advance = total - ln.trailing_whitespace;
      // Visual order of the runs (UAX #9 rule L2 over the run levels).
      std::vector<UBiDiLevel> levels;
      for (auto& r : logical) levels.push_back(r.bidi_level);
      std::vector<int32_t> memory_map(logical.size());
      // ICU fills the map with the logical index for each visual place: levels 0, 1, 1, 0 give 0,
      // 2, 1, 3.
      ubidi_reorderVisual(levels.data(), static_cast<int32_t>(levels.size()), memory_map.data());
      for (int32_t v : memory_map) {
        Run r = logical[static_cast<size_t>(v)];
        r.baseline = ln.baseline;
        d.runs.push_back(r);
      }
      ln.run_count = static_cast<uint32_t>(logical.size());
      d.lines.push_back(ln);
      d.height += ln.height;
      d.width = std::max(d.width, ln.advance);
      d.full_width = std::max(d.full_width, ln.advance + ln.trailing_whitespace);
    }
  }

  void align_lines(std::optional<float> max, Alignment al, bool if_overflows) {
    // Without a maximum the box is the widest line, so centred or end-aligned lines are placed
    // relative to each other.
    float box = max ? *max : d.width;
    for (size_t li = 0; li < d.lines.size(); ++li) {
      Line& ln = d.lines[li];
      float free = box - ln.advance;
      ln.offset = 0;
      if (free < 0 && !if_overflows) {
      } else if (al == Alignment::Justify && li + 1 < d.lines.size() && !ln.hard_break &&
                 free > 0) {
        // The last line and lines with a hard break are left out of this and keep their natural
        // width.
        justify(ln, free);
      } else if (al == Alignment::Center) {
        ln.offset = free / 2;
      } else if ((al == Alignment::End) != d.rtl && al != Alignment::Justify) {
        // Reached for End in a left-to-right paragraph and for start alignment in a right-to-left
        // one; both put the line against the right edge.
        ln.offset = free;
      } else if (al == Alignment::Justify && d.rtl) {
        // Lines that justification does not stretch still start from the right in a right-to-left
        // paragraph.
        ln.offset = free;
      }
      // Runs are stored in visual order, so offsets are a running sum. This comes after justify(),
      // which widens the runs.
      float x = ln.offset;
      for (uint32_t r = ln.run_start; r < ln.run_start + ln.run_count; ++r) {
        d.runs[r].offset = x;
        x += d.runs[r].advance;
      }
    }
  }

  void justify(Line& ln, float free) {
    // Word separators before the trailing white space get the free space in equal parts.
    uint32_t c0 = d.runs[ln.run_start].cluster_start, c1 = c0;
    for (uint32_t r = ln.run_start; r < ln.run_start + ln.run_count; ++r) {
      c0 = std::min(c0, d.runs[r].cluster_start);
      c1 = std::max(c1, d.runs[r].cluster_start + d.runs[r].cluster_count);
    }
    uint32_t finish = c1;
    while (finish > c0 && (d.clusters[finish - 1].whitespace || d.clusters[finish - 1].newline))
      --finish;
    uint32_t count = 0;
    for (uint32_t k = c0; k < finish; ++k) count += d.clusters[k].word_separator;
    // A line without separators, such as a single long word, is left unstretched.
    if (count == 0) return;
    // With 12 free and three separators each one grows by 4.
    float extra = free / static_cast<float>(count);
    for (uint32_t k = c0; k < finish; ++k) {
      Cluster& cl = d.clusters[k];
      if (!cl.word_separator) continue;
      cl.advance += extra;
      // The glyph, cluster and run advances must grow together, or drawing, hit testing and
      // selection would disagree about positions.
      if (cl.glyph_count) d.glyphs[cl.glyph_start + cl.glyph_count - 1].advance += extra;
      for (uint32_t r = ln.run_start; r < ln.run_start + ln.run_count; ++r)
        if (k >= d.runs[r].cluster_start && k < d.runs[r].cluster_start + d.runs[r].cluster_count)
          d.runs[r].advance += extra;
    }
    ln.advance += free;
    d.width = std::max(d.width, ln.advance);
    d.full_width = std::max(d.full_width, ln.advance + ln.trailing_whitespace);
  }
};

}  // namespace

// The empty data is static and shared, so the pointer gets a deleter that does nothing.
Layout::Layout() : d_(std::shared_ptr<const LayoutData>(&empty_data(), [](const LayoutData*) {})) {}
std::string_view Layout::text() const { return d_->text; }
const std::vector<Line>& Layout::lines() const { return d_->lines; }
const std::vector<Run>& Layout::runs() const { return d_->runs; }
const std::vector<Cluster>& Layout::clusters() const { return d_->clusters; }
const std::vector<Glyph>& Layout::glyphs() const { return d_->glyphs; }
const std::vector<FontRef>& Layout::fonts() const { return d_->fonts; }
const std::vector<TextStyle>& Layout::styles() const { return d_->styles; }
float Layout::width() const { return d_->width; }
float Layout::full_width() const { return d_->full_width; }
float Layout::height() const { return d_->height; }
bool Layout::rtl_paragraph() const { return d_->rtl; }

LayoutBuilder::LayoutBuilder(FontCollection& fonts, std::string_view text)
    : fonts_(fonts), text_(text) {}

void LayoutBuilder::push(uint32_t start, uint32_t end, const StylePatch& patch) {
  // Empty, reversed or out-of-range pushes, and ones cutting a character, are dropped silently.
  // The rest of the engine relies on this when it looks up push ends in the byte table.
  if (start >= end || end > text_.size()) return;
  if (!base::es_limite_utf8(text_, start) || !base::es_limite_utf8(text_, end)) return;
  pushes_.push_back({start, end, patch});
}

Layout LayoutBuilder::build(std::optional<float> max_width, Alignment align,
                            bool align_when_overflowing, bool quantize) {
  // Empty text gives a layout with no lines, so the steps below can assume at least one cluster.
  if (text_.empty()) return Layout();
  auto d = std::make_shared<LayoutData>();
  d->text = text_;
  // The engine's text is a reference to the string inside d, so d->text must not change during the
  // build.
  Motor m{fonts_, d->text, *d};
  m.decode();
  m.resolve_styles(defaults_, pushes_);
  Utf16 u = a_utf16(d->text);
  m.bidi_y_scripts(u);
  m.itemize();
  m.give_shape();
  std::vector<uint8_t> breaks;
  m.opportunities(u, breaks);
  auto cortes = m.romper(breaks, max_width);
  m.lay_lines(cortes, quantize);
  m.align_lines(max_width, align, align_when_overflowing);
  return Layout(std::move(d));
}

// ---- queries ----

namespace {

// Calls f(cluster, x) for the clusters of a line in visual order.
template <class F>
void by_visual_cluster(const Layout& l, const Line& ln, F&& f) {
  // Runs are already in visual order; within a right-to-left run the clusters are walked
  // backwards, so logical clusters 5, 6, 7 come as 7, 6, 5 while x keeps growing.
  const auto& runs = l.runs();
  const auto& cls = l.clusters();
  for (uint32_t r = ln.run_start; r < ln.run_start + ln.run_count; ++r) {
    const Run& run = runs[r];
    float x = run.offset;
    for (uint32_t i = 0; i < run.cluster_count; ++i) {
      uint32_t k =
          run.rtl() ? run.cluster_start + run.cluster_count - 1 - i : run.cluster_start + i;
      f(cls[k], x, run.rtl());
      x += cls[k].advance;
    }
  }
}

}  // namespace

Cursor Cursor::from_point(const Layout& layout, float x, float y) {
  const auto& lines = layout.lines();
  if (lines.empty()) return {};
  // A point below the text uses the last line, and one above it the first, since its y is smaller
  // than that line's bottom.
  size_t li = lines.size() - 1;
  for (size_t i = 0; i < lines.size(); ++i)
    if (y < lines[i].top + lines[i].height) {
      li = i;
      break;
    }
  const Line& ln = lines[li];
  float best = INFINITY;
  // This start value remains when the line holds only a newline, as on a blank line.
  Cursor c{ln.text_start, Affinity::Downstream};
  by_visual_cluster(layout, ln, [&](const Cluster& cl, float cx, bool rtl) {
    // Skipping the newline keeps the cursor before the break instead of after it, on the next
    // line.
    if (cl.newline) return;
    auto attempt = [&](float ex, uint32_t idx) {
      float dist = std::fabs(ex - x);
      // The strict comparison keeps the first edge on a tie. With two left-to-right clusters of
      // width 10 and x = 9, the first one's right edge wins over the second's left edge at the
      // same place, so the affinity is Upstream.
      if (dist < best) {
        best = dist;
        c = {idx, idx == cl.end ? Affinity::Upstream : Affinity::Downstream};
      }
    };
    // In right-to-left text the left edge of a cluster is its logical end.
    attempt(cx, rtl ? cl.end : cl.start);
    attempt(cx + cl.advance, rtl ? cl.start : cl.end);
  });
  return c;
}

void Selection::extend_to_point(const Layout& layout, float x, float y) {
  // The anchor stays put, so dragging back past it reverses the selection; text_range() puts the
  // two in order.
  focus = Cursor::from_point(layout, x, y);
}

std::pair<uint32_t, uint32_t> Selection::text_range() const {
  return {std::min(anchor.index, focus.index), std::max(anchor.index, focus.index)};
}

std::vector<SelectionRect> Selection::geometry(const Layout& layout) const {
  std::vector<SelectionRect> r;
  // Plain variables, not a structured binding: clang 14 cannot capture those in a lambda.
  const auto range = text_range();
  const uint32_t s = range.first, e = range.second;
  if (s == e) return r;
  for (const Line& ln : layout.lines()) {
    bool open = false;
    by_visual_cluster(layout, ln, [&](const Cluster& cl, float cx, bool) {
      // Half-open overlap: a cluster that merely touches either end of the range is not selected,
      // while one partly inside is covered whole.
      bool inside = cl.start < e && cl.end > s;
      if (!inside) {
        open = false;
        return;
      }
      // Extends the last rectangle when clusters touch within 0.01. In mixed-direction text a
      // selected range can be split visually, so one line may yield several rectangles. The open
      // flag, reset for each line, keeps a rectangle from joining the line before.
      if (open && std::fabs(r.back().x1 - cx) < 0.01f) {
        r.back().x1 = cx + cl.advance;
      } else {
        r.push_back({cx, ln.top, cx + cl.advance, ln.top + ln.height});
        open = true;
      }
    });
  }
  return r;
}

}  // namespace platform::text
