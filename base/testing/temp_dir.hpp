// A fresh temporary folder for a test, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace base::testing {

// Removes a temporary folder with everything in it, read-only parts too.
inline void quitar_carpeta(const std::filesystem::path& ruta) {
  std::error_code ec;
  std::filesystem::permissions(ruta, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(ruta, ec);
}

// The folders the TempDirs of this process have made, in the order made, for a limited child
// (memoria_limitada.hpp) to name its own as this process names them.
class CarpetasHechas {
 public:
  static void anotar(const std::filesystem::path& ruta) {
    const std::lock_guard l(de().m);
    de().rutas.push_back(ruta);
  }
  static std::vector<std::filesystem::path> todas() {
    const std::lock_guard l(de().m);
    return de().rutas;
  }

 private:
  struct Lista {
    std::mutex m;
    std::vector<std::filesystem::path> rutas;
  };
  static Lista& de() {
    static Lista* l = new Lista;  // never destroyed: a detached thread may still make one
    return *l;
  }
};

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // A folder inside `dentro` (a tmpfs, say, for tests whose many fsyncs a disk would slow).
  explicit TempDir(const std::filesystem::path& dentro) {
    std::string plantilla = (dentro / "vorsk-test-XXXXXX").string();
    if (::mkdtemp(plantilla.data()) == nullptr) std::abort();
    ruta_ = plantilla;
    CarpetasHechas::anotar(ruta_);
  }
  ~TempDir() { quitar_carpeta(ruta_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(const std::string& s) const { return ruta_ / s; }

 private:
  std::filesystem::path ruta_;
};

}  // namespace base::testing
