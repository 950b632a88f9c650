// The node-graph widget as a view: a canvas, one layer painting every wire, one card per node.
//
// The widget keeps no state. The caller owns the camera, the positions and the selection,
// passes them on each rebuild and receives gestures as its own messages. Geometry is built
// in screen pixels: a graph point p is drawn at p × zoom + pan, lengths scaled by the zoom.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/saltos.hpp"
#include "orbelin-compositor/view.hpp"
#include "widgets/nodegraph/arrastre.hpp"
#include "widgets/nodegraph/cables.hpp"
#include "widgets/nodegraph/camara.hpp"
#include "widgets/nodegraph/modelo.hpp"

namespace widgets::nodegraph {

using orbelin::compositor::DragPhase;

// Per-node colour overrides: body, header, title.
using NodeColors = std::tuple<std::optional<Color>, std::optional<Color>, std::optional<Color>>;

template <class Msg>
struct NodegraphViewSpec {
  template <class... A>
  using Fn = std::function<std::optional<Msg>(A...)>;
  template <class View>
  using Cuerpo = std::optional<std::pair<View, float>>;

  std::optional<Msg> background_click;
  std::span<const NodeSpec> nodes;
  std::span<const WireSpec> wires;
  std::span<const Edge> edges;
  const NodegraphPalette* palette = nullptr;
  const NodegraphMetrics* metrics = nullptr;
  Fn<uint32_t, DragPhase, float, float> on_node_drag;     // graph units
  Fn<uint32_t, uint16_t, uint32_t, uint16_t> on_connect;  // from node, pin, to node, pin
  Fn<uint32_t> on_node_secondary;
  std::function<std::optional<NodeColors>(uint32_t)> node_colors;
  WireColorFn wire_color;
  WireHighlightFn wire_highlight;
  EdgeColorFn edge_color;
  EdgeHighlightFn edge_highlight;
  std::function<bool(uint32_t)> is_selected;
  Fn<uint32_t> on_node_click;
  Fn<DragPhase, float, float> on_background_drag;  // screen pixels
  Fn<float> on_wheel;
  // (node id, z) -> the card's extra content and its height in graph units.
  std::function<Cuerpo<orbelin::compositor::View<Msg>>(uint32_t, float)> body_view;
  Vec2f pan;
  float zoom = 1;
  float flow = 0;  // phase of the moving dashes; ≤ 0 draws none
  // The canvas's size in pixels, when the caller knows it: then only the cards, wires and
  // edge-end handles that draw inside it are built, so a frame costs what it shows. Absent,
  // everything is built.
  std::optional<Vec2f> viewport;
};

struct ExtremoArrastrado {
  size_t edge = 0;
  ExtremoArista end = ExtremoArista::Origen;
  Vec2f point;  // graph units
};

template <class Msg>
struct NodegraphExtras {
  template <class... A>
  using Fn = std::function<std::optional<Msg>(A...)>;
  Fn<size_t, ExtremoArista, uint32_t, std::pair<float, float>> on_relink;
  EdgeAnchorsFn edge_anchors;
  Fn<size_t, ExtremoArista, DragPhase, float, float> on_end_drag;
  std::optional<ExtremoArrastrado> dragged_end;
};

namespace detail {
using Dim = platform::layout::Dimension;
using Pos = platform::layout::Position;

inline void absoluto(platform::layout::Style& s, Dim left, Dim right, Dim top, Dim bottom) {
  s.position = Pos::Absolute;
  s.inset = {left, right, top, bottom};
}

// A layer that strokes `wires` at its own origin.
template <class Msg>
orbelin::compositor::View<Msg> capa_de_cables(std::vector<WirePainted> wires, float width,
                                              float flow) {
  orbelin::compositor::View<Msg> v;
  absoluto(v.style, Dim::length(0), Dim::length(0), Dim::length(0), Dim::length(0));
  v.style.size = {Dim::percent(1), Dim::percent(1)};
  if (!wires.empty()) {
    auto lista = std::make_shared<const std::vector<WirePainted>>(std::move(wires));
    v = std::move(v).paint_with(orbelin::compositor::PaintFn(
        [lista, width, flow](platform::vector::Scene& s, orbelin::text::Typesetter&,
                             orbelin::compositor::PaintRect r) {
          pintar_cables(s, *lista, platform::geom::Point{r.x, r.y}, width, flow);
        }));
  }
  return v;
}
}  // namespace detail

template <class Msg>
orbelin::compositor::View<Msg> wires_layer(std::vector<WirePainted> wires, float width,
                                           float flow) {
  return detail::capa_de_cables<Msg>(std::move(wires), width, flow);
}

// One pin row: its label and its dot; an output dot is a drag source, an input dot a drop target.
template <class Msg>
orbelin::compositor::View<Msg> pin_view(
    uint32_t id, uint16_t index, uint8_t side, const std::string& label,
    const NodegraphPalette& palette, const NodegraphMetrics& scaled,
    const typename NodegraphViewSpec<Msg>::template Fn<uint32_t, uint16_t, uint32_t, uint16_t>&
        on_connect) {
  using V = orbelin::compositor::View<Msg>;
  using detail::Dim;
  const float r = scaled.pin_radius, h = scaled.row_height;
  V texto = V().text_aligned(label, scaled.pin_font, palette.pin_label, side == 0 ? 0 : 2);
  detail::absoluto(texto.style, Dim::length(2 * r + 4), Dim::length(2 * r + 4), Dim::length(0),
                   Dim::length(0));
  texto.style.size.height = Dim::length(h);

  V punto;
  punto.style.size = {Dim::length(2 * r), Dim::length(2 * r)};
  punto.corner_radius = r;
  const Dim top = Dim::length((h - 2 * r) / 2);
  if (side == 0) {
    detail::absoluto(punto.style, Dim::length(-r), Dim::automatic(), top, Dim::automatic());
    punto.background = palette.pin_in;
    punto = std::move(punto)
                .on_drop([on_connect, id, index](uint64_t p) -> std::optional<Msg> {
                  if (!on_connect) return std::nullopt;
                  const Conexion c = soltar_en_entrada(p, id, index);
                  return on_connect(c.from_node, c.from_pin, c.to_node, c.to_pin);
                })
                .drop_hover_fill(palette.drop_hover);
  } else {
    detail::absoluto(punto.style, Dim::automatic(), Dim::length(-r), top, Dim::automatic());
    punto.background = palette.pin_out;
    punto =
        std::move(punto)
            .draggable([](DragPhase, float, float) -> std::optional<Msg> { return std::nullopt; })
            .drag_payload(carga_de_pin(id, index));
  }
  std::vector<V> hijos;
  hijos.push_back(std::move(texto));
  hijos.push_back(std::move(punto));
  V fila = V().children(std::move(hijos));
  detail::absoluto(fila.style, Dim::length(0), Dim::length(0),
                   Dim::length(static_cast<float>(index) * h), Dim::length(0));
  fila.style.size = {Dim::percent(1), Dim::length(h)};
  return fila;
}

// The view is built in steps, in this order (with a viewport, each leaves out what draws
// nothing inside it):
//
//   escena_en_pantalla   the graph in screen pixels: nodes, body and card heights, the wires
//                        and node edges, and which node edges were drawn
//   capa_de_fondo        one layer stroking every wire and edge, taking background clicks
//   tarjeta              one card per node: its cabecera, area_de_pines, cuerpo_de_tarjeta
//                        and asa_de_tarjeta
//   asas_de_extremos     a handle on both ends of each drawn edge, to drag it to another card
//   cable_del_extremo    the wire to the end being dragged
//   lienzo               the canvas around it all, with the pan and wheel gestures
namespace detail {

// What the steps read: the palette, the metrics unscaled and at the zoom, the camera and
// the graph in screen pixels.
struct Escena {
  NodegraphPalette pal;
  NodegraphMetrics base;
  float z = 1;  // the zoom, at least kEpsilon
  NodegraphMetrics m;
  Camera cam;
  std::vector<NodeSpec> nodos;
  std::vector<float> cuerpos;        // each card's body height
  std::vector<float> alturas;        // each card's height, its body included
  std::vector<WirePainted> cables;   // what the back layer strokes: the wires, then the edges
  std::vector<WirePainted> aristas;  // the node edges
  std::vector<Edge>
      dibujadas;  // the node edges that were drawn: the end handles are numbered by it
  std::optional<Vec2f> viewport;  // what reaches it is built; absent: everything

