#include "vorsk-app-orbelin/app.hpp"

#include <utility>

#include "vorsk-app-orbelin/actualizar.hpp"
#include "widgets/navigator/dag.hpp"
#include "widgets/navigator/disposicion.hpp"
#include "widgets/nodegraph/camara.hpp"

namespace vorsk::app {
namespace {

Camara de_widgets(const widgets::nodegraph::Camera& c) { return {{c.pan.x, c.pan.y}, c.zoom}; }

Geometria construir_geometria() {
  Geometria g;
  g.posiciones = [](const core::GrafoNavegable& grafo, bool vertical) {
    std::vector<Posicion> r;
    for (const auto& p : widgets::navigator::grafo_posiciones(grafo, vertical))
      r.push_back({p.numero, p.x, p.y});
    return r;
  };
  g.encuadre = [](const core::GrafoNavegable& grafo, float ancho, float alto, bool vertical) {
    return de_widgets(widgets::navigator::grafo_fit_camera(grafo, ancho, alto, vertical));
  };
  g.paso_zoom = [](float zoom, float delta) { return widgets::nodegraph::zoom_step(zoom, delta); };
  g.zoom_al_centro = [](Camara c, float zoom, float ancho, float alto) {
    const widgets::nodegraph::Camera w{{c.pan.first, c.pan.second}, c.zoom};
    return de_widgets(widgets::nodegraph::zoom_at_center(w, zoom, ancho, alto));
  };
  g.disponer = [](const CadenaCustodia& c, const core::GrafoNavegable& grafo) {
    return DisposicionGuardada{disponer_cadena(c, grafo)};
  };
  return g;
}

}  // namespace

const Geometria& geometria_de_widgets() {
  // Leaked on purpose: open-chain jobs on detached threads may still read it at exit.
  static const auto* g = new Geometria(construir_geometria());
  return *g;
}

Spawner VorskApp::lanzador(const Handle& h) {
  return en_serie_del_proceso([h](Trabajo t) { h.spawn(std::move(t)); });
}

Modelo VorskApp::init(Handle& h) { return arranque(lanzador(h)); }

Vista VorskApp::view(const Modelo& m) const { return ver_propia(m); }

Modelo VorskApp::update(Modelo m, Msg msg, Handle& h) {
  return actualizar(std::move(m), std::move(msg), lanzador(h), geometria_de_widgets());
}

std::optional<Msg> VorskApp::on_key(const Modelo&, const orbelin::entrada::KeyEvent& k) {
  if (k.state == orbelin::entrada::KeyState::Pressed &&
      k.key.es(orbelin::entrada::NamedKey::Escape))
    return Msg(Msg::CerrarCadena{});
  return std::nullopt;
}

std::optional<Msg> VorskApp::on_file_drop(const Modelo&, const std::filesystem::path&) {
  return std::nullopt;
}

}  // namespace vorsk::app
