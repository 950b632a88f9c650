// Shared visible-size cells.
#include "widgets/scroll/alto_visible.hpp"

#include <bit>

namespace widgets::scroll {

// A cell holds the bits of a float in a shared atomic word. Copies hold the same pointer, and
// constness stops at that pointer, so a const copy can still write what the others read.
AltoVisible::AltoVisible()
    : celda_(std::make_shared<std::atomic<uint32_t>>(std::bit_cast<uint32_t>(0.0f))) {}

float AltoVisible::px() const {
  return std::bit_cast<float>(celda_->load(std::memory_order_relaxed));
}

void AltoVisible::escribir(float alto) const {
  // Negative, −0 and NaN all become +0.
  const float v = alto > 0 ? alto : 0.0f;
  celda_->store(std::bit_cast<uint32_t>(v), std::memory_order_relaxed);
}

std::pair<float, float> TamanoVisible::px() const { return {ancho_.px(), alto_.px()}; }

void TamanoVisible::escribir(float ancho, float alto) const {
  ancho_.escribir(ancho);
  alto_.escribir(alto);
}

}  // namespace widgets::scroll
