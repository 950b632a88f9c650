/*
 * Summarises a model by scanning its rows afresh on each call.
 */
#include "vorsk-app-orbelin/modelo.hpp"

#include <algorithm>

namespace vorsk::app {

std::tuple<std::string, size_t, size_t> resumen(const Modelo& m) {
  const auto de_clase = [&](uint8_t c) {
    return static_cast<size_t>(
        std::count_if(m.filas.begin(), m.filas.end(), [&](const Fila& f) { return f.clase == c; }));
  };
  // Rows of class kOtro enter neither count.
  return {m.identidad, de_clase(kDisponible), de_clase(kEnTuMano)};
}

}  // namespace vorsk::app
