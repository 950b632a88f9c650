// Font collection over fontconfig (enumeration, aliases, coverage fallback), FreeType
// (reading registered data) and HarfBuzz (faces used for coverage, metrics and shaping).
#include "platform/text/fonts.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <hb-ot.h>
#include <hb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "base/descriptor.hpp"
#include "base/panic.hpp"
#include "base/saturate.hpp"

namespace platform::text {

namespace {

constexpr uint64_t kSemillaId = 0x6f72626c;  // fixed: ids must agree across processes
constexpr size_t kMaxRespaldosSistema = 8192;
// Far above any real font file (the largest collections are near 100 MiB); a larger
// (say, sparse) file would be hashed whole before FreeType even looked at it.
constexpr uint64_t kTamanoMaximoFuente = uint64_t{256} << 20;

std::string minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

constexpr std::array<std::string_view, 8> kGenericos = {
    "serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "emoji", "math"};

float ancho_de_clase(int clase) {
  static constexpr float t[] = {100, 50, 62.5f, 75, 87.5f, 100, 112.5f, 125, 150, 200};
  return clase >= 1 && clase <= 9 ? t[clase] : 100.f;
}

}  // namespace

std::optional<Generic> generic_from_name(std::string_view css) {
  for (size_t i = 0; i < kGenericos.size(); ++i)
    if (minusculas(css) == kGenericos[i]) return static_cast<Generic>(i);
  if (minusculas(css) == "ui-sans-serif") return Generic::SansSerif;
  if (minusculas(css) == "ui-serif") return Generic::Serif;
  if (minusculas(css) == "ui-monospace") return Generic::Monospace;
  return std::nullopt;
}

Blob::Blob(std::span<const uint8_t> bytes, std::shared_ptr<void> owner)
    : bytes_(bytes), owner_(std::move(owner)), id_(XXH3_64bits_withSeed(bytes.data(), bytes.size(), kSemillaId)) {}

BlobPtr Blob::estatico(std::span<const uint8_t> bytes) {
  return std::make_shared<const Blob>(bytes, nullptr);
}

BlobPtr Blob::copiar(std::span<const uint8_t> bytes) {
  auto copia = std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
  std::span<const uint8_t> vista(copia->data(), copia->size());
  return std::make_shared<const Blob>(vista, std::move(copia));
}

BlobPtr Blob::mapear(const std::string& path) {
  base::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return nullptr;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kTamanoMaximoFuente)
    return nullptr;
  size_t n = static_cast<size_t>(st.st_size);
  void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (p == MAP_FAILED) return nullptr;
  std::shared_ptr<void> owner(p, [n](void* q) { ::munmap(q, n); });
  return std::make_shared<const Blob>(std::span<const uint8_t>(static_cast<const uint8_t*>(p), n),
                                      std::move(owner));
}

struct FaceEntry {
  std::string path;  // system faces: mapped on first use
  FontRef ref;
  float weight = 400;
  bool italic = false;
  float width = 100;
  bool cargada = false, fallida = false;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  uint32_t upem = 1000;
};

struct FontCollection::Impl {
  std::deque<FaceEntry> caras;
  struct Familia {
    std::string nombre;
    std::vector<uint32_t> caras;
  };
  std::vector<Familia> familias;
  std::unordered_map<std::string, uint32_t> por_nombre;  // lower-case name -> family
  std::map<std::pair<std::string, uint32_t>, uint32_t> por_archivo;
  std::array<std::vector<std::string>, kGenericos.size()> genericos;
  std::map<std::string, std::vector<std::string>, std::less<>> respaldos;
  std::unordered_map<uint64_t, std::optional<uint32_t>> cache_sistema;
  bool con_sistema = false;

  ~Impl() {
    for (auto& c : caras) {
      if (c.font) hb_font_destroy(c.font);
      if (c.face) hb_face_destroy(c.face);
    }
  }

  uint32_t familia(std::string_view nombre) {
    auto clave = minusculas(nombre);
    if (auto it = por_nombre.find(clave); it != por_nombre.end()) return it->second;
    familias.push_back({std::string(nombre), {}});
    uint32_t i = static_cast<uint32_t>(familias.size() - 1);
    por_nombre.emplace(std::move(clave), i);
    return i;
  }

