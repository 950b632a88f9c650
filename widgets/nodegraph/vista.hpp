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
  Fn<uint32_t, DragPhase, float, float> on_node_drag;          // graph units
  Fn<uint32_t, uint16_t, uint32_t, uint16_t> on_connect;      // from node, pin, to node, pin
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
orbelin::compositor::View<Msg> capa_de_cables(std::vector<WirePainted> wires, float width, float flow) {
  orbelin::compositor::View<Msg> v;
  absoluto(v.style, Dim::length(0), Dim::length(0), Dim::length(0), Dim::length(0));
  v.style.size = {Dim::percent(1), Dim::percent(1)};
  if (!wires.empty()) {
    auto lista = std::make_shared<const std::vector<WirePainted>>(std::move(wires));
    v = std::move(v).paint_with(orbelin::compositor::PaintFn(
        [lista, width, flow](platform::vector::Scene& s, orbelin::text::Typesetter&, orbelin::compositor::PaintRect r) {
          pintar_cables(s, *lista, platform::geom::Point{r.x, r.y}, width, flow);
        }));
  }
  return v;
}
}  // namespace detail

template <class Msg>
orbelin::compositor::View<Msg> wires_layer(std::vector<WirePainted> wires, float width, float flow) {
  return detail::capa_de_cables<Msg>(std::move(wires), width, flow);
}

// One pin row: its label and its dot; an output dot is a drag source, an input dot a drop target.
template <class Msg>
orbelin::compositor::View<Msg> pin_view(uint32_t id, uint16_t index, uint8_t side, const std::string& label,
                                        const NodegraphPalette& palette, const NodegraphMetrics& scaled,
                                        const typename NodegraphViewSpec<Msg>::template Fn<uint32_t, uint16_t, uint32_t, uint16_t>& on_connect) {
  using V = orbelin::compositor::View<Msg>;
  using detail::Dim;
  const float r = scaled.pin_radius, h = scaled.row_height;
  V texto = V().text_aligned(label, scaled.pin_font, palette.pin_label, side == 0 ? 0 : 2);
  detail::absoluto(texto.style, Dim::length(2 * r + 4), Dim::length(2 * r + 4), Dim::length(0), Dim::length(0));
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
    punto = std::move(punto)
                .draggable([](DragPhase, float, float) -> std::optional<Msg> { return std::nullopt; })
                .drag_payload(carga_de_pin(id, index));
  }
  std::vector<V> hijos;
  hijos.push_back(std::move(texto));
  hijos.push_back(std::move(punto));
  V fila = V().children(std::move(hijos));
  detail::absoluto(fila.style, Dim::length(0), Dim::length(0), Dim::length(static_cast<float>(index) * h),
                   Dim::length(0));
  fila.style.size = {Dim::percent(1), Dim::length(h)};
  return fila;
}

