// Typesetter creation (font placement), the shaping cache and the layouts built on it.
#include "orbelin-text/typesetter.hpp"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

#include "base/utf8.hpp"
#include "orbelin-text/emoji.hpp"
#include "orbelin-text/fuentes_embebidas.hpp"
#include "platform/text/clusters.hpp"

namespace orbelin::text {

using platform::text::Alignment;
using platform::text::Blob;
using platform::text::FontCollection;
using platform::text::Generic;
using platform::text::LayoutBuilder;
using platform::text::StylePatch;

namespace {

// Serves twice: as the head of the monospace stack, and as the exact name that familia_efectiva
// replaces with that stack.
constexpr std::string_view kMonoBase = "Liberation Mono";
constexpr std::string_view kElipsis = "\u2026";

// Key equality and hashing both go through the bit pattern, so equal keys hash alike. With the
// float ==, a NaN key would never be found again and would be shaped and inserted on every call.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Cache keys hold the raw number, not the result of this mapping: 0 and 9 both lay out as Start
// but take separate entries.
Alignment alineacion(uint8_t a) {
  switch (a) {
    case 1:
      return Alignment::Center;
    case 2:
      return Alignment::End;
    case 3:
      return Alignment::Justify;
    default:
      return Alignment::Start;
  }
}

std::array<float, 4> canales(const Color& c) { return {c.r, c.g, c.b, c.a}; }

// Drops trailing White_Space characters.
std::string_view sin_blancos_finales(std::string_view s) {
  // fin is the offset just past the last character that is not white space, so blanks between
  // words survive: "a b  " gives 3. Text made only of blanks gives an empty view.
  size_t fin = 0, pos = 0;
  while (pos < s.size()) {
    char32_t c = base::utf8_siguiente(s, pos);
    if (!base::es_white_space(c)) fin = pos;
  }
  return s.substr(0, fin);
}

// Drops the last character.
std::string_view sin_ultimo(std::string_view s) {
  // Steps back until i - 1 is where the last character starts. For "añ", three bytes, i goes from
  // 3 to 2 and the result is the first byte, "a". Empty input stays empty.
  size_t i = s.size();
  while (i > 0 && !base::es_limite_utf8(s, i - 1)) --i;
  return s.substr(0, i == 0 ? 0 : i - 1);
}

}  // namespace

// ---- ShapeKey / ShapeCache ----

bool operator==(const ShapeKey& a, const ShapeKey& b) {
  // Two absent values are equal. An absent one differs from any present one, 0 included, since no
  // width limit is not a limit of zero.
  auto mismo = [](const std::optional<float>& x, const std::optional<float>& y) {
    return x.has_value() == y.has_value() && (!x || bits(*x) == bits(*y));
  };
  // Every input that changes the layout has to be compared here, or buscar would return a layout
  // made for other values. A field left out of the hash would merely cause more collisions.
  return a.text == b.text && a.features == b.features && a.variations == b.variations &&
         a.family == b.family && mismo(a.max_width, b.max_width) && bits(a.size) == bits(b.size) &&
         bits(a.line_height) == bits(b.line_height) && bits(a.weight) == bits(b.weight) &&
         bits(a.letter_spacing) == bits(b.letter_spacing) &&
         bits(a.word_spacing) == bits(b.word_spacing) && bits(a.width) == bits(b.width) &&
         a.italic == b.italic && a.underline == b.underline && a.strikethrough == b.strikethrough &&
         a.overflow_anywhere == b.overflow_anywhere && a.alignment == b.alignment;
}

size_t ShapeCache::Hash::operator()(const ShapeKey& k) const {
  XXH3_state_t st;
  // A state on the stack must be set up first: the seeded reset keeps the old secret when
  // the stale bytes happen to hold the same seed.
  XXH3_INITSTATE(&st);
  // The seed belongs to the map that owns this hasher, so the same key hashes differently in the
  // two generations.
  XXH3_64bits_reset_withSeed(&st, semilla);
  auto cadena = [&](std::string_view s) {
    // The length goes in before the bytes so that neighbouring strings cannot run together: text
    // "ab" with features "c" must not feed the same bytes as "a" with "bc".
    uint64_t n = s.size();
    XXH3_64bits_update(&st, &n, sizeof n);
    XXH3_64bits_update(&st, s.data(), s.size());
  };
  cadena(k.text);
  cadena(k.features);
  cadena(k.variations);
  // Tells an absent family from an empty one.
  uint8_t marca = k.family.has_value();
  XXH3_64bits_update(&st, &marca, 1);
  if (k.family) cadena(*k.family);
  // An absent width gives the pair 0, 0 and a present 0.0 gives 1, 0. The flags take bits 0 to 3
  // of the last word and the alignment starts at bit 8, so the fields do not overlap: italic with
  // alignment 3 gives 1 + 768 = 769.
  uint32_t num[9] = {k.max_width ? 1u : 0u,
                     k.max_width ? bits(*k.max_width) : 0u,
                     bits(k.size),
                     bits(k.line_height),
                     bits(k.weight),
                     bits(k.letter_spacing),
                     bits(k.word_spacing),
                     bits(k.width),
                     static_cast<uint32_t>(k.italic | k.underline << 1 | k.strikethrough << 2 |
                                           k.overflow_anywhere << 3 | k.alignment << 8)};
  XXH3_64bits_update(&st, num, sizeof num);
  return static_cast<size_t>(XXH3_64bits_digest(&st));
}

ShapeCache::Mapa ShapeCache::nuevo_mapa() {
  // One generator per thread, seeded once from the random device; each new map then draws its own
  // seed from it.
  thread_local std::mt19937_64 azar{std::random_device{}()};
  return Mapa(16, Hash{azar()});
}

ShapeCache::ShapeCache() : hot_(nuevo_mapa()), cold_(nuevo_mapa()) {}

// A lookup can change both maps, because a cold hit is promoted. Promotion does not rotate the
// generations, so the hot map can grow past kCapacidad until the next insertion.
std::optional<Layout> ShapeCache::buscar(const ShapeKey& k) {
  if (!hot_.empty())
    if (auto it = hot_.find(k); it != hot_.end()) return it->second;
  auto it = cold_.find(k);
  if (it == cold_.end()) return std::nullopt;
  auto nodo = cold_.extract(it);
  // Copied before the node's contents are moved into the hot map; after that move the node no
  // longer holds a usable value.
  Layout l = nodo.mapped();
  hot_.emplace(std::move(nodo.key()), std::move(nodo.mapped()));
  return l;
}

void ShapeCache::insertar(ShapeKey k, Layout l) {
  // Tested before inserting: 512 entries stay hot, and the next insertion leaves 512 cold and 1
  // hot. It is >= rather than == because promotions can carry the size beyond the limit.
  if (hot_.size() >= kCapacidad) {
    cold_ = std::move(hot_);
    // A map that has been moved from has unspecified contents, so the hot one is replaced by a new
    // map before it is used again.
    hot_ = nuevo_mapa();
  }
  hot_.insert_or_assign(std::move(k), std::move(l));
}

void ShapeCache::vaciar() {
  hot_.clear();
  cold_.clear();
}

// ---- creation ----

std::string stack_monospace(const std::vector<std::string>& familias) {
  std::vector<std::pair<int, std::string>> nerd;
  auto termina = [](std::string_view s, std::string_view f) {
    return s.size() >= f.size() && s.substr(s.size() - f.size()) == f;
  };
  for (auto& f : familias) {
    // The match is case-sensitive and accepts the words anywhere in the name.
    if (f.find("Nerd Font") == std::string::npos) continue;
    int clase = termina(f, "Nerd Font Mono") ? 0 : termina(f, "Nerd Font") ? 1 : 2;
    nerd.emplace_back(clase, f);
  }
  if (nerd.empty()) return std::string(kMonoBase);
  // Pairs compare by class first and by name bytes second, so the result does not depend on the
  // order of familias. "B Nerd Font Mono" (class 0) comes before "A Nerd Font" (class 1).
  std::sort(nerd.begin(), nerd.end());
  return std::string(kMonoBase) + ", " + nerd.front().second;
}

// Registers the embedded fonts on top of whatever the collection already holds. Both public ways
// of creating a typesetter end here, so they place the fonts alike and differ only in the
// collection they start from.
Typesetter::Typesetter(FontCollection fc) : fonts_(std::move(fc)) {
  auto emb = fuentes_embebidas();
  auto inter = fonts_.register_fonts(Blob::from_static(emb.inter));
  if (!inter.empty()) {
    auto sans = fonts_.generic_family(Generic::SansSerif);
    // Goes in front of the existing families, which stay behind it for the characters it lacks.
    sans.insert(sans.begin(), inter.front());
    fonts_.set_generic_family(Generic::SansSerif, std::move(sans));
  }
  auto dejavu = fonts_.register_fonts(Blob::from_static(emb.dejavu_sans));
  // Zyyy is the ISO 15924 code for characters common to all scripts, such as symbols. Appending
  // puts this font after the fallbacks already listed.
  if (!dejavu.empty()) fonts_.append_fallbacks("Zyyy", {dejavu.front()});
  (void)fonts_.register_fonts(Blob::from_static(emb.mono));
  (void)fonts_.register_fonts(Blob::from_static(emb.mono_bold));
  // Must come after the registrations and any system fonts, since the stack is chosen from the
  // names known at this moment.
  monospace_ = stack_monospace(fonts_.family_names());
}

Typesetter::Typesetter() : Typesetter(FontCollection::with_system_fonts()) {}

Typesetter Typesetter::solo_embebidas() { return Typesetter(FontCollection()); }

bool Typesetter::hay_familia(std::string_view name) const { return fonts_.has_family(name); }

bool Typesetter::hay_fuente_de_emoji() const {
  return !fonts_.generic_family(Generic::Emoji).empty();
}

std::vector<std::string> Typesetter::familias_disponibles() const {
  auto v = fonts_.family_names();
  std::sort(v.begin(), v.end());
  // std::unique removes only neighbouring duplicates, so it depends on the sort above.
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

FontCollection& Typesetter::font_context_mut() {
  // Cached layouts were shaped with the fonts as they were, so they go before the caller can
  // change anything. Ask for the reference again for each change: altering fonts through one kept
  // from earlier does not clear what has been cached since.
  cache_.vaciar();
  return fonts_;
}

std::string Typesetter::familia_efectiva(std::string_view family) const {
  // Only the exact name is swapped. Another casing, or a list such as "Liberation Mono, serif",
  // passes through unchanged. Cache keys hold the name before this step, which works because
  // monospace_ is set only at construction.
  return family == kMonoBase ? monospace_ : std::string(family);
}

// ---- emoji ----

std::vector<std::pair<size_t, size_t>> rangos_emoji(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> r;
  for (const auto& c : platform::text::char_clusters(text)) {
    // Clusters classed as Color count at once. Those classed as Default are settled by their
    // characters, and one with emoji presentation is enough. Other classes are left out.
    bool es = c.emoji == platform::text::EmojiClass::Color;
    if (c.emoji == platform::text::EmojiClass::Default) {
      // The decoding below has to start and stop on character boundaries, so an empty cluster or
      // one with an end inside a character is skipped.
      if (c.start >= c.end || !base::es_limite_utf8(text, c.start) ||
          !base::es_limite_utf8(text, c.end))
        continue;
      size_t pos = c.start;
      while (pos < c.end && !es) es = emoji::presentacion_emoji(base::utf8_siguiente(text, pos));
    }
    if (!es) continue;
    // Only ranges that touch are joined: 0-4 and 4-8 become 0-8, while a space between two emoji
    // keeps them apart.
    if (!r.empty() && r.back().second == c.start) r.back().second = c.end;
    else r.emplace_back(c.start, c.end);
  }
  return r;
}

// Has to be called after the caller's own spans are pushed: later patches win, so emoji take this
// family even inside a span that names another. The patch sets nothing else, so size, weight and
// colour stay as they were.
void empujar_familia_emoji(LayoutBuilder& builder, std::string_view text) {
  StylePatch p;
  p.families = "emoji";
  for (auto [a, b] : rangos_emoji(text))
    builder.push(static_cast<uint32_t>(a), static_cast<uint32_t>(b), p);
}

// ---- plain layouts ----

Layout Typesetter::layout(std::string_view text, float size, std::optional<float> max_width,
                          uint8_t alignment, float line_height, bool italic,
                          std::optional<std::string_view> family, float weight, bool underline,
                          bool strikethrough, float letter_spacing, float word_spacing) {
  return layout_inner(text, size, max_width, alignment, line_height, italic, family, weight,
                      underline, strikethrough, letter_spacing, word_spacing, false, "", "", 100);
}

Layout Typesetter::layout_inner(std::string_view text, float size, std::optional<float> max_width,
                                uint8_t alignment, float line_height, bool italic,
                                std::optional<std::string_view> family, float weight,
                                bool underline, bool strikethrough, float letter_spacing,
                                float word_spacing, bool overflow_anywhere,
                                std::string_view features, std::string_view variations,
                                float width) {
  // The key owns copies of the strings because a cached entry outlives the views passed in.
  ShapeKey k{std::string(text),
             std::string(features),
             std::string(variations),
             family ? std::optional<std::string>(*family) : std::nullopt,
             max_width,
             size,
             line_height,
             weight,
             letter_spacing,
             word_spacing,
             width,
             italic,
             underline,
             strikethrough,
             overflow_anywhere,
             alignment};
  if (auto hit = cache_.buscar(k)) return *hit;

  LayoutBuilder b(fonts_, text);
  auto& s = b.defaults();
  s.size = size;
  s.line_height = line_height;
  s.weight = weight;
  s.italic = italic;
  if (family) s.families = familia_efectiva(*family);
  s.underline = underline;
  s.strikethrough = strikethrough;
  // Zero spacing leaves the builder's default alone. -0.0 is skipped here as well, yet its key
  // differs from that of 0.0, so the two are shaped and stored separately.
  if (letter_spacing != 0.0f) s.letter_spacing = letter_spacing;
  if (word_spacing != 0.0f) s.word_spacing = word_spacing;
  s.overflow_anywhere = overflow_anywhere;
  s.features = features;
  s.variations = variations;
  // Widths within 0.01 of 100 keep the default: 100.005 is left alone and 101 is set. A NaN fails
  // the comparison and also keeps the default.
  if (std::fabs(width - 100.f) > 0.01f) s.width = width;
  empujar_familia_emoji(b, text);
  Layout l = b.build(max_width, alineacion(alignment));
  // Reached only on a cache miss, which is what makes the counter a count of shaped layouts.
  ++formas_;
  cache_.insertar(std::move(k), l);
  return l;
}

Layout Typesetter::layout_clamped(std::string_view text, float size, std::optional<float> max_width,
                                  uint8_t alignment, float line_height, bool italic,
                                  std::optional<std::string_view> family, float weight,
                                  std::optional<size_t> max_lines, bool ellipsis, bool underline,
                                  bool strikethrough, float letter_spacing, float word_spacing,
                                  bool overflow_anywhere, std::string_view features,
                                  std::string_view variations, float width) {
  // Each candidate goes through the cached path, so clamping the same label again costs lookups
  // and no shaping.
  auto con = [&](std::string_view t) {
    return layout_inner(t, size, max_width, alignment, line_height, italic, family, weight,
                        underline, strikethrough, letter_spacing, word_spacing, overflow_anywhere,
                        features, variations, width);
  };
  Layout completo = con(text);
  if (!max_lines || *max_lines == 0 || completo.lines().size() <= *max_lines) return completo;
  const size_t n = *max_lines;
  // n is at least 1 and below the number of lines, so the index is valid. The cut is then capped
  // to the text and moved back to a character boundary.
  size_t fin = std::min<size_t>(completo.lines()[n - 1].text_end, text.size());
  while (fin > 0 && !base::es_limite_utf8(text, fin)) --fin;
  std::string_view cabeza = sin_blancos_finales(text.substr(0, fin));
  if (!ellipsis) return con(cabeza);
  std::string t;
  // Every round that does not fit drops one character and any blanks then left at the end, so the
  // first head that fits is the longest. The empty head ends the loop: the ellipsis alone is
  // returned even if it takes too many lines.
  for (;;) {
    // cabeza is a view into text and not into t, so rewriting t in each round leaves it valid.
    t.assign(cabeza);
    t.append(kElipsis);
    Layout l = con(t);
    if (cabeza.empty() || l.lines().size() <= n) return l;
    cabeza = sin_blancos_finales(sin_ultimo(cabeza));
  }
}

// ---- run-brush layouts ----

platform::text::TextStyle Typesetter::estilo_de_pincel(float size, Color color, float weight,
                                                       float line_height, bool italic,
                                                       std::optional<std::string_view> family,
                                                       bool underline, bool strikethrough) const {
  // Letter spacing, word spacing, width and font features are not set here and keep the defaults
  // of TextStyle.
  platform::text::TextStyle s;
  s.size = size;
  s.line_height = line_height;
  s.weight = weight;
  s.italic = italic;
  if (family) s.families = familia_efectiva(*family);
  s.brush = canales(color);
  s.underline = underline;
  s.strikethrough = strikethrough;
  return s;
}

Layout Typesetter::layout_spans(std::string_view text, float size, Color default_color,
                                float weight, float line_height, bool italic,
                                std::optional<std::string_view> family, bool underline,
                                bool strikethrough, const std::vector<TextSpan>& spans,
                                std::optional<float> max_width, uint8_t alignment) {
  LayoutBuilder b(fonts_, text);
  b.defaults() = estilo_de_pincel(size, default_color, weight, line_height, italic, family,
                                  underline, strikethrough);
  for (const TextSpan& sp : spans) {
    // Checked before the offsets are narrowed to 32 bits, where a huge value would wrap into an
    // ordinary one.
    if (sp.start >= sp.end || sp.end > text.size()) continue;
    StylePatch p;
    // Fields the span leaves unset stay unset in the patch, so the style beneath shows through.
    // Where spans overlap, the one later in the vector wins field by field.
    p.size = sp.size;
    p.weight = sp.weight;
    p.italic = sp.italic;
    p.families = sp.family;
    if (sp.color) p.brush = canales(*sp.color);
    p.underline = sp.underline;
    p.strikethrough = sp.strikethrough;
    b.push(static_cast<uint32_t>(sp.start), static_cast<uint32_t>(sp.end),
           p);  // mid-character ends are dropped
  }
  empujar_familia_emoji(b, text);
  return b.build(max_width, alineacion(alignment));
}

Layout Typesetter::layout_runs(std::string_view text, float size, Color default_color,
                               const std::vector<ColorRun>& runs, uint8_t alignment,
                               float line_height, float weight, bool underline, bool strikethrough,
                               std::optional<std::string_view> family) {
  LayoutBuilder b(fonts_, text);
  b.defaults() = estilo_de_pincel(size, default_color, weight, line_height, false, family,
                                  underline, strikethrough);
  for (const ColorRun& r : runs) {
    if (r.start >= r.end || r.end > text.size()) continue;
    StylePatch p;
    // Only the colour is patched, so a run cannot change size or family.
    p.brush = canales(r.brush);
    b.push(static_cast<uint32_t>(r.start), static_cast<uint32_t>(r.end), p);
  }
  empujar_familia_emoji(b, text);
  return b.build(std::nullopt, alineacion(alignment));
}

}  // namespace orbelin::text
