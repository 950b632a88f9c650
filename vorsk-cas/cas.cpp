/*
 * Carries out the blob operations for a folder and for a map in memory, both answering through
 * `ResultadoCas`. The folder methods that take a key check it before building a path from it, then
 * turn system failures into `CasError::Backend`. Absence is not a failure in either backend: a
 * read gives an empty optional and a removal succeeds. Neither compares content with its key;
 * `Cas::get` does that after reading, and `texto` words the mismatch it finds.
 */
#include "vorsk-cas/cas.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "base/archivo.hpp"
#include "base/utf8.hpp"

namespace vorsk::cas {

namespace fs = std::filesystem;

namespace {

std::unexpected<CasError> fallo(std::string texto) {
  return std::unexpected(CasError{CasError::Backend{std::move(texto)}});
}
std::unexpected<CasError> fallo_io(int e) { return fallo(std::strerror(e)); }
std::unexpected<CasError> fallo(const base::Error& e) { return fallo(e.texto()); }

// One plain file name: never empty, ".", "..", nor holding a separator or NUL.
bool clave_valida(std::string_view k) {
  // Joining an absolute key to the root would discard the root, and a NUL would cut the path short
  // at `c_str()`: "a\0b" would unlink "a".
  return !k.empty() && k != "." && k != ".." && k.find('/') == std::string_view::npos &&
         k.find('\0') == std::string_view::npos;
}

std::unexpected<CasError> clave_rechazada() {
  return fallo("clave de blob no válida (no es un nombre de archivo)");
}

}  // namespace

std::string CasError::texto() const {
  // Relies on the variant having just two alternatives: with a third, the `std::get` below would
  // throw.
  if (const auto* b = std::get_if<Backend>(&tipo)) return "backend de CAS: " + b->texto;
  const auto& c = std::get<Corrupto>(tipo);
  return "blob corrupto: pedí " + hex(c.pedido) + " y el contenido hashea a " + hex(c.real);
}

ResultadoCas<FsBackend> FsBackend::abrir(const fs::path& raiz) {
  std::error_code ec;
  fs::create_directories(raiz, ec);
  if (ec) return fallo(ec.message());
  // create_directories reports nothing when a non-folder already sits at the path.
  if (!fs::is_directory(raiz, ec)) return fallo_io(ec ? ec.value() : ENOTDIR);
  return FsBackend(raiz);
}

ResultadoCas<std::optional<std::vector<uint8_t>>> FsBackend::leer(const std::string& clave) const {
  if (!clave_valida(clave)) return clave_rechazada();
  try {
    auto r = base::leer_todo(raiz_ / clave, base::kLimiteRegistro);
    if (!r) {
      // Only ENOENT counts as absence; a permission error, for example, must stay an error or the
      // blob would seem never stored.
      if (r.error().errno_raiz() == ENOENT) return std::nullopt;
      return fallo(r.error());
    }
    return std::optional(std::move(*r));
  } catch (const std::bad_alloc&) {
    return fallo_io(ENOMEM);
  }
}

ResultadoCas<void> FsBackend::escribir(const std::string& clave,
                                       std::span<const uint8_t> bytes) const {
  if (!clave_valida(clave)) return clave_rechazada();
  auto r = base::escribir_atomico(raiz_ / clave, bytes, {.modo = 0644, .conservar_temporal = true});
  if (!r) return fallo(r.error());
  return {};
}

ResultadoCas<bool> FsBackend::existe(const std::string& clave) const {
  if (!clave_valida(clave)) return clave_rechazada();
  struct stat st {};
  // `Cas::put` skips writing on true, while a failed look gives false and leads it to attempt the
  // write.
  return ::stat((raiz_ / clave).c_str(), &st) == 0;
}

ResultadoCas<void> FsBackend::borrar(const std::string& clave) const {
  if (!clave_valida(clave)) return clave_rechazada();
  if (::unlink((raiz_ / clave).c_str()) != 0 && errno != ENOENT) return fallo_io(errno);
  return {};
}

ResultadoCas<std::vector<std::string>> FsBackend::claves() const {
  std::error_code ec;
  fs::directory_iterator it(raiz_, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
    return fallo(ec.message());
  }
  std::vector<std::string> out;
  for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
    if (ec) return fallo(ec.message());
    std::string nombre = it->path().filename().string();
    if (base::utf8_valido(nombre)) out.push_back(std::move(nombre));
  }
  // A failed increment can leave the iterator at its end, which skips the check inside the loop;
  // without this one a partial list would pass as complete.
  if (ec) return fallo(ec.message());
  return out;
}

ResultadoCas<std::optional<std::vector<uint8_t>>> MemBackend::leer(const std::string& clave) const {
  const auto it = blobs_.find(clave);
  if (it == blobs_.end()) return std::nullopt;
  // Hands out a copy, so the caller's changes never reach the stored blob.
  return std::optional(it->second);
}

ResultadoCas<void> MemBackend::escribir(const std::string& clave,
                                        std::span<const uint8_t> bytes) const {
  // Copies the span, so the caller's buffer may go away afterwards; an existing key gets the new
  // bytes.
  blobs_.insert_or_assign(clave, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return {};
}

ResultadoCas<bool> MemBackend::existe(const std::string& clave) const {
  return blobs_.contains(clave);
}

ResultadoCas<void> MemBackend::borrar(const std::string& clave) const {
  blobs_.erase(clave);
  return {};
}

ResultadoCas<std::vector<std::string>> MemBackend::claves() const {
  std::vector<std::string> out;
  out.reserve(blobs_.size());
  for (const auto& [k, v] : blobs_) out.push_back(k);
  return out;
}

}  // namespace vorsk::cas
