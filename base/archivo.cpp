#include "base/archivo.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace base {

namespace fs = std::filesystem;

namespace {

std::atomic<InyectorFallos> g_inyector{nullptr};

int fallo_inyectado(PasoEscritura paso) {
  auto f = g_inyector.load(std::memory_order_relaxed);
  return f ? f(paso) : 0;
}

std::string nombre_temporal(const fs::path& destino) {
  static std::atomic<uint64_t> contador{0};
  uint64_t azar = 0;
  if (int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); fd >= 0) {
    if (::read(fd, &azar, sizeof azar) != sizeof azar) azar = 0;
    ::close(fd);
  }
  char sufijo[80];
  snprintf(sufijo, sizeof sufijo, ".tmp-%d-%llu-%016llx", static_cast<int>(::getpid()),
           static_cast<unsigned long long>(contador.fetch_add(1)),
           static_cast<unsigned long long>(azar));
  return "." + destino.filename().string() + sufijo;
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

Resultado<void> sincronizar(int fd, PasoEscritura paso) {
  if (int e = fallo_inyectado(paso)) return std::unexpected(Error::io(e));
  if (::fsync(fd) != 0) return std::unexpected(Error::io(errno));
  return {};
}

Resultado<void> sincronizar_dir(const fs::path& dir) {
  if (int e = fallo_inyectado(PasoEscritura::fsync_dir)) return std::unexpected(Error::io(e));
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::io(errno));
  int r = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (r != 0) return std::unexpected(Error::io(e));
  return {};
}

// Writes bytes into a new temporary beside `destino`; returns its path.
Resultado<fs::path> escribir_temporal(const fs::path& destino, std::span<const uint8_t> bytes,
                                      mode_t modo) {
  const fs::path dir = destino.parent_path();
  if (int e = fallo_inyectado(PasoEscritura::abrir)) return std::unexpected(Error::io(e));
  fs::path tmp;
  int fd = -1;
  for (int intento = 0; intento < 16 && fd < 0; ++intento) {
    tmp = dir / nombre_temporal(destino);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
    if (fd < 0 && errno != EEXIST) return std::unexpected(Error::io(errno));
  }
  if (fd < 0) return std::unexpected(Error::io(EEXIST));
  // The umask may have narrowed the mode; set it exactly.
  (void)::fchmod(fd, modo);
  auto r = escribir_fd(fd, bytes);
  if (r) r = sincronizar(fd, PasoEscritura::fsync);
  if (::close(fd) != 0 && r) r = std::unexpected(Error::io(errno));
  if (!r) {
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(r.error()));
  }
  return tmp;
}

}  // namespace

void inyectar_fallos_escritura(InyectorFallos f) { g_inyector.store(f); }

Resultado<void> escribir_atomico(const fs::path& destino, std::span<const uint8_t> bytes,
                                 OpcionesEscritura opciones) {
  auto tmp = escribir_temporal(destino, bytes, opciones.modo);
  if (!tmp) return std::unexpected(std::move(tmp.error()));
  int e = fallo_inyectado(PasoEscritura::renombrar);
  if (e == 0 && ::rename(tmp->c_str(), destino.c_str()) != 0) e = errno;
  if (e != 0) {
    if (!opciones.conservar_temporal) ::unlink(tmp->c_str());
    return std::unexpected(Error::io(e));
  }
  // The new file is in place; a failed folder sync only weakens durability of the name.
  return sincronizar_dir(destino.parent_path());
}

Resultado<void> crear_exclusivo(const fs::path& destino, std::span<const uint8_t> bytes,
                                mode_t modo) {
  auto tmp = escribir_temporal(destino, bytes, modo);
  if (!tmp) return std::unexpected(std::move(tmp.error()));
  int e = fallo_inyectado(PasoEscritura::renombrar);
  if (e == 0 && ::link(tmp->c_str(), destino.c_str()) != 0) e = errno;
  ::unlink(tmp->c_str());
  if (e != 0) return std::unexpected(Error::io(e));
  // The file now exists with its content: a failed folder sync must not report a creation
  // that a retry would then refuse as already done.
  (void)sincronizar_dir(destino.parent_path());
  return {};
}

Resultado<std::vector<uint8_t>> leer_todo(const fs::path& ruta, size_t limite) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::io(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(Error::io(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Error::io(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  std::vector<uint8_t> out;
  if (st.st_size > 0) out.reserve(std::min<size_t>(static_cast<size_t>(st.st_size), limite));
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return std::unexpected(Error::io(e));
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > limite) {
      ::close(fd);
      return std::unexpected(Error::io(EFBIG));
    }
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

Resultado<CerrojoDir> CerrojoDir::tomar(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::io(errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd);
    return std::unexpected(Error::io(e));
  }
  return CerrojoDir(fd);
}

CerrojoDir::~CerrojoDir() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

}  // namespace base
