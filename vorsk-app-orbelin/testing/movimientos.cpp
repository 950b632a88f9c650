// Gives the first objects of a store (in list order) a history: each gets takes and returns
// by the active identity, alternating and ending returned, through the gesture the program
// runs. Used to make stores for timing the window.
//
//   vorsk_movimientos <objetos> <movimientos>     on the store at VORSK_HOME (else HOME)
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "vorsk-app-orbelin/trabajos.hpp"

int main(int argc, char** argv) {
  using namespace vorsk;
  if (argc != 3) {
    std::fprintf(stderr, "uso: vorsk_movimientos <objetos> <movimientos>\n");
    return 2;
  }
  const size_t objetos = std::stoul(argv[1]);
  const size_t movimientos = std::stoul(argv[2]);
  auto almacen = store::Almacen::abrir();
  if (!almacen) {
    std::fprintf(stderr, "%s\n", almacen.error().texto().c_str());
    return 1;
  }
  std::vector<std::pair<std::string, core::IdObjeto>> lista;
  for (const auto& id : almacen->listar_objetos().value_or(std::vector<core::IdObjeto>{}))
    if (auto c = almacen->cargar_cadena(id)) lista.emplace_back(c->nacimiento.core.nombre, id);
  std::ranges::stable_sort(lista, {}, &std::pair<std::string, core::IdObjeto>::first);
  lista.resize(std::min(lista.size(), objetos));
  for (const auto& [nombre, id] : lista) {
    for (size_t k = 0; k < movimientos; ++k) {
      const core::Accion a =
          k % 2 == 0 ? core::Accion(core::Tomo{}) : core::Accion(core::Devolvio{});
      if (auto r = app::gesto_en(*almacen, id, a); !r) {
        std::fprintf(stderr, "%s: %s\n", nombre.c_str(), r.error().c_str());
        return 1;
      }
    }
    std::printf("%s: %zu movimientos\n", nombre.c_str(), movimientos);
  }
  return 0;
}
