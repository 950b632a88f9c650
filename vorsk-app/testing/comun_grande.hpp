// Test support for the program's window tests: a store of many objects, made in-process
// (one `vorsk object new` per object would take minutes for 10,000), each born by the active
// identity "ana" and so "disponible" with a "Tomar" button, named "o00000", "o00001", … so
// that the list shows them in that order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace vorsk::app::testing {

// The chain files of the `n` objects put into `comun`, in list order.
inline std::vector<std::filesystem::path> poner_objetos(const ComunDePrueba& comun, size_t n) {
  std::vector<std::filesystem::path> cadenas;
  cadenas.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const auto id = comun.poner(core::testing::cadena(fmt::format("nace ana nombre=o{:05}", i)));
    cadenas.push_back(comun.ruta_cadena(id));
  }
  return cadenas;
}

}  // namespace vorsk::app::testing
