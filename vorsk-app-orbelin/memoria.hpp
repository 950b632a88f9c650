// What a load learns about each chain, kept for the next load.
//
// Loading the commons reads every listed chain, decodes it and verifies every signature in
// it against the places' rosters; the signature checks dominate, and after a gesture all of
// them but one chain's give what they gave a moment ago. The outcome of one chain (left out
// of the list, or the few verified facts its row is built from) is a function of three
// things only: the folder's object id, the bytes of its chain file, and the rosters. So the
// memory keeps, per listed id, the outcome with the BLAKE3 hash of the bytes it came from,
// and as a whole the rosters those outcomes were verified against. An outcome is reused
// only when the id matches, the rosters are equal and the bytes are the ones it came from;
// anything else is decoded and verified afresh.
//
// Whether the bytes are the ones it came from is told in one of two ways. A file whose stamp
// (device, inode, size, modification and change times) is what it was when it was last read,
// and whose last change was already a second old at that read, is not read again by a reload
// after a gesture: any write, truncation, rename over it, `utimensat` or `chmod` after that
// moment gives it a change time of at least that moment (the change time cannot be set from
// user space), so an equal stamp means no change since. A file changed less than a second
// before it was read could still change again within the same clock tick and keep its stamp,
// so its stamp is not trusted: it is read and hashed at every load until it settles. Any
// other file is read and hashed, and its outcome reused when the hash is the one remembered:
// a wrong reuse would need two byte strings with one BLAKE3-256 hash. The one assumption is
// that a change takes a change time no earlier than the moment it happens by this machine's
// clock, which holds on local file systems for every write through a file descriptor (a
// clock stepped back by a second or more breaks it for the files changed in that second).
//
// Writes through a shared memory map break that assumption on every file system. On
// ext2/3/4, XFS, Btrfs and F2FS a store through a map stamps the file only when it is the
// first store into its page since the page was last written back; later stores into that
// page stamp nothing, and neither does the write-back nor closing the map, so a program that
// keeps a file mapped can change it with no stamp at all until it stores into a clean page
// again. On ramfs only a map's first store into each page stamps the file, and on tmpfs
// (shared memory, `/dev/shm` among them) not even that once the map has read the page.
// Stamps from network, FUSE, overlay or FAT file systems say what a server or daemon says,
// or are coarser than a second. So no stamp stands for the bytes anywhere when the file may
// be mapped. The reloads after a gesture still trust a stamp on the four disk file systems
// named, where every write through a file descriptor stamps the file; on every other one
// they read and hash the file whenever they look at it. (The store itself never maps its
// files.)
//
// On local file systems the kernel is also asked to tell of changes to the chain files read
// (inotify), so that a warm load need not even look at their stamps. A file is trusted on a
// notice-free record when, before it was read or its stamp looked at, a watch was put on its
// inode and the objects folder was already watched, and its folder and the file are no
// symbolic links and lie on the objects folder's device. A notice is then raised by a write,
// truncation or allocation through a file descriptor (`write`, `pwrite`, io_uring; the watch
// is on the inode, not on one of its names), a rename over the file or its removal (its link
// count changes), a new hard link, a rename of the file away, and any rename, removal or
// creation of the object's folder (the objects folder's watch). Some changes raise none:
// native asynchronous writes (`io_submit`), stores through a shared map, and a mount over the
// file or its folder (or its removal). A full queue, a lost watch on the objects folder,
// another objects folder at the same path or a file system that could be written from
// elsewhere (network, FUSE, overlay) void all that trust, and files without a watch (the
// kernel's limit, or the share of it this program takes, see `MemoriaDeCarga`) are looked at
// as above.
//
// So how far a load trusts notices and stamps is the caller's choice (`Repaso`). The reload
// after one of this program's own gestures trusts them: its gesture raised one. "Refrescar"
// asks for the files as they are, so it reads and hashes every remembered file on every file
// system, and reuses an outcome only where the hash is the one remembered; a file read under
// the inode and stamp it had keeps the trust its notices give, since what no notice told of
// is then in the bytes just read.
//
// The listing of the objects folder is kept the same way as a file's bytes: its entries can
// only change by creating, removing or renaming one, which stamps the folder, so a listing
// taken when the folder's last change was over a second old stands while its stamp does.
// Changes inside an object's folder do not stamp the objects folder; they are the chain
// file's own business.
//
// The rosters are compared by value, not by a version. The active key and the clock are not
// part of an outcome: rows are built from outcomes at every load, so an overdue take shows as
// such without any file changing.
//
// Place records are kept the same way: their signature checks are remembered by the hash
// of each record's encoding, so a warm load runs no signature check but the changed
// chain's.
//
// The memory holds exactly the chains of the last listing whose files could be read and
// whose read gave an outcome (one that ran out of memory gives none, see `Desenlace::fallo`),
// with a watch for each that has one; the places of the last roster read, that listing and
// the order of its rows. Objects that leave the listing are dropped, and their watches given
// back to the kernel with them, before the load puts any, on new rosters too, so that the
// objects that came in take them in the same load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "vorsk-core/cadena.hpp"
#include "vorsk-core/firmas.hpp"
#include "vorsk-core/hilos.hpp"
#include "vorsk-store/almacen.hpp"

