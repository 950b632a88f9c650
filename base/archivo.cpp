// The atomic writer, stale temporaries, bounded whole-file reads and the folder lock.
#include "base/archivo.hpp"
#include "base/cierre_escrituras.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace base {

namespace fs = std::filesystem;

namespace {

// A temporary whose writer looks gone is still kept this long: a writer in another pid
// namespace (a container sharing the folder) looks gone from here while it writes.
constexpr time_t kEdadTemporalAbandonado = 60;

std::atomic<InyectorFallos> g_inyector{nullptr};

// The writes under way, and whether the process has closed them.
struct Escrituras {
  std::mutex m;
  std::condition_variable cv;
  size_t en_curso = 0;
  bool cerradas = false;
};

Escrituras& escrituras() {
  // Leaked on purpose: a detached thread may still look at it while the process ends.
  static auto* e = new Escrituras;
  return *e;
}

// One write under way while it lives; empty when the writes are closed.
class Turno {
 public:
  static std::optional<Turno> pedir() {
    Escrituras& e = escrituras();
    std::lock_guard l(e.m);
    if (e.cerradas) return std::nullopt;
    ++e.en_curso;
    return Turno();
  }
  Turno(Turno&& o) noexcept : vivo_(std::exchange(o.vivo_, false)) {}
  Turno& operator=(Turno&&) = delete;
  ~Turno() {
    if (!vivo_) return;
    Escrituras& e = escrituras();
    {
      std::lock_guard l(e.m);
      --e.en_curso;
    }
    e.cv.notify_all();
  }

