// Test support: a store opened through VORSK_HOME in a fresh temporary folder, and small
// file helpers for planting and reading record files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "base/archivo.hpp"
#include "base/hex.hpp"
#include "base/testing/temp_dir.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::store::testing {

class AlmacenTemporal : public ::testing::Test {
 protected:
  AlmacenTemporal() {
    ::setenv("VORSK_HOME", (tmp.ruta() / "vorsk").c_str(), 1);
    auto abierto = Almacen::abrir();
    if (!abierto) ADD_FAILURE() << abierto.error().cadena();
    else a = *abierto;
  }
  std::filesystem::path raiz() const { return a.raiz(); }
  // Where the store keeps the minutes of `id`.
  std::filesystem::path actas_path(const format::Bytes32& id) const {
    return raiz() / "actas" / (base::hex(id) + ".pc");
  }

  base::testing::TempDir tmp;
  Almacen a{""};
};

inline void plantar(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline void plantar(const std::filesystem::path& p, std::span<const uint8_t> bytes) {
  plantar(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
inline std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
inline std::string_view como_texto(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The outermost text of a failed result, or a marker that it did not fail.
template <class T>
std::string texto_error(const Resultado<T>& r) {
  return r ? std::string("(sin error)") : r.error().texto();
}

// While alive, fails write step number `n` (counted from 0 over every write this process
// makes) with EIO. `completo()` tells afterwards whether fewer steps ran, so that no step
// was failed and the loop over `n` can stop.
class FalloEnPaso {
 public:
  explicit FalloEnPaso(int n) {
    fallar_en_ = n;
    paso_ = 0;
    base::inyectar_fallos_escritura(
        +[](base::PasoEscritura) { return paso_++ == fallar_en_ ? EIO : 0; });
  }
  ~FalloEnPaso() { base::inyectar_fallos_escritura(nullptr); }
  FalloEnPaso(const FalloEnPaso&) = delete;
  FalloEnPaso& operator=(const FalloEnPaso&) = delete;
  [[nodiscard]] static bool completo() { return paso_ <= fallar_en_; }

 private:
  static inline int fallar_en_ = -1;
  static inline int paso_ = 0;
};

// An id whose 32 bytes are all `b`.
inline format::Bytes32 id_de(uint8_t b) {
  format::Bytes32 id;
  id.fill(b);
  return id;
}

}  // namespace vorsk::store::testing
