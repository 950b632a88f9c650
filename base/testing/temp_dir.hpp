// A fresh temporary folder for a test, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace base::testing {

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // A folder inside `dentro` (a tmpfs, say, for tests whose many fsyncs a disk would slow).
  explicit TempDir(const std::filesystem::path& dentro) {
    std::string plantilla = (dentro / "vorsk-test-XXXXXX").string();
    if (::mkdtemp(plantilla.data()) == nullptr) std::abort();
    ruta_ = plantilla;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(ruta_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(ruta_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(const std::string& s) const { return ruta_ / s; }

 private:
  std::filesystem::path ruta_;
};

}  // namespace base::testing
