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

Utf16 a_utf16(std::string_view s) {
  Utf16 r;
  r.u16.reserve(s.size());
  r.byte_de.reserve(s.size() + 1);
  size_t pos = 0;
  while (pos < s.size()) {
    uint32_t inicio = static_cast<uint32_t>(pos);
    char32_t c = base::utf8_siguiente(s, pos);
    if (c >= 0x10000) {
      r.u16.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
      r.u16.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      r.byte_de.push_back(inicio);
      r.byte_de.push_back(inicio);
    } else {
      r.u16.push_back(static_cast<UChar>(c));
      r.byte_de.push_back(inicio);
    }
  }
  r.byte_de.push_back(static_cast<uint32_t>(s.size()));
  return r;
}

namespace {

const LayoutData& vacio() {
  static const auto* d = new LayoutData();  // leaked on purpose: process-wide
  return *d;
}

// The properties a patch may set, one index each.
constexpr size_t kPropiedades = 14;

bool fija(const StylePatch& p, size_t f) {
  switch (f) {
    case 0: return p.size.has_value();
    case 1: return p.weight.has_value();
    case 2: return p.line_height.has_value();
    case 3: return p.letter_spacing.has_value();
    case 4: return p.word_spacing.has_value();
    case 5: return p.width.has_value();
    case 6: return p.italic.has_value();
    case 7: return p.underline.has_value();
    case 8: return p.strikethrough.has_value();
    case 9: return p.overflow_anywhere.has_value();
    case 10: return p.families.has_value();
    case 11: return p.features.has_value();
    case 12: return p.variations.has_value();
    default: return p.brush.has_value();
  }
}

// Applies property f of the patch, which sets it.
void aplicar_una(TextStyle& s, const StylePatch& p, size_t f) {
  switch (f) {
    case 0: s.size = *p.size; break;
    case 1: s.weight = *p.weight; break;
    case 2: s.line_height = *p.line_height; break;
    case 3: s.letter_spacing = *p.letter_spacing; break;
    case 4: s.word_spacing = *p.word_spacing; break;
    case 5: s.width = *p.width; break;
    case 6: s.italic = *p.italic; break;
    case 7: s.underline = *p.underline; break;
    case 8: s.strikethrough = *p.strikethrough; break;
    case 9: s.overflow_anywhere = *p.overflow_anywhere; break;
    case 10: s.families = *p.families; break;
    case 11: s.features = *p.features; break;
    case 12: s.variations = *p.variations; break;
    default: s.brush = *p.brush; break;
  }
}

// A hash that agrees with TextStyle's ==: floats equal under == hash alike (0.0 and -0.0).
uint64_t hash_de_estilo(const TextStyle& s) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mezclar = [&](uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
  auto real = [&](float v) { mezclar(v == 0 ? 0u : std::bit_cast<uint32_t>(v)); };
  auto opcional = [&](const std::optional<float>& v) {
    mezclar(v.has_value());
    if (v) real(*v);
  };
  for (float v : {s.size, s.line_height, s.weight, s.width, s.letter_spacing, s.word_spacing}) real(v);
  for (const auto* v : {&s.underline_offset, &s.underline_size, &s.strikethrough_offset, &s.strikethrough_size})
    opcional(*v);
  mezclar(s.italic | s.underline << 1 | s.strikethrough << 2 | s.overflow_anywhere << 3 | s.brush.has_value() << 4);
  if (s.brush)
    for (float v : *s.brush) real(v);
  for (const std::string* t : {&s.families, &s.features, &s.variations}) {
    mezclar(t->size());
    for (char c : *t) mezclar(static_cast<uint8_t>(c));
  }
  return h;
}

bool es_salto(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool es_separador_palabra(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F || c == 0x1091F;
}

// Characters a font need not cover for a cluster to count as covered.
bool ignorable(char32_t c) {
  return es_salto(c) || c == '\t' || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         u_getIntPropertyValue(c, UCHAR_GENERAL_CATEGORY) == U_CONTROL_CHAR;
}

icu::BreakIterator* rompedor_de_lineas() {
  // One per thread: creating an ICU break iterator costs far more than a short layout.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), st));
    if (U_FAILURE(st)) b.reset();
    return b;
  }();
  return it.get();
}

std::string etiqueta_de_script(UScriptCode s) {
  const char* n = uscript_getShortName(s);
  return n ? n : "Zyyy";
}

struct Motor {
  FontCollection& fc;
  const std::string& text;
  LayoutData& d;

