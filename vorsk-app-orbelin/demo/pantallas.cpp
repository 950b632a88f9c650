// Writes PNGs of the program's two screens at 960 × 540, painted by the compositor through
// the CPU rasteriser with the system's fonts: the list with one row of each kind (an overdue
// one among them) and the status line, and a chain of five events with one node selected.
//
//   vorsk_pantallas lista.png cadena.png
#include <cstdio>
#include <string>

#include "vorsk-app-orbelin/app.hpp"
#include "vorsk-app-orbelin/testing/cuadro.hpp"
#include "vorsk-core/testing/guion.hpp"

namespace {

using namespace vorsk::app;

IdObjeto id(uint8_t b) {
  IdObjeto r;
  r.bytes.fill(b);
  return r;
}

bool escribir(const Modelo& m, const char* salida) {
  testing::Cuadro w(960, 540, &testing::tipografia_del_sistema());
  w.montar(ver_propia(m));
  std::string error;
  if (!w.png(salida, &error)) {
    std::fprintf(stderr, "%s: %s\n", salida, error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* a = argc > 1 ? argv[1] : "lista.png";
  const char* b = argc > 2 ? argv[2] : "cadena.png";

  Modelo lista;
  lista.identidad = "ana";
  lista.estado = "refrescando…";
  lista.filas = {
      {.nombre = "bicicleta", .estado = "disponible", .id = id(1), .clase = kDisponible},
      {.nombre = "escalera", .estado = "en tu mano · ⏰ vencido", .id = id(2), .clase = kEnTuMano},
      {.nombre = "taladro", .estado = "en tu mano", .id = id(3), .clase = kEnTuMano},
      {.nombre = "tienda de campaña", .estado = "en mano de otro", .id = id(4), .clase = kOtro},
      {.nombre = "carretilla", .estado = "retirado del común", .id = id(5), .clase = kOtro},
      {.nombre = "sierra", .estado = "disponible", .id = id(6), .clase = kDisponible},
      {.nombre = "proyector", .estado = "disponible", .id = id(7), .clase = kDisponible},
  };
  if (!escribir(lista, a)) return 1;

  Modelo cadena;
  const auto c = vorsk::core::testing::cadena(
      "nace ana nombre=taladro; toma beto; devuelve beto; toma carla; falta carla nota=broca_rota");
  const vorsk::core::GrafoCustodia g(c);
  const auto& geo = geometria_de_widgets();
  const Camara cam = geo.encuadre(g, kAnchoVistaCadena, kAltoVistaCadena, true);
  cadena.grafo = GrafoData{.seleccion = 2,
                           .cadena = c,
                           .titulo = "taladro",
                           .posiciones = geo.posiciones(g, true),
                           .pan = cam.pan,
                           .zoom = cam.zoom};
  return escribir(cadena, b) ? 0 : 1;
}