template <class Msg>
orbelin::compositor::View<Msg> nodegraph_view_spec_ext(const NodegraphViewSpec<Msg>& spec,
                                                       const NodegraphExtras<Msg>& extras = {}) {
  using V = orbelin::compositor::View<Msg>;
  using detail::Dim;
  const NodegraphPalette& pal = spec.palette ? *spec.palette : NodegraphPalette::default_palette();
  const NodegraphMetrics base = spec.metrics ? *spec.metrics : NodegraphMetrics{};
  const float z = std::fmax(spec.zoom, kEpsilon);
  const NodegraphMetrics m = metricas_escaladas(base, spec.zoom);
  const Camera cam{spec.pan, spec.zoom};
  const float W = m.node_width;

  // Screen nodes, body heights and card heights.
  const std::vector<NodeSpec> nodos = nodos_en_pantalla(spec.nodes, cam);
  std::vector<float> cuerpos(nodos.size(), 0.0f);
  if (spec.body_view)
    for (size_t i = 0; i < nodos.size(); ++i)
      if (auto b = spec.body_view(nodos[i].id, z)) cuerpos[i] = std::fmax(b->second * z, 0.0f);
  const std::vector<float> alturas = alturas_de_tarjeta(nodos, m, cuerpos);

  std::vector<WirePainted> cables = precompute_wires(nodos, spec.wires, m, pal.wire, spec.wire_color, spec.wire_highlight);
  std::vector<WirePainted> aristas =
      precompute_edges(nodos, spec.edges, m, pal.wire, spec.edge_color, spec.edge_highlight, alturas, extras.edge_anchors);
  // The node edges that were drawn, in order: the handles are numbered by this list.
  std::vector<Edge> dibujadas;
  for (const Edge& e : spec.edges) {
    bool a = false, b = false;
    for (const NodeSpec& n : nodos) {
      a = a || n.id == e.from;
      b = b || n.id == e.to;
    }
    if (a && b) dibujadas.push_back(e);
  }
  cables.insert(cables.end(), aristas.begin(), aristas.end());

  std::vector<V> hijos;
  hijos.reserve(nodos.size() + 2 + 2 * aristas.size());
  V capa = detail::capa_de_cables<Msg>(std::move(cables), m.wire_width, spec.flow);
  if (spec.background_click) capa = std::move(capa).on_click(*spec.background_click);
  hijos.push_back(std::move(capa));

  const auto on_drag = std::make_shared<const decltype(spec.on_node_drag)>(spec.on_node_drag);
  const auto on_connect = std::make_shared<const decltype(spec.on_connect)>(spec.on_connect);

  for (size_t i = 0; i < nodos.size(); ++i) {
    const NodeSpec& n = nodos[i];
    const uint32_t id = n.id;
    const std::optional<NodeColors> colores = spec.node_colors ? spec.node_colors(id) : std::nullopt;
    const Color cuerpo = colores && std::get<0>(*colores) ? *std::get<0>(*colores) : pal.node_body;
    const Color cabecera = colores && std::get<1>(*colores) ? *std::get<1>(*colores) : pal.node_header;
    const Color titulo = colores && std::get<2>(*colores) ? *std::get<2>(*colores) : pal.title;
    const bool elegido = spec.is_selected && spec.is_selected(id);
    const float alto = alturas[i], alto_nodo = alto - cuerpos[i];

    std::vector<V> partes;
    V cab = V().text_aligned(n.label, base.title_font * z, titulo, 0)
                .draggable([on_drag, id, z](DragPhase f, float dx, float dy) -> std::optional<Msg> {
                  if (!*on_drag) return std::nullopt;
                  return (*on_drag)(id, f, dx / z, dy / z);
                });
    cab.style.size = {Dim::percent(1), Dim::length(m.header_height)};
    cab.style.padding.left = platform::layout::LengthPercentage::length(8);
    cab.style.padding.right = platform::layout::LengthPercentage::length(8);
    cab.style.flex_shrink = 0;
    cab.background = cabecera;
    if (spec.on_node_secondary)
      if (auto msg = spec.on_node_secondary(id)) cab = std::move(cab).on_right_click(std::move(*msg));
    partes.push_back(std::move(cab));

    std::vector<V> pines;
    for (size_t k = 0; k < n.inputs.size(); ++k)
      pines.push_back(pin_view<Msg>(id, static_cast<uint16_t>(k), 0, n.inputs[k], pal, m, spec.on_connect));
    for (size_t k = 0; k < n.outputs.size(); ++k)
      pines.push_back(pin_view<Msg>(id, static_cast<uint16_t>(k), 1, n.outputs[k], pal, m, spec.on_connect));
    V area = V().children(std::move(pines));
    detail::absoluto(area.style, Dim::length(0), Dim::length(0), Dim::length(m.header_height), Dim::length(cuerpos[i]));
    area.style.size.width = Dim::percent(1);
    partes.push_back(std::move(area));

    if (spec.body_view)
      if (auto b = spec.body_view(id, z)) {
        std::vector<V> uno;
        uno.push_back(std::move(b->first));
        V cuerpo_v = V().children(std::move(uno));
        detail::absoluto(cuerpo_v.style, Dim::length(0), Dim::length(0), Dim::length(alto_nodo), Dim::length(0));
        cuerpo_v.style.size = {Dim::percent(1), Dim::length(cuerpos[i])};
        partes.push_back(std::move(cuerpo_v));
      }

    if (m.connect_nodes) {
      V asa = V().draggable([](DragPhase, float, float) -> std::optional<Msg> { return std::nullopt; })
                  .drag_payload(carga_de_pin(id, 0))
                  .on_drop([on_connect, id](uint64_t p) -> std::optional<Msg> {
                    const auto c = soltar_en_tarjeta(p, id);
                    if (!c || !*on_connect) return std::nullopt;
                    return (*on_connect)(c->from_node, c->from_pin, c->to_node, c->to_pin);
                  })
                  .drop_hover_fill(pal.drop_hover);
      detail::absoluto(asa.style, Dim::length(0), Dim::length(0), Dim::length(m.header_height), Dim::length(0));
      asa.style.size = {Dim::percent(1), Dim::length(alto - m.header_height)};
      partes.push_back(std::move(asa));
    }

    V tarjeta = V().children(std::move(partes)).role(16).aria_label(n.label).aria_checked(elegido);
    detail::absoluto(tarjeta.style, Dim::length(n.x), Dim::automatic(), Dim::length(n.y), Dim::automatic());
    tarjeta.style.size = {Dim::length(W), Dim::length(alto)};
    tarjeta.background = cuerpo;
    tarjeta.corner_radius = base.corner_radius * z;
    if (spec.on_node_click)
      if (auto msg = spec.on_node_click(id)) tarjeta = std::move(tarjeta).on_click(std::move(*msg));
    const double blur = static_cast<double>(base.shadow_blur) * z;
    if (blur > 0)
      tarjeta = std::move(tarjeta).shadow(orbelin::compositor::Shadow{Color{0, 0, 0, 90.0f / 255.0f}, blur, 0, 0.22 * blur, 0});
    if (elegido) tarjeta = std::move(tarjeta).border(2.0, pal.wire);
    hijos.push_back(std::move(tarjeta));
  }

  if (m.connect_nodes && (extras.on_relink || extras.on_end_drag) && !aristas.empty()) {
    const auto relink = std::make_shared<const decltype(extras.on_relink)>(extras.on_relink);
    const auto end_drag = std::make_shared<const decltype(extras.on_end_drag)>(extras.on_end_drag);
    const auto nodos_c = std::make_shared<const std::vector<NodeSpec>>(nodos);
    const auto alturas_c = std::make_shared<const std::vector<float>>(alturas);
    for (size_t k = 0; k < aristas.size(); ++k)
      for (ExtremoArista fin : {ExtremoArista::Origen, ExtremoArista::Destino}) {
        Vec2f p = fin == ExtremoArista::Origen ? aristas[k].start : aristas[k].end;
        if (extras.dragged_end && extras.dragged_end->edge == k && extras.dragged_end->end == fin)
          p = a_pantalla(extras.dragged_end->point, cam);
        auto celdas = std::make_shared<std::array<float, 2>>(
            std::array<float, 2>{(p.x - cam.pan.x) / z, (p.y - cam.pan.y) / z});
        const uint32_t otro = fin == ExtremoArista::Origen ? dibujadas[k].to : dibujadas[k].from;
        V asa = V().draggable([=](DragPhase f, float dx, float dy) -> std::optional<Msg> {
                     (*celdas)[0] += dx / z;
                     (*celdas)[1] += dy / z;
                     const float x = (*celdas)[0], y = (*celdas)[1];
                     if (f != DragPhase::Move) {
                       const Vec2f s = a_pantalla({x, y}, cam);
                       if (auto t = tarjeta_en(*nodos_c, *alturas_c, m, s, otro); t && *relink) {
                         const NodeSpec& c = (*nodos_c)[*t];
                         return (*relink)(k, fin, c.id, ancla_normalizada(c.x, c.y, W, (*alturas_c)[*t], s.x, s.y));
                       }
                     }
                     if (!*end_drag) return std::nullopt;
                     return (*end_drag)(k, fin, f, x, y);
                   })
                     .aria_label("↔");
        detail::absoluto(asa.style, Dim::length(p.x - 5), Dim::automatic(), Dim::length(p.y - 5), Dim::automatic());
        asa.style.size = {Dim::length(10), Dim::length(10)};
        asa.corner_radius = 5;
        asa.background = pal.pin_out;
        hijos.push_back(std::move(asa));
      }
  }

  if (extras.dragged_end && extras.dragged_end->edge < aristas.size()) {
    const auto& d = *extras.dragged_end;
    const WirePainted& a = aristas[d.edge];
    const Vec2f fijo = d.end == ExtremoArista::Origen ? a.end : a.start;
    std::vector<WirePainted> uno{cable_arrastrado(fijo, a_pantalla(d.point, cam), pal.drop_hover)};
    hijos.push_back(detail::capa_de_cables<Msg>(std::move(uno), m.wire_width, spec.flow));
  }

  V lienzo = V().children(std::move(hijos));
  lienzo.style.size = {Dim::percent(1), Dim::percent(1)};
  lienzo.background = pal.background;
  lienzo.clip = true;
  if (spec.on_background_drag) {
    auto f = spec.on_background_drag;
    lienzo = std::move(lienzo).draggable([f](DragPhase ph, float dx, float dy) { return f(ph, dx, dy); });
  }
  if (spec.on_wheel) {
    auto f = spec.on_wheel;
    lienzo = std::move(lienzo).on_scroll([f](float, float dy) { return f(dy); });
  }
  return lienzo;
}

}  // namespace widgets::nodegraph