  std::vector<char32_t> cps;
  std::vector<hb_codepoint_t> hb_cps;  // the same, as HarfBuzz takes them
  std::vector<uint32_t> cp_byte;   // start byte per code point, plus the end
  std::vector<uint32_t> cp_estilo;
  std::vector<uint8_t> cp_nivel;
  std::vector<UScriptCode> cp_script, cp_script_propio;
  std::vector<uint32_t> byte_a_cp;  // byte -> code point index (valid at starts)

  struct Item {
    uint32_t start, end;  // bytes
    uint32_t style, face;
    uint8_t level;
    UScriptCode script;
  };
  std::vector<Item> items;
  std::vector<uint32_t> cluster_item;  // item of each cluster
  std::unordered_map<uint32_t, uint32_t> fuente_local;  // collection face -> layout font

  static constexpr uint32_t kSinCara = 0xFFFFFFFF;

  void decodificar() {
    size_t pos = 0;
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
  void resolver_estilos(const TextStyle& def, const std::vector<LayoutBuilder::Push>& pushes) {
    std::vector<uint32_t> lim{0, static_cast<uint32_t>(text.size())};
    for (auto& p : pushes) {
      lim.push_back(p.start);
      lim.push_back(p.end);
    }
    std::sort(lim.begin(), lim.end());
    lim.erase(std::unique(lim.begin(), lim.end()), lim.end());
    auto indice = [&](uint32_t b) {
      return static_cast<size_t>(std::lower_bound(lim.begin(), lim.end(), b) - lim.begin());
    };
    std::vector<std::vector<uint32_t>> empiezan(lim.size()), acaban(lim.size());
    for (uint32_t i = 0; i < pushes.size(); ++i) {
      empiezan[indice(pushes[i].start)].push_back(i);
      acaban[indice(pushes[i].end)].push_back(i);
    }
    std::array<std::set<uint32_t>, kPropiedades> activos;
    std::unordered_map<uint64_t, std::vector<uint32_t>> por_hash;
    cp_estilo.assign(cps.size(), 0);
    for (size_t k = 0; k + 1 < lim.size(); ++k) {
      for (uint32_t i : acaban[k])
        for (size_t f = 0; f < kPropiedades; ++f) activos[f].erase(i);
      for (uint32_t i : empiezan[k])
        for (size_t f = 0; f < kPropiedades; ++f)
          if (fija(pushes[i].patch, f)) activos[f].insert(i);
      TextStyle s = def;
      for (size_t f = 0; f < kPropiedades; ++f)
        if (!activos[f].empty()) aplicar_una(s, pushes[*activos[f].rbegin()].patch, f);
      auto& iguales = por_hash[hash_de_estilo(s)];
      uint32_t idx = UINT32_MAX;
      for (uint32_t j : iguales)
        if (d.styles[j] == s) idx = j;
      if (idx == UINT32_MAX) {
        d.styles.push_back(std::move(s));
        idx = static_cast<uint32_t>(d.styles.size() - 1);
        iguales.push_back(idx);
      }
      for (uint32_t c = byte_a_cp[lim[k]]; c < byte_a_cp[lim[k + 1]]; ++c) cp_estilo[c] = idx;
    }
  }

  void bidi_y_scripts(const Utf16& u) {
    cp_nivel.assign(cps.size(), 0);
    bool hay_rtl = false;
    for (char32_t c : cps) {
      auto dir = u_charDirection(c);
      if (dir == U_RIGHT_TO_LEFT || dir == U_RIGHT_TO_LEFT_ARABIC || dir == U_RIGHT_TO_LEFT_EMBEDDING ||
          dir == U_RIGHT_TO_LEFT_OVERRIDE || dir == U_RIGHT_TO_LEFT_ISOLATE) hay_rtl = true;
    }
    if (hay_rtl) {
      UErrorCode st = U_ZERO_ERROR;
      UBiDi* b = ubidi_open();
      ubidi_setPara(b, u.u16.data(), static_cast<int32_t>(u.u16.size()), UBIDI_DEFAULT_LTR, nullptr, &st);
      if (U_SUCCESS(st)) {
        const UBiDiLevel* niveles = ubidi_getLevels(b, &st);
        if (U_SUCCESS(st)) {
          size_t i16 = 0;
          for (size_t c = 0; c < cps.size(); ++c) {
            cp_nivel[c] = niveles[i16];
            i16 += cps[c] >= 0x10000 ? 2 : 1;
          }
        }
        d.rtl = (ubidi_getParaLevel(b) & 1) != 0;
      }
      ubidi_close(b);
    }
    cp_script.assign(cps.size(), USCRIPT_COMMON);
    cp_script_propio.assign(cps.size(), USCRIPT_COMMON);
    UScriptCode previo = USCRIPT_INVALID_CODE;
    for (size_t c = 0; c < cps.size(); ++c) {
      UErrorCode st = U_ZERO_ERROR;
      UScriptCode s = uscript_getScript(cps[c], &st);
      if (U_FAILURE(st)) s = USCRIPT_COMMON;
      cp_script_propio[c] = s;
      if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED) s = previo;
      else previo = s;
      cp_script[c] = s;
    }
    // Leading Common/Inherited characters take the first real script after them.
    UScriptCode siguiente = USCRIPT_COMMON;
    for (size_t c = cps.size(); c-- > 0;) {
      if (cp_script[c] == USCRIPT_INVALID_CODE) cp_script[c] = siguiente;
      else siguiente = cp_script[c];
    }
  }

