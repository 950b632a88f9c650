// Crash-safe file writes, bounded reads of outside files, and a folder lock.
//
// Every file the system rewrites goes through `escribir_atomico`: the bytes go to a fresh
// temporary in the target's folder (unique dot-name, O_EXCL | O_NOFOLLOW), are fsync'ed,
// the temporary is renamed over the target and the folder is fsync'ed. A crash at any
// point leaves either the old file or the new one, never a torn one. Temporaries are
// named ".<target>.tmp-<pid>-<n>-<random>", so no record name matches one and listings
// skip them (`es_temporal`); one whose writer is gone and that is older than a minute is
// removed by the next write into its folder.
//
// Files the system did not just write are read with `leer_todo` and a limit of their
// kind: nothing is reserved from a file's size unchecked, and a file over the limit is an
// error naming it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/descriptor.hpp"
#include "base/error.hpp"

namespace base {

// Read limits per kind of file.
inline constexpr size_t kLimiteRegistro = size_t{256} << 20;  // records and chains
inline constexpr size_t kLimiteAjustes = size_t{16} << 20;    // settings files

struct OpcionesEscritura {
  mode_t modo = 0600;
  // On failure the temporary is removed, unless the caller's format says it stays.
  bool conservar_temporal = false;
};

// Replaces (or creates) `destino` with exactly `bytes`. Errors are operating-system
// errors (errno kept) with no context text of their own. Once the rename has happened
// the write has succeeded: a failed folder fsync after it only weakens durability and is
// not reported (a caller that retried would write twice).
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

// True for a file name that the writers above give their temporaries.
[[nodiscard]] bool es_temporal(std::string_view nombre);

// Reads a whole regular file of at most `limite` bytes. The file is opened with
// O_NONBLOCK and checked with fstat, so a FIFO, socket, device or directory gives an
// error (EISDIR for a directory, EINVAL otherwise) instead of hanging. A file that says it
// is empty but yields bytes (a /proc or /sys file behind a link) is refused as special,
// EINVAL wrapped in a text naming the file, after a probe that reads at most 64 bytes of
// it. A larger file gives EFBIG wrapped in a text naming the file (`demasiado_grande`);
// memory running out gives ENOMEM. `visto`, when given, gets what fstat said of the open
// file before any byte was read.
[[nodiscard]] Resultado<std::vector<uint8_t>> leer_todo(const std::filesystem::path& ruta,
                                                        size_t limite,
                                                        struct stat* visto = nullptr);

// What leer_todo does before it takes any byte, for a reader that takes the bytes a tramo
// at a time: the file opened and checked as leer_todo checks it, with its size in `st` (0:
// the probe found it empty) and its offset at the start. The reader must still count what
// it reads: a file may grow past the limit meanwhile, and that is `demasiado_grande`.
[[nodiscard]] Resultado<Descriptor> abrir_acotado(const std::filesystem::path& ruta, size_t limite,
                                                  struct stat& st, struct stat* visto = nullptr);
// The error of a file over its limit, naming the file.
[[nodiscard]] Error demasiado_grande(const std::filesystem::path& ruta, size_t limite);

// The two checks of leer_todo, for readers of their own. Opens `ruta` with O_NONBLOCK and
// fstats it into `st`; anything but a regular file is refused as leer_todo refuses it.
[[nodiscard]] Resultado<Descriptor> abrir_archivo_normal(const std::filesystem::path& ruta,
                                                         struct stat& st);
// For an open file that said it was empty and then yielded bytes: fine when fstat now gives
// it a size (it grew meanwhile), else the special-file refusal of leer_todo.
[[nodiscard]] Resultado<void> comprobar_vacio_que_da(int fd, const std::filesystem::path& ruta);

// An exclusive advisory lock (flock) on a directory, held while the value lives.
// Closing the descriptor releases the lock.
class CerrojoDir {
 public:
  [[nodiscard]] static Resultado<CerrojoDir> tomar(const std::filesystem::path& dir);
  CerrojoDir(CerrojoDir&&) noexcept = default;
  CerrojoDir& operator=(CerrojoDir&&) = delete;

 private:
  explicit CerrojoDir(Descriptor fd) : fd_(std::move(fd)) {}
  Descriptor fd_;
};

// Test seam: a hook called before each step of a write; a non-zero return is taken as
// that step failing with that errno. Null (the default) injects nothing.
enum class PasoEscritura { abrir, escribir, fsync, renombrar, fsync_dir };
using InyectorFallos = int (*)(PasoEscritura);
void inyectar_fallos_escritura(InyectorFallos f);

}  // namespace base
