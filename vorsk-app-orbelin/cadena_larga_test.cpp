// The chain screen of a long chain builds what shows and nothing else, and what shows is what
// the whole diagram would show: the same cards, wires, colours and selection, pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vorsk-app-orbelin/actualizar.hpp"
#include "vorsk-app-orbelin/app.hpp"
#include "vorsk-app-orbelin/pantallas.hpp"
#include "vorsk-app-orbelin/testing/comun.hpp"
#include "vorsk-app-orbelin/testing/cuadro.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"
#include "vorsk-core/testing/guion.hpp"
#include "widgets/navigator/disposicion.hpp"
#include "widgets/navigator/vista.hpp"

namespace vorsk::app {
namespace {

namespace guion = core::testing;
namespace nav = widgets::navigator;
using testing::Cuadro;

// The diagram's cards as mounted: label and rectangle.
struct TarjetaMontada {
  std::string etiqueta;
  float x, y, w, h;
  friend bool operator==(const TarjetaMontada&, const TarjetaMontada&) = default;
};

std::vector<TarjetaMontada> tarjetas_montadas(const Cuadro& w) {
  std::vector<TarjetaMontada> r;
  for (size_t i = 0; i < w.nodos().size(); ++i) {
    const auto& s = w.nodos()[i].semantics;
    if (!s || s->role != 16) continue;
    const auto q = w.rect(i);
    r.push_back({std::string(*s->label), q.x, q.y, q.w, q.h});
  }
  return r;
}

// A graph drawn from everything the navigator takes: numbers sparse and repeated, edges to
// numbers no node has, self-loops, cycles, long and backward edges, every kind; and moves
// that put nodes anywhere, back where they were, or on numbers no node has.
struct CasoDeDiagrama {
  std::vector<nav::NavFlatNode> nodos;
  std::vector<std::pair<uint64_t, uint64_t>> aristas;
  std::vector<nav::PosicionNodo> movidas;
  std::optional<uint64_t> seleccion;
  widgets::nodegraph::Camera camara;
  bool vertical = true;
};

CasoDeDiagrama caso_al_azar(std::mt19937& rng) {
  auto entre = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  auto real = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  static const char* kEtiquetas[] = {
      "Tomó", "Devolvió",  "★ taladro",   "Falta: mango",
      "",     "שלום עולם", "dos\nlíneas", "una etiqueta muy larga de verdad"};
  CasoDeDiagrama c;
  c.vertical = entre(0, 3) != 0;
  const int n = entre(0, 80);
  const uint64_t rango = static_cast<uint64_t>(entre(1, 2 * n + 1));
  for (int i = 0; i < n; ++i)
    c.nodos.push_back({kEtiquetas[entre(0, 7)],
                       entre(0, 9) == 0 ? UINT64_MAX - static_cast<uint64_t>(entre(0, 2))
                                        : static_cast<uint64_t>(entre(0, static_cast<int>(rango))),
                       static_cast<nav::NavKind>(entre(0, 6))});
  auto numero = [&]() -> uint64_t {
    if (!c.nodos.empty() && entre(0, 5) != 0) return c.nodos[entre(0, n - 1)].id;
    return static_cast<uint64_t>(entre(0, static_cast<int>(rango) + 3));
  };
  for (int k = entre(0, 2 * n + 2); k > 0; --k) c.aristas.emplace_back(numero(), numero());
  // A chain's long run, so that layers are deep and edges short.
  for (int i = 1; i < n; ++i)
    if (entre(0, 1)) c.aristas.emplace_back(c.nodos[i - 1].id, c.nodos[i].id);
  for (int k = entre(0, 6); k > 0; --k)
    c.movidas.push_back({numero(), real(-400, 3000), real(-400, 3000)});
  if (entre(0, 9) == 0) c.movidas.push_back({numero(), NAN, real(0, 100)});
  if (entre(0, 9) == 0) c.movidas.push_back({numero(), real(0, 100), -INFINITY});
  // Far, but where the rasteriser still draws true (it smears a card placed near 1e38).
  if (entre(0, 9) == 0) c.movidas.push_back({numero(), real(1e5f, 1e6f), real(0, 100)});
  if (entre(0, 2)) c.seleccion = numero();
  c.camara.zoom = entre(0, 4) == 0 ? (entre(0, 1) ? 0.25f : 4.0f) : real(0.25f, 4.0f);
  c.camara.pan = {real(-2500, 300) * c.camara.zoom, real(-2500, 300) * c.camara.zoom};
  return c;
}

// Moves that leave nodes where the layout put them change nothing and are left out.
std::vector<nav::PosicionNodo> con_posiciones_de_origen(const CasoDeDiagrama& c,
                                                        const nav::Disposicion& d,
                                                        std::mt19937& rng) {
  std::vector<nav::PosicionNodo> r;
  const auto& nodos = d.dag().nodos;
  for (size_t i = 0; i < nodos.size(); ++i)
    if (rng() % 4 == 0) r.push_back({c.nodos[i].id, nodos[i].x, nodos[i].y});
  r.insert(r.end(), c.movidas.begin(), c.movidas.end());
  return r;
}

TEST(DiagramaRecortado, MuestraLoMismoQueElDiagramaEntero) {
  constexpr float kAncho = 320, kAlto = 240;
  const auto paleta = nav::NavPalette::default_palette();
  std::mt19937 rng(20261216);
  size_t recortados = 0, con_tarjetas = 0;
  for (int i = 0; i < 150; ++i) {
    CasoDeDiagrama c = caso_al_azar(rng);
    const auto d = std::make_shared<const nav::Disposicion>(c.nodos, c.aristas, c.vertical);
    // Mostly a camera near some node, so that the canvas shows part of the graph.
    if (const auto& nodos = d->dag().nodos; !nodos.empty() && rng() % 5 != 0) {
      const auto& n = nodos[rng() % nodos.size()];
      const float z = c.camara.zoom;
      c.camara.pan = {std::uniform_real_distribution<float>(-200, kAncho)(rng) - n.x * z,
                      std::uniform_real_distribution<float>(-100, kAlto)(rng) - n.y * z};
    }
    if (i % 37 == 0) c.camara.pan.y = NAN;  // the layout puts every card at the top
    const auto movidas = con_posiciones_de_origen(c, *d, rng);
    Cuadro entero(kAncho, kAlto), recortado(kAncho, kAlto);
    entero.montar(nav::navigator_dag_view<Msg>(c.nodos, c.aristas, c.camara, c.seleccion, paleta,
                                               c.vertical, movidas, 0.0f, vista_grafo()));
    recortado.montar(nav::navigator_disposicion_view<Msg>(
        d, c.camara, c.seleccion, paleta, movidas, 0.0f, vista_grafo(),
        widgets::nodegraph::Vec2f{kAncho, kAlto}));
    // Every card of the whole diagram that draws inside the canvas (its shadow included, and a
    // pixel for the layout's rounding of its height), and no other.
    const float alcance =
        1 + widgets::nodegraph::alcance_de_tarjeta(widgets::nodegraph::metricas_escaladas(
                nav::metricas_navegador(c.vertical), c.camara.zoom));
    std::vector<TarjetaMontada> visibles;
    for (const TarjetaMontada& t : tarjetas_montadas(entero))
      if (t.x <= kAncho + alcance && t.x + t.w >= -alcance && t.y <= kAlto + alcance &&
          t.y + t.h >= -alcance)
        visibles.push_back(t);
    const auto hechas = tarjetas_montadas(recortado);
    for (const TarjetaMontada& t : hechas)
      EXPECT_TRUE(std::ranges::find(visibles, t) != visibles.end()) << i << " " << t.etiqueta;
    for (const TarjetaMontada& t : visibles)
      if (t.x < kAncho && t.x + t.w > 0 && t.y < kAlto && t.y + t.h > 0)
        EXPECT_TRUE(std::ranges::find(hechas, t) != hechas.end()) << i << " " << t.etiqueta;
    recortados += tarjetas_montadas(entero).size() - hechas.size();
    con_tarjetas += !hechas.empty();
    {
      // Every edge whose wire reaches the canvas is among those handed to the node graph.
      const auto m = nav::metricas_navegador(c.vertical);
      const auto s = widgets::nodegraph::metricas_escaladas(m, c.camara.zoom);
      auto nodos = d->dag().nodos;
      for (const auto& [k, p] : nav::desplazados(*d, movidas)) nodos[k].x = p.x, nodos[k].y = p.y;
      const auto pantalla = widgets::nodegraph::nodos_en_pantalla(nodos, c.camara);
      std::vector<widgets::nodegraph::Edge> todas;
      for (const auto& [a, b] : d->dag().aristas) todas.push_back({a, b});
      const auto cables = widgets::nodegraph::precompute_edges(
          pantalla, todas, s, {}, {}, {}, widgets::nodegraph::alturas_de_tarjeta(pantalla, s));
      const auto r = nav::detail::recorte(*d, c.camara, nav::desplazados(*d, movidas),
                                          widgets::nodegraph::Vec2f{kAncho, kAlto}, m);
      for (size_t k = 0; k < todas.size(); ++k)
        if (widgets::nodegraph::cable_alcanza(cables[k], s.wire_width, {kAncho, kAlto}))
          EXPECT_TRUE(std::ranges::find(r.aristas, todas[k]) != r.aristas.end())
              << i << " arista " << todas[k].from << "→" << todas[k].to;
    }
    EXPECT_TRUE(entero.pixeles() == recortado.pixeles()) << "caso " << i;
  }
  // The cases do show cards, and do leave cards out.
  EXPECT_GT(con_tarjetas, 20u);
  EXPECT_GT(recortados, 100u);
}

// A chain opened as the program opens it: through the store and the open-chain job.
GrafoData abrir_por_el_trabajo(size_t movimientos) {
  testing::ComunDePrueba comun;
  auto c = guion::cadena("nace ana nombre=taladro");
  guion::alargar(c, guion::clave("beto"), movimientos);
  const auto id = comun.poner(c);
  Msg abierta = abrir_cadena(id, geometria_de_widgets());
  const auto* cargada = abierta.como<Msg::CadenaCargada>();
  base::invariante(cargada && cargada->grafo, "la cadena no abre");
  return *cargada->grafo;
}

TEST(CadenaLarga, SeMontaSoloLoQueSeVe) {
  Modelo m;
  m.grafo = abrir_por_el_trabajo(10000);
  Cuadro w;
  w.montar(ver_propia(m));
  auto vistas = tarjetas_montadas(w);
  // At the framing zoom (0.25) the 452-pixel row shows some 30 of the 10,001 events.
  EXPECT_GT(vistas.size(), 20u);
  EXPECT_LT(vistas.size(), 50u);
  const auto cerrar = w.con_texto("Cerrar");
  ASSERT_TRUE(cerrar);
  const auto r = w.rect(*cerrar);
  EXPECT_TRUE(w.clic(r.x + r.w / 2, r.y + r.h / 2)->como<Msg::CerrarCadena>());

  // A card clicked selects its own event, whichever part of the chain is in view.
  const TarjetaMontada& t = vistas[vistas.size() / 2];
  const auto elegido = w.clic(t.x + t.w / 2, t.y + t.h - 2);
  ASSERT_TRUE(elegido && elegido->como<Msg::SeleccionarNodo>());
  const uint64_t numero = elegido->como<Msg::SeleccionarNodo>()->nodo;
  EXPECT_EQ(t.etiqueta, numero % 2 == 1 ? "▣ Tomó" : "▣ Devolvió");

  // The last event, far below, dragged into view shows there, where the drag left it; the
  // navigator's canvas starts at (18, 72).
  EXPECT_EQ(std::ranges::count(vistas, std::string("◈ Devolvió"), &TarjetaMontada::etiqueta), 0);
  const Posicion ultima = m.grafo->posiciones.back();
  const float z = m.grafo->zoom;
  const float dx = (300 - m.grafo->pan.first) / z - ultima.x;
  const float dy = (200 - m.grafo->pan.second) / z - ultima.y;
  m = actualizar(
      std::move(m), Msg::MoverNodo{ultima.nodo, dx, dy}, [](Trabajo) {}, geometria_de_widgets());
  w.montar(ver_propia(m));
  vistas = tarjetas_montadas(w);
  const auto cabeza =
      std::ranges::find(vistas, std::string("◈ Devolvió"), &TarjetaMontada::etiqueta);
  ASSERT_NE(cabeza, vistas.end());
  EXPECT_NEAR(cabeza->x, 18 + 300, 0.5f);
  EXPECT_NEAR(cabeza->y, 72 + 200, 0.5f);
}

}  // namespace
}  // namespace vorsk::app