  // Candidate faces of a style: its family list (generics expanded), then sans-serif.
  std::unordered_map<uint32_t, std::vector<uint32_t>> candidatos_cache;
  const std::vector<uint32_t>& candidatos(uint32_t estilo) {
    auto it = candidatos_cache.find(estilo);
    if (it != candidatos_cache.end()) return it->second;
    const TextStyle& s = d.styles[estilo];
    std::vector<std::string> familias;
    for (auto& f : parse_family_list(s.families)) {
      if (f.generic) {
        auto g = fc.generic_family(*generic_from_name(f.name));
        familias.insert(familias.end(), g.begin(), g.end());
      } else {
        familias.push_back(f.name);
      }
    }
    auto sans = fc.generic_family(Generic::SansSerif);
    familias.insert(familias.end(), sans.begin(), sans.end());
    std::vector<uint32_t> caras;
    for (auto& f : familias)
      if (auto c = fc.match(f, s.weight, s.italic, s.width); c && std::find(caras.begin(), caras.end(), *c) == caras.end())
        caras.push_back(*c);
    return candidatos_cache.emplace(estilo, std::move(caras)).first->second;
  }

  bool cubre(uint32_t cara, uint32_t c0, uint32_t c1) {
    for (uint32_t c = c0; c < c1; ++c)
      if (!ignorable(cps[c]) && !fc.covers(cara, cps[c])) return false;
    return true;
  }

