// Per-user folders (XDG base directories over HOME).
//
// config: $XDG_CONFIG_HOME when set and absolute, else $HOME/.config; state:
// $XDG_STATE_HOME, else $HOME/.local/state; data: $XDG_DATA_HOME, else
// $HOME/.local/share. HOME is the variable when non-empty, else the password database's
// entry for the user. Tests redirect everything by setting these variables before any
// thread starts.
#pragma once

#include <filesystem>
#include <optional>

namespace zarn {

[[nodiscard]] std::optional<std::filesystem::path> dir_home();
[[nodiscard]] std::optional<std::filesystem::path> dir_config_usuario();
[[nodiscard]] std::optional<std::filesystem::path> dir_estado_usuario();
[[nodiscard]] std::optional<std::filesystem::path> dir_datos_usuario();

// Creates the folder and every missing ancestor with mode 0700 (existing ones are left
// as they are). Returns errno, 0 on success.
[[nodiscard]] int crear_carpetas_privadas(const std::filesystem::path& dir);

}  // namespace zarn
