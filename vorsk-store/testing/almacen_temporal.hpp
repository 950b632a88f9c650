// Test support: a store opened through VORSK_HOME in a fresh temporary folder, and small
// file helpers for planting and reading record files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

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

// Writes `bytes` as the whole file `p`. A fixture that could not be written (a full disk, a
// small TMPDIR) throws with the cause, which fails the test that needed it: cut short, it
// would fail on a premise that is not the test's.
inline void plantar(const std::filesystem::path& p, std::string_view bytes) {
  const auto fallo = [&](const char* que) {
    const int e = errno;
    throw std::system_error(e, std::generic_category(), std::string(que) + " " + p.string());
  };
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fallo("plantando");
  size_t hecho = 0;
  while (hecho < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      const int e = errno;
      ::close(fd);
      errno = e;
      fallo("escribiendo");
    }
    hecho += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) fallo("cerrando");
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
