/*
 * Loads and saves the minutes kept under an id, and makes or reads the seed that goes with them.
 * Both files get their path from the same id and differ in extension. The minutes pass through the
 * record codec, while the seed is raw bytes, created at first use and read back from then on.
 */
#include "vorsk-store/actas.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/archivo.hpp"
#include "vorsk-store/detail/registro.hpp"
#include "vorsk-store/detail/semilla.hpp"

namespace vorsk::store {
namespace fs = std::filesystem;
using detail::fallo;

namespace {

Resultado<std::array<uint8_t, 32>> leer_semilla_actas(const fs::path& ruta) {
  // One byte more than a seed, so a longer file shows up as a count of 33 instead of passing as
  // its first 32 bytes.
  std::array<uint8_t, 33> buf{};
  auto n = detail::leer_semilla(ruta, buf);
  if (!n) return fallo(std::move(n.error()));
  if (*n != 32) {
    sodium_memzero(buf.data(), buf.size());
    return fallo(Error::mensaje("semilla de actas corrupta"));
  }
  std::array<uint8_t, 32> semilla;
  std::copy_n(buf.begin(), 32, semilla.begin());
  sodium_memzero(buf.data(), buf.size());
  return semilla;
}

}  // namespace

Resultado<std::optional<Actas>> cargar_actas(const Almacen& a, const format::Bytes32& id) {
  const fs::path ruta = detail::ruta_de(a.raiz(), "actas", id, ".pc");
  auto bytes = detail::leer_registro(ruta);
  if (!bytes) return fallo(std::move(bytes.error()).contexto("leyendo actas"));
  // A missing file is a success with an empty optional, which callers can tell from a read
  // failure.
  if (!*bytes) return std::optional<Actas>{};
  format::FaltaMemoria falta;
  auto m = format::decodificar<Actas>(**bytes, &falta);
  if (!m)
    return fallo(
        detail::error_decodificar(ruta, m.error(), falta).contexto("deserializando actas"));
  return std::optional(std::move(*m));
}

Resultado<void> guardar_actas(const Almacen& a, const format::Bytes32& id, const Actas& m) {
  const fs::path ruta = detail::ruta_de(a.raiz(), "actas", id, ".pc");
  auto bytes = detail::codificar_para_guardar(ruta, m, "actas");
  // Returns before the write, so minutes that cannot be encoded leave the stored file as it was.
  if (!bytes) return fallo(std::move(bytes.error()));
  return detail::escribir_registro(ruta, *bytes);
}

Resultado<std::array<uint8_t, 32>> semilla_actas(const Almacen& a, const format::Bytes32& id) {
  const fs::path ruta = detail::ruta_de(a.raiz(), "actas", id, ".seed");
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) {
    auto nueva = semilla_azarosa();
    if (!nueva) return fallo(std::move(nueva.error()));
    auto creada = base::crear_exclusivo(ruta, *nueva, 0600);
    // Copied before the wipe on the next line, which clears the source buffer.
    std::array<uint8_t, 32> semilla = *nueva;
    sodium_memzero(nueva->data(), nueva->size());
    if (creada) return semilla;
    sodium_memzero(semilla.data(), semilla.size());
    // A racing caller linked its seed first: that one is the minutes' seed.
    if (creada.error().errno_raiz() != EEXIST) return fallo(std::move(creada.error()));
  }
  // Reached when the file was already there or another caller won the race; both get the same
  // length check.
  return leer_semilla_actas(ruta);
}

}  // namespace vorsk::store
