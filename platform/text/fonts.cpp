// Font collection over fontconfig (enumeration, generic ranking, coverage fallback), FreeType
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
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "base/descriptor.hpp"
#include "base/panic.hpp"
#include "base/saturate.hpp"

namespace platform::text {

namespace {

// Keeps font faces in one list, where a face's position is its id, and groups the ids into
// families found by lower-case name. with_system_fonts fills the list from fontconfig without
// mapping the files, and register_fonts adds faces from memory. match and system_fallback pick an
// id; load maps the file and builds the HarfBuzz objects the first time they or the query methods
// need them. Generic lists are ranked on first request under a mutex, while the other state has no
// lock.
constexpr uint64_t kSeedId = 0x6f72626c;  // fixed: ids must agree across processes
// Number of entries at which system_fallback empties its cache.
constexpr size_t kMaxSystemFallbacks = 8192;
// Far above any real font file (the largest collections are near 100 MiB); a larger
// (say, sparse) file would be hashed whole before FreeType even looked at it.
constexpr uint64_t kMaxFontSize = uint64_t{256} << 20;

// Folds ASCII only; the bytes of other UTF-8 characters pass unchanged, so É and é remain
// different names.
std::string lowercase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// A family name as fontconfig compares them: case and blanks do not count.
void family_key(std::string_view s, std::string& key) {
  key.clear();
  for (char c : s)
    if (c != ' ') key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The order has to follow Generic, because a position here is cast to and from the enum value.
constexpr std::array<std::string_view, 8> kGeneric = {
    "serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "emoji", "math"};

// Turns the OS/2 width class into percent: 3 gives 75 and 5 gives 100. Classes run from 1 to 9;
// slot 0 only shifts the table, and a class outside the range gives 100.
float class_width(int width_class) {
  static constexpr float t[] = {100, 50, 62.5f, 75, 87.5f, 100, 112.5f, 125, 150, 200};
  return width_class >= 1 && width_class <= 9 ? t[width_class] : 100.f;
}

}  // namespace

std::optional<Generic> generic_from_name(std::string_view css) {
  for (size_t i = 0; i < kGeneric.size(); ++i)
    if (lowercase(css) == kGeneric[i]) return static_cast<Generic>(i);
  if (lowercase(css) == "ui-sans-serif") return Generic::SansSerif;
  if (lowercase(css) == "ui-serif") return Generic::Serif;
  if (lowercase(css) == "ui-monospace") return Generic::Monospace;
  return std::nullopt;
}

// The hash reads every byte here, so building a blob over a mapped file touches the whole file,
// and id() costs nothing later. The owner serves only to keep the bytes alive.
Blob::Blob(std::span<const uint8_t> bytes, std::shared_ptr<void> owner)
    : bytes_(bytes),
      owner_(std::move(owner)),
      id_(XXH3_64bits_withSeed(bytes.data(), bytes.size(), kSeedId)) {}

BlobPtr Blob::from_static(std::span<const uint8_t> bytes) {
  return std::make_shared<const Blob>(bytes, nullptr);
}

BlobPtr Blob::copy(std::span<const uint8_t> bytes) {
  auto copy = std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
  // The view is taken before the pointer is moved; the move leaves the vector's buffer where it
  // is.
  std::span<const uint8_t> view(copy->data(), copy->size());
  return std::make_shared<const Blob>(view, std::move(copy));
}

BlobPtr Blob::map_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the S_ISREG test then
  // turns such a path away.
  base::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxFontSize)
    return nullptr;
  size_t n = static_cast<size_t>(st.st_size);
  void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (p == MAP_FAILED) return nullptr;
  // A mapping outlives its descriptor, and munmap needs the length, so the deleter carries it.
  std::shared_ptr<void> owner(p, [n](void* q) { ::munmap(q, n); });
  return std::make_shared<const Blob>(std::span<const uint8_t>(static_cast<const uint8_t*>(p), n),
                                      std::move(owner));
}

// An empty path marks a registered face, whose data is set from the start; a system face has a
// path and no data until load. loaded means that load was tried, failed that it did not succeed.
struct FaceEntry {
  std::string path;  // system faces: mapped on first use
  FontRef ref;
  float weight = 400;
  bool italic = false;
  float width = 100;
  bool loaded = false, failed = false;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  uint32_t upem = 1000;
};

struct FontCollection::Impl {
  // Ids are positions, so entries are never removed. A deque keeps references valid while it grows
  // at the end, which callers holding the reference from font rely on.
  std::deque<FaceEntry> faces;
  struct Family {
    std::string name;
    std::vector<uint32_t> faces;
  };
  std::vector<Family> family_list;
  std::unordered_map<std::string, uint32_t> by_name;  // lower-case name -> family
  // File and face index to face id, for system faces only; it leads fontconfig's answers back to
  // the collection.
  std::map<std::pair<std::string, uint32_t>, uint32_t> by_file;
  std::array<std::vector<std::string>, kGeneric.size()> generic;
  std::map<std::string, std::vector<std::string>, std::less<>> fallback_list;
  // An empty optional records that no face was found, so that a miss is not searched for again.
  std::unordered_map<uint64_t, std::optional<uint32_t>> system_cache;
  bool with_system = false;
  // The configuration the system fonts were listed from. A generic family is ranked in it on
  // first use: a ranking sorts every installed font, and most keywords are never asked for.
  FcConfig* config = nullptr;
  std::array<bool, kGeneric.size()> generic_known{};  // ranked, or set by the caller
  std::vector<uint32_t> face_family;                  // by face id, system faces only
  // A const reader may rank a family: readers on two threads must not rank it at once.
  std::mutex generic_mutex;