namespace vorsk::app {

// What loading and verifying one listed chain gave, before the active key and the clock
// are looked at.
struct Desenlace {
  // The verified facts a row is built from.
  struct Hechos {
    std::string nombre;  // the birth record's
    bool retirado = false;
    bool con_tenedor = false;
    std::optional<core::PublicKey> persona;  // the holder's key, when the holder is a person
    std::optional<uint64_t> vence;
    friend bool operator==(const Hechos&, const Hechos&) = default;
  };
  std::optional<Hechos> hechos;  // absent: the chain could not be loaded; no row
  // The chain could not be read this time (store::lectura_fallida): the store's error, with
  // its whole chain of texts, naming the file. Such an outcome is the load's failure, never
  // kept: the next load reads the file again. Held by pointer: every load copies each listed
  // outcome, and a text in place would make every one of them larger for a rare failure.
  std::shared_ptr<const std::string> fallo;
  friend bool operator==(const Desenlace& a, const Desenlace& b) {
    return a.hechos == b.hechos && (a.fallo && b.fallo ? *a.fallo == *b.fallo : a.fallo == b.fallo);
  }
};

// The outcome of `id`'s chain from its file's bytes, read as the store's `cadena_comprobada`
// reads it (the movements decoded and checked batch by batch on the threads of `hilos` that
// are free) and verified against `rosters`.
[[nodiscard]] Desenlace desenlace_de(const store::Almacen& almacen, const core::IdObjeto& id,
                                     std::span<const uint8_t> bytes, const core::Rosters& rosters,
                                     core::Hilos& hilos);
// The outcome of a chain whose file or decode failed with `error`: no row, and the failure
// when it is one of that read.
[[nodiscard]] Desenlace desenlace_fallido(const base::Error& error);

// The object ids the store lists, in listing order, each once: folders that differ only in
// case or padding name one object, which gives one row (two would be two cards with one key).
[[nodiscard]] store::Resultado<std::vector<core::IdObjeto>> objetos_unicos(
    const store::Almacen& almacen);

// The outcome of every id, in order, each chain loaded and verified afresh, spread over up
// to `hilos` threads (at least one: the calling thread): the chains over the threads, and a
// long chain's signatures over the threads that are free.
[[nodiscard]] std::vector<Desenlace> desenlaces(const store::Almacen& almacen,
                                                std::span<const core::IdObjeto> ids,
                                                const core::Rosters& rosters, unsigned hilos);

// How far a load trusts the kernel's notices and the files' stamps (see above).
enum class Repaso : uint8_t {
  avisos,    // a file nothing was noticed on is taken as it was, and so is one whose stamp
             // stands (see above): the reload after a gesture
  archivos,  // every remembered file is read and hashed: "Refrescar"
};

class MemoriaDeCarga {
 public:
  // Takes at most `avisos` kernel watches on chain files, and one on the objects folder; by
  // default half of what the kernel allows the user, so that other programs keep theirs.
  // 0: no watches, every file is looked at.
  explicit MemoriaDeCarga(std::optional<size_t> avisos = std::nullopt);
  ~MemoriaDeCarga();
  MemoriaDeCarga(const MemoriaDeCarga&) = delete;
  MemoriaDeCarga& operator=(const MemoriaDeCarga&) = delete;

