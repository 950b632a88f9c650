/*
 * Builds a temporary store on disk, points the process-wide VORSK_HOME at it and writes chain
 * files under its root. The destructor puts the variable back, so fixtures alive together must end
 * in reverse order of creation.
 */
#include "vorsk-app-orbelin/testing/comun.hpp"

#include <cstdlib>
#include <fstream>

#include "vorsk-core/testing/guion.hpp"

namespace vorsk::app::testing {

namespace fs = std::filesystem;

// `dir_` is declared before `almacen_`, so the folder is there when the store opens inside it and
// is destroyed after it.
ComunDePrueba::ComunDePrueba(std::string_view identidad, const fs::path& dentro)
    : dir_(dentro), almacen_(*store::Almacen::abrir_en(dir_.ruta() / "vorsk")) {
  if (const char* h = std::getenv("VORSK_HOME")) home_previo_ = h;
  ::setenv("VORSK_HOME", raiz().c_str(), 1);
  // VORSK_HOME already points at the new store here, even with no identity to write.
  if (identidad.empty()) return;
  // The fixture's seed for the name: the same bytes core::testing::clave starts from.
  const auto semilla = core::hash_contenido(
      std::span(reinterpret_cast<const uint8_t*>(identidad.data()), identidad.size()));
  const std::string nombre(identidad);
  std::ofstream(raiz() / "identidad" / (nombre + ".seed"), std::ios::binary)
      .write(reinterpret_cast<const char*>(semilla.data()), semilla.size());
  fs::permissions(raiz() / "identidad" / (nombre + ".seed"),
                  fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(raiz() / "identidad" / "activa", std::ios::binary) << nombre;
}

// An empty `home_previo_` means the variable was unset before, which differs from set to "".
ComunDePrueba::~ComunDePrueba() {
  if (home_previo_) ::setenv("VORSK_HOME", home_previo_->c_str(), 1);
  else ::unsetenv("VORSK_HOME");
}

core::IdObjeto ComunDePrueba::poner(const core::CadenaCustodia& c) const {
  const auto id = c.nacimiento.id();
  const auto b = core::codificar(c);
  poner_bytes(store::hex(id.bytes),
              std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  return id;
}

// Overwrites an earlier chain file; `carpeta` is not checked, so it need not be the hex of an id.
void ComunDePrueba::poner_bytes(const std::string& carpeta, std::string_view bytes) const {
  const fs::path d = raiz() / "objetos" / carpeta;
  fs::create_directories(d);
  std::ofstream(d / "cadena.pc", std::ios::binary).write(bytes.data(), bytes.size());
}

fs::path ComunDePrueba::ruta_cadena(const core::IdObjeto& id) const {
  return raiz() / "objetos" / store::hex(id.bytes) / "cadena.pc";
}

}  // namespace vorsk::app::testing