  // The HarfBuzz blobs point into the bytes that ref.data holds. This body runs before the members
  // are destroyed, so fonts and faces go before their bytes.
  ~Impl() {
    for (auto& c : faces) {
      if (c.font) hb_font_destroy(c.font);
      if (c.face) hb_face_destroy(c.face);
    }
    if (config) FcConfigDestroy(config);
  }

  // The caller holds generic_mutex. The flag also covers lists set by the program, which are
  // therefore not ranked over; without a configuration the list stays empty.
  std::vector<std::string>& generic_of(size_t g) {
    if (!generic_known[g]) {
      generic_known[g] = true;
      if (config) rank_generic(g);
    }
    return generic[g];
  }

  // The families of the fonts fontconfig ranks for a keyword, in its order (its substitution,
  // the language it takes from the environment, then its sort), so a strong binding, a user's
  // own file and the locale's choice among CJK fonts decide here as they do for every other
  // program. Of the sorted fonts only those whose family the keyword names are kept, after the
  // best match: the rest is every other font of the machine.
  void rank_generic(size_t g) {
    FcPattern* q = FcPatternCreate();
    FcPatternAddString(q, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(std::string(kGeneric[g]).c_str()));
    // Substitution adds the configured families to the pattern, so the loop below reads those as
    // well as the keyword itself.
    FcConfigSubstitute(config, q, FcMatchPattern);
    FcDefaultSubstitute(q);
    std::unordered_set<std::string> named;
    FcChar8* v = nullptr;
    std::string key;
    for (int k = 0; FcPatternGetString(q, FC_FAMILY, k, &v) == FcResultMatch; ++k) {
      family_key(reinterpret_cast<const char*>(v), key);
      named.insert(key);
    }
    std::unordered_set<uint32_t> taken;  // family indices: every face of a family is sorted
    // Adds the font's family to the list once. The best match goes in without the name test; the
    // others need one of their family names in named. A font that is not in by_file is skipped.
    auto take = [&](FcPattern* font, bool best) {
      bool is_named = best;
      for (int k = 0; !is_named && FcPatternGetString(font, FC_FAMILY, k, &v) == FcResultMatch;
           ++k) {
        family_key(reinterpret_cast<const char*>(v), key);
        is_named = named.contains(key);
      }
      FcChar8* file = nullptr;
      int index = 0;
      if (!is_named || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return;
      // The upper 16 bits number a named instance: 0x00020001 masked with 0xFFFF gives face 1. A
      // missing index leaves 0.
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      // A named instance stands for the face it is made from.
      auto it = by_file.find(
          {reinterpret_cast<const char*>(file), static_cast<uint32_t>(index & 0xFFFF)});
      if (it != by_file.end() && taken.insert(face_family[it->second]).second)
        generic[g].push_back(family_list[face_family[it->second]].name);
    };
    FcResult res;
    // fc-match's answer leads, whatever the sort does with fonts that score the same.
    if (FcPattern* m = FcFontMatch(config, q, &res)) {
      take(m, true);
      FcPatternDestroy(m);
    }
    // FcFalse asks for the untrimmed list: trimming drops fonts that add no new characters to
    // those before them, which could remove families the keyword names.
    if (FcFontSet* sorted = FcFontSort(config, q, FcFalse, nullptr, &res)) {
      for (int i = 0; i < sorted->nfont; ++i) take(sorted->fonts[i], false);
      FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(q);
  }

  // Finds a family or adds it with no faces. The first spelling seen is the one kept. Blanks count
  // here, unlike in family_key.
  uint32_t family(std::string_view name) {
    auto key = lowercase(name);
    if (auto it = by_name.find(key); it != by_name.end()) return it->second;
    family_list.push_back({std::string(name), {}});
    uint32_t i = static_cast<uint32_t>(family_list.size() - 1);
    by_name.emplace(std::move(key), i);
    return i;
  }

  // Each use of a face's HarfBuzz font passes through here first. Mapping and parsing are tried
  // once per face; a failure is remembered, and later calls return false at once. The id must be
  // in range, as nothing here checks it.
  bool load(uint32_t i) {
    FaceEntry& c = faces[i];
    if (c.loaded) return !c.failed;
    c.loaded = true;
    if (!c.ref.data) c.ref.data = Blob::map_file(c.path);
    if (!c.ref.data) {
      c.failed = true;
      return false;
    }
    auto bytes = c.ref.data->bytes();
    // HarfBuzz gets the bytes without a copy and without a release callback, so ref.data must hold
    // them for as long as the face exists.
    hb_blob_t* b = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                  nullptr, nullptr);
    c.face = hb_face_create(b, c.ref.index);
    // The face keeps its own reference to the blob, so this one can go.
    hb_blob_destroy(b);
    // hb_face_create does not return null for unreadable data but a face without glyphs, so the
    // glyph count is the test.
    if (hb_face_get_glyph_count(c.face) == 0) {
      c.failed = true;
      return false;
    }
    c.upem = hb_face_get_upem(c.face);
    c.font = hb_font_create(c.face);
    return true;
  }

  // Keeps the first of the names that differ only in ASCII case: Inter, Arial, inter gives Inter,
  // Arial.
  void remove_duplicates(std::vector<std::string>& v) {
    std::vector<std::string> r;
    for (auto& s : v) {
      bool seen = std::any_of(r.begin(), r.end(),
                              [&](const std::string& x) { return lowercase(x) == lowercase(s); });
      if (!seen) r.push_back(std::move(s));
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
  im.with_system = true;
  // When fontconfig cannot start, the result is a collection with no faces, to which fonts can
  // still be registered.
  if (!FcInit() || (im.config = FcConfigReference(nullptr)) == nullptr) return fc;
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os =
      FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  // The empty pattern matches every font; the object set limits which properties come back.
  FcFontSet* fs = FcFontList(im.config, pat, os);
  struct FaceRow {
    std::string family, file_path;
    int index_of;
    float weight, width;
    bool is_italic;
  };
  std::vector<FaceRow> rows;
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
    // The strings are copied because the set that owns them is destroyed before the rows are used.
    // Weights move from fontconfig's scale to OpenType's (80 becomes 400, 200 becomes 700), and
    // oblique counts as italic because its slant is above zero too.
    rows.push_back({reinterpret_cast<const char*>(fam), reinterpret_cast<const char*>(file), index,
                    static_cast<float>(FcWeightToOpenTypeDouble(weight)), static_cast<float>(width),
                    slant > 0});
  }
  if (fs) FcFontSetDestroy(fs);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  // fontconfig's order is not stable: sort so every run sees the same collection.
  std::sort(rows.begin(), rows.end(), [](const FaceRow& a, const FaceRow& b) {
    return std::tie(a.family, a.file_path, a.index_of) <
           std::tie(b.family, b.file_path, b.index_of);
  });
  for (auto& f : rows) {
    auto key = std::make_pair(f.file_path, static_cast<uint32_t>(f.index_of));
    // One face per file and index: after the sort, the row with the lowest family name wins.
    if (im.by_file.contains(key)) continue;
    FaceEntry c;
    c.path = f.file_path;
    c.ref.index = static_cast<uint32_t>(f.index_of);
    c.weight = f.weight;
    c.italic = f.is_italic;
    c.width = f.width;
    im.faces.push_back(std::move(c));
    uint32_t id = static_cast<uint32_t>(im.faces.size() - 1);
    im.by_file.emplace(key, id);
    // Grows in step with faces, so face_family[id] is the family of that id. Registered faces add
    // nothing here, and rank_generic stays in range because it takes its ids from by_file.
    im.face_family.push_back(im.family(f.family));  // the collection started empty
    im.family_list[im.face_family.back()].faces.push_back(id);
  }
  return fc;
}

std::vector<std::string> FontCollection::register_fonts(const BlobPtr& blob) {
  std::vector<std::string> names;
  if (!blob || blob->bytes().empty()) return names;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return names;
  // The real count is known only once a face is open, so the loop starts with one and corrects
  // total from the first face.
  FT_Long total = 1;
  for (FT_Long i = 0; i < total; ++i) {
    FT_Face face = nullptr;
    auto bytes = blob->bytes();
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), i, &face) != 0)
      break;
    total = face->num_faces;
    if (!face->family_name) {
      FT_Done_Face(face);
      continue;
    }
    FaceEntry c;
    c.ref = FontRef{blob, static_cast<uint32_t>(i)};
    c.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // The style flag is a first guess, which an OS/2 weight from 1 to 1000 replaces. FreeType
    // marks a missing OS/2 table with version 0xFFFF.
    c.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700.f : 400.f;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF) {
      if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) c.weight = os2->usWeightClass;
      c.width = class_width(os2->usWidthClass);
    }
    // Copied now, because FT_Done_Face frees the name.
    std::string family = face->family_name;
    FT_Done_Face(face);
    uint32_t fi = impl_->family(family);
    auto& list = impl_->family_list[fi].faces;
    bool repeated = false;
    for (uint32_t k : list) {
      const FaceEntry& o = impl_->faces[k];
      // Equal means the same hash and the same index. A system face that is not mapped yet has no
      // data and does not count as a repeat.
      if (o.ref.data && o.ref == c.ref) repeated = true;
    }
    if (!repeated) {
      impl_->faces.push_back(std::move(c));
      // Registered faces go first: the program's own data wins over a system copy.
      size_t pos = 0;
      while (pos < list.size() && impl_->faces[list[pos]].path.empty()) ++pos;
      // pos lies after the faces registered earlier and before the first system face: new face 8
      // turns [7 registered, 2 system] into [7, 8, 2]. match keeps the earlier face when costs are
      // equal, so this order decides.
      list.insert(list.begin() + static_cast<long>(pos),
                  static_cast<uint32_t>(impl_->faces.size() - 1));
    }
    // Reports the spelling the family was created with, which may differ in case from the one in
    // this font.
    const std::string& name = impl_->family_list[fi].name;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  FT_Done_FreeType(lib);
  return names;
}