  uint32_t elegir_cara(uint32_t c0, uint32_t c1, uint32_t previa) {
    const TextStyle& s = d.styles[cp_estilo[c0]];
    const auto& cand = candidatos(cp_estilo[c0]);
    bool algo = false;
    for (uint32_t c = c0; c < c1; ++c) algo |= !ignorable(cps[c]);
    if (!algo) return previa != kSinCara ? previa : (cand.empty() ? kSinCara : cand[0]);
    for (uint32_t cara : cand)
      if (cubre(cara, c0, c1)) return cara;
    uint32_t primero = c0;
    while (primero < c1 && ignorable(cps[primero])) ++primero;
    std::string propio = etiqueta_de_script(cp_script_propio[primero]);
    std::vector<std::string> respaldo = fc.fallbacks(propio);
    if (propio != "Zyyy") {
      auto comun = fc.fallbacks("Zyyy");
      respaldo.insert(respaldo.end(), comun.begin(), comun.end());
    }
    for (auto& f : respaldo)
      if (auto cara = fc.match(f, s.weight, s.italic, s.width); cara && cubre(*cara, c0, c1)) return *cara;
    if (auto cara = fc.system_fallback(cps[primero], s.weight, s.italic)) return *cara;
    return cand.empty() ? kSinCara : cand[0];
  }

  void itemizar() {
    auto lim = grapheme_boundaries(text);
    uint32_t previa = kSinCara;
    for (size_t k = 0; k + 1 < lim.size(); ++k) {
      uint32_t c0 = byte_a_cp[lim[k]], c1 = byte_a_cp[lim[k + 1]];
      uint32_t cara = elegir_cara(c0, c1, previa);
      previa = cara;
      Item it{lim[k], lim[k + 1], cp_estilo[c0], cara, cp_nivel[c0], cp_script[c0]};
      if (!items.empty()) {
        Item& u = items.back();
        if (u.style == it.style && u.face == it.face && u.level == it.level && u.script == it.script) {
          u.end = it.end;
          continue;
        }
      }
      items.push_back(it);
    }
  }

  uint32_t fuente(uint32_t cara) {
    auto it = fuente_local.find(cara);
    if (it != fuente_local.end()) return it->second;
    d.fonts.push_back(fc.font(cara));
    uint32_t i = static_cast<uint32_t>(d.fonts.size() - 1);
    fuente_local.emplace(cara, i);
    return i;
  }

  void marcar(Cluster& cl) {
    bool blanco = true;
    for (uint32_t c = byte_a_cp[cl.start]; c < byte_a_cp[cl.end]; ++c) {
      if (es_salto(cps[c])) cl.newline = true;
      if (!u_isUWhiteSpace(cps[c])) blanco = false;
    }
    cl.whitespace = blanco;
    cl.word_separator = es_separador_palabra(cps[byte_a_cp[cl.start]]);
  }

