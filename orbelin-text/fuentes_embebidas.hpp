// The four font files the program carries: Inter Regular, DejaVu Sans, Liberation Mono
// Regular and Bold, embedded at build time. Their bytes live for the whole process.
#pragma once

#include <cstdint>
#include <span>

namespace orbelin::text {

struct FuentesEmbebidas {
  std::span<const uint8_t> inter, dejavu_sans, mono, mono_bold;
};

[[nodiscard]] FuentesEmbebidas fuentes_embebidas();

}  // namespace orbelin::text