// The copy is made while the lock is held, so a later set_generic_family does not change what the
// caller got.
std::vector<std::string> FontCollection::generic_family(Generic g) const {
  std::lock_guard lock(impl_->generic_mutex);
  return impl_->generic_of(static_cast<size_t>(g));
}

void FontCollection::set_generic_family(Generic g, std::vector<std::string> families) {
  impl_->remove_duplicates(families);
  std::lock_guard lock(impl_->generic_mutex);
  // Set even for an empty list, so that generic_of does not fill it by ranking.
  impl_->generic_known[static_cast<size_t>(g)] = true;
  impl_->generic[static_cast<size_t>(g)] = std::move(families);
}

std::vector<std::string> FontCollection::fallbacks(std::string_view script) const {
  auto it = impl_->fallback_list.find(script);
  return it == impl_->fallback_list.end() ? std::vector<std::string>{} : it->second;
}

void FontCollection::append_fallbacks(std::string_view script,
                                      const std::vector<std::string>& families) {
  auto& l = impl_->fallback_list[std::string(script)];
  l.insert(l.end(), families.begin(), families.end());
  // Earlier entries keep their place: appending b, C to A, B gives A, B, C.
  impl_->remove_duplicates(l);
}

std::vector<std::string> FontCollection::family_names() const {
  std::vector<std::string> r;
  for (auto& f : impl_->family_list)
    if (!f.faces.empty()) r.push_back(f.name);
  return r;
}