  bool cargar(uint32_t i) {
    FaceEntry& c = caras[i];
    if (c.cargada) return !c.fallida;
    c.cargada = true;
    if (!c.ref.data) c.ref.data = Blob::mapear(c.path);
    if (!c.ref.data) {
      c.fallida = true;
      return false;
    }
    auto bytes = c.ref.data->bytes();
    hb_blob_t* b = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                  nullptr, nullptr);
    c.face = hb_face_create(b, c.ref.index);
    hb_blob_destroy(b);
    if (hb_face_get_glyph_count(c.face) == 0) {
      c.fallida = true;
      return false;
    }
    c.upem = hb_face_get_upem(c.face);
    c.font = hb_font_create(c.face);
    return true;
  }

  void quitar_duplicados(std::vector<std::string>& v) {
    std::vector<std::string> r;
    for (auto& s : v) {
      bool visto = std::any_of(r.begin(), r.end(), [&](const std::string& x) { return minusculas(x) == minusculas(s); });
      if (!visto) r.push_back(std::move(s));
    }
    v = std::move(r);
  }
};

FontCollection::FontCollection() : impl_(std::make_unique<Impl>()) {}
FontCollection::FontCollection(FontCollection&&) noexcept = default;
FontCollection& FontCollection::operator=(FontCollection&&) noexcept = default;
FontCollection::~FontCollection() = default;

FontCollection FontCollection::with_system_fonts() {
  FontCollection fc;
  Impl& im = *fc.impl_;
  im.con_sistema = true;
  if (!FcInit()) return fc;
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* fs = FcFontList(nullptr, pat, os);
  struct Fila {
    std::string familia, archivo;
    int indice;
    float peso, ancho;
    bool italica;
  };
  std::vector<Fila> filas;
  for (int i = 0; fs && i < fs->nfont; ++i) {
    FcPattern* p = fs->fonts[i];
    FcChar8 *fam = nullptr, *file = nullptr;
    int index = 0, slant = 0;
    double weight = FC_WEIGHT_REGULAR;
    int width = 100;
    if (FcPatternGetString(p, FC_FAMILY, 0, &fam) != FcResultMatch) continue;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    if (index < 0 || (index >> 16) != 0) continue;  // named instances of variable fonts
    FcPatternGetDouble(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &width);
    filas.push_back({reinterpret_cast<const char*>(fam), reinterpret_cast<const char*>(file), index,
                     static_cast<float>(FcWeightToOpenTypeDouble(weight)), static_cast<float>(width),
                     slant > 0});
  }
  if (fs) FcFontSetDestroy(fs);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  // fontconfig's order is not stable: sort so every run sees the same collection.
  std::sort(filas.begin(), filas.end(), [](const Fila& a, const Fila& b) {
    return std::tie(a.familia, a.archivo, a.indice) < std::tie(b.familia, b.archivo, b.indice);
  });
  for (auto& f : filas) {
    auto clave = std::make_pair(f.archivo, static_cast<uint32_t>(f.indice));
    if (im.por_archivo.contains(clave)) continue;
    FaceEntry c;
    c.path = f.archivo;
    c.ref.index = static_cast<uint32_t>(f.indice);
    c.weight = f.peso;
    c.italic = f.italica;
    c.width = f.ancho;
    im.caras.push_back(std::move(c));
    uint32_t id = static_cast<uint32_t>(im.caras.size() - 1);
    im.por_archivo.emplace(clave, id);
    im.familias[im.familia(f.familia)].caras.push_back(id);
  }
  // Generic families: the families fontconfig's aliases put before the keyword itself
  // (what comes after it is the default list every family falls back to), installed only.
  for (size_t g = 0; g < kGenericos.size(); ++g) {
    FcPattern* q = FcPatternCreate();
    FcPatternAddString(q, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(kGenericos[g]).c_str()));
    FcConfigSubstitute(nullptr, q, FcMatchPattern);
    FcChar8* v = nullptr;
    for (int k = 0; FcPatternGetString(q, FC_FAMILY, k, &v) == FcResultMatch; ++k) {
      std::string nombre(reinterpret_cast<const char*>(v));
      auto gen = generic_from_name(nombre);
      if (gen && static_cast<size_t>(*gen) == g) break;
      if (gen) continue;
      if (fc.has_family(nombre)) im.genericos[g].push_back(im.familias[im.por_nombre[minusculas(nombre)]].nombre);
    }
    FcPatternDestroy(q);
    im.quitar_duplicados(im.genericos[g]);
  }
  return fc;
}

