// Settings files read in passes of whole tramos; see detail/tramos.hpp for why.
#include "zarn-config/detail/tramos.hpp"

#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/archivo.hpp"
#include "zarn-config/detail/cupo.hpp"

namespace zarn::detail {
namespace {

std::atomic<GanchoTramo> g_gancho{nullptr};
std::atomic<GanchoSello> g_gancho_sello{nullptr};

bool mismo_instante(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// One pass over the open file from its start, each tramo checked with `igual`: false at
// the first one that differs (its length included, so a file that grew or shrank differs).
base::Resultado<bool> repasar(int fd, int pasada, std::vector<char>& tramo,
                              const std::function<bool(size_t, std::string_view)>& igual) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(base::Error::io(errno));
  for (size_t k = 0;; ++k) {
    const ssize_t n = leer_tramo(fd, tramo.data(), pasada, k);
    if (n < 0) return std::unexpected(base::Error::io(errno));
    if (!igual(k, std::string_view(tramo.data(), static_cast<size_t>(n)))) return false;
    if (static_cast<size_t>(n) < kTramo) return true;
  }
}

}  // namespace

void poner_gancho_tramo(GanchoTramo g) { g_gancho.store(g); }
void poner_gancho_sello(GanchoSello g) { g_gancho_sello.store(g); }

ssize_t leer_tramo(int fd, char* destino, int pasada, size_t indice) {
  if (GanchoTramo g = g_gancho.load(std::memory_order_relaxed)) g(pasada, indice);
  // A regular file gives fewer bytes than asked only at its end or on a signal; either way
  // the next read tells, so a tramo holds the same bytes of the file in every pass.
  size_t leidos = 0;
  while (leidos < kTramo) {
    const ssize_t n = ::read(fd, destino + leidos, kTramo - leidos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    leidos += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(leidos);
}

Huella::Marca Huella::marca(std::string_view tramo) {
  const XXH128_hash_t h = XXH3_128bits(tramo.data(), tramo.size());
  return Marca{h.low64, h.high64, tramo.size()};
}

void Huella::anotar(std::string_view tramo) { marcas_.push_back(marca(tramo)); }

bool Huella::coincide(size_t indice, std::string_view tramo) const {
  return indice < marcas_.size() && marcas_[indice] == marca(tramo);
}

bool Sello::operator==(const Sello& o) const {
  return tamano == o.tamano && mismo_instante(modificado, o.modificado) &&
         mismo_instante(cambiado, o.cambiado);
}

base::Resultado<Sello> sellar(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(base::Error::io(errno));
  Sello s{st.st_size, st.st_mtim, st.st_ctim};
  if (GanchoSello g = g_gancho_sello.load(std::memory_order_relaxed)) g(s);
  return s;
}

// Trusting the bytes whenever the link count moved, rather than reading them once more,
// would let through a writer that sets the modification time back while the file is
// renamed over; the extra pass costs a read only when the change time alone moved.
bool una_version(int fd, const Sello& antes,
                 const std::function<bool(size_t, std::string_view)>& igual) {
  auto despues = sellar(fd);
  if (!despues) return false;
  if (*despues == antes) return true;
  if (despues->tamano != antes.tamano || !mismo_instante(despues->modificado, antes.modificado))
    return false;
  std::vector<char> tramo(kTramo);
  auto desde = sellar(fd);
  if (!desde) return false;
  auto igual_ahora = repasar(fd, 3, tramo, igual);
  auto hasta = sellar(fd);
  return igual_ahora && *igual_ahora && hasta && *hasta == *desde;
}

base::Error cambio_al_leer(const std::filesystem::path& ruta) {
  return base::Error::io(EAGAIN).contexto(ruta.string() + ": cambió mientras se leía");
}

base::Resultado<std::vector<uint8_t>> leer_version(const std::filesystem::path& ruta,
                                                   size_t limite) {
  auto error_io = [] { return std::unexpected(base::Error::io(errno)); };
  try {
    std::vector<char> tramo(kTramo);
    for (int intento = 0; intento < kIntentos; ++intento) {
      struct stat st {};
      auto fd = base::abrir_acotado(ruta, limite, st);
      if (!fd) return std::unexpected(std::move(fd.error()));
      auto antes = sellar(fd->get());
      if (!antes) return std::unexpected(std::move(antes.error()));
      std::vector<uint8_t> bytes;
      bytes.reserve(static_cast<size_t>(st.st_size));  // abrir_acotado bounded it
      for (size_t k = 0;; ++k) {
        const ssize_t n = leer_tramo(fd->get(), tramo.data(), 1, k);
        if (n < 0) return error_io();
        if (bytes.size() + static_cast<size_t>(n) > limite)
          return std::unexpected(base::demasiado_grande(ruta, limite));
        bytes.insert(bytes.end(), tramo.data(), tramo.data() + n);
        if (static_cast<size_t>(n) < kTramo) break;
      }
      // Each tramo of a later pass is the one at its place in `bytes`, of the same length.
      auto igual = [&bytes](size_t k, std::string_view t) {
        const size_t desde = k * kTramo;
        return desde <= bytes.size() && t.size() == std::min(kTramo, bytes.size() - desde) &&
               (t.empty() || std::memcmp(bytes.data() + desde, t.data(), t.size()) == 0);
      };
      auto igual_ahora = repasar(fd->get(), 2, tramo, igual);
      if (!igual_ahora) return std::unexpected(std::move(igual_ahora.error()));
      if (*igual_ahora && una_version(fd->get(), *antes, igual)) return bytes;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(sin_memoria(ruta));
  }
  return std::unexpected(cambio_al_leer(ruta));
}

}  // namespace zarn::detail