bool FontCollection::has_family(std::string_view name) const {
  auto it = impl_->by_name.find(lowercase(name));
  return it != impl_->by_name.end() && !impl_->family_list[it->second].faces.empty();
}

std::optional<uint32_t> FontCollection::match(std::string_view family, float weight, bool italic,
                                              float width) {
  auto it = impl_->by_name.find(lowercase(family));
  if (it == impl_->by_name.end()) return std::nullopt;
  const auto& faces = impl_->family_list[it->second].faces;
  // CSS Fonts 4 matching: nearest width first (narrower preferred at or below 100%), then
  // style, then weight (the CSS weight order around the desired weight).
  auto cost_width = [&](float w) {
    if (w == width) return 0.f;
    bool narrow = width <= 100;
    // The added 1000 puts the less wanted side behind the preferred one. For a wanted width of
    // 100, a face of 75 costs 25 and one of 125 costs 1025.
    if (narrow) return w < width ? (width - w) : 1000 + (w - width);
    return w > width ? (w - width) : 1000 + (width - w);
  };
  auto cost_weight = [&](float w) {
    if (w == weight) return 0.f;
    // Between 400 and 500 there are three steps: heavier up to 500, then lighter, then above 500.
    // For a wanted 400, a 500 face costs 100, a 300 face 1100 and a 700 face 2300.
    if (weight >= 400 && weight <= 500) {
      if (w >= weight && w <= 500) return w - weight;
      if (w < weight) return 1000 + (weight - w);
      return 2000 + (w - weight);
    }
    // Below 400 lighter faces come first, above 500 heavier ones: for a wanted 600, a 700 face
    // costs 100 and a 500 face 1100.
    if (weight < 400) return w < weight ? weight - w : 1000 + (w - weight);
    return w > weight ? w - weight : 1000 + (weight - w);
  };
  std::optional<uint32_t> best;
  std::tuple<float, int, float> best_cost{};
  for (uint32_t k : faces) {
    const FaceEntry& c = impl_->faces[k];
    if (c.loaded && c.failed) continue;
    std::tuple<float, int, float> cost{cost_width(c.width), c.italic == italic ? 0 : 1,
                                       cost_weight(c.weight)};
    // Tuples compare from left to right, so weight matters only between faces equal in width and
    // style cost.
    if (!best || cost < best_cost) {
      best = k;
      best_cost = cost;
    }
  }
  // load has marked the face as failed, so the next pass skips it. Each call rules out one face,
  // and the recursion ends when one loads or none is left.
  if (best && !impl_->load(*best)) return match(family, weight, italic, width);
  return best;
}

