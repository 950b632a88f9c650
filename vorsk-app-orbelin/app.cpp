/*
 * Connects the update and the screens to the UI runtime. Each message goes to `actualizar` with a
 * spawner over the handle, the shared widget geometry and the app's record of opens; a job's
 * result returns through the same handle as a later message. The geometry functions translate
 * between the widgets' camera and nodes and the model's own types.
 */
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
  g.trazar = [](const CadenaCustodia& c, const core::GrafoNavegable& grafo, float ancho,
                float alto) {
    auto d = disponer_cadena(c, grafo);
    const auto& nodos = d->dag().nodos;
    Trazado t;
    t.camara = de_widgets(widgets::nodegraph::fit_to_view(
        nodos, widgets::navigator::metricas_navegador(d->vertical()), ancho, alto));
    t.posiciones.reserve(nodos.size());
    // Node and number with the same index belong together, which lets a position be found by node
    // number.
    for (size_t i = 0; i < nodos.size(); ++i)
      t.posiciones.push_back({d->numeros()[i], nodos[i].x, nodos[i].y});
    // Comes last, because the loop above still reads through `d`.
    t.disposicion = DisposicionGuardada{std::move(d)};
    return t;
  };
  g.paso_zoom = [](float zoom, float delta) { return widgets::nodegraph::zoom_step(zoom, delta); };
  g.zoom_al_centro = [](Camara c, float zoom, float ancho, float alto) {
    const widgets::nodegraph::Camera w{{c.pan.first, c.pan.second}, c.zoom};
    return de_widgets(widgets::nodegraph::zoom_at_center(w, zoom, ancho, alto));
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
  // The handle is captured by value: a job may finish long after the update that started it has
  // returned.
  return en_serie_del_proceso([h](Msg m) { h.enviar(std::move(m)); });
}

Modelo VorskApp::init(Handle& h) { return arranque(lanzador(h)); }

Vista VorskApp::view(const Modelo& m) const { return ver_propia(m); }

Modelo VorskApp::update(Modelo m, Msg msg, Handle& h) {
  return actualizar(std::move(m), std::move(msg), lanzador(h), geometria_de_widgets(), aperturas_);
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