  // Whether card i draws inside the viewport.
  [[nodiscard]] bool se_ve(size_t i) const {
    return !viewport || tarjeta_alcanza(nodos[i], alturas[i], m, *viewport);
  }
};

// The node edges both of whose nodes are drawn, in order.
inline std::vector<Edge> aristas_dibujadas(std::span<const Edge> edges,
                                           const std::vector<NodeSpec>& nodos) {
  return aristas_con_extremos(nodos, edges);
}

template <class Msg>
Escena escena_en_pantalla(const NodegraphViewSpec<Msg>& spec, const NodegraphExtras<Msg>& extras) {
  const NodegraphMetrics base = spec.metrics ? *spec.metrics : NodegraphMetrics{};
  Escena e{.pal = spec.palette ? *spec.palette : NodegraphPalette::default_palette(),
           .base = base,
           .z = std::fmax(spec.zoom, kEpsilon),
           .m = metricas_escaladas(base, spec.zoom),
           .cam = Camera{spec.pan, spec.zoom}};
  e.nodos = nodos_en_pantalla(spec.nodes, e.cam);
  e.cuerpos.assign(e.nodos.size(), 0.0f);
  if (spec.body_view)
    for (size_t i = 0; i < e.nodos.size(); ++i)
      if (auto b = spec.body_view(e.nodos[i].id, e.z))
        e.cuerpos[i] = std::fmax(b->second * e.z, 0.0f);
  e.alturas = alturas_de_tarjeta(e.nodos, e.m, e.cuerpos);

  e.cables =
      precompute_wires(e.nodos, spec.wires, e.m, e.pal.wire, spec.wire_color, spec.wire_highlight);
  e.aristas = precompute_edges(e.nodos, spec.edges, e.m, e.pal.wire, spec.edge_color,
                               spec.edge_highlight, e.alturas, extras.edge_anchors);
  e.dibujadas = aristas_dibujadas(spec.edges, e.nodos);
  e.cables.insert(e.cables.end(), e.aristas.begin(), e.aristas.end());
  e.viewport = spec.viewport;
  if (e.viewport)
    std::erase_if(e.cables, [&](const WirePainted& w) {
      return !cable_alcanza(w, e.m.wire_width, *e.viewport);
    });
  return e;
}

template <class Msg>
orbelin::compositor::View<Msg> capa_de_fondo(const NodegraphViewSpec<Msg>& spec,
                                             std::vector<WirePainted> cables, float ancho) {
  auto capa = capa_de_cables<Msg>(std::move(cables), ancho, spec.flow);
  if (spec.background_click) capa = std::move(capa).on_click(*spec.background_click);
  return capa;
}

// The node gestures, one copy shared by the handlers of every card.
template <class Msg>
struct Gestos {
  using Spec = NodegraphViewSpec<Msg>;
  std::shared_ptr<const decltype(Spec::on_node_drag)> drag;
  std::shared_ptr<const decltype(Spec::on_connect)> connect;
};

// The title bar, which drags the card.
template <class Msg>
orbelin::compositor::View<Msg> cabecera(const NodegraphViewSpec<Msg>& spec, const Escena& e,
                                        const NodeSpec& n, Color fondo, Color titulo,
                                        const Gestos<Msg>& gestos) {
  using V = orbelin::compositor::View<Msg>;
  const uint32_t id = n.id;
  const float z = e.z;
  V cab = V().text_aligned(base::saltos_como_espacios(n.label), e.base.title_font * z, titulo, 0)
              .draggable([on_drag = gestos.drag, id, z](DragPhase f, float dx,
                                                        float dy) -> std::optional<Msg> {
                if (!*on_drag) return std::nullopt;
                return (*on_drag)(id, f, dx / z, dy / z);
              });
  // One line inside the bar, ending in "…" where it is cut, whatever the label.
  cab.nodo().text->max_lines = 1;
  cab.nodo().text->ellipsis = true;
  cab.nodo().text->overflow_anywhere = true;
  cab.style.size = {Dim::percent(1), Dim::length(e.m.header_height)};
  cab.style.padding.left = platform::layout::LengthPercentage::length(8);
  cab.style.padding.right = platform::layout::LengthPercentage::length(8);
  cab.style.flex_shrink = 0;
  cab.background = fondo;
  if (spec.on_node_secondary)
    if (auto msg = spec.on_node_secondary(id)) cab = std::move(cab).on_right_click(std::move(*msg));
  return cab;
}

// The pin rows between the title bar and the body: inputs, then outputs.
template <class Msg>
orbelin::compositor::View<Msg> area_de_pines(const NodegraphViewSpec<Msg>& spec, const Escena& e,
                                             size_t i) {
  using V = orbelin::compositor::View<Msg>;
  const NodeSpec& n = e.nodos[i];
  std::vector<V> pines;
  for (size_t k = 0; k < n.inputs.size(); ++k)
    pines.push_back(
        pin_view<Msg>(n.id, static_cast<uint16_t>(k), 0, n.inputs[k], e.pal, e.m, spec.on_connect));
  for (size_t k = 0; k < n.outputs.size(); ++k)
    pines.push_back(pin_view<Msg>(n.id, static_cast<uint16_t>(k), 1, n.outputs[k], e.pal, e.m,
                                  spec.on_connect));
  V area = V().children(std::move(pines));
  absoluto(area.style, Dim::length(0), Dim::length(0), Dim::length(e.m.header_height),
           Dim::length(e.cuerpos[i]));
  area.style.size.width = Dim::percent(1);
  return area;
}

// The caller's extra content, at the foot of the card.
template <class Msg>
std::optional<orbelin::compositor::View<Msg>> cuerpo_de_tarjeta(const NodegraphViewSpec<Msg>& spec,
                                                                const Escena& e, size_t i) {
  using V = orbelin::compositor::View<Msg>;
  if (!spec.body_view) return std::nullopt;
  auto b = spec.body_view(e.nodos[i].id, e.z);
  if (!b) return std::nullopt;
  std::vector<V> uno;
  uno.push_back(std::move(b->first));
  V cuerpo = V().children(std::move(uno));
  absoluto(cuerpo.style, Dim::length(0), Dim::length(0), Dim::length(e.alturas[i] - e.cuerpos[i]),
           Dim::length(0));
  cuerpo.style.size = {Dim::percent(1), Dim::length(e.cuerpos[i])};
  return cuerpo;
}

// Below the title bar, the whole card is a drag source and a drop target that connect
// nodes (when the metrics connect nodes rather than pins).
template <class Msg>
orbelin::compositor::View<Msg> asa_de_tarjeta(const Escena& e, size_t i,
                                              const Gestos<Msg>& gestos) {
  using V = orbelin::compositor::View<Msg>;
  const uint32_t id = e.nodos[i].id;
  V asa = V().draggable([](DragPhase, float, float) -> std::optional<Msg> { return std::nullopt; })
              .drag_payload(carga_de_pin(id, 0))
              .on_drop([on_connect = gestos.connect, id](uint64_t p) -> std::optional<Msg> {
                const auto c = soltar_en_tarjeta(p, id);
                if (!c || !*on_connect) return std::nullopt;
                return (*on_connect)(c->from_node, c->from_pin, c->to_node, c->to_pin);
              })
              .drop_hover_fill(e.pal.drop_hover);
  absoluto(asa.style, Dim::length(0), Dim::length(0), Dim::length(e.m.header_height),
           Dim::length(0));
  asa.style.size = {Dim::percent(1), Dim::length(e.alturas[i] - e.m.header_height)};
  return asa;
}

template <class Msg>
orbelin::compositor::View<Msg> tarjeta(const NodegraphViewSpec<Msg>& spec, const Escena& e,
                                       size_t i, const Gestos<Msg>& gestos) {
  using V = orbelin::compositor::View<Msg>;
  const NodeSpec& n = e.nodos[i];
  const uint32_t id = n.id;
  const std::optional<NodeColors> colores = spec.node_colors ? spec.node_colors(id) : std::nullopt;
  const Color cuerpo = colores && std::get<0>(*colores) ? *std::get<0>(*colores) : e.pal.node_body;
  const Color fondo_cabecera =
      colores && std::get<1>(*colores) ? *std::get<1>(*colores) : e.pal.node_header;
  const Color titulo = colores && std::get<2>(*colores) ? *std::get<2>(*colores) : e.pal.title;
  const bool elegido = spec.is_selected && spec.is_selected(id);

  std::vector<V> partes;
  partes.push_back(cabecera(spec, e, n, fondo_cabecera, titulo, gestos));
  partes.push_back(area_de_pines(spec, e, i));
  if (auto b = cuerpo_de_tarjeta(spec, e, i)) partes.push_back(std::move(*b));
  if (e.m.connect_nodes) partes.push_back(asa_de_tarjeta(e, i, gestos));

  V t = V().children(std::move(partes)).role(16).aria_label(n.label).aria_checked(elegido);
  absoluto(t.style, Dim::length(n.x), Dim::automatic(), Dim::length(n.y), Dim::automatic());
  t.style.size = {Dim::length(e.m.node_width), Dim::length(e.alturas[i])};
  t.background = cuerpo;
  t.corner_radius = e.base.corner_radius * e.z;
  if (spec.on_node_click)
    if (auto msg = spec.on_node_click(id)) t = std::move(t).on_click(std::move(*msg));
  const double blur = static_cast<double>(e.base.shadow_blur) * e.z;
  if (blur > 0)
    t = std::move(t).shadow(
        orbelin::compositor::Shadow{Color{0, 0, 0, 90.0f / 255.0f}, blur, 0, 0.22 * blur, 0});
  if (elegido) t = std::move(t).border(2.0, e.pal.wire);
  return t;
}

// Where the handle of edge k's end sits: the end's point, or the dragged point while that
// end is being dragged (screen).
template <class Msg>
Vec2f punto_de_asa(const NodegraphExtras<Msg>& extras, const Escena& e, size_t k,
                   ExtremoArista fin) {
  if (extras.dragged_end && extras.dragged_end->edge == k && extras.dragged_end->end == fin)
    return a_pantalla(extras.dragged_end->point, e.cam);
  return fin == ExtremoArista::Origen ? e.aristas[k].start : e.aristas[k].end;
}

// One end handle: dragged, it moves the end; dropped on a card other than the far end's,
// it relinks the edge there.
template <class Msg>
orbelin::compositor::View<Msg> asa_de_extremo(
    const NodegraphExtras<Msg>& extras, const Escena& e, size_t k, ExtremoArista fin,
    const std::shared_ptr<const decltype(extras.on_relink)>& relink,
    const std::shared_ptr<const decltype(extras.on_end_drag)>& end_drag,
    const std::shared_ptr<const std::vector<NodeSpec>>& nodos_c,
    const std::shared_ptr<const std::vector<float>>& alturas_c) {
  using V = orbelin::compositor::View<Msg>;
  const float z = e.z, W = e.m.node_width;
  const Camera cam = e.cam;
  const NodegraphMetrics m = e.m;
  const Vec2f p = punto_de_asa(extras, e, k, fin);
  auto celdas = std::make_shared<std::array<float, 2>>(
      std::array<float, 2>{(p.x - cam.pan.x) / z, (p.y - cam.pan.y) / z});
  const uint32_t otro = fin == ExtremoArista::Origen ? e.dibujadas[k].to : e.dibujadas[k].from;
  V asa = V().draggable([=](DragPhase f, float dx, float dy) -> std::optional<Msg> {
               (*celdas)[0] += dx / z;
               (*celdas)[1] += dy / z;
               const float x = (*celdas)[0], y = (*celdas)[1];
               if (f != DragPhase::Move) {
                 const Vec2f s = a_pantalla({x, y}, cam);
                 if (auto t = tarjeta_en(*nodos_c, *alturas_c, m, s, otro); t && *relink) {
                   const NodeSpec& c = (*nodos_c)[*t];
                   return (*relink)(k, fin, c.id,
                                    ancla_normalizada(c.x, c.y, W, (*alturas_c)[*t], s.x, s.y));
                 }
               }
               if (!*end_drag) return std::nullopt;
               return (*end_drag)(k, fin, f, x, y);
             })
              .aria_label("↔");
  absoluto(asa.style, Dim::length(p.x - 5), Dim::automatic(), Dim::length(p.y - 5),
           Dim::automatic());
  asa.style.size = {Dim::length(10), Dim::length(10)};
  asa.corner_radius = 5;
  asa.background = e.pal.pin_out;
  return asa;
}

template <class Msg>
void asas_de_extremos(const NodegraphExtras<Msg>& extras, const Escena& e,
                      std::vector<orbelin::compositor::View<Msg>>& hijos) {
  if (!e.m.connect_nodes || !(extras.on_relink || extras.on_end_drag) || e.aristas.empty()) return;
  const auto relink = std::make_shared<const decltype(extras.on_relink)>(extras.on_relink);
  const auto end_drag = std::make_shared<const decltype(extras.on_end_drag)>(extras.on_end_drag);
  const auto nodos_c = std::make_shared<const std::vector<NodeSpec>>(e.nodos);
  const auto alturas_c = std::make_shared<const std::vector<float>>(e.alturas);
  for (size_t k = 0; k < e.aristas.size(); ++k)
    for (ExtremoArista fin : {ExtremoArista::Origen, ExtremoArista::Destino}) {
      if (e.viewport) {
        const Vec2f p = punto_de_asa(extras, e, k, fin);
        if (!(p.x + 5 >= 0 && p.x - 5 <= e.viewport->x && p.y + 5 >= 0 && p.y - 5 <= e.viewport->y))
          continue;
      }
      hijos.push_back(asa_de_extremo<Msg>(extras, e, k, fin, relink, end_drag, nodos_c, alturas_c));
    }
}

template <class Msg>
std::optional<orbelin::compositor::View<Msg>> cable_del_extremo(const NodegraphViewSpec<Msg>& spec,
                                                                const NodegraphExtras<Msg>& extras,
                                                                const Escena& e) {
  if (!extras.dragged_end || extras.dragged_end->edge >= e.aristas.size()) return std::nullopt;
  const auto& d = *extras.dragged_end;
  const WirePainted& a = e.aristas[d.edge];
  const Vec2f fijo = d.end == ExtremoArista::Origen ? a.end : a.start;
  std::vector<WirePainted> uno{
      cable_arrastrado(fijo, a_pantalla(d.point, e.cam), e.pal.drop_hover)};
  return capa_de_cables<Msg>(std::move(uno), e.m.wire_width, spec.flow);
}

template <class Msg>
orbelin::compositor::View<Msg> lienzo(const NodegraphViewSpec<Msg>& spec,
                                      const NodegraphPalette& pal,
                                      std::vector<orbelin::compositor::View<Msg>> hijos) {
  using V = orbelin::compositor::View<Msg>;
  V l = V().children(std::move(hijos));
  l.style.size = {Dim::percent(1), Dim::percent(1)};
  l.background = pal.background;
  l.clip = true;
  if (spec.on_background_drag) {
    auto f = spec.on_background_drag;
    l = std::move(l).draggable([f](DragPhase ph, float dx, float dy) { return f(ph, dx, dy); });
  }
  if (spec.on_wheel) {
    auto f = spec.on_wheel;
    l = std::move(l).on_scroll([f](float, float dy) { return f(dy); });
  }
  return l;
}

}  // namespace detail

template <class Msg>
orbelin::compositor::View<Msg> nodegraph_view_spec_ext(const NodegraphViewSpec<Msg>& spec,
                                                       const NodegraphExtras<Msg>& extras = {}) {
  detail::Escena e = detail::escena_en_pantalla(spec, extras);
  std::vector<orbelin::compositor::View<Msg>> hijos;
  hijos.reserve(e.nodos.size() + 2 + 2 * e.aristas.size());
  hijos.push_back(detail::capa_de_fondo(spec, std::move(e.cables), e.m.wire_width));
  const detail::Gestos<Msg> gestos{
      std::make_shared<const decltype(spec.on_node_drag)>(spec.on_node_drag),
      std::make_shared<const decltype(spec.on_connect)>(spec.on_connect)};
  for (size_t i = 0; i < e.nodos.size(); ++i)
    if (e.se_ve(i)) hijos.push_back(detail::tarjeta(spec, e, i, gestos));
  detail::asas_de_extremos(extras, e, hijos);
  if (auto c = detail::cable_del_extremo(spec, extras, e)) hijos.push_back(std::move(*c));
  return detail::lienzo(spec, e.pal, std::move(hijos));
}

}  // namespace widgets::nodegraph
