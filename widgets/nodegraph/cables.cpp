// Wire geometry, curves and strokes.
#include "widgets/nodegraph/cables.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "widgets/nodegraph/detail/indice.hpp"

namespace widgets::nodegraph {

namespace {

using platform::geom::BezPath;
using platform::geom::Point;

// Each id's first position among the nodes, found in constant time: a wire's two ends are
// looked up once per wire, and a graph may have many thousands of both.
detail::IndicePlano<uint32_t> primeros(std::span<const NodeSpec> nodes) {
  detail::IndicePlano<uint32_t> indice(nodes.size());
  // The later assignment wins, so walking back leaves each id at its first node.
  for (size_t i = nodes.size(); i-- > 0;) indice.asignar(nodes[i].id, i);
  return indice;
}

float altura(std::span<const NodeSpec> nodes, std::span<const float> heights,
             const NodegraphMetrics& m, size_t i) {
  if (i < heights.size()) return heights[i];
  return m.node_height(nodes[i].inputs.size(), nodes[i].outputs.size());
}

// W/2 ÷ |dx| with an infinite ratio for a delta within the epsilon.
float razon(float mitad, float d) {
  const float a = std::fabs(d);
  return a <= kEpsilon ? std::numeric_limits<float>::infinity() : mitad / a;
}

// Where the segment from the card's centre towards `hacia` leaves the card, or the card's
// anchor when one is given.
Vec2f borde(const NodeSpec& n, float w, float h, Vec2f hacia, const std::optional<Vec2f>& ancla) {
  if (ancla) return {n.x + ancla->x * w, n.y + ancla->y * h};
  const Vec2f c{n.x + w / 2, n.y + h / 2};
  const float dx = hacia.x - c.x, dy = hacia.y - c.y;
  const float t = std::fmin(razon(w / 2, dx), razon(h / 2, dy));
  // Coincident centres: leave from the middle of the right side.
  if (std::isinf(t)) return {n.x + w, c.y};
  return {c.x + t * dx, c.y + t * dy};
}

// −1 on the card's left border, +1 on its right, else towards the other end.
float direccion(float px, float card_x, float w, float otro_x) {
  if (px <= card_x + 0.5f) return -1;
  if (px >= card_x + w - 0.5f) return 1;
  return otro_x < px ? -1.0f : 1.0f;
}

// Directions that leave along `sentido` and arrive against it.
void opuestas(WirePainted& p, float sentido) {
  p.start_dir = sentido;
  p.end_dir = -sentido;
}

// Colour and highlight from the caller's callbacks, else the default colour, not highlighted.
template <class Spec, class ColorFn, class HighlightFn>
void colorear(WirePainted& p, const Spec& spec, const Color& defecto, const ColorFn& color,
              const HighlightFn& resalta) {
  std::optional<Color> c;
  if (color) c = color(spec);
  p.color = c.value_or(defecto);
  p.highlighted = resalta ? resalta(spec) : false;
}

}  // namespace

std::vector<NodeSpec> nodos_en_pantalla(std::span<const NodeSpec> nodes, const Camera& camera) {
  std::vector<NodeSpec> out(nodes.begin(), nodes.end());
  for (auto& n : out) {
    n.x = n.x * camera.zoom + camera.pan.x;
    n.y = n.y * camera.zoom + camera.pan.y;
  }
  return out;
}

std::vector<float> alturas_de_tarjeta(std::span<const NodeSpec> screen_nodes,
                                      const NodegraphMetrics& scaled,
                                      std::span<const float> body_heights) {
  std::vector<float> out;
  out.reserve(screen_nodes.size());
  for (size_t i = 0; i < screen_nodes.size(); ++i) {
    const float cuerpo = i < body_heights.size() ? std::fmax(body_heights[i], 0.0f) : 0.0f;
    out.push_back(
        scaled.node_height(screen_nodes[i].inputs.size(), screen_nodes[i].outputs.size()) + cuerpo);
  }
  return out;
}

std::vector<WirePainted> precompute_wires(std::span<const NodeSpec> screen_nodes,
                                          std::span<const WireSpec> wires,
                                          const NodegraphMetrics& scaled,
                                          const Color& default_color, const WireColorFn& wire_color,
                                          const WireHighlightFn& wire_highlight) {
  std::vector<WirePainted> out;
  out.reserve(wires.size());
  const float w = scaled.node_width;
  const auto primero = primeros(screen_nodes);
  for (const auto& wire : wires) {
    const auto is = primero.valor(wire.from);
    const auto it = primero.valor(wire.to);
    if (!is || !it) continue;
    const NodeSpec& s = screen_nodes[*is];
    const NodeSpec& t = screen_nodes[*it];
    WirePainted p;
    const bool atras = t.x < s.x;
    if (scaled.flip_backward_wires && atras) {
      p.start.x = s.x;
      p.end.x = t.x + w;
      opuestas(p, -1);
    } else {
      p.start.x = s.x + w;
      p.end.x = t.x;
      opuestas(p, 1);
    }
    p.start.y = s.y + scaled.header_height + 3 +
                (static_cast<float>(wire.from_pin) + 0.5f) * scaled.row_height;
    p.end.y = t.y + scaled.header_height + 3 +
              (static_cast<float>(wire.to_pin) + 0.5f) * scaled.row_height;
    colorear(p, wire, default_color, wire_color, wire_highlight);
    out.push_back(p);
  }
  return out;
}

std::vector<WirePainted> precompute_edges(std::span<const NodeSpec> screen_nodes,
                                          std::span<const Edge> edges,
                                          const NodegraphMetrics& scaled,
                                          const Color& default_color, const EdgeColorFn& edge_color,
                                          const EdgeHighlightFn& edge_highlight,
                                          std::span<const float> card_heights,
                                          const EdgeAnchorsFn& edge_anchors) {
  std::vector<WirePainted> out;
  out.reserve(edges.size());
  const float w = scaled.node_width;
  const auto primero = primeros(screen_nodes);
  for (size_t k = 0; k < edges.size(); ++k) {
    const Edge& e = edges[k];
    const auto is = primero.valor(e.from);
    const auto it = primero.valor(e.to);
    if (!is || !it) continue;
    const NodeSpec& s = screen_nodes[*is];
    const NodeSpec& t = screen_nodes[*it];
    const float hs = altura(screen_nodes, card_heights, scaled, *is);
    const float ht = altura(screen_nodes, card_heights, scaled, *it);
    const Vec2f cs{s.x + w / 2, s.y + hs / 2};
    const Vec2f ct{t.x + w / 2, t.y + ht / 2};
    WirePainted p;
    if (scaled.connect_nodes) {
      std::pair<std::optional<Vec2f>, std::optional<Vec2f>> anclas;
      if (edge_anchors) anclas = edge_anchors(k);
      p.start = borde(s, w, hs, ct, anclas.first);
      p.end = borde(t, w, ht, cs, anclas.second);
      p.start_dir = direccion(p.start.x, s.x, w, p.end.x);
      p.end_dir = direccion(p.end.x, t.x, w, p.start.x);
    } else if (scaled.vertical_edges) {
      p.vertical = true;
      if (ct.y >= cs.y) {
        p.start = {cs.x, s.y + hs};
        p.end = {ct.x, t.y};
        opuestas(p, 1);
      } else {
        p.start = {cs.x, s.y};
        p.end = {ct.x, t.y + ht};
        opuestas(p, -1);
      }
    } else if (ct.x >= cs.x) {
      p.start = {s.x + w, cs.y};
      p.end = {t.x, ct.y};
      opuestas(p, 1);
    } else {
      p.start = {s.x, cs.y};
      p.end = {t.x + w, ct.y};
      opuestas(p, -1);
    }
    colorear(p, e, default_color, edge_color, edge_highlight);
    out.push_back(p);
  }
  return out;
}

namespace {
// The cubic's ends and control points: each control point leaves its end along the end's
// direction by half the span, at least 20.
std::array<Point, 4> puntos_de_curva(const WirePainted& wire, Point origin) {
  const Point p0{wire.start.x + origin.x, wire.start.y + origin.y};
  const Point p1{wire.end.x + origin.x, wire.end.y + origin.y};
  Point c1, c2;
  if (wire.vertical) {
    const double k = std::fmax(std::fabs(p1.y - p0.y), 40.0) * 0.5;
    c1 = {p0.x, p0.y + wire.start_dir * k};
    c2 = {p1.x, p1.y + wire.end_dir * k};
  } else {
    const double k = std::fmax(std::fabs(p1.x - p0.x), 40.0) * 0.5;
    c1 = {p0.x + wire.start_dir * k, p0.y};
    c2 = {p1.x + wire.end_dir * k, p1.y};
  }
  return {p0, c1, c2, p1};
}
}  // namespace

BezPath curva_de_cable(const WirePainted& wire, Point origin) {
  const auto [p0, c1, c2, p1] = puntos_de_curva(wire, origin);
  BezPath path;
  path.move_to(p0);
  path.curve_to(c1, c2, p1);
  return path;
}

void pintar_cables(platform::vector::Scene& scene, std::span<const WirePainted> wires, Point origin,
                   float width, float flow) {
  namespace pv = platform::vector;
  const double w = width;
  pv::Stroke liso;
  liso.width = w;
  liso.join = pv::Join::Round;
  liso.start_cap = liso.end_cap = pv::Cap::Round;
  liso.miter_limit = 4;
  pv::Stroke rayado = liso;
  const double d = std::fmax(2.2 * w, 4.0);
  rayado.dash_pattern = {d, d};
  pv::Stroke fluido = liso;
  const double l = std::fmax(3.0 * w, 5.0);
  fluido.width = 0.9 * w;
  fluido.dash_pattern = {l, 2.4 * l};
  fluido.dash_offset = -static_cast<double>(flow) * 3.4 * l;
  const auto identidad = platform::geom::Affine::identity();
  for (const auto& wire : wires) {
    const BezPath path = curva_de_cable(wire, origin);
    scene.stroke(wire.highlighted ? rayado : liso, identidad, wire.color, std::nullopt, path);
    if (flow > 0) {
      const Color c{(wire.color.r + 1) / 2, (wire.color.g + 1) / 2, (wire.color.b + 1) / 2, 0.5f};
      scene.stroke(fluido, identidad, c, std::nullopt, path);
    }
  }
}

std::vector<Edge> aristas_con_extremos(std::span<const NodeSpec> nodes,
                                       std::span<const Edge> edges) {
  const auto primero = primeros(nodes);
  std::vector<Edge> out;
  for (const Edge& e : edges)
    if (primero.valor(e.from) && primero.valor(e.to)) out.push_back(e);
  return out;
}

namespace {
// Whether [a0, a1] × [b0, b1] meets the viewport [0, w] × [0, h]; false for NaN bounds.
bool alcanza(float a0, float a1, float b0, float b1, Vec2f viewport) {
  return a1 >= 0 && a0 <= viewport.x && b1 >= 0 && b0 <= viewport.y;
}
}  // namespace

float alcance_de_tarjeta(const NodegraphMetrics& scaled) {
  // A shadow's blur spreads up to about twice its radius, shifted by its offset (a fifth of
  // it); the selection border and the pin dots stand out a few pixels more.
  return 2.5f * std::fmax(scaled.shadow_blur, 0.0f) + scaled.pin_radius + 4;
}

bool tarjeta_alcanza(const NodeSpec& n, float alto, const NodegraphMetrics& scaled,
                     Vec2f viewport) {
  const float m = alcance_de_tarjeta(scaled);
  // The layout puts a card whose place is not a finite number at the canvas's origin.
  const float x = std::isfinite(n.x) ? n.x : 0, y = std::isfinite(n.y) ? n.y : 0;
  return alcanza(x - m, x + scaled.node_width + m, y - m, y + alto + m, viewport);
}

bool cable_alcanza(const WirePainted& wire, float width, Vec2f viewport) {
  // The curve lies inside the hull of its ends and control points.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point& p : puntos_de_curva(wire, {0, 0})) {
    x0 = std::fmin(x0, p.x);
    x1 = std::fmax(x1, p.x);
    y0 = std::fmin(y0, p.y);
    y1 = std::fmax(y1, p.y);
  }
  const double m = std::fmax(width, 0.0f) + 2;
  return alcanza(static_cast<float>(x0 - m), static_cast<float>(x1 + m), static_cast<float>(y0 - m),
                 static_cast<float>(y1 + m), viewport);
}

WirePainted cable_arrastrado(Vec2f fijo, Vec2f arrastrado, const Color& color) {
  WirePainted p;
  p.color = color;
  p.start = fijo;
  p.end = arrastrado;
  opuestas(p, arrastrado.x >= fijo.x ? 1.0f : -1.0f);
  p.highlighted = true;
  return p;
}

std::optional<size_t> tarjeta_en(std::span<const NodeSpec> screen_nodes,
                                 std::span<const float> card_heights,
                                 const NodegraphMetrics& scaled, Vec2f punto, uint32_t excluido) {
  for (size_t i = screen_nodes.size(); i-- > 0;) {
    const NodeSpec& n = screen_nodes[i];
    if (n.id == excluido) continue;
    const float h = altura(screen_nodes, card_heights, scaled, i);
    if (punto.x >= n.x && punto.x <= n.x + scaled.node_width && punto.y >= n.y &&
        punto.y <= n.y + h)
      return i;
  }
  return std::nullopt;
}

}  // namespace widgets::nodegraph
