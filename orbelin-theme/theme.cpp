// Theme tables, hue rotation and the accent slots.
#include "orbelin-theme/theme.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/saturate.hpp"

namespace orbelin::theme {

// Gate for the five stops below: clearing only zeroes this word and leaves the old stops in their
// slots, so a reader must test it before using them.
std::atomic<uint32_t> ACENTO_ENCENDIDO{0};
// One packed word per stop, so a single load can never pair the red of one published colour with
// the blue of another.
std::array<std::atomic<uint32_t>, 5> ACENTO_PARADA{};
std::atomic<uint32_t> TRAMO_ENCENDIDO{0};
std::atomic<uint32_t> TRAMO_DESDE{0};
std::atomic<uint32_t> TRAMO_ANCHO{0};

namespace {

// Multiplying by this rounded reciprocal can differ in the last bit from dividing by 255. Table
// colours, accent stops and `sunken` all go through it, so equal 8-bit values give equal floats.
constexpr float kInv255 = 1.0f / 255.0f;

struct Fila {
  std::string_view name;
  // Packed 0xRRGGBBAA; the position is the index the colour gets in `Theme::colors`, so entries
  // cannot be reordered.
  uint32_t rgba[16];
};

// The seven listed themes first, then the six reachable by name.
constexpr Fila kTemas[] = {
    {"Selvio",
     {0x0D0E0FFF, 0x17181BFF, 0x141116FF, 0x0A0B0CFF, 0x121417FF, 0x152F23FF, 0x1C4431FF,
      0x1D5DCCFF, 0x372E08FF, 0xF5F2E9FF, 0x9CA2ADFF, 0x676C75FF, 0xFF5257FF, 0x423647FF,
      0x337EFFFF, 0x337EFFFF}},
    {"Selvio Light",
     {0xFFFDF7FF, 0xF0F4FBFF, 0xF0E4F5FF, 0xFFFFFFFF, 0xF7FAFFFF, 0xB7EDD4FF, 0x93DBBAFF,
      0x99BEFFFF, 0xFCECA9FF, 0x17191CFF, 0x575C66FF, 0x858C99FF, 0xC70A10FF, 0xC8B2D1FF,
      0x0A53D1FF, 0x0A53D1FF}},
    {"Pexa",
     {0x141311FF, 0x1E1C1AFF, 0x191816FF, 0x181715FF, 0x201E1CFF, 0x2A2825FF, 0x383531FF,
      0x1A4A40FF, 0x282623FF, 0xE8E6E0FF, 0xA09A90FF, 0x706B63FF, 0xE87461FF, 0x36332FFF,
      0x2BD9A6FF, 0x2BD9A6FF}},
    {"Dark",
     {0x0E1016FF, 0x161A24FF, 0x12161EFF, 0x10141CFF, 0x141A26FF, 0x242A38FF, 0x364056FF,
      0x3A4E80FF, 0x242C3CFF, 0xD6DEE8FF, 0x8C98AAFF, 0x5F697AFF, 0xDC6E6EFF, 0x2E3646FF,
      0x6E8CDCFF, 0x6E8CDCFF}},
    {"Light",
     {0xF4F6FAFF, 0xE8ECF2FF, 0xE0E6F0FF, 0xFFFFFFFF, 0xFAFCFFFF, 0xDCE2ECFF, 0xC8D2E2FF,
      0xA0B4DCFF, 0xD6DEECFF, 0x18202DFF, 0x566274FF, 0x8C96A8FF, 0xA83030FF, 0xBEC7D6FF,
      0x305CC4FF, 0x305CC4FF}},
    {"Aurora",
     {0x081216FF, 0x0E1C22FF, 0x0C181EFF, 0x0A161CFF, 0x0E1E26FF, 0x142C34FF, 0x1E424EFF,
      0x1E5A64FF, 0x142E38FF, 0xD6E8E8FF, 0x82A8A8FF, 0x5A7878FF, 0xDC6E6EFF, 0x26464EFF,
      0x50C8C8FF, 0x50C8C8FF}},
    {"Sunset",
     {0x160E0EFF, 0x221616FF, 0x1C1212FF, 0x1C1212FF, 0x241816FF, 0x36221CFF, 0x4E3226FF,
      0x784026FF, 0x38241CFF, 0xEEDCC8FF, 0xAE8E78FF, 0x786050FF, 0xDC6464FF, 0x462E24FF,
      0xE88C46FF, 0xE88C46FF}},
    {"Print",
     {0xFFFFFFFF, 0xFFFFFFFF, 0xF6F6F6FF, 0xFFFFFFFF, 0xF8F8F8FF, 0xEEEEEEFF, 0xE0E0E0FF,
      0xDCDCDCFF, 0xF0F0F0FF, 0x000000FF, 0x5A5A5AFF, 0x8C8C8CFF, 0x000000FF, 0x000000FF,
      0x000000FF, 0x000000FF}},
    {"WinXP",
     {0xECF0F9FF, 0xD6DFF7FF, 0x3C64BEFF, 0xFFFFFFFF, 0xF8FAFFFF, 0xDEE6F6FF, 0xC6D6F4FF,
      0x316AC5FF, 0xD6E2F8FF, 0x141E32FF, 0x4E5C78FF, 0x828EA8FF, 0xB02020FF, 0x7A98CEFF,
      0x316AC5FF, 0x245EDCFF}},
    {"macOS",
     {0xF6F6F8FF, 0xECECF0FF, 0xF2F2F5EB, 0xFFFFFFFF, 0xFCFCFFFF, 0xE4E4E9FF, 0xD6D6DDFF,
      0x0A84FFFF, 0xE8EAF0FF, 0x1C1C20FF, 0x6E6E78FF, 0xA0A0AAFF, 0xD73A32FF, 0xD0D0D7FF,
      0x0A84FFFF, 0x0A84FFFF}},
    {"Breeze",
     {0xEFF0F1FF, 0xFCFCFCFF, 0x31363BFF, 0xFFFFFFFF, 0xF8FCFEFF, 0xE0E2E4FF, 0xD0D3D6FF,
      0x3DAEE9FF, 0xE3E5E7FF, 0x232629FF, 0x63686DFF, 0x969BA0FF, 0xDA4453FF, 0xBCC0C4FF,
      0x3DAEE9FF, 0x3DAEE9FF}},
    {"Win3.1",
     {0x008080FF, 0xC0C0C0FF, 0x000080FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xC0C0C0FF, 0xD0D0D0FF,
      0x000080FF, 0xC8C8C8FF, 0x000000FF, 0x404040FF, 0x707070FF, 0x800000FF, 0x808080FF,
      0x000080FF, 0x000080FF}},
    {"CDE",
     {0x2D465AFF, 0xAEB2C3FF, 0x788296FF, 0xDCDEE6FF, 0xEBEDF4FF, 0xA0A6B9FF, 0xB0B6C8FF,
      0x5A8282FF, 0xA8AEC0FF, 0x141820FF, 0x404854FF, 0x646C78FF, 0x8C2828FF, 0x6C7486FF,
      0x408484FF, 0x408484FF}},
};
// `all` and `next_after` stop at this row and `by_name` scans past it, so a newly listed theme
// must go before "Print" and raise this count.
constexpr size_t kListados = 7;
// Row of "Dark" in `kTemas`, counted from 0; it has to follow that row if the table is reordered.
constexpr size_t kIndiceDark = 3;

// Shifts bind tighter than `&`, so each channel is moved down before it is masked: 0x0E1016FF
// gives 14, 16, 22 and 255, each times `kInv255`.
Color unpack(uint32_t v) {
  return {static_cast<float>(v >> 24) * kInv255, static_cast<float>(v >> 16 & 0xff) * kInv255,
          static_cast<float>(v >> 8 & 0xff) * kInv255, static_cast<float>(v & 0xff) * kInv255};
}

Theme build(const Fila& f) {
  Theme t{f.name, {}};
  for (size_t i = 0; i < 16; ++i) t.colors[i] = unpack(f.rgba[i]);
  return t;
}

// Adding 0.5 before the integer conversion rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128. The
// saturating conversion handles negatives and NaN (both 0), and `min` caps the top, so 2.0 gives
// 510 and then 255.
uint32_t quant(float c) {
  return std::min<uint32_t>(base::saturar<uint32_t>(c * 255.0f + 0.5f), 255);
}

// Decodes an sRGB channel to linear light, with the standard's straight segment near black; the
// luminance weights are only meaningful on linear values.
float lineal(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float luminancia(float r, float g, float b) {
  return 0.2126f * lineal(r) + 0.7152f * lineal(g) + 0.0722f * lineal(b);
}

struct Rgb {
  float r, g, b;
};
// `h` is in degrees, `t` is the saturation and `v` the largest channel. For h = 120, t = 0.5, v =
// 0.8: c = 0.4, x = 0, m = 0.4, and sector 2 gives (0.4, 0.8, 0.4).
Rgb hsv(float h, float t, float v) {
  // Adding 360 to a tiny negative hue can round to exactly 360, which would be sector 6. The clamp
  // makes it sector 5, where x is 0, so the result is the same red as hue 0.
  const int k = std::clamp(static_cast<int>(h / 60.0f), 0, 5);
  const float f = 1.0f - std::abs(std::fmod(h / 60.0f, 2.0f) - 1.0f);
  const float c = t * v, x = c * f, m = v - c;
  Rgb o{};
  switch (k) {
    case 0:
      o = {c, x, 0};
      break;
    case 1:
      o = {x, c, 0};
      break;
    case 2:
      o = {0, c, x};
      break;
    case 3:
      o = {0, x, c};
      break;
    case 4:
      o = {x, 0, c};
      break;
    default:
      o = {c, 0, x};
      break;
  }
  return {o.r + m, o.g + m, o.b + m};
}
// At a fixed hue this rises with `v` and falls with `t`; both bisections in `girar_matiz` depend
// on that.
float lum_hsv(float h, float t, float v) {
  const Rgb c = hsv(h, t, v);
  return luminancia(c.r, c.g, c.b);
}

}  // namespace

Theme Theme::default_theme() { return build(kTemas[kIndiceDark]); }

std::vector<Theme> Theme::all() {
  std::vector<Theme> v;
  for (size_t i = 0; i < kListados; ++i) v.push_back(build(kTemas[i]));
  return v;
}

std::optional<Theme> Theme::by_name(std::string_view name) {
  for (const auto& f : kTemas)
    if (f.name == name) return build(f);
  return std::nullopt;
}

Theme Theme::next_after(std::string_view name) {
  for (size_t i = 0; i < kListados; ++i)
    if (kTemas[i].name == name) return build(kTemas[(i + 1) % kListados]);
  return build(kTemas[0]);
}

// The copy keeps its name, so `next_after` still finds the place of a turned theme in the list.
Theme Theme::girado(float degrees) const {
  Theme t = *this;
  for (size_t i = 0; i < 16; ++i)
    if (i != 12) t.colors[i] = girar_matiz(colors[i], degrees);
  return t;
}

Color Theme::sunken() const {
  const Color c = colors[0];
  // A quick brightness test on the encoded channels, without `lineal`; it only picks the factor.
  const float l = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  const float k = l < 0.5f ? 0.5f : 0.93f;
  // Puts the scaled channels back on the k × `kInv255` grid of the tables. Dark's 0x0E1016 becomes
  // 7, 8, 11; alpha is rounded but not darkened.
  auto q = [](float v) { return static_cast<float>(quant(v)) * kInv255; };
  return {q(c.r * k), q(c.g * k), q(c.b * k), q(c.a)};
}

Color girar_matiz(const Color& c, float degrees) {
  const float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  const float chroma = mx - mn;
  // Leaves before `chroma / mx` could divide by zero; the negated test also catches a NaN maximum.
  if (!(mx > 0)) return c;
  float hue = 0;
  if (chroma != 0) {
    // The largest channel picks the sector. With red on top the hue runs from -60 to 60, hence the
    // 360 added below to negative values.
    if (mx == c.r) hue = 60.0f * std::fmod((c.g - c.b) / chroma, 6.0f);
    else if (mx == c.g) hue = 60.0f * ((c.b - c.r) / chroma + 2.0f);
    else hue = 60.0f * ((c.r - c.g) / chroma + 4.0f);
    if (hue < 0) hue += 360.0f;
  }
  const float s = chroma / mx;
  if (s < 0.02f) return c;
  const float y = luminancia(c.r, c.g, c.b);
  float h = std::fmod(hue + degrees, 360.0f);
  // `fmod` keeps the sign of its argument: hue 0 turned by -200 gives -200, brought here to 160.
  if (h < 0) h += 360.0f;
  // An infinite or NaN angle ends up as NaN here and must not reach the integer conversion in
  // `hsv`.
  if (!std::isfinite(h)) return c;

  float sat = s;
  // Full value is the brightest this hue and saturation can be. If even that is darker than `y`,
  // saturation has to drop: yellow (about 0.93) turned by 180 lands on blue, which reaches only
  // 0.07.
  if (y > lum_hsv(h, s, 1.0f)) {
    float lo = 0, hi = s;
    // Less saturation is lighter, so a result that is too dark lowers `hi`. Twenty halvings leave
    // an interval under one millionth.
    for (int i = 0; i < 20; ++i) {
      const float mid = (lo + hi) * 0.5f;
      if (lum_hsv(h, mid, 1.0f) < y) hi = mid;
      else lo = mid;
    }
    // `lo` is the end that still reaches `y` at full value, so the search below has a solution
    // within 0..1.
    sat = lo;
  }
  // With the saturation settled, finds the value that gives luminance `y`; here brighter means
  // larger, so a dark result raises `lo`.
  float lo = 0, hi = 1;
  for (int i = 0; i < 20; ++i) {
    const float mid = (lo + hi) * 0.5f;
    if (lum_hsv(h, sat, mid) < y) lo = mid;
    else hi = mid;
  }
  const Rgb o = hsv(h, sat, (lo + hi) * 0.5f);
  return {o.r, o.g, o.b, c.a};
}

bool publicar_acento_gradiente(std::optional<std::span<const Color>> colores) {
  // The size is checked before any slot is written, so a rejected list never leaves some of its
  // stops behind.
  if (!colores || colores->size() != 5) {
    ACENTO_ENCENDIDO.store(0, std::memory_order_relaxed);
    return false;
  }
  for (size_t i = 0; i < 5; ++i) {
    const Color& c = (*colores)[i];
    ACENTO_PARADA[i].store(quant(c.r) << 24 | quant(c.g) << 16 | quant(c.b) << 8 | quant(c.a),
                           std::memory_order_relaxed);
  }
  ACENTO_ENCENDIDO.store(1, std::memory_order_relaxed);
  return true;
}

std::optional<std::array<Color, 5>> acento_gradiente_vigente() {
  if (ACENTO_ENCENDIDO.load(std::memory_order_relaxed) == 0) return std::nullopt;
  std::array<Color, 5> out;
  for (size_t i = 0; i < 5; ++i) out[i] = unpack(ACENTO_PARADA[i].load(std::memory_order_relaxed));
  return out;
}

std::optional<std::array<Color, 5>> relleno_activo(const Color& c) {
  auto stops = acento_gradiente_vigente();
  if (!stops) return std::nullopt;
  // Mixes the encoded channels directly and does not round to 8 bits again: a red stop with black
  // gives 0.5, not 128/255.
  for (auto& s : *stops) s = {(s.r + c.r) / 2, (s.g + c.g) / 2, (s.b + c.b) / 2, c.a};
  return stops;
}

void fijar_tramo_de_pantalla(std::optional<std::pair<float, float>> tramo) {
  // Written as a negated `>` so that a NaN width clears the span just as zero or a negative one
  // does.
  if (!tramo || !(tramo->second > 0)) {
    TRAMO_ENCENDIDO.store(0, std::memory_order_relaxed);
    return;
  }
  // Stores the float's bit pattern, not a converted number; `puntas_en_superficie` reverses it
  // with the opposite cast, so fractions and negative edges survive.
  TRAMO_DESDE.store(std::bit_cast<uint32_t>(tramo->first), std::memory_order_relaxed);
  TRAMO_ANCHO.store(std::bit_cast<uint32_t>(tramo->second), std::memory_order_relaxed);
  TRAMO_ENCENDIDO.store(1, std::memory_order_relaxed);
}

std::optional<std::pair<platform::geom::Point, platform::geom::Point>> puntas_en_superficie() {
  if (TRAMO_ENCENDIDO.load(std::memory_order_relaxed) == 0) return std::nullopt;
  const double desde = std::bit_cast<float>(TRAMO_DESDE.load(std::memory_order_relaxed));
  const double ancho = std::bit_cast<float>(TRAMO_ANCHO.load(std::memory_order_relaxed));
  // Surface x = 0 lies at `desde` on the screen, so the screen's origin is at -desde: a left edge
  // of 100 and a width of 1920 give -100 and 1820.
  return std::pair{platform::geom::Point{-desde, 0}, platform::geom::Point{ancho - desde, 0}};
}

}  // namespace orbelin::theme
