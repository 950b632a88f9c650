// The `vorsk` command: makes the identities and objects that the application lists.
//
//   vorsk identity new <nombre>   a fresh identity; the store's first one becomes active
//   vorsk object new <nombre>     an object born in the commons, signed by the active identity
//
// Both work on the store at VORSK_HOME (else under HOME), through the store's own functions.
// Exit codes: 0 done, 1 the store refused or failed (its texts on stderr, from the outermost
// to the cause), 2 bad arguments
// (the usage text on stderr).
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/panic.hpp"
#include "base/utf8.hpp"
#include "vorsk-core/cadena.hpp"
#include "vorsk-store/almacen.hpp"

namespace {

using namespace vorsk;

constexpr int kUso = 2;
constexpr int kFallo = 1;

constexpr std::string_view kTextoUso =
    "uso: vorsk identity new <nombre>\n"
    "     vorsk object new <nombre>\n";

int uso(std::string_view motivo = {}) {
  if (!motivo.empty()) fmt::print(stderr, "vorsk: {}\n", motivo);
  fmt::print(stderr, "{}", kTextoUso);
  return kUso;
}

// The whole chain of texts: the outermost alone may lack the path or the reason.
int fallo(const base::Error& e) {
  fmt::print(stderr, "vorsk: {}\n", e.cadena());
  return kFallo;
}

// A name someone will read on a card: not blank, and text the store can keep.
bool nombre_usable(std::string_view n) {
  return base::utf8_valido(n) && !base::recortar_espacios(n).empty();
}

int identidad_nueva(std::string_view nombre) {
  auto almacen = store::Almacen::abrir();
  if (!almacen) return fallo(almacen.error());
  auto clave = almacen->crear_identidad(nombre);
  if (!clave) return fallo(clave.error());
  const std::string id = store::hex(clave->identity_id().bytes);
  const auto activa = almacen->identidad_activa();
  if (activa && *activa == nombre) fmt::print("identidad «{}» creada y activa: {}\n", nombre, id);
  else fmt::print("identidad «{}» creada: {}\n", nombre, id);
  return 0;
}

// The object is donated to the commons at its donor's place (named after the identity).
// Stored through an import, so an object that already exists keeps its chain untouched.
int objeto_nuevo(std::string_view nombre) {
  auto almacen = store::Almacen::abrir();
  if (!almacen) return fallo(almacen.error());
  auto activo = almacen->keypair_activo();
  if (!activo) {
    // A marker that is there but unusable: making an identity would not change what it names.
    if (const auto motivo = almacen->motivo_sin_identidad(activo.error())) {
      fmt::print(stderr, "vorsk: {}\n", *motivo);
      return kFallo;
    }
    return fallo(activo.error());
  }
  const auto& [identidad, clave] = *activo;
  core::NacimientoCore nucleo{
      .autor = {},
      .titulo = core::Donacion{},
      .regimen = core::Regimen::Abierto,
      .nombre = std::string(nombre),
      .hashes = {},
      .texto_1 = {},
      .punto = core::IdPunto::desde_nombre(identidad),
  };
  const core::CadenaCustodia cadena{
      .nacimiento = core::Nacimiento::firmar(std::move(nucleo), clave), .movimientos = {}};
  auto hecho = almacen->importar_cadena(core::codificar(cadena));
  if (!hecho) return fallo(hecho.error());
  const std::string id = store::hex(hecho->id.bytes);
  if (!hecho->nueva) {
    fmt::print(stderr, "vorsk: el objeto «{}» ya existe: {}\n", nombre, id);
    return kFallo;
  }
  fmt::print("objeto «{}» dado de alta: {}\n", nombre, id);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::instalar_panico();
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() != 3 || args[1] != "new") return uso();
  if (args[0] != "identity" && args[0] != "object") return uso();
  if (!nombre_usable(args[2]))
    return uso("el nombre no puede estar en blanco ni ser texto inválido");
  return args[0] == "identity" ? identidad_nueva(args[2]) : objeto_nuevo(args[2]);
}
