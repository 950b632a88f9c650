// Crash-safe file writes and bounded reads.
//
// Every file the system rewrites goes through `escribir_atomico`: the bytes go to a fresh
// temporary in the target's folder (unique name, O_EXCL | O_NOFOLLOW), are fsync'ed, the
// temporary is renamed over the target and the folder is fsync'ed. A crash at any point
// leaves either the old file or the new one, never a torn one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace base {

struct OpcionesEscritura {
  mode_t modo = 0600;
  // On failure the temporary is removed, unless the caller's format says it stays.
  bool conservar_temporal = false;
};

// Replaces (or creates) `destino` with exactly `bytes`. Errors are operating-system
// errors (errno kept) with no context text of their own.
[[nodiscard]] Resultado<void> escribir_atomico(const std::filesystem::path& destino,
                                               std::span<const uint8_t> bytes,
                                               OpcionesEscritura opciones = {});
[[nodiscard]] inline Resultado<void> escribir_atomico(const std::filesystem::path& destino,
                                                      std::string_view texto,
                                                      OpcionesEscritura opciones = {}) {
  return escribir_atomico(
      destino, std::span(reinterpret_cast<const uint8_t*>(texto.data()), texto.size()), opciones);
}

// Creates `destino` with `bytes` only if nothing exists there, even under a race: the
// bytes go to a synced temporary that is then hard-linked onto the final name. An
// existing target gives an io error with EEXIST and leaves it untouched.
[[nodiscard]] Resultado<void> crear_exclusivo(const std::filesystem::path& destino,
                                              std::span<const uint8_t> bytes, mode_t modo = 0600);

// Reads a whole regular file. The file is opened with O_NONBLOCK and checked with fstat,
// so a FIFO, socket, device or directory gives an error (EISDIR for a directory, EINVAL
// otherwise) instead of hanging. More than `limite` bytes gives EFBIG.
[[nodiscard]] Resultado<std::vector<uint8_t>> leer_todo(const std::filesystem::path& ruta,
                                                        size_t limite = SIZE_MAX);

// An exclusive advisory lock (flock) on a directory, held while the value lives.
class CerrojoDir {
 public:
  [[nodiscard]] static Resultado<CerrojoDir> tomar(const std::filesystem::path& dir);
  CerrojoDir(CerrojoDir&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  CerrojoDir& operator=(CerrojoDir&&) = delete;
  ~CerrojoDir();

 private:
  explicit CerrojoDir(int fd) : fd_(fd) {}
  int fd_;
};

// Test seam: a hook called before each step of a write; a non-zero return is taken as
// that step failing with that errno. Null (the default) injects nothing.
enum class PasoEscritura { abrir, escribir, fsync, renombrar, fsync_dir };
using InyectorFallos = int (*)(PasoEscritura);
void inyectar_fallos_escritura(InyectorFallos f);

}  // namespace base
