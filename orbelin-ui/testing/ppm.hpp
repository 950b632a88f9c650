// Test support: screenshots of the display tests, as `import` writes them (binary PPM).
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orbelin::ui::testing {

// A binary PPM (P6, maxval 255).
struct Imagen {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;
  [[nodiscard]] std::array<int, 3> px(uint32_t x, uint32_t y) const {
    const size_t o = (size_t{y} * w + x) * 3;
    return {rgb[o], rgb[o + 1], rgb[o + 2]};
  }
};

inline std::optional<Imagen> leer_ppm(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::string magia;
  Imagen im;
  int maximo = 0;
  f >> magia >> im.w >> im.h >> maximo;
  if (magia != "P6" || maximo != 255 || im.w == 0 || im.h == 0) return std::nullopt;
  f.get();
  im.rgb.resize(size_t{im.w} * im.h * 3);
  f.read(reinterpret_cast<char*>(im.rgb.data()), static_cast<std::streamsize>(im.rgb.size()));
  if (!f) return std::nullopt;
  return im;
}

// Colours equal within what lavapipe's and the X server's rounding leave.
inline bool cerca(std::array<int, 3> a, std::array<int, 3> b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 6) return false;
  return true;
}

}  // namespace orbelin::ui::testing
