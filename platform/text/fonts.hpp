// Font collection: the machine's fonts (through fontconfig) plus font data registered by the
// program, grouped into families by typographic family name, with editable generic families
// (sans-serif, monospace, emoji, ...) and per-script fallback lists.
//
// Font data are shared read-only blobs; a font is a blob plus a face index, identified by the
// XXH3-64 hash of the blob's bytes, so equal files give equal ids in every process. System
// files are mapped lazily, on the first use of a family. A collection is used by one thread
// at a time; the blobs it hands out may be shared freely.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Immutable bytes of one font file (mapped, embedded or owned).
class Blob {
 public:
  // Wraps bytes that outlive the program (embedded data); nothing is copied.
  [[nodiscard]] static std::shared_ptr<const Blob> from_static(std::span<const uint8_t> bytes);
  // Takes ownership of a copy of the bytes.
  [[nodiscard]] static std::shared_ptr<const Blob> copy(std::span<const uint8_t> bytes);
  // Maps a file read-only; nullptr when it cannot be opened or mapped, or is over 256 MiB.
  [[nodiscard]] static std::shared_ptr<const Blob> map_file(const std::string& path);

  Blob(std::span<const uint8_t> bytes, std::shared_ptr<void> owner);
  [[nodiscard]] std::span<const uint8_t> bytes() const { return bytes_; }
  // XXH3-64 of the bytes with a fixed seed.
  [[nodiscard]] uint64_t id() const { return id_; }

 private:
  std::span<const uint8_t> bytes_;
  std::shared_ptr<void> owner_;
  uint64_t id_;
};
using BlobPtr = std::shared_ptr<const Blob>;

// One face: shared data plus its index within a collection file.
struct FontRef {
  BlobPtr data;
  uint32_t index = 0;
  friend bool operator==(const FontRef& a, const FontRef& b) {
    return a.data && b.data && a.data->id() == b.data->id() && a.index == b.index;
  }
};

// Metrics of a face at a size, in pixels; offsets are positive above the baseline.
struct FontMetrics {
  float ascent = 0, descent = 0;  // descent positive below the baseline
  float underline_offset = 0, underline_size = 0;
  float strikethrough_offset = 0, strikethrough_size = 0;
};

enum class Generic : uint8_t {
  Serif,
  SansSerif,
  Monospace,
  Cursive,
  Fantasy,
  SystemUi,
  Emoji,
  Math
};
// The generic keyword of CSS ("sans-serif", ...), or none.
[[nodiscard]] std::optional<Generic> generic_from_name(std::string_view css_keyword);

struct FaceEntry;  // private: one face of a family (source, style values, loaded font)

class FontCollection {
 public:
  // Only registered fonts; generic and fallback lists start empty.
  FontCollection();
  // The installed fonts listed by fontconfig's current configuration; each generic family holds
  // the families that configuration ranks for its keyword, in fontconfig's order (the best
  // match first), ranked when it is first asked for.
  [[nodiscard]] static FontCollection with_system_fonts();
  FontCollection(FontCollection&&) noexcept;
  FontCollection& operator=(FontCollection&&) noexcept;
  ~FontCollection();

  // Registers every face of the blob; returns the family names it added to (each once).
  // Data that FreeType cannot read yield no family. A face whose family already exists joins
  // that family ahead of its system faces; an identical face is not added twice.
  std::vector<std::string> register_fonts(const BlobPtr& blob);

  [[nodiscard]] std::vector<std::string> generic_family(Generic g) const;
  void set_generic_family(Generic g, std::vector<std::string> families);
  // Fallback families of an ISO 15924 script tag ("Zyyy" for Common).
  [[nodiscard]] std::vector<std::string> fallbacks(std::string_view script) const;
  void append_fallbacks(std::string_view script, const std::vector<std::string>& families);

  // Every family name, in the collection's order (may repeat only across case).
  [[nodiscard]] std::vector<std::string> family_names() const;
  // Whether a family has this name, ASCII-case-insensitively.
  [[nodiscard]] bool has_family(std::string_view name) const;

  // The face of a family that best matches weight (100..900), italic and width (percent),
  // by the CSS rule (width, then style, then weight); none when the family is unknown or
  // none of its faces loads.
  [[nodiscard]] std::optional<uint32_t> match(std::string_view family, float weight, bool italic,
                                              float width);
  // A face of any installed family covering `c`, chosen by fontconfig; cached per character.
  [[nodiscard]] std::optional<uint32_t> system_fallback(char32_t c, float weight, bool italic);

  // Loaded-face queries by the handle that `match` returns.
  [[nodiscard]] bool covers(uint32_t face, char32_t c);
  [[nodiscard]] const FontRef& font(uint32_t face) const;
  [[nodiscard]] FontMetrics metrics(uint32_t face, float size);
  // HarfBuzz font at the face's design units (hb_font_t*), or with variations applied.
  [[nodiscard]] void* hb_font(uint32_t face);
  [[nodiscard]] uint32_t units_per_em(uint32_t face);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::text
