// The walk over one of the store's record folders that every listing shares.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/archivo.hpp"
#include "base/error.hpp"

namespace vorsk::store::detail {

// Calls `cada` with the name of every entry of `dir` but "." and ".." and the writer's
// temporaries (a save killed before its rename leaves one); a missing folder has no entries.
// The first failure of `cada` or of the listing ends the walk; a listing that fails is
// "listando {dir}" over the system error, so that it never reads as an empty folder.
template <class F>
base::Resultado<void> recorrer_nombres(const std::filesystem::path& dir, F&& cada) {
  const auto fallo = [&](int e) {
    return std::unexpected(base::Error::io(e).contexto("listando " + dir.string()));
  };
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fallo(errno);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return fallo(errno);
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (!e) {
      if (errno != 0) return fallo(errno);
      return {};
    }
    const std::string_view nombre(e->d_name);
    if (nombre == "." || nombre == ".." || base::es_temporal(nombre)) continue;
    if (base::Resultado<void> r = cada(nombre); !r) return r;
  }
}

// As recorrer_nombres, with the path of each entry.
template <class F>
base::Resultado<void> recorrer_carpeta(const std::filesystem::path& dir, F&& cada) {
  return recorrer_nombres(dir, [&](std::string_view nombre) { return cada(dir / nombre); });
}

}  // namespace vorsk::store::detail
