/*
 * Turns the start and end symbols of each embedded font into a byte span, without copying the
 * data.
 */
#include "orbelin-text/fuentes_embebidas.hpp"

extern "C" {
// Declared as arrays so that each name is itself the address; the end symbol marks one past the
// last byte.
extern const uint8_t orbelin_fuente_inter[], orbelin_fuente_inter_fin[];
extern const uint8_t orbelin_fuente_dejavu[], orbelin_fuente_dejavu_fin[];
extern const uint8_t orbelin_fuente_mono[], orbelin_fuente_mono_fin[];
extern const uint8_t orbelin_fuente_mono_bold[], orbelin_fuente_mono_bold_fin[];
}

namespace orbelin::text {

namespace {
std::span<const uint8_t> tramo(const uint8_t* a, const uint8_t* b) {
  return {a, static_cast<size_t>(b - a)};
}
}  // namespace

FuentesEmbebidas fuentes_embebidas() {
  return {tramo(orbelin_fuente_inter, orbelin_fuente_inter_fin),
          tramo(orbelin_fuente_dejavu, orbelin_fuente_dejavu_fin),
          tramo(orbelin_fuente_mono, orbelin_fuente_mono_fin),
          tramo(orbelin_fuente_mono_bold, orbelin_fuente_mono_bold_fin)};
}

}  // namespace orbelin::text
