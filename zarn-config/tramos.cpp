// Settings files read in passes of whole tramos; see detail/tramos.hpp for why.
#include "zarn-config/detail/tramos.hpp"

#include <unistd.h>
#include <xxhash.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/archivo.hpp"

namespace zarn::detail {
namespace {

std::atomic<GanchoTramo> g_gancho{nullptr};

}  // namespace

void poner_gancho_tramo(GanchoTramo g) { g_gancho.store(g); }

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
  return tamano == o.tamano && modificado.tv_sec == o.modificado.tv_sec &&
         modificado.tv_nsec == o.modificado.tv_nsec && cambiado.tv_sec == o.cambiado.tv_sec &&
         cambiado.tv_nsec == o.cambiado.tv_nsec;
}

base::Resultado<Sello> sellar(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(base::Error::io(errno));
  return Sello{st.st_size, st.st_mtim, st.st_ctim};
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
      if (::lseek(fd->get(), 0, SEEK_SET) != 0) return error_io();
      bool igual = true;
      for (size_t k = 0, visto = 0; igual; ++k) {
        const ssize_t n = leer_tramo(fd->get(), tramo.data(), 2, k);
        if (n < 0) return error_io();
        const auto largo = static_cast<size_t>(n);
        igual = visto + largo <= bytes.size() &&
                (largo == 0 || std::memcmp(bytes.data() + visto, tramo.data(), largo) == 0);
        visto += largo;
        if (largo < kTramo) {
          igual = igual && visto == bytes.size();
          break;
        }
      }
      auto despues = sellar(fd->get());
      if (!despues) return std::unexpected(std::move(despues.error()));
      if (igual && *despues == *antes) return bytes;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(base::Error::io(ENOMEM));
  }
  return std::unexpected(cambio_al_leer(ruta));
}

}  // namespace zarn::detail