  void dar_forma() {
    hb_buffer_t* buf = hb_buffer_create();
    for (uint32_t ii = 0; ii < items.size(); ++ii) {
      const Item& it = items[ii];
      const TextStyle& s = d.styles[it.style];
      if (it.face == kSinCara) {
        // Nothing to draw with: clusters keep their text but have no glyphs.
        for (uint32_t b = it.start; b < it.end;) {
          uint32_t e = cp_byte[byte_a_cp[b] + 1];
          Cluster cl{b, e, static_cast<uint32_t>(d.glyphs.size()), 0, 0};
          marcar(cl);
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
      hb_buffer_add_codepoints(buf, hb_cps.data(), static_cast<int>(hb_cps.size()), byte_a_cp[it.start],
                               static_cast<int>(byte_a_cp[it.end] - byte_a_cp[it.start]));
      bool rtl = it.level & 1;
      hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buf, hb_script_from_string(etiqueta_de_script(it.script).c_str(), -1));
      hb_buffer_set_language(buf, hb_language_get_default());
      std::vector<hb_feature_t> feats;
      for (auto& f : parse_features(s.features))
        feats.push_back({f.tag, f.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
      auto* base_font = static_cast<hb_font_t*>(fc.hb_font(it.face));
      hb_font_t* font = base_font;
      auto vars = parse_variations(s.variations);
      if (!vars.empty()) {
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
      float k = s.size / static_cast<float>(fc.units_per_em(it.face));
      // Glyph groups by cluster value, in visual order.
      struct Grupo {
        uint32_t cluster, g0, g1;
      };
      std::vector<Grupo> grupos;
      for (unsigned g = 0; g < n; ++g) {
        uint32_t byte = cp_byte[info[g].cluster];
        if (!grupos.empty() && grupos.back().cluster == byte) grupos.back().g1 = g + 1;
        else grupos.push_back({byte, g, g + 1});
      }
      if (rtl) std::reverse(grupos.begin(), grupos.end());  // now logical
      for (size_t gi = 0; gi < grupos.size(); ++gi) {
        const Grupo& gr = grupos[gi];
        uint32_t fin = gi + 1 < grupos.size() ? grupos[gi + 1].cluster : it.end;
        Cluster cl{gr.cluster, fin, static_cast<uint32_t>(d.glyphs.size()), gr.g1 - gr.g0, 0};
        marcar(cl);
        for (uint32_t g = gr.g0; g < gr.g1; ++g) {
          Glyph gl{info[g].codepoint, pos[g].x_offset * k, -pos[g].y_offset * k, pos[g].x_advance * k};
          cl.advance += gl.advance;
          d.glyphs.push_back(gl);
        }
        if (cl.newline) {
          d.glyphs.resize(cl.glyph_start);
          cl.glyph_count = 0;
          cl.advance = 0;
        } else {
          float extra = 0;
          if (s.letter_spacing != 0 && !std::isnan(s.letter_spacing)) extra += s.letter_spacing;
          if (cl.word_separator && s.word_spacing != 0 && !std::isnan(s.word_spacing)) extra += s.word_spacing;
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
  void oportunidades(const Utf16& u, std::vector<uint8_t>& rompe) {
    size_t n = d.clusters.size();
    rompe.assign(n + 1, 0);
    std::unordered_map<uint32_t, uint32_t> por_inicio;
    for (uint32_t i = 0; i < n; ++i) por_inicio.emplace(d.clusters[i].start, i);
    auto* bi = rompedor_de_lineas();
    if (!bi) return;
    icu::UnicodeString us(false, u.u16.data(), static_cast<int32_t>(u.u16.size()));
    bi->setText(us);
    for (int32_t p = bi->first(); p != icu::BreakIterator::DONE; p = bi->next()) {
      uint32_t b = u.byte_de[static_cast<size_t>(p)];
      int32_t estado = bi->getRuleStatus();
      bool obligatoria = estado >= UBRK_LINE_HARD && estado < UBRK_LINE_HARD_LIMIT;
      uint32_t idx = b == text.size() ? static_cast<uint32_t>(n) : (por_inicio.contains(b) ? por_inicio[b] : UINT32_MAX);
      if (idx == UINT32_MAX || idx == 0) continue;
      rompe[idx] = obligatoria ? 2 : 1;
    }
  }

  struct Corte {
    uint32_t c0, c1;
    bool duro;
  };

  std::vector<Corte> romper(const std::vector<uint8_t>& rompe, std::optional<float> max) {
    std::vector<Corte> cortes;
    uint32_t n = static_cast<uint32_t>(d.clusters.size());
    const float limite = max ? *max + 1e-3f : 0;
    uint32_t inicio = 0, i = 0;
    float w = 0;
    auto emitir = [&](uint32_t fin, bool duro) {
      cortes.push_back({inicio, fin, duro});
      inicio = fin;
      w = 0;
    };
    while (i < n) {
      uint32_t j = i + 1;
      while (j < n && !rompe[j] && !d.clusters[j - 1].newline) ++j;
      float lleno = 0, colgado = 0;
      for (uint32_t k = i; k < j; ++k) lleno += d.clusters[k].advance;
      for (uint32_t k = j; k-- > i && d.clusters[k].whitespace;) colgado += d.clusters[k].advance;
      float contenido = lleno - colgado;
      if (max && i > inicio && w + contenido > limite) emitir(i, false);
      bool en_cualquier = d.styles[items[cluster_item[i]].style].overflow_anywhere;
      if (max && i == inicio && contenido > limite && en_cualquier) {
        for (uint32_t k = i; k < j; ++k) {
          const Cluster& cl = d.clusters[k];
          if (k > inicio && !cl.whitespace && w + cl.advance > limite) emitir(k, false);
          w += cl.advance;
        }
      } else {
        w += lleno;
      }
      bool duro = d.clusters[j - 1].newline || (j < n && rompe[j] == 2);
      if (duro) emitir(j, true);
      i = j;
    }
    if (inicio < n) emitir(n, false);
    return cortes;
  }

  void lineas(const std::vector<Corte>& cortes, bool cuantizar) {
    float top = 0;
    for (const Corte& c : cortes) {
      Line ln{};
      ln.text_start = d.clusters[c.c0].start;
      ln.text_end = d.clusters[c.c1 - 1].end;
      ln.hard_break = c.duro;
      ln.run_start = static_cast<uint32_t>(d.runs.size());
      // White space at the end of the line takes the paragraph's level (UAX #9 rule L1), so
      // it hangs past the line's visual end whatever the direction of the text before it.
      uint32_t colgante = c.c1;
      while (colgante > c.c0 && (d.clusters[colgante - 1].whitespace || d.clusters[colgante - 1].newline)) --colgante;
      const uint8_t nivel_parrafo = d.rtl ? 1 : 0;
      std::vector<Run> logicos;
      for (uint32_t k = c.c0; k < c.c1;) {
        uint32_t ii = cluster_item[k];
        uint32_t f = k;
        float adv = 0;
        while (f < c.c1 && cluster_item[f] == ii && (f != colgante || f == k)) adv += d.clusters[f++].advance;
        const Item& it = items[ii];
        const TextStyle& s = d.styles[it.style];
        Run r{};
        r.size = s.size;
        r.style = it.style;
        r.bidi_level = k >= colgante ? nivel_parrafo : it.level;
        r.advance = adv;
        r.cluster_start = k;
        r.cluster_count = f - k;
        r.text_start = d.clusters[k].start;
        r.text_end = d.clusters[f - 1].end;
        if (it.face != kSinCara) {
          r.font = fuente(it.face);
          FontMetrics m = fc.metrics(it.face, s.size);
          r.metrics = {m.ascent, m.descent, m.underline_offset, m.underline_size, m.strikethrough_offset,
                       m.strikethrough_size};
        } else {
          r.font = UINT32_MAX;
          r.metrics = {s.size * 0.8f, s.size * 0.2f, -s.size * 0.1f, s.size / 14, s.size * 0.3f, s.size / 14};
        }
        float lh = s.line_height * s.size;
        float medio = (lh - (r.metrics.ascent + r.metrics.descent)) / 2;
        ln.ascent = std::max(ln.ascent, r.metrics.ascent + medio);
        ln.descent = std::max(ln.descent, r.metrics.descent + medio);
        logicos.push_back(r);
        k = f;
      }
      ln.height = ln.ascent + ln.descent;
      ln.top = top;
      ln.baseline = cuantizar ? std::round(top + ln.ascent) : top + ln.ascent;
      top += ln.height;
      for (uint32_t k = c.c1; k-- > c.c0;) {
        const Cluster& cl = d.clusters[k];
        if (!cl.whitespace && !cl.newline) break;
        ln.trailing_whitespace += cl.advance;
      }
      float total = 0;
      for (auto& r : logicos) total += r.advance;
      ln.advance = total - ln.trailing_whitespace;
      // Visual order of the runs (UAX #9 rule L2 over the run levels).
      std::vector<UBiDiLevel> niveles;
      for (auto& r : logicos) niveles.push_back(r.bidi_level);
      std::vector<int32_t> mapa(logicos.size());
      ubidi_reorderVisual(niveles.data(), static_cast<int32_t>(niveles.size()), mapa.data());
      for (int32_t v : mapa) {
        Run r = logicos[static_cast<size_t>(v)];
        r.baseline = ln.baseline;
        d.runs.push_back(r);
      }
      ln.run_count = static_cast<uint32_t>(logicos.size());
      d.lines.push_back(ln);
      d.height += ln.height;
      d.width = std::max(d.width, ln.advance);
      d.full_width = std::max(d.full_width, ln.advance + ln.trailing_whitespace);
    }
  }

  void alinear(std::optional<float> max, Alignment al, bool si_desborda) {
    float caja = max ? *max : d.width;
    for (size_t li = 0; li < d.lines.size(); ++li) {
      Line& ln = d.lines[li];
      float libre = caja - ln.advance;
      ln.offset = 0;
      if (libre < 0 && !si_desborda) {
      } else if (al == Alignment::Justify && li + 1 < d.lines.size() && !ln.hard_break && libre > 0) {
        justificar(ln, libre);
      } else if (al == Alignment::Center) {
        ln.offset = libre / 2;
      } else if ((al == Alignment::End) != d.rtl && al != Alignment::Justify) {
        ln.offset = libre;
      } else if (al == Alignment::Justify && d.rtl) {
        ln.offset = libre;
      }
      float x = ln.offset;
      for (uint32_t r = ln.run_start; r < ln.run_start + ln.run_count; ++r) {
        d.runs[r].offset = x;
        x += d.runs[r].advance;
      }
    }
  }

  void justificar(Line& ln, float libre) {
    // Word separators before the trailing white space get the free space in equal parts.
    uint32_t c0 = d.runs[ln.run_start].cluster_start, c1 = c0;
    for (uint32_t r = ln.run_start; r < ln.run_start + ln.run_count; ++r) {
      c0 = std::min(c0, d.runs[r].cluster_start);
      c1 = std::max(c1, d.runs[r].cluster_start + d.runs[r].cluster_count);
    }
    uint32_t fin = c1;
    while (fin > c0 && (d.clusters[fin - 1].whitespace || d.clusters[fin - 1].newline)) --fin;
    uint32_t cuenta = 0;
    for (uint32_t k = c0; k < fin; ++k) cuenta += d.clusters[k].word_separator;
    if (cuenta == 0) return;
    float extra = libre / static_cast<float>(cuenta);
    for (uint32_t k = c0; k < fin; ++k) {
      Cluster& cl = d.clusters[k];
      if (!cl.word_separator) continue;
      cl.advance += extra;
      if (cl.glyph_count) d.glyphs[cl.glyph_start + cl.glyph_count - 1].advance += extra;
      for (uint32_t r = ln.run_start; r < ln.run_start + ln.run_count; ++r)
        if (k >= d.runs[r].cluster_start && k < d.runs[r].cluster_start + d.runs[r].cluster_count)
          d.runs[r].advance += extra;
    }
    ln.advance += libre;
    d.width = std::max(d.width, ln.advance);
    d.full_width = std::max(d.full_width, ln.advance + ln.trailing_whitespace);
  }
};

}  // namespace

Layout::Layout() : d_(std::shared_ptr<const LayoutData>(&vacio(), [](const LayoutData*) {})) {}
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

LayoutBuilder::LayoutBuilder(FontCollection& fonts, std::string_view text) : fonts_(fonts), text_(text) {}

void LayoutBuilder::push(uint32_t start, uint32_t end, const StylePatch& patch) {
  if (start >= end || end > text_.size()) return;
  if (!base::es_limite_utf8(text_, start) || !base::es_limite_utf8(text_, end)) return;
  pushes_.push_back({start, end, patch});
}

Layout LayoutBuilder::build(std::optional<float> max_width, Alignment align, bool align_when_overflowing,
                            bool quantize) {
  if (text_.empty()) return Layout();
  auto d = std::make_shared<LayoutData>();
  d->text = text_;
  Motor m{fonts_, d->text, *d};
  m.decodificar();
  m.resolver_estilos(defaults_, pushes_);
  Utf16 u = a_utf16(d->text);
  m.bidi_y_scripts(u);
  m.itemizar();
  m.dar_forma();
  std::vector<uint8_t> rompe;
  m.oportunidades(u, rompe);
  auto cortes = m.romper(rompe, max_width);
  m.lineas(cortes, quantize);
  m.alinear(max_width, align, align_when_overflowing);
  return Layout(std::move(d));
}

// ---- queries ----

namespace {

// Calls f(cluster, x) for the clusters of a line in visual order.
template <class F>
void por_cluster_visual(const Layout& l, const Line& ln, F&& f) {
  const auto& runs = l.runs();
  const auto& cls = l.clusters();
  for (uint32_t r = ln.run_start; r < ln.run_start + ln.run_count; ++r) {
    const Run& run = runs[r];
    float x = run.offset;
    for (uint32_t i = 0; i < run.cluster_count; ++i) {
      uint32_t k = run.rtl() ? run.cluster_start + run.cluster_count - 1 - i : run.cluster_start + i;
      f(cls[k], x, run.rtl());
      x += cls[k].advance;
    }
  }
}

}  // namespace

Cursor Cursor::from_point(const Layout& layout, float x, float y) {
  const auto& lines = layout.lines();
  if (lines.empty()) return {};
  size_t li = lines.size() - 1;
  for (size_t i = 0; i < lines.size(); ++i)
    if (y < lines[i].top + lines[i].height) {
      li = i;
      break;
    }
  const Line& ln = lines[li];
  float mejor = INFINITY;
  Cursor c{ln.text_start, Affinity::Downstream};
  por_cluster_visual(layout, ln, [&](const Cluster& cl, float cx, bool rtl) {
    if (cl.newline) return;
    auto probar = [&](float ex, uint32_t idx) {
      float dist = std::fabs(ex - x);
      if (dist < mejor) {
        mejor = dist;
        c = {idx, idx == cl.end ? Affinity::Upstream : Affinity::Downstream};
      }
    };
    probar(cx, rtl ? cl.end : cl.start);
    probar(cx + cl.advance, rtl ? cl.start : cl.end);
  });
  return c;
}

void Selection::extend_to_point(const Layout& layout, float x, float y) { focus = Cursor::from_point(layout, x, y); }

std::pair<uint32_t, uint32_t> Selection::text_range() const {
  return {std::min(anchor.index, focus.index), std::max(anchor.index, focus.index)};
}

std::vector<SelectionRect> Selection::geometry(const Layout& layout) const {
  std::vector<SelectionRect> r;
  // Plain variables, not a structured binding: clang 14 cannot capture those in a lambda.
  const auto rango = text_range();
  const uint32_t s = rango.first, e = rango.second;
  if (s == e) return r;
  for (const Line& ln : layout.lines()) {
    bool abierto = false;
    por_cluster_visual(layout, ln, [&](const Cluster& cl, float cx, bool) {
      bool dentro = cl.start < e && cl.end > s;
      if (!dentro) {
        abierto = false;
        return;
      }
      if (abierto && std::fabs(r.back().x1 - cx) < 0.01f) {
        r.back().x1 = cx + cl.advance;
      } else {
        r.push_back({cx, ln.top, cx + cl.advance, ln.top + ln.height});
        abierto = true;
      }
    });
  }
  return r;
}

}  // namespace platform::text
