// Test support: running part of a test as an ordinary user, where file modes bind.
//
// Root reads and writes through any mode, so a folder of mode 000 only fails for someone
// else. A test that is not root is that someone already; a root test gives its store to
// uid and gid 65534 and runs the part in a child that has become that user.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vorsk::app::testing {

inline constexpr uid_t kUsuarioComun = 65534;

// Where to make the temporary folder of a store the ordinary user is to reach: TMPDIR, or as
// root, when a folder on TMPDIR's way keeps others out (`mktemp -d` makes one of mode 0700),
// the deepest folder on that way that lets everyone through. No mode is changed.
[[nodiscard]] std::filesystem::path carpeta_al_alcance();

// As root: gives `raiz` and everything in it to the ordinary user, and lets that user
// through the folders above it that this process's temporary folders made (make them in
// carpeta_al_alcance()). Otherwise nothing.
void entregar_al_usuario_comun(const std::filesystem::path& raiz);

// For a child process: gives up root for the ordinary user (groups, gid, then uid). True
// when the process is now not root, also when it never was.
[[nodiscard]] bool ser_usuario_comun();

// Runs `f` as an ordinary user and returns its text: here when this process is not root,
// else in a child, which starts with the empty load memory of a new process. Absent when
// root cannot give up its rights on this machine.
[[nodiscard]] std::optional<std::string> como_usuario_comun(const std::function<std::string()>& f);

}  // namespace vorsk::app::testing
