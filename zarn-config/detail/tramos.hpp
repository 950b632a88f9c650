// Private: a settings file read in passes of whole tramos, so that a read can tell whether
// it saw one version of the file.
//
// The settings writers replace a file by rename, but an editor may truncate a file and
// write it again in place while it is read, and a pass that spans that rewrite takes the
// start of one version and the rest of another: a record that never existed. So a read
// takes the file twice, each pass in tramos of 64 KiB from its start, and the second pass
// checks each tramo against the first before any of its bytes are used (a hash of each
// tramo, or the bytes themselves where they are kept). Two passes can agree across a
// rewrite only if the file changed back in step with the reads; the file's stamp (its
// size and times) taken before the first pass and after the second shows that where the
// file system keeps change times finer than a write (ext4, XFS, Btrfs and tmpfs since
// Linux 6.13): on coarser times such a writer, in step within one tick, goes unseen.
//
// A rename over the file while it is read unlinks the open file, which moves its change
// time but none of its bytes; a link or a chmod does the same. So a stamp whose change time
// alone moved does not say that the bytes changed: one more pass, itself between two
// stamps, tells (see `una_version`). A read that finds a change is made again from the
// start, at most `kIntentos` times in all; a file that keeps changing is a read failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zarn::detail {

inline constexpr size_t kTramo = size_t{64} << 10;
inline constexpr int kIntentos = 3;

// Takes the file's next tramo into `destino` (room for kTramo bytes): kTramo bytes, or
// fewer only where the file ends. -1 with errno on a read error. `pasada` (1, 2, or 3 for
// the pass of `una_version`) and `indice` (the tramo's place in the file) are for the test
// seam below.
[[nodiscard]] ssize_t leer_tramo(int fd, char* destino, int pasada, size_t indice);

// The first pass's tramos, each by its length and hash, for the second pass to check.
class Huella {
 public:
  void anotar(std::string_view tramo);
  // True when the `indice`th tramo of the second pass is the first pass's.
  [[nodiscard]] bool coincide(size_t indice, std::string_view tramo) const;

 private:
  struct Marca {
    uint64_t bajo, alto;
    size_t largo;
    bool operator==(const Marca&) const = default;
  };
  static Marca marca(std::string_view tramo);
  std::vector<Marca> marcas_;
};

// What fstat says of an open file that a write(2) or truncation changes (stores through a
// shared map into a page already dirty change none). Once the times have been read, Linux
// (6.13 on, ext4 and tmpfs among others) gives the next change finer ones, so even a write
// right after still moves them.
struct Sello {
  off_t tamano = 0;
  timespec modificado{}, cambiado{};
  bool operator==(const Sello& o) const;
};
[[nodiscard]] base::Resultado<Sello> sellar(int fd);

// Whether the bytes the passes since `antes` took from `fd` are the file's at one instant;
// `igual(indice, tramo)` says whether a tramo is the one they took at that place. They are
// when the stamp has not moved. When only its change time moved (a rename over the file, a
// link or a chmod, which leave the bytes, or a write whose modification time was set back),
// the file is read once more from its start between two stamps: the bytes are one version
// when that pass finds every tramo as it was and the file still. Any other move, or a stat
// or read error, is a change.
[[nodiscard]] bool una_version(int fd, const Sello& antes,
                               const std::function<bool(size_t, std::string_view)>& igual);

// The read failure of a file that kept changing while it was read.
[[nodiscard]] base::Error cambio_al_leer(const std::filesystem::path& ruta);

// The bytes of one version of the file at `ruta`, checked and bounded as base::leer_todo
// checks them: the first pass keeps them, the second compares them.
[[nodiscard]] base::Resultado<std::vector<uint8_t>> leer_version(const std::filesystem::path& ruta,
                                                                 size_t limite);

// Test seams: a hook called before each tramo a read takes from a file, with its pass and
// the tramo's index, where a test rewrites the file; and one that may change each stamp
// taken, to stand for a file system whose times are too coarse to move. Null (the default)
// does nothing.
using GanchoTramo = void (*)(int pasada, size_t indice);
void poner_gancho_tramo(GanchoTramo g);
using GanchoSello = void (*)(Sello& sello);
void poner_gancho_sello(GanchoSello g);

}  // namespace zarn::detail