 private:
  Turno() = default;
  bool vivo_ = true;
};

int fallo_inyectado(PasoEscritura paso) {
  auto f = g_inyector.load(std::memory_order_relaxed);
  return f ? f(paso) : 0;
}

uint64_t azar64() {
  static const bool listo = ::sodium_init() >= 0;
  uint64_t azar = 0;
  if (listo) ::randombytes_buf(&azar, sizeof azar);
  return azar;
}

std::string nombre_temporal(const fs::path& destino) {
  static std::atomic<uint64_t> contador{0};
  char sufijo[80];
  snprintf(sufijo, sizeof sufijo, ".tmp-%d-%llu-%016llx", static_cast<int>(::getpid()),
           static_cast<unsigned long long>(contador.fetch_add(1)),
           static_cast<unsigned long long>(azar64()));
  return "." + destino.filename().string() + sufijo;
}

bool son_digitos(std::string_view s, bool hex) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool dec = c >= '0' && c <= '9';
    if (!dec && !(hex && c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

// The writer's pid from a temporary's name ".<target>.tmp-<pid>-<n>-<16 hex>"; 0 when
// the name is no temporary of ours.
pid_t pid_de_temporal(std::string_view nombre) {
  const size_t k = nombre.rfind(".tmp-");
  if (nombre.empty() || nombre[0] != '.' || k == std::string_view::npos || k < 2) return 0;
  std::string_view resto = nombre.substr(k + 5);
  const size_t a = resto.find('-');
  if (a == std::string_view::npos) return 0;
  const size_t b = resto.find('-', a + 1);
  if (b == std::string_view::npos) return 0;
  const std::string_view pid = resto.substr(0, a), n = resto.substr(a + 1, b - a - 1),
                         azar = resto.substr(b + 1);
  if (!son_digitos(pid, false) || pid.size() > 9 || !son_digitos(n, false) || azar.size() != 16 ||
      !son_digitos(azar, true))
    return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Removes the temporaries of writers that are gone (killed mid-save), once they are old
// enough. Best effort: a folder that cannot be read is left as it is.
void limpiar_abandonados(const fs::path& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
  if (!d) return;
  const time_t antes_de = ::time(nullptr) - kEdadTemporalAbandonado;
  const pid_t yo = ::getpid();
  while (const dirent* e = ::readdir(d.get())) {
    const pid_t pid = pid_de_temporal(e->d_name);
    if (pid <= 0 || pid == yo) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // the writer may still be at work
    struct stat st {};
    if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_mtime > antes_de) continue;
    (void)::unlinkat(::dirfd(d.get()), e->d_name, 0);
  }
}

Resultado<void> escribir_fd(int fd, std::span<const uint8_t> bytes) {
  if (int e = fallo_inyectado(PasoEscritura::escribir)) return std::unexpected(Error::io(e));
  const uint8_t* p = bytes.data();
  size_t resto = bytes.size();
  while (resto > 0) {
    ssize_t n = ::write(fd, p, resto);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    p += n;
    resto -= static_cast<size_t>(n);
  }
  return {};
}

Resultado<void> sincronizar(int fd) {
  if (int e = fallo_inyectado(PasoEscritura::fsync)) return std::unexpected(Error::io(e));
  if (::fsync(fd) != 0) return std::unexpected(Error::io(errno));
  return {};
}

// Makes a rename or link in `dir` durable. Its failure is not the write's: by then the
// new name is in place.
void sincronizar_dir(const fs::path& dir) {
  if (fallo_inyectado(PasoEscritura::fsync_dir) != 0) return;
  Descriptor fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

// Writes bytes into a new temporary beside `destino`; returns its path.
Resultado<fs::path> escribir_temporal(const fs::path& destino, std::span<const uint8_t> bytes,
                                      mode_t modo) {
  const fs::path dir = destino.parent_path();
  limpiar_abandonados(dir);
  if (int e = fallo_inyectado(PasoEscritura::abrir)) return std::unexpected(Error::io(e));
  fs::path tmp;
  Descriptor fd;
  for (int intento = 0; intento < 16 && !fd; ++intento) {
    tmp = dir / nombre_temporal(destino);
    fd =
        Descriptor(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo));
    if (!fd && errno != EEXIST) return std::unexpected(Error::io(errno));
  }
  if (!fd) return std::unexpected(Error::io(EEXIST));
  // The umask may have narrowed the mode; set it exactly.
  (void)::fchmod(fd.get(), modo);
  auto r = escribir_fd(fd.get(), bytes);
  if (r) r = sincronizar(fd.get());
  if (int e = fd.cerrar(); e != 0 && r) r = std::unexpected(Error::io(e));
  if (!r) {
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(r.error()));
  }
  return tmp;
}

}  // namespace

void inyectar_fallos_escritura(InyectorFallos f) { g_inyector.store(f); }

void cerrar_escrituras() {
  Escrituras& e = escrituras();
  std::unique_lock l(e.m);
  e.cerradas = true;
  e.cv.notify_all();  // a held write goes on to its end
  e.cv.wait(l, [&] { return e.en_curso == 0; });
}

bool esperar_cierre_de_escrituras(std::chrono::milliseconds tope) {
  Escrituras& e = escrituras();
  std::unique_lock l(e.m);
  return e.cv.wait_for(l, tope, [&] { return e.cerradas; });
}

bool es_temporal(std::string_view nombre) { return pid_de_temporal(nombre) > 0; }

Resultado<void> escribir_atomico(const fs::path& destino, std::span<const uint8_t> bytes,
                                 OpcionesEscritura opciones) {
  const auto turno = Turno::pedir();
  if (!turno) return std::unexpected(Error::io(ECANCELED));
  auto tmp = escribir_temporal(destino, bytes, opciones.modo);
  if (!tmp) return std::unexpected(std::move(tmp.error()));
  int e = fallo_inyectado(PasoEscritura::renombrar);
  if (e == 0 && ::rename(tmp->c_str(), destino.c_str()) != 0) e = errno;
  if (e != 0) {
    if (!opciones.conservar_temporal) ::unlink(tmp->c_str());
    return std::unexpected(Error::io(e));
  }
  sincronizar_dir(destino.parent_path());
  return {};
}

Resultado<void> crear_exclusivo(const fs::path& destino, std::span<const uint8_t> bytes,
                                mode_t modo) {
  const auto turno = Turno::pedir();
  if (!turno) return std::unexpected(Error::io(ECANCELED));
  auto tmp = escribir_temporal(destino, bytes, modo);
  if (!tmp) return std::unexpected(std::move(tmp.error()));
  int e = fallo_inyectado(PasoEscritura::renombrar);
  if (e == 0 && ::link(tmp->c_str(), destino.c_str()) != 0) e = errno;
  ::unlink(tmp->c_str());
  if (e != 0) return std::unexpected(Error::io(e));
  sincronizar_dir(destino.parent_path());
  return {};
}

namespace {

// Faulting a large fresh buffer in 4 KiB at a time costs more than reading the file into
// it: ask for huge pages over its aligned interior. Advice only; a refusal changes nothing.
void pedir_paginas_grandes(uint8_t* p, size_t n) {
  constexpr uintptr_t kGrande = uintptr_t{2} << 20;
  const uintptr_t desde = (reinterpret_cast<uintptr_t>(p) + kGrande - 1) & ~(kGrande - 1);
  const uintptr_t hasta = (reinterpret_cast<uintptr_t>(p) + n) & ~(kGrande - 1);
  if (hasta > desde) ::madvise(reinterpret_cast<void*>(desde), hasta - desde, MADV_HUGEPAGE);
}

// Makes `v` hold `n` bytes, allocated before they are touched so that the advice applies.
void agrandar(std::vector<uint8_t>& v, size_t n) {
  v.reserve(n);
  pedir_paginas_grandes(v.data(), v.capacity());
  v.resize(n);
}

}  // namespace

Resultado<Descriptor> abrir_archivo_normal(const fs::path& ruta, struct stat& st) {
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(Error::io(errno));
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::io(errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(Error::io(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  return fd;
}

Resultado<void> comprobar_vacio_que_da(int fd, const fs::path& ruta) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(Error::io(errno));
  if (st.st_size > 0) return {};
  return std::unexpected(Error::io(EINVAL).contexto(
      ruta.string() + ": dice estar vacío pero da bytes (un archivo especial, como los de /proc)"));
}

Error demasiado_grande(const fs::path& ruta, size_t limite) {
  return Error::io(EFBIG).contexto(ruta.string() + ": más de " + std::to_string(limite) + " bytes");
}

Resultado<Descriptor> abrir_acotado(const fs::path& ruta, size_t limite, struct stat& st,
                                    struct stat* visto) {
  auto abierto = abrir_archivo_normal(ruta, st);
  if (!abierto) return std::unexpected(std::move(abierto.error()));
  if (visto) *visto = st;
  const int fd = abierto->get();
  // A file that says it is empty is probed with a few bytes before any buffer is made: an
  // empty file ends there, and a /proc or /sys file behind a link (which says nothing of
  // its size and may yield up to the limit) is refused at that cost, as a FIFO is. Eight
  // bytes at least: some such files read only in whole 8-byte entries.
  if (st.st_size == 0) {
    std::array<uint8_t, 64> sonda;
    ssize_t n;
    do n = ::read(fd, sonda.data(), sonda.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(Error::io(errno));
    if (n == 0) return abierto;
    if (auto c = comprobar_vacio_que_da(fd, ruta); !c) return std::unexpected(std::move(c.error()));
    if (::fstat(fd, &st) != 0) return std::unexpected(Error::io(errno));
    // It grew meanwhile: a regular file after all, read again from its start.
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(Error::io(errno));
  }
  if (static_cast<uint64_t>(st.st_size) > limite)
    return std::unexpected(demasiado_grande(ruta, limite));
  return abierto;
}

Resultado<std::vector<uint8_t>> leer_todo(const fs::path& ruta, size_t limite, struct stat* visto) {
  struct stat st {};
  auto abierto = abrir_acotado(ruta, limite, st, visto);
  if (!abierto) return std::unexpected(std::move(abierto.error()));
  if (st.st_size == 0) return std::vector<uint8_t>{};
  const int fd = abierto->get();
  const auto leer = [&](uint8_t* p, size_t n) {
    ssize_t r;
    do r = ::read(fd, p, n);
    while (r < 0 && errno == EINTR);
    return r;
  };
  // The bytes go straight into the result. It starts one byte past the size fstat gave, so
  // that the read that finds the end needs no second buffer; a file that grows meanwhile
  // makes it grow by doubling, never past limit + 1 bytes, and that last byte only shows
  // the file is over the limit.
  constexpr size_t kTramo = size_t{64} << 10;
  const size_t tope = limite == SIZE_MAX ? limite : limite + 1;
  try {
    std::vector<uint8_t> out;
    agrandar(out, std::min(tope, static_cast<size_t>(st.st_size) + 1));
    size_t leidos = 0;
    for (;;) {
      if (leidos == out.size()) {
        if (out.size() >= tope) return std::unexpected(demasiado_grande(ruta, limite));
        agrandar(out, std::min(tope, std::max(out.size() * 2, kTramo)));
      }
      const ssize_t n = leer(out.data() + leidos, out.size() - leidos);
      if (n < 0) return std::unexpected(Error::io(errno));
      if (n == 0) break;
      leidos += static_cast<size_t>(n);
    }
    if (leidos > limite) return std::unexpected(demasiado_grande(ruta, limite));
    out.resize(leidos);
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::io(ENOMEM));
  }
}

Resultado<CerrojoDir> CerrojoDir::tomar(const fs::path& dir) {
  Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(Error::io(errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    return std::unexpected(Error::io(errno));
  }
  return CerrojoDir(std::move(fd));
}

}  // namespace base