std::optional<uint32_t> FontCollection::system_fallback(char32_t c, float weight, bool italic) {
  if (!impl_->with_system) return std::nullopt;
  // The weight may be anything a caller passed (NaN, huge): whole values in 1..1000 only.
  const uint32_t whole_weight = std::clamp(base::saturar<uint32_t>(weight), 1u, 1000u);
  // A weight up to 1000 fits in bits 1 to 10 and italic in bit 0, clear of the character that
  // starts at bit 12: U+0041 at weight 400, upright, gives 0x41320.
  uint64_t key =
      (static_cast<uint64_t>(c) << 12) | (static_cast<uint64_t>(whole_weight) << 1) | italic;
  if (auto it = impl_->system_cache.find(key); it != impl_->system_cache.end()) return it->second;
  // Hostile text can ask for every code point: bound the cache instead of letting it grow.
  if (impl_->system_cache.size() >= kMaxSystemFallbacks) impl_->system_cache.clear();
  std::optional<uint32_t> r;
  FcPattern* q = FcPatternCreate();
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, c);
  FcPatternAddCharSet(q, FC_CHARSET, cs);
  FcPatternAddDouble(q, FC_WEIGHT, FcWeightFromOpenTypeDouble(whole_weight));
  FcPatternAddInteger(q, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, q, FcMatchPattern);
  FcDefaultSubstitute(q);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, q, &res);
  if (m) {
    FcChar8* file = nullptr;
    int index = 0;
    FcCharSet* mcs = nullptr;
    // FcFontMatch returns its nearest font even when that lacks the character, so the charset is
    // checked here, and covers then asks the loaded font itself.
    if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(m, FC_CHARSET, 0, &mcs) == FcResultMatch && FcCharSetHasChar(mcs, c)) {
      FcPatternGetInteger(m, FC_INDEX, 0, &index);
      auto it = impl_->by_file.find(
          {reinterpret_cast<const char*>(file), static_cast<uint32_t>(index & 0xFFFF)});
      if (it != impl_->by_file.end() && impl_->load(it->second) && covers(it->second, c))
        r = it->second;
    }
    // file and mcs point into m, so it is destroyed only after the lookup.
    FcPatternDestroy(m);
  }
  FcCharSetDestroy(cs);
  FcPatternDestroy(q);
  impl_->system_cache.emplace(key, r);
  return r;
}

