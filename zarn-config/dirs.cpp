// XDG base directories over HOME, and private folder creation.
#include "zarn-config/dirs.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zarn {
namespace {

// Finds the user's base folders from the environment, falling back to the home folder, and creates
// folder chains. An unset, empty or relative variable is ignored: XDG_CONFIG_HOME=conf with
// HOME=/home/u gives /home/u/.config.
std::optional<std::filesystem::path> xdg(const char* var, const char* bajo_home) {
  if (const char* v = std::getenv(var); v != nullptr && v[0] == '/')
    return std::filesystem::path(v);
  auto home = dir_home();
  if (!home) return std::nullopt;
  return *home / bajo_home;
}

}  // namespace

std::optional<std::filesystem::path> dir_home() {
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0')
    return std::filesystem::path(h);
  long tam = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no size, hence the fixed fallback.
  std::vector<char> buf(tam > 0 ? static_cast<size_t>(tam) : 16384);
  passwd pw{};
  passwd* res = nullptr;
  // A user with no entry gives 0 with `res` null, so both are checked.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) != 0 || res == nullptr ||
      res->pw_dir == nullptr || res->pw_dir[0] == '\0')
    return std::nullopt;
  return std::filesystem::path(res->pw_dir);
}

std::optional<std::filesystem::path> dir_config_usuario() {
  return xdg("XDG_CONFIG_HOME", ".config");
}
std::optional<std::filesystem::path> dir_estado_usuario() {
  return xdg("XDG_STATE_HOME", ".local/state");
}
std::optional<std::filesystem::path> dir_datos_usuario() {
  return xdg("XDG_DATA_HOME", ".local/share");
}

int crear_carpetas_privadas(const std::filesystem::path& dir) {
  std::filesystem::path acum;
  for (const auto& parte : dir) {
    acum /= parte;
    // Existing folders keep their mode; 0700 goes only to those made here.
    if (::mkdir(acum.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return errno;
  }
  // EEXIST also comes for a plain file, so the end of the path is checked; an empty `dir` skips
  // the loop and fails here with ENOENT.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace zarn