std::vector<std::string> FontCollection::register_fonts(const BlobPtr& blob) {
  std::vector<std::string> nombres;
  if (!blob || blob->bytes().empty()) return nombres;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return nombres;
  FT_Long total = 1;
  for (FT_Long i = 0; i < total; ++i) {
    FT_Face face = nullptr;
    auto bytes = blob->bytes();
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), i, &face) != 0) break;
    total = face->num_faces;
    if (!face->family_name) {
      FT_Done_Face(face);
      continue;
    }
    FaceEntry c;
    c.ref = FontRef{blob, static_cast<uint32_t>(i)};
    c.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    c.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700.f : 400.f;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
      if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) c.weight = os2->usWeightClass;
      c.width = ancho_de_clase(os2->usWidthClass);
    }
    std::string familia = face->family_name;
    FT_Done_Face(face);
    uint32_t fi = impl_->familia(familia);
    auto& lista = impl_->familias[fi].caras;
    bool repetida = false;
    for (uint32_t k : lista) {
      const FaceEntry& o = impl_->caras[k];
      if (o.ref.data && o.ref == c.ref) repetida = true;
    }
    if (!repetida) {
      impl_->caras.push_back(std::move(c));
      // Registered faces go first: the program's own data wins over a system copy.
      size_t pos = 0;
      while (pos < lista.size() && impl_->caras[lista[pos]].path.empty()) ++pos;
      lista.insert(lista.begin() + static_cast<long>(pos), static_cast<uint32_t>(impl_->caras.size() - 1));
    }
    const std::string& nombre = impl_->familias[fi].nombre;
    if (std::find(nombres.begin(), nombres.end(), nombre) == nombres.end()) nombres.push_back(nombre);
  }
  FT_Done_FreeType(lib);
  return nombres;
}

std::vector<std::string> FontCollection::generic_family(Generic g) const {
  return impl_->genericos[static_cast<size_t>(g)];
}

void FontCollection::set_generic_family(Generic g, std::vector<std::string> families) {
  impl_->quitar_duplicados(families);
  impl_->genericos[static_cast<size_t>(g)] = std::move(families);
}

std::vector<std::string> FontCollection::fallbacks(std::string_view script) const {
  auto it = impl_->respaldos.find(script);
  return it == impl_->respaldos.end() ? std::vector<std::string>{} : it->second;
}

void FontCollection::append_fallbacks(std::string_view script, const std::vector<std::string>& families) {
  auto& l = impl_->respaldos[std::string(script)];
  l.insert(l.end(), families.begin(), families.end());
  impl_->quitar_duplicados(l);
}

std::vector<std::string> FontCollection::family_names() const {
  std::vector<std::string> r;
  for (auto& f : impl_->familias)
    if (!f.caras.empty()) r.push_back(f.nombre);
  return r;
}

bool FontCollection::has_family(std::string_view name) const {
  auto it = impl_->por_nombre.find(minusculas(name));
  return it != impl_->por_nombre.end() && !impl_->familias[it->second].caras.empty();
}

std::optional<uint32_t> FontCollection::match(std::string_view family, float weight, bool italic, float width) {
  auto it = impl_->por_nombre.find(minusculas(family));
  if (it == impl_->por_nombre.end()) return std::nullopt;
  const auto& caras = impl_->familias[it->second].caras;
  // CSS Fonts 4 matching: nearest width first (narrower preferred at or below 100%), then
  // style, then weight (the CSS weight order around the desired weight).
  auto costo_ancho = [&](float w) {
    if (w == width) return 0.f;
    bool estrecho = width <= 100;
    if (estrecho) return w < width ? (width - w) : 1000 + (w - width);
    return w > width ? (w - width) : 1000 + (width - w);
  };
  auto costo_peso = [&](float w) {
    if (w == weight) return 0.f;
    if (weight >= 400 && weight <= 500) {
      if (w >= weight && w <= 500) return w - weight;
      if (w < weight) return 1000 + (weight - w);
      return 2000 + (w - weight);
    }
    if (weight < 400) return w < weight ? weight - w : 1000 + (w - weight);
    return w > weight ? w - weight : 1000 + (weight - w);
  };
  std::optional<uint32_t> mejor;
  std::tuple<float, int, float> mejor_costo{};
  for (uint32_t k : caras) {
    const FaceEntry& c = impl_->caras[k];
    if (c.cargada && c.fallida) continue;
    std::tuple<float, int, float> costo{costo_ancho(c.width), c.italic == italic ? 0 : 1, costo_peso(c.weight)};
    if (!mejor || costo < mejor_costo) {
      mejor = k;
      mejor_costo = costo;
    }
  }
  if (mejor && !impl_->cargar(*mejor)) return match(family, weight, italic, width);
  return mejor;
}