bool FontCollection::covers(uint32_t face, char32_t c) {
  if (!impl_->load(face)) return false;
  hb_codepoint_t g;
  // Asks only whether the character map has an entry; the glyph id is not used.
  return hb_font_get_nominal_glyph(impl_->faces[face].font, c, &g);
}

// Does not load the face: for a system face that was never loaded, the returned reference has null
// data.
const FontRef& FontCollection::font(uint32_t face) const {
  base::invariante(face < impl_->faces.size(), "platform::text: cara de fuente inexistente");
  return impl_->faces[face].ref;
}

// The face must be one that loads. The font belongs to the collection and is released in its
// destructor, so callers must not keep the pointer longer.
void* FontCollection::hb_font(uint32_t face) {
  base::invariante(impl_->load(face), "platform::text: cara de fuente no cargada");
  return impl_->faces[face].font;
}

uint32_t FontCollection::units_per_em(uint32_t face) {
  if (!impl_->load(face)) return 1000;
  return impl_->faces[face].upem;
}

FontMetrics FontCollection::metrics(uint32_t face, float size) {
  FontMetrics m;
  // A face that does not load gives zero for every metric.
  if (!impl_->load(face)) return m;
  FaceEntry& c = impl_->faces[face];
  // A new HarfBuzz font is scaled to design units, so one factor serves all values: an ascender of
  // 800 with 1000 units per em at size 16 gives 800 * 0.016 = 12.8.
  float k = size / static_cast<float>(c.upem);
  hb_font_extents_t ext{};
  hb_font_get_h_extents(c.font, &ext);
  m.ascent = static_cast<float>(ext.ascender) * k;
  // HarfBuzz gives a descender below the baseline as negative, hence the change of sign.
  m.descent = static_cast<float>(-ext.descender) * k;
  hb_position_t v = 0;
  // The fallback variant writes a substitute when the font lacks the metric, so v does not carry a
  // value over from the call before.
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
