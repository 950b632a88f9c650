// Writes PNGs of the program's two screens, painted by the compositor through the CPU
// rasteriser with the system's fonts: the list with one row of each kind (an overdue one
// among them) and the status line, and a chain of five events with one node selected, at
// the window's 960 × 540.
//
// Given a folder as well, it also writes there the screens that names of every shape make
// (long, many-lined, right to left, differing only after a line break) at 960 × 540 and at
// 560 × 360, for a person to look at.
//
//   vorsk_pantallas lista.png cadena.png [carpeta]
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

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

bool escribir(const Modelo& m, const std::filesystem::path& salida, float ancho = 960,
              float alto = 540) {
  testing::Cuadro w(ancho, alto, &testing::tipografia_del_sistema());
  w.montar(ver_propia(m));
  std::string error;
  if (!w.png(salida, &error)) {
    std::fprintf(stderr, "%s: %s\n", salida.c_str(), error.c_str());
    return false;
  }
  return true;
}

// The chain screen of `c`, laid out and framed as opening it does.
Modelo con_cadena(const vorsk::core::CadenaCustodia& c, std::optional<uint64_t> seleccion) {
  const vorsk::core::GrafoCustodia g(c);
  Trazado t = geometria_de_widgets().trazar(c, g, kAnchoVistaCadena, kAltoVistaCadena);
  Modelo m;
  m.grafo = GrafoData{.seleccion = seleccion,
                      .cadena = c,
                      .titulo = c.nacimiento.core.nombre,
                      .posiciones = std::move(t.posiciones),
                      .pan = t.camara.pan,
                      .zoom = t.camara.zoom};
  return m;
}

bool nombres(const std::filesystem::path& carpeta) {
  const std::pair<const char*, std::string> casos[] = {
      {"tres-lineas", "Escalera\nde 3 m\n(plegable)"},
      {"tras-un-salto", "Escalera\nde 5 m\n(plegable)"},
      {"frase",
       "Escalera de aluminio de tres metros, plegable y con bandeja para herramientas, que se "
       "guarda en el garaje de la calle Mayor y hay que devolver limpia, cerrada y con las patas "
       "antideslizantes puestas antes del domingo"},
      {"rtl",
       "سلّم ألمنيوم قابل للطي 🪜🔧 بثلاث درجات للجيران في الشارع "
       "الكبير "
       "🏠"},
      {"rtl-corto", "سلّم ألمنيوم"},
      {"palabra", std::string(120, 'e')},
  };
  Modelo lista;
  lista.identidad = "ana";
  lista.estado = "tomando…";
  uint8_t n = 1;
  for (const auto& [caso, nombre] : casos)
    lista.filas.push_back(
        {.nombre = nombre, .estado = "disponible", .id = id(n++), .clase = kDisponible});
  for (const auto& [ancho, alto] : {std::pair{960.0f, 540.0f}, std::pair{560.0f, 360.0f}}) {
    const std::string tam = std::to_string(int(ancho)) + "x" + std::to_string(int(alto));
    if (!escribir(lista, carpeta / ("lista-" + tam + ".png"), ancho, alto)) return false;
    for (const auto& [caso, nombre] : casos) {
      auto c = vorsk::core::testing::cadena("nace ana");
      auto nucleo = c.nacimiento.core;
      nucleo.nombre = nombre;
      c.nacimiento =
          vorsk::core::Nacimiento::firmar(std::move(nucleo), vorsk::core::testing::clave("ana"));
      c.movimientos.push_back(vorsk::core::testing::siguiente(c, "toma beto"));
      const auto salida = carpeta / ("cadena-" + std::string(caso) + "-" + tam + ".png");
      if (!escribir(con_cadena(c, std::nullopt), salida, ancho, alto)) return false;
    }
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

  const auto c = vorsk::core::testing::cadena(
      "nace ana nombre=taladro; toma beto; devuelve beto; toma carla; falta carla nota=broca_rota");
  if (!escribir(con_cadena(c, 2), b)) return 1;
  return argc > 3 && !nombres(argv[3]) ? 1 : 0;
}
