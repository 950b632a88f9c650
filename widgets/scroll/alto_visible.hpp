// Shared cells that carry a measured visible size from whoever measures it (a layout
// builder, another thread) to whoever scrolls by it.
//
// Each cell is one reference-counted atomic 32-bit word holding an f32's bits; clones
// share the cell. Reads and writes are single relaxed loads and stores with no further
// ordering; a write stores max(value, 0), NaN as 0. `TamanoVisible` writes its two cells
// separately, so a reader may see one new and one old value.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace widgets::scroll {

class AltoVisible {
 public:
  AltoVisible();
  [[nodiscard]] float px() const;
  void escribir(float alto) const;

 private:
  std::shared_ptr<std::atomic<uint32_t>> celda_;
};

class TamanoVisible {
 public:
  TamanoVisible() = default;
  // (width, height).
  [[nodiscard]] std::pair<float, float> px() const;
  void escribir(float ancho, float alto) const;

 private:
  AltoVisible ancho_, alto_;
};

}  // namespace widgets::scroll
