// Test fixture: a temporary store with a known active identity, and VORSK_HOME pointed at it.
//
// The active identity's seed is the one core::testing::clave derives from its name, so
// chains scripted with core::testing::cadena ("toma ana") are held by the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/testing/temp_dir.hpp"
#include "vorsk-core/cadena.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::app::testing {

class ComunDePrueba {
 public:
  // An empty `identidad` leaves the store without an active identity; the store lies in a
  // new folder inside `dentro`.
  explicit ComunDePrueba(
      std::string_view identidad = "ana",
      const std::filesystem::path& dentro = std::filesystem::temp_directory_path());
  ~ComunDePrueba();
  ComunDePrueba(const ComunDePrueba&) = delete;
  ComunDePrueba& operator=(const ComunDePrueba&) = delete;

  [[nodiscard]] const store::Almacen& almacen() const { return almacen_; }
  [[nodiscard]] const std::filesystem::path& raiz() const { return almacen_.raiz(); }

  // Writes the chain under its birth's id (plainly: fixtures need no durability) and
  // returns that id.
  core::IdObjeto poner(const core::CadenaCustodia& c) const;
  // Writes raw bytes as the chain file of a folder named `carpeta` under "objetos".
  void poner_bytes(const std::string& carpeta, std::string_view bytes) const;
  [[nodiscard]] std::filesystem::path ruta_cadena(const core::IdObjeto& id) const;

 private:
  base::testing::TempDir dir_;
  store::Almacen almacen_;
  std::optional<std::string> home_previo_;
};

// The clock, in Unix seconds, that the tests' loads take as now.
inline constexpr uint64_t kAhora = 1'700'000'000;

}  // namespace vorsk::app::testing
