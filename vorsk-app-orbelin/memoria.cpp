// The load's memory: the outcome of each listed chain, kept with the hash of the bytes it
// came from (and the stamp and kernel watch that let a later load skip even reading them), so
// that the reload after a gesture verifies the one chain that changed, not every signature in
// the store. When a remembered outcome stands is memoria.hpp's to say; here the files, stamps
// and notices are read, and what must be verified afresh is spread over the load's threads.
#include "vorsk-app-orbelin/memoria.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <new>
#include <numeric>
#include <set>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>
#include <xxhash.h>

#include "base/descriptor.hpp"
#include "base/semilla.hpp"
#include "vorsk-core/firmas.hpp"
#include "vorsk-core/hilos.hpp"

namespace vorsk::app {
namespace {

// Below this many chains per thread a thread costs more than it saves.
constexpr size_t kObjetosPorHilo = 32;
constexpr size_t kLote = 8;

// Calls `hacer(i)` once for every i below `n`, spread over the threads of `hilos`.
template <class F>
void repartir(size_t n, core::Hilos& hilos, F&& hacer) {
  core::repartir(n, hilos, kLote, kObjetosPorHilo, std::forward<F>(hacer));
}

// How old a file's last change must be, when it is read, for its stamp to stand for its
// bytes: more than a clock tick, with room for the coarse clock the kernel stamps files with.
constexpr int64_t kAsentadoNs = 1'000'000'000;

int64_t ns(const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

int64_t ahora_ns() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return ns(t);
}

core::Bytes32 huella_de(std::span<const uint8_t> bytes) { return core::hash_contenido(bytes); }

// File systems on which a file's stamp moves with every change to its bytes, stores through
// a shared map into a page already dirty aside (see memoria.hpp).
bool sellos_fieles(unsigned long tipo) {
  switch (tipo) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// The type of the file system `fd` (any descriptor, O_PATH too) lies on; 0 when unknown.
unsigned long tipo_de(int fd) {
  struct statfs fs {};
  if (fd < 0 || ::fstatfs(fd, &fs) != 0) return 0;
  return static_cast<unsigned long>(fs.f_type);
}

// File systems on which every change to a file is made by this kernel, so that the notices
// miss none made through a file descriptor.
bool cambios_locales(int carpeta) {
  const unsigned long tipo = tipo_de(carpeta);
  return sellos_fieles(tipo) || tipo == TMPFS_MAGIC;
}

// Half the kernel's per-user limit of watches: the rest is left to the other programs.
size_t avisos_por_defecto() {
  size_t limite = 8192;
  std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> limite;
  return limite / 2;
}

constexpr uint32_t kAvisosCarpeta = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Everything that changes the file's bytes, its names or its link count.
constexpr uint32_t kAvisosArchivo =
    IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;

std::string ruta_fd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Chain files up to this size are read in one read of their own (see leer_de_una_vez).
constexpr off_t kDeUnaVez = off_t{1} << 20;

// `id`'s chain file, read through the objects folder `objetos` with the store's checks, when
// it is a regular file of a size fstat gives (up to kDeUnaVez) and one read gives all of it;
// `st` gets what fstat said before the bytes were read. Absent otherwise (an empty or special
// file, a short read), for the store's reader to read it and give its errors. Every file
// looked at costs a few system calls, and "Refrescar" reads them all: this one spares the
// read that finds the end and the walk down the store's path.
std::optional<std::vector<uint8_t>> leer_de_una_vez(int objetos, const core::IdObjeto& id,
                                                    struct stat& st) {
  if (objetos < 0) return std::nullopt;
  const std::string ruta = store::hex(id.bytes) + "/cadena.pc";
  const base::Descriptor fd(::openat(objetos, ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      st.st_size > kDeUnaVez)
    return std::nullopt;
  const auto largo = static_cast<size_t>(st.st_size);
  // One byte more than fstat said, so that a file that grew meanwhile shows. Memory that
  // runs out here is the store's reader's to report.
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(largo + 1);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  ssize_t n;
  do n = ::read(fd.get(), bytes.data(), bytes.size());
  while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(largo)) return std::nullopt;
  bytes.pop_back();
  return bytes;
}

}  // namespace

size_t MemoriaDeCarga::HashId::operator()(const core::IdObjeto& id) const {
  return XXH3_64bits_withSeed(id.bytes.data(), id.bytes.size(), semilla);
}

MemoriaDeCarga::Sello MemoriaDeCarga::sello_de(const struct stat& st) {
  return Sello{.dispositivo = st.st_dev,
               .inodo = st.st_ino,
               .tamano = static_cast<uint64_t>(st.st_size),
               .modificado_ns = ns(st.st_mtim),
               .cambiado_ns = ns(st.st_ctim)};
}

std::optional<MemoriaDeCarga::Sello> MemoriaDeCarga::sello_de(int objetos,
                                                              const core::IdObjeto& id) {
  if (objetos < 0) return std::nullopt;
  const std::string ruta = store::hex(id.bytes) + "/cadena.pc";
  struct stat st {};
  if (::fstatat(objetos, ruta.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return sello_de(st);
}

struct MemoriaDeCarga::Avisos {
  base::Descriptor fd;                               // the inotify instance
  int carpeta = -1;                                  // its watch on the objects folder
  uint64_t dispositivo = 0, inodo = 0;               // that folder's
  std::unordered_map<int, core::IdObjeto> archivos;  // a file's watch: the id it stands for
  size_t cupo = 0;

  struct Vigilado {
    int aviso = -1;              // the watch put, or -1
    bool fiable = false;         // the file may be trusted on it
    std::optional<Sello> sello;  // the file's stamp, when it was seen to be a regular file
  };
  // Puts a watch on `id`'s chain file, as the objects folder `objetos` names it. Not
  // trusted when the file does not lie as memoria.hpp says, or when no watch was left.
  // A watch put but not trusted is left to the caller: another id may hold the same one
  // (hard links).
  // `nuevo`: the id holds no watch yet, so this one counts against `cupo`.
  // `ruta` is the folder's path, by which the store reads the file (a folder put in its
  // place meanwhile is seen by the next load, which finds another folder there).
  Vigilado vigilar(int objetos, const std::string& ruta, const core::IdObjeto& id, bool nuevo,
                   std::atomic<size_t>& puestos) const {
    if (nuevo && puestos.fetch_add(1, std::memory_order_relaxed) >= cupo) return {};
    const std::string nombre = store::hex(id.bytes);
    const std::string archivo = nombre + "/cadena.pc";
    // The watch comes first: whatever the checks below see, any later change is a notice.
    const int w = ::inotify_add_watch(fd.get(), (ruta + "/" + archivo).c_str(), kAvisosArchivo);
    if (w < 0) return {};
    struct stat c {
    }, a{};
    Vigilado v{.aviso = w};
    if (::fstatat(objetos, nombre.c_str(), &c, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(c.st_mode) ||
        c.st_dev != dispositivo)
      return v;
    if (::fstatat(objetos, archivo.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(a.st_mode))
      return v;
    // No link at the end of the path: the stamp that following links would give.
    v.sello = sello_de(a);
    v.fiable = a.st_dev == dispositivo;
    return v;
  }
};

MemoriaDeCarga::Cadenas MemoriaDeCarga::cadenas_vacias(size_t n) {
  return Cadenas(n, HashId{base::semilla_del_proceso()});
}

Desenlace desenlace_fallido(const base::Error& error) {
  Desenlace d;
  if (store::lectura_fallida(error)) d.fallo = std::make_shared<const std::string>(error.cadena());
  return d;
}

Desenlace desenlace_de(const store::Almacen& almacen, const core::IdObjeto& id,
                       std::span<const uint8_t> bytes, const core::Rosters& rosters,
                       core::Hilos& hilos) {
  const auto leida = almacen.cadena_comprobada(id, bytes, hilos);
  if (!leida) return desenlace_fallido(leida.error());
  const core::CadenaCustodia& cadena = leida->cadena;
  const core::Informe inf = cadena.verificar_con(core::ConRosters{&rosters}, leida->firmas);
  Desenlace::Hechos h{.nombre = cadena.nacimiento.core.nombre,
                      .retirado = inf.retirado,
                      .con_tenedor = inf.tenedor.has_value(),
                      .persona = std::nullopt,
                      .vence = inf.vence};
  if (const auto* p = inf.tenedor ? std::get_if<core::Persona>(&*inf.tenedor) : nullptr)
    h.persona = p->clave;
  return {std::move(h)};
}

std::vector<Desenlace> desenlaces(const store::Almacen& almacen,
                                  std::span<const core::IdObjeto> ids, const core::Rosters& rosters,
                                  unsigned hilos) {
  std::vector<Desenlace> out(ids.size());
  core::Hilos h(hilos);
  repartir(ids.size(), h, [&](size_t i) {
    const auto bytes = almacen.leer_archivo_cadena(ids[i]);
    out[i] = bytes ? desenlace_de(almacen, ids[i], *bytes, rosters, h)
                   : desenlace_fallido(bytes.error());
  });
  return out;
}

MemoriaDeCarga::MemoriaDeCarga(std::optional<size_t> avisos) : avisos_(std::make_unique<Avisos>()) {
  avisos_->cupo = avisos ? *avisos : avisos_por_defecto();
}

MemoriaDeCarga::~MemoriaDeCarga() = default;

store::Resultado<std::vector<core::IdObjeto>> objetos_unicos(const store::Almacen& almacen) {
  auto ids = almacen.listar_objetos();
  if (!ids) return ids;
  std::vector<core::IdObjeto> orden = *ids;
  std::ranges::sort(orden);
  if (std::ranges::adjacent_find(orden) == orden.end()) return ids;
  std::set<core::IdObjeto> vistos;
  std::erase_if(*ids, [&](const core::IdObjeto& id) { return !vistos.insert(id).second; });
  return ids;
}

store::Resultado<MemoriaDeCarga::Listado> MemoriaDeCarga::objetos(const store::Almacen& almacen) {
  std::lock_guard l(mu_);
  // The stamp is taken before the entries are read, so an entry made in between shows at
  // the next listing.
  const int64_t asentado_antes_de = ahora_ns() - kAsentadoNs;
  struct stat st {};
  std::optional<Sello> sello;
  if (::stat((almacen.raiz() / "objetos").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    sello = sello_de(st);
  if (sello && sello == listado_sello_) {
    listado_releido_ = false;
    return listado_;
  }
  listado_releido_ = true;
  listado_sello_.reset();
  listado_.reset();
  auto ids = objetos_unicos(almacen);
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto listado = std::make_shared<const std::vector<core::IdObjeto>>(std::move(*ids));
  if (sello && sello->asentado_antes_de(asentado_antes_de)) {
    listado_ = listado;
    listado_sello_ = sello;
  }
  return listado;
}

void MemoriaDeCarga::soltar(Entrada& e) {
  e.sin_avisos = false;
  if (e.aviso >= 0) avisos_->archivos.erase(e.aviso);
  // The kernel's watch goes once nothing holds it (see Vuelta::quitar_sueltos).
  e.aviso = -1;
}

void MemoriaDeCarga::olvidar_avisos() {
  for (auto& [id, e] : cadenas_) e.aviso = -1, e.sin_avisos = false;
  avisos_->archivos.clear();
  avisos_->fd = base::Descriptor();
  avisos_->carpeta = -1;
}

bool MemoriaDeCarga::leer_avisos(int objetos) {
  Avisos& a = *avisos_;
  struct stat st {};
  if (a.cupo == 0 || objetos < 0 || ::fstat(objetos, &st) != 0 || !cambios_locales(objetos)) {
    if (a.fd) olvidar_avisos();
    return false;
  }
  if (a.fd && (a.dispositivo != st.st_dev || a.inodo != st.st_ino)) olvidar_avisos();
  auto desconfiar = [&](const core::IdObjeto& id) {
    if (auto it = cadenas_.find(id); it != cadenas_.end()) it->second.sin_avisos = false;
  };
  alignas(struct inotify_event) char buf[1 << 16];
  while (a.fd) {
    const ssize_t n = ::read(a.fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      olvidar_avisos();
      break;
    }
    for (ssize_t k = 0; k < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + k);
      k += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        // Notices were lost, the objects folder's own among them perhaps: start afresh, so
        // that no file is trusted until it is looked at again under a new watch.
        olvidar_avisos();
        break;
      } else if (ev->wd == a.carpeta) {
        if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
          olvidar_avisos();
          break;
        }
        // An object's folder made, removed or renamed.
        if (ev->len > 0)
          if (auto b = store::deshex(ev->name)) desconfiar(core::IdObjeto{*b});
      } else if (auto it = a.archivos.find(ev->wd); it != a.archivos.end()) {
        auto e = cadenas_.find(it->second);
        if (e != cadenas_.end()) e->second.sin_avisos = false;
        if (ev->mask & IN_IGNORED) {
          if (e != cadenas_.end()) e->second.aviso = -1;
          a.archivos.erase(it);
        }
      }
    }
  }
  if (!a.fd) {
    a.fd = base::Descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!a.fd) return false;
    a.carpeta = ::inotify_add_watch(a.fd.get(), ruta_fd(objetos).c_str(), kAvisosCarpeta);
    if (a.carpeta < 0) {
      a.fd = base::Descriptor();
      return false;
    }
    a.dispositivo = st.st_dev;
    a.inodo = st.st_ino;
  }
  return true;
}

// One call of `desenlaces`, step by step: the ids are sorted into those answered from the
// memory and those pending, the memory is made to match the listing and the rosters, every
// pending file is looked at (on the threads), and what was found is kept.
struct MemoriaDeCarga::Vuelta {
  // What looking at one file gave.
  struct Paso {
    std::optional<core::Bytes32> huella;  // absent: the file could not be read
    std::optional<Sello> sello;           // present: settled when read, with the bytes hashed
    bool previa = false;                  // the remembered outcome's key matches
    Avisos::Vigilado vigilado;
    Desenlace nuevo;
  };

  Vuelta(MemoriaDeCarga& memoria, const store::Almacen& almacen_,
         std::span<const core::IdObjeto> ids_, const core::Rosters& rosters_, Repaso repaso_,
         core::Hilos& hilos_)
      : m(memoria),
        almacen(almacen_),
        ids(ids_),
        rosters(rosters_),
        repaso(repaso_),
        hilos(hilos_),
        ruta_objetos((almacen_.raiz() / "objetos").string()),
        objetos(::open(ruta_objetos.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        dir(objetos ? objetos.get() : -1),
        // Before anything else: a new watch set voids what `sueltos` would name.
        con_avisos(m.leer_avisos(dir)) {}

  // Lets go of the entry's watch; the kernel's goes at `quitar_sueltos` unless another entry
  // took it by then: one file may be watched for two ids (hard links).
  void soltar_y_anotar(Entrada& e) {
    if (e.aviso >= 0) sueltos.push_back(e.aviso);
    m.soltar(e);
  }

  void quitar_sueltos() {
    if (m.avisos_->fd)
      for (const int w : sueltos)
        if (!m.avisos_->archivos.contains(w)) (void)::inotify_rm_watch(m.avisos_->fd.get(), w);
    sueltos.clear();
  }

  // Entries trusted on notices need nothing but their outcome, unless every file is to be
  // read; the rest are pending: looked at, read and verified as needed. Then the memory is
  // made to match the listing and the rosters.
  void separar() {
    ++m.generacion_;
    // Each outcome is made once, in place: after a gesture nearly all of them are copies.
    out.reserve(ids.size());
    conocidas.resize(ids.size());
    size_t listadas = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
      const auto it = m.cadenas_.find(ids[i]);
      if (it != m.cadenas_.end()) {
        Entrada& e = it->second;
        e.generacion = m.generacion_;
        ++listadas;
        conocidas[i] = &e;
        if (e.sin_avisos && repaso == Repaso::avisos) {
          out.push_back(e.desenlace);
          continue;
        }
      }
      out.emplace_back();
      pendientes.push_back(i);
    }
    dejar_los_idos(listadas);
    if (m.verificadas_con_ != rosters) olvidar_lo_verificado();
    pasos.resize(pendientes.size());
    con_dispositivo = dir >= 0 && ::fstat(dir, &st_objetos) == 0;
    objetos_fieles = sellos_fieles(tipo_de(dir));
    puestos = m.avisos_->archivos.size();
    // Stamps are taken after this, so a change in between shows at the next load.
    asentado_antes_de = ahora_ns() - kAsentadoNs;
  }

  // Objects that left the listing go first, with their kernel watches, so that the ones that
  // came in can take them in this load (no pointer into the map moves on erasure).
  void dejar_los_idos(size_t listadas) {
    if (m.cadenas_.size() != listadas) {
      for (auto it = m.cadenas_.begin(); it != m.cadenas_.end();) {
        if (it->second.generacion == m.generacion_) {
          ++it;
          continue;
        }
        soltar_y_anotar(it->second);
        it = m.cadenas_.erase(it);
      }
    }
    quitar_sueltos();
  }

  // Outcomes verified against other rosters may differ in any row: they all go, and every id
  // is pending. The watches of the listed files stay with the kernel until the end, as these
  // files are watched again in this load under the same ones.
  void olvidar_lo_verificado() {
    for (auto& [id, e] : m.cadenas_) soltar_y_anotar(e);
    m.cadenas_.clear();
    std::ranges::fill(conocidas, nullptr);
    pendientes.resize(ids.size());
    std::iota(pendientes.begin(), pendientes.end(), size_t{0});
  }

  // Whether a stamp of `id`'s file stands for its bytes where the file lies (see
  // memoria.hpp); files on another device than the objects folder (a mount over the file or
  // its folder) are asked on their own.
  [[nodiscard]] bool fiel(const Sello& s, const core::IdObjeto& id) const {
    if (con_dispositivo && s.dispositivo == st_objetos.st_dev) return objetos_fieles;
    struct statfs fs {};
    const std::string ruta = ruta_objetos + "/" + store::hex(id.bytes) + "/cadena.pc";
    return ::statfs(ruta.c_str(), &fs) == 0 && sellos_fieles(static_cast<unsigned long>(fs.f_type));
  }

  // Reads and hashes the file; without a stamp taken before, the read's own fstat (taken
  // before its bytes) stands for it. Returns the stamp used.
  std::optional<Sello> leer(Paso& p, size_t i, const Entrada* conocida,
                            std::optional<Sello> sello) {
    leidas.fetch_add(1, std::memory_order_relaxed);
    struct stat visto {};
    auto bytes = leer_de_una_vez(dir, ids[i], visto);
    if (!bytes) {
      auto leidos = almacen.leer_archivo_cadena(ids[i], &visto);
      if (!leidos) {
        p.nuevo = desenlace_fallido(leidos.error());
        return std::nullopt;
      }
      bytes = std::move(*leidos);
    }
    if (!sello) sello = sello_de(visto);
    p.huella = huella_de(*bytes);
    if (sello->asentado_antes_de(asentado_antes_de)) p.sello = sello;
    if (conocida && conocida->huella == *p.huella) {
      p.previa = true;
      return sello;
    }
    p.nuevo = desenlace_de(almacen, ids[i], *bytes, rosters, hilos);
    return sello;
  }

  // The pending file `k`, on any thread: threads only read `cadenas_` and `avisos_` here,
  // and each writes its own step.
  void mirar(size_t k) {
    Paso& p = pasos[k];
    const size_t i = pendientes[k];
    const Entrada* conocida = conocidas[i];
    // Only "Refrescar" looks at a file trusted on notices. Its bytes are read in any case, and
    // when its name still gives the inode and stamp it had, it keeps its watch: what no notice
    // told of can only be in the bytes just read. A file found changed is read once more
    // below, under a new watch.
    if (conocida && conocida->sin_avisos && conocida->sello) {
      const auto sello = leer(p, i, conocida, std::nullopt);
      if (sello && sello == conocida->sello) {
        p.vigilado = {.aviso = conocida->aviso, .fiable = true, .sello = sello};
        return;
      }
      p = Paso{};
    }
    if (con_avisos)
      p.vigilado =
          m.avisos_->vigilar(dir, ruta_objetos, ids[i], !conocida || conocida->aviso < 0, puestos);
    const auto sello = p.vigilado.sello ? p.vigilado.sello : sello_de(dir, ids[i]);
    // After a gesture, a settled stamp stands for the bytes where stamps show every write.
    if (repaso == Repaso::avisos && conocida && conocida->sello && sello == conocida->sello &&
        fiel(*sello, ids[i])) {
      p.huella = conocida->huella;
      p.sello = sello;
      p.previa = true;
      return;
    }
    leer(p, i, conocida, sello);
  }

  // The entry holds the watch put for it when it may trust it and no other id holds it.
  void tomar(const core::IdObjeto& id, Entrada& e, const Avisos::Vigilado& v) {
    Avisos& av = *m.avisos_;
    const bool ajeno = v.aviso >= 0 && v.aviso != e.aviso && av.archivos.contains(v.aviso);
    if (!v.fiable || ajeno || v.aviso < 0) {
      soltar_y_anotar(e);
      if (v.aviso >= 0) sueltos.push_back(v.aviso);
      return;
    }
    if (e.aviso != v.aviso) {
      soltar_y_anotar(e);
      e.aviso = v.aviso;
      av.archivos.emplace(v.aviso, id);
    }
    e.sin_avisos = true;
  }

  // Keeps what the pending files gave: entries are updated in place (no pointer into the map
  // moves on insertion), and the ids whose files could not be read or gave no outcome (a
  // failed read, Desenlace::fallo) are dropped, so that the next load reads them again.
  // Returns how many chains were verified.
  size_t guardar() {
    size_t verificadas = 0;
    for (size_t k = 0; k < pendientes.size(); ++k) {
      const size_t i = pendientes[k];
      Entrada* conocida = conocidas[i];
      Paso& p = pasos[k];
      if (!p.huella || p.nuevo.fallo) {
        if (conocida) {
          soltar_y_anotar(*conocida);
          m.cadenas_.erase(ids[i]);
        }
        if (p.vigilado.aviso >= 0) sueltos.push_back(p.vigilado.aviso);
        out[i] = std::move(p.nuevo);
        continue;
      }
      if (p.previa) {
        conocida->sello = p.sello;
        tomar(ids[i], *conocida, p.vigilado);
        out[i] = conocida->desenlace;
        continue;
      }
      ++verificadas;
      out[i] = p.nuevo;
      auto [it, nueva] = m.cadenas_.try_emplace(ids[i]);
      Entrada& e = it->second;
      e.huella = *p.huella;
      e.sello = p.sello;
      e.desenlace = std::move(p.nuevo);
      e.generacion = m.generacion_;
      tomar(ids[i], e, p.vigilado);
    }
    quitar_sueltos();
    return verificadas;
  }

  MemoriaDeCarga& m;
  const store::Almacen& almacen;
  const std::span<const core::IdObjeto> ids;
  const core::Rosters& rosters;
  const Repaso repaso;
  core::Hilos& hilos;  // the files' and each chain's signature checks share them
  const std::string ruta_objetos;
  const base::Descriptor objetos;
  const int dir;
  const bool con_avisos;
  struct stat st_objetos {};
  bool con_dispositivo = false;
  bool objetos_fieles = false;
  int64_t asentado_antes_de = 0;
  std::vector<int> sueltos;  // watches let go of (see soltar_y_anotar)
  std::vector<Desenlace> out;
  std::vector<Entrada*> conocidas;  // per id: its entry, when the memory holds one
  std::vector<size_t> pendientes;   // the ids to look at
  std::vector<Paso> pasos;          // per pending id
  std::atomic<size_t> leidas{0}, puestos{0};
};

std::vector<Desenlace> MemoriaDeCarga::desenlaces(const store::Almacen& almacen,
                                                  std::span<const core::IdObjeto> ids,
                                                  const core::Rosters& rosters, unsigned hilos,
                                                  Repaso repaso) {
  std::lock_guard l(mu_);
  core::Hilos h(hilos);
  Vuelta v(*this, almacen, ids, rosters, repaso, h);
  v.separar();
  repartir(v.pendientes.size(), h, [&](size_t k) { v.mirar(k); });
  cadenas_verificadas_ = v.guardar();
  verificadas_con_ = rosters;
  cadenas_leidas_ = v.leidas.load();
  cadenas_miradas_ = v.pendientes.size();
  return std::move(v.out);
}

store::Resultado<core::Rosters> MemoriaDeCarga::rosters(const store::Almacen& almacen) {
  std::lock_guard l(mu_);
  std::map<core::Bytes32, bool> vistos;
  size_t verificados = 0;
  auto r = almacen.rosters([&](const core::Punto& p) {
    const core::Bytes32 h = huella_de(core::codificar(p));
    if (auto it = vistos.find(h); it != vistos.end()) return it->second;
    bool valida;
    if (auto it = puntos_.find(h); it != puntos_.end()) {
      valida = it->second;
    } else {
      valida = p.verificar_firma();
      ++verificados;
    }
    vistos.emplace(h, valida);
    return valida;
  });
  // A listing that failed leaves what was learnt for the next one.
  if (r) puntos_ = std::move(vistos);
  puntos_verificados_ = verificados;
  return r;
}

std::vector<uint32_t> MemoriaDeCarga::orden_previo() const {
  std::lock_guard l(mu_);
  return orden_;
}

void MemoriaDeCarga::recordar_orden(std::vector<uint32_t> orden) {
  std::lock_guard l(mu_);
  orden_ = std::move(orden);
}

MemoriaDeCarga::Cifras MemoriaDeCarga::cifras() const {
  std::lock_guard l(mu_);
  return {.cadenas = cadenas_.size(),
          .puntos = puntos_.size(),
          .avisos = avisos_->archivos.size(),
          .cadenas_verificadas = cadenas_verificadas_,
          .cadenas_leidas = cadenas_leidas_,
          .cadenas_miradas = cadenas_miradas_,
          .puntos_verificados = puntos_verificados_,
          .listado_releido = listado_releido_};
}

}  // namespace vorsk::app