  // As `objetos_unicos`, the last listing given again while the folder's stamp stands for it.
  // Shared, never copied: every reload after a gesture is given the same one.
  using Listado = std::shared_ptr<const std::vector<core::IdObjeto>>;
  [[nodiscard]] store::Resultado<Listado> objetos(const store::Almacen& almacen);
  // As the free `desenlaces` (`ids` distinct), reusing what earlier calls learnt wherever the key
  // matches (see above), trusting notices as far as `repaso` says. Afterwards the memory holds
  // the ids given here whose chain files could be read and gave an outcome, and nothing else.
  // Calls on one memory run one at a time.
  [[nodiscard]] std::vector<Desenlace> desenlaces(const store::Almacen& almacen,
                                                  std::span<const core::IdObjeto> ids,
                                                  const core::Rosters& rosters, unsigned hilos,
                                                  Repaso repaso = Repaso::avisos);
  // The order the rows of the last load were put in (indices into its outcomes), as a
  // guess for the next load, which checks it; empty when there is none.
  [[nodiscard]] std::vector<uint32_t> orden_previo() const;
  void recordar_orden(std::vector<uint32_t> orden);
  // As Almacen::rosters, with each place's signature check remembered.
  [[nodiscard]] store::Resultado<core::Rosters> rosters(const store::Almacen& almacen);

  struct Cifras {
    size_t cadenas = 0;              // chains held
    size_t puntos = 0;               // place checks held
    size_t avisos = 0;               // chain files watched
    size_t cadenas_verificadas = 0;  // chains the last `desenlaces` verified
    size_t cadenas_leidas = 0;       // chain files the last `desenlaces` read
    size_t cadenas_miradas = 0;      // chain files whose stamp the last `desenlaces` looked at
    size_t puntos_verificados = 0;   // place signatures the last `rosters` checked
    bool listado_releido = false;    // the last `objetos` listed the folder
  };
  [[nodiscard]] Cifras cifras() const;

 private:
  // What a file looked like when it was read.
  struct Sello {
    uint64_t dispositivo = 0, inodo = 0, tamano = 0;
    int64_t modificado_ns = 0, cambiado_ns = 0;
    // Whether its last change came before `instante`: a stamp worth trusting later.
    [[nodiscard]] bool asentado_antes_de(int64_t instante) const {
      return cambiado_ns < instante && modificado_ns < instante;
    }
    friend bool operator==(const Sello&, const Sello&) = default;
  };
  struct Entrada {
    core::Bytes32 huella;  // BLAKE3 of the chain file's bytes
    // Absent: the file had not settled when it was read. Taken for the bytes only by the
    // reloads after a gesture, and only where stamps show every write (see above).
    std::optional<Sello> sello;
    Desenlace desenlace;
    uint64_t generacion = 0;  // the load that last listed it
    int aviso = -1;           // the watch on the file's inode, when this entry holds one
    bool sin_avisos = false;  // no notice since the watch came before the last read
  };
  // Folder names are anyone's choice: the hash is keyed per process, so no set of names
  // can be made to pile into one bucket.
  struct HashId {
    uint64_t semilla;
    size_t operator()(const core::IdObjeto& id) const;
  };
  using Cadenas = std::unordered_map<core::IdObjeto, Entrada, HashId>;
  [[nodiscard]] static Cadenas cadenas_vacias(size_t n);
  [[nodiscard]] static Sello sello_de(const struct stat& st);
  // The stamp of `id`'s chain file in the folder `objetos`; absent when it is no regular file.
  [[nodiscard]] static std::optional<Sello> sello_de(int objetos, const core::IdObjeto& id);

  // The kernel's notices (see above); all private state under `mu_`.
  struct Avisos;
  // Reads every notice queued since the last load and takes back the trust they void; opens
  // the watch on `objetos` when there is none. False: no file is watched in this load.
  bool leer_avisos(int objetos);
  // Lets go of the entry's watch.
  void soltar(Entrada& e);
  // Every watch let go and all trust voided.
  void olvidar_avisos();
  // One call of `desenlaces` in its steps.
  struct Vuelta;

  mutable std::mutex mu_;
  Cadenas cadenas_ = cadenas_vacias(0);
  core::Rosters verificadas_con_;  // the rosters every entry of `cadenas_` was verified against
  std::map<core::Bytes32, bool> puntos_;  // a place's encoding hash: its signature verifies
  std::unique_ptr<Avisos> avisos_;
  // The last listing, and the objects folder's stamp when it was trusted for it.
  Listado listado_;
  std::optional<Sello> listado_sello_;
  std::vector<uint32_t> orden_;
  uint64_t generacion_ = 0;
  size_t cadenas_verificadas_ = 0;
  size_t cadenas_leidas_ = 0;
  size_t cadenas_miradas_ = 0;
  size_t puntos_verificados_ = 0;
  bool listado_releido_ = false;
};

}  // namespace vorsk::app
