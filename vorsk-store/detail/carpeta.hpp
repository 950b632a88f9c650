// The walk over one of the store's record folders that every listing shares.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/archivo.hpp"
#include "base/error.hpp"

namespace vorsk::store::detail {

// Calls `cada` with the path of every entry of `dir` but the writer's temporaries (a save
// killed before its rename leaves one); a missing folder has no entries. The first failure
// of `cada` or of the listing ends the walk; a listing that fails is "listando {dir}" over
// the system error, so that it never reads as an empty folder.
template <class F>
base::Resultado<void> recorrer_carpeta(const std::filesystem::path& dir, F&& cada) {
  const auto fallo = [&](int e) {
    return std::unexpected(base::Error::io(e).contexto("listando " + dir.string()));
  };
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fallo(errno);
  }
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return fallo(ec.value());
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (base::es_temporal(it->path().filename().string())) continue;
    if (base::Resultado<void> r = cada(it->path()); !r) return r;
  }
  if (ec) return fallo(ec.value());
  return {};
}

}  // namespace vorsk::store::detail
