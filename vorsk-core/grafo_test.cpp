// The custody graph: labels, roles, edges and actions.
#include "vorsk-core/grafo.hpp"

#include <gtest/gtest.h>

#include "vorsk-core/testing/guion.hpp"

namespace vorsk::core {
namespace {

using testing::cadena;
using Aristas = std::vector<std::pair<uint64_t, uint64_t>>;

// Reads roles through nodos(), so the result follows node order: birth at 0, movement i at i + 1.
// A repeated id yields its one shared role at each position.
std::vector<Rol> roles(const GrafoCustodia& g) {
  std::vector<Rol> out;
  for (const auto& n : g.nodos()) out.push_back(n.rol);
  return out;
}

std::vector<std::string> etiquetas(const GrafoCustodia& g) {
  std::vector<std::string> out;
  for (const auto& n : g.nodos()) out.push_back(n.etiqueta);
  return out;
}

TEST(Grafo, CadenaBienFormada) {
  // Roles start with Cabeza on the last node and anomalies overwrite it afterwards; this chain has
  // none, so node 2 keeps it.
  const auto c = cadena("nace ana nombre=taladro; toma beto; devuelve beto en=taller");
  const GrafoCustodia g(c);
  const auto nodos = g.nodos();
  ASSERT_EQ(nodos.size(), 3u);
  EXPECT_EQ(nodos[0], (Nodo{"★ taladro", 0, Rol::Normal}));
  EXPECT_EQ(nodos[1], (Nodo{"Tomó", 1, Rol::Normal}));
  EXPECT_EQ(nodos[2], (Nodo{"Devolvió", 2, Rol::Cabeza}));
  EXPECT_EQ(g.aristas(), (Aristas{{0, 1}, {1, 2}}));
  for (const auto& n : nodos) EXPECT_EQ(g.acciones(n), std::vector<Verbo>{0});
  const GrafoNavegable& interfaz = g;
  EXPECT_EQ(interfaz.nodos(), nodos);
}

// Blanks go before the cut, so padding never uses up the limit. The cut counts characters, not
// bytes: each ñ takes two bytes in UTF-8, and 24 of them must still remain.
TEST(Grafo, Etiquetas) {
  struct Caso {
    const char* guion;
    std::vector<std::string> etiquetas;
  } casos[] = {
      {"nace ana nombre=", {"★ nacimiento"}},
      {"nace ana nombre=___", {"★ nacimiento"}},
      {"nace ana nombre=__sierra__", {"★ sierra"}},
      {"nace ana nombre=abcdefghijklmnopqrstuvwxyz", {"★ abcdefghijklmnopqrstuvwx"}},
      {"nace ana nombre=ñññññññññññññññññññññññññññ", {"★ ññññññññññññññññññññññññ"}},
      {"nace ana; falta beto nota=0123456789abcdefghijklmnopqrst; falta beto nota=_; retira ana",
       {"★ taladro", "Falta: 0123456789abcdefgh", "Falta", "Retiró"}},
  };
  for (const auto& c : casos) {
    // The chain needs a name of its own: the graph keeps a pointer to it, and the constructors
    // that take a temporary are deleted.
    auto cad = cadena(c.guion);
    EXPECT_EQ(etiquetas(GrafoCustodia(cad)), c.etiquetas) << c.guion;
  }
  // Unicode White_Space beyond ASCII is trimmed too (U+00A0, U+3000).
  auto cad = cadena("nace ana");
  // Changing the name after signing invalidates the birth's signature, which alters its role but
  // not its label, so only the label is compared.
  cad.nacimiento.core.nombre = "\u00a0\u3000mesa\u3000";
  EXPECT_EQ(etiquetas(GrafoCustodia(cad))[0], "★ mesa");
}

// With no movements the last id is the birth's own, which therefore takes the head mark.
TEST(Grafo, SinMovimientos) {
  const auto c = cadena("nace ana nombre=mesa");
  const GrafoCustodia g(c);
  EXPECT_EQ(g.nodos(), (std::vector<Nodo>{{"★ mesa", 0, Rol::Cabeza}}));
  EXPECT_TRUE(g.aristas().empty());
  EXPECT_EQ(g.acciones(g.nodos()[0]), std::vector<Verbo>{0});
}

// Anomalies overwrite the head mark, so a chain whose last event is a fork or anomalous shows no
// Cabeza at all. In these scripts previo counts nodes from the birth: previo=0 adds the edge {0,
// 2}, previo=1 the edge {1, 3}. A previo matching no node gives no edge, and a bad signature
// leaves the edges alone.
TEST(Grafo, Roles) {
  struct Caso {
    const char* nombre;
    const char* guion;
    std::vector<Rol> roles;
    Aristas aristas;
    bool bifurcada;
  } casos[] = {
      {"bifurcacion al final",
       "nace ana; toma beto; toma carla previo=0",
       {Rol::Normal, Rol::Normal, Rol::Bifurcado},
       {{0, 1}, {0, 2}},
       true},
      {"bifurcacion en medio",
       "nace ana; toma beto; toma carla previo=0; devuelve beto previo=1",
       {Rol::Normal, Rol::Normal, Rol::Bifurcado, Rol::Cabeza},
       {{0, 1}, {0, 2}, {1, 3}},
       true},
      {"hueco hacia fuera",
       "nace ana; toma beto; devuelve beto previo=fuera",
       {Rol::Normal, Rol::Normal, Rol::Anomalo},
       {{0, 1}},
       false},
      {"nacimiento malo y cabeza", "nace ana mala", {Rol::Anomalo}, {}, false},
      {"firma mala en medio",
       "nace ana; toma beto mala; devuelve beto",
       {Rol::Normal, Rol::Anomalo, Rol::Anomalo},
       {{0, 1}, {1, 2}},
       false},
  };
  for (const auto& c : casos) {
    auto cad = cadena(c.guion);
    const GrafoCustodia g(cad);
    EXPECT_EQ(roles(g), c.roles) << c.nombre;
    EXPECT_EQ(g.aristas(), c.aristas) << c.nombre;
    // A single fork anywhere changes the actions of every node, the unforked ones included.
    const auto esperado = c.bifurcada ? std::vector<Verbo>{0, 3} : std::vector<Verbo>{0};
    for (const auto& n : g.nodos()) EXPECT_EQ(g.acciones(n), esperado) << c.nombre;
  }
}

TEST(Grafo, MovimientoRepetido) {
  auto c = cadena("nace ana; toma beto");
  // The copy has the same hash and the same previo, so it counts as a second movement after the
  // birth, a fork. Roles are kept by id, hence marking the copy marks the first one too.
  c.movimientos.push_back(c.movimientos[0]);
  c.movimientos.push_back(testing::siguiente(c, "devuelve beto"));
  const GrafoCustodia g(c);
  // Both copies share the id and its role; edges leaving it start at the later copy.
  EXPECT_EQ(roles(g), (std::vector<Rol>{Rol::Normal, Rol::Bifurcado, Rol::Bifurcado, Rol::Cabeza}));
  // Nodes 1 and 2 share an id and the lookup keeps the later position, so the return's edge starts
  // at 2. Both copies name the birth, which gives {0, 1} and {0, 2}.
  EXPECT_EQ(g.aristas(), (Aristas{{0, 1}, {0, 2}, {2, 3}}));
}

}  // namespace
}  // namespace vorsk::core