std::optional<uint32_t> FontCollection::system_fallback(char32_t c, float weight, bool italic) {
  if (!impl_->con_sistema) return std::nullopt;
  // The weight may be anything a caller passed (NaN, huge): whole values in 1..1000 only.
  const uint32_t peso = std::clamp(base::saturar<uint32_t>(weight), 1u, 1000u);
  uint64_t clave = (static_cast<uint64_t>(c) << 12) | (static_cast<uint64_t>(peso) << 1) | italic;
  if (auto it = impl_->cache_sistema.find(clave); it != impl_->cache_sistema.end()) return it->second;
  // Hostile text can ask for every code point: bound the cache instead of letting it grow.
  if (impl_->cache_sistema.size() >= kMaxRespaldosSistema) impl_->cache_sistema.clear();
  std::optional<uint32_t> r;
  FcPattern* q = FcPatternCreate();
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, c);
  FcPatternAddCharSet(q, FC_CHARSET, cs);
  FcPatternAddDouble(q, FC_WEIGHT, FcWeightFromOpenTypeDouble(peso));
  FcPatternAddInteger(q, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, q, FcMatchPattern);
  FcDefaultSubstitute(q);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, q, &res);
  if (m) {
    FcChar8* file = nullptr;
    int index = 0;
    FcCharSet* mcs = nullptr;
    if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(m, FC_CHARSET, 0, &mcs) == FcResultMatch && FcCharSetHasChar(mcs, c)) {
      FcPatternGetInteger(m, FC_INDEX, 0, &index);
      auto it = impl_->por_archivo.find({reinterpret_cast<const char*>(file), static_cast<uint32_t>(index & 0xFFFF)});
      if (it != impl_->por_archivo.end() && impl_->cargar(it->second) && covers(it->second, c)) r = it->second;
    }
    FcPatternDestroy(m);
  }
  FcCharSetDestroy(cs);
  FcPatternDestroy(q);
  impl_->cache_sistema.emplace(clave, r);
  return r;
}

bool FontCollection::covers(uint32_t face, char32_t c) {
  if (!impl_->cargar(face)) return false;
  hb_codepoint_t g;
  return hb_font_get_nominal_glyph(impl_->caras[face].font, c, &g);
}

const FontRef& FontCollection::font(uint32_t face) const {
  base::invariante(face < impl_->caras.size(), "platform::text: cara de fuente inexistente");
  return impl_->caras[face].ref;
}

void* FontCollection::hb_font(uint32_t face) {
  base::invariante(impl_->cargar(face), "platform::text: cara de fuente no cargada");
  return impl_->caras[face].font;
}

uint32_t FontCollection::units_per_em(uint32_t face) {
  if (!impl_->cargar(face)) return 1000;
  return impl_->caras[face].upem;
}

FontMetrics FontCollection::metrics(uint32_t face, float size) {
  FontMetrics m;
  if (!impl_->cargar(face)) return m;
  FaceEntry& c = impl_->caras[face];
  float k = size / static_cast<float>(c.upem);
  hb_font_extents_t ext{};
  hb_font_get_h_extents(c.font, &ext);
  m.ascent = static_cast<float>(ext.ascender) * k;
  m.descent = static_cast<float>(-ext.descender) * k;
  hb_position_t v = 0;
  hb_ot_metrics_get_position_with_fallback(c.font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &v);
  m.underline_offset = static_cast<float>(v) * k;
  hb_ot_metrics_get_position_with_fallback(c.font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &v);
  m.underline_size = static_cast<float>(v) * k;
  hb_ot_metrics_get_position_with_fallback(c.font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, &v);
  m.strikethrough_offset = static_cast<float>(v) * k;
  hb_ot_metrics_get_position_with_fallback(c.font, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, &v);
  m.strikethrough_size = static_cast<float>(v) * k;
  return m;
}

}  // namespace platform::text
