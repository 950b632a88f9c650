// The kept layout of a navigable graph and its indices over the laid-out places.
#include "widgets/navigator/disposicion.hpp"

#include <algorithm>
#include <cmath>

#include "base/panic.hpp"

namespace widgets::navigator {

namespace {

constexpr float kClaseBase = 64;  // graph units: the bound of the shortest edges' class

// Along the layers (y when they run top to bottom), and across them.
float a_lo_largo(const nodegraph::NodeSpec& n, bool vertical) { return vertical ? n.y : n.x; }
float de_traves(const nodegraph::NodeSpec& n, bool vertical) { return vertical ? n.x : n.y; }

}  // namespace

// Both arguments are temporaries that live until the delegated constructor returns, so the spans
// it takes stay valid while it lays out and indexes the graph.
Disposicion::Disposicion(const vorsk::core::GrafoNavegable& grafo, bool vertical)
    : Disposicion(flat_from_grafo(grafo), grafo.aristas(), vertical) {}

// Runs the layout once, then builds the lookups over its result in order. Node i is the same node
// in `nodos`, `numeros_`, `kinds_`, `base_` and `dag_.nodos`; the indexing below relies on the
// layout giving one spec per input node, in input order.
Disposicion::Disposicion(std::span<const NavFlatNode> nodos,
                         std::span<const std::pair<uint64_t, uint64_t>> aristas, bool vertical)
    : vertical_(vertical),
      dag_(dag_positioned_nodes(nodos, aristas, metricas_navegador(vertical), vertical, {})) {
  const auto n = static_cast<uint32_t>(nodos.size());
  numeros_.reserve(n);
  kinds_.reserve(n);
  for (const NavFlatNode& f : nodos) {
    numeros_.push_back(f.id);
    kinds_.push_back(f.kind);
  }
  indice_.reserve(n);
  // Overwriting makes the later of two nodes with one number win. For numbers 10, 20, 20, 30 the
  // map holds 20 → 2, and `propio_` becomes true, false, true, true.
  for (uint32_t i = 0; i < n; ++i) indice_.insert_or_assign(numeros_[i], i);
  propio_.assign(n, false);
  for (const auto& [numero, i] : indice_) propio_[i] = true;
  base_.reserve(n);
  for (const auto& s : dag_.nodos) base_.push_back({s.x, s.y});

  orden_.resize(n);
  for (uint32_t i = 0; i < n; ++i) orden_[i] = i;
  // The index as last tie-break makes the order total, so nodes at the same place still sort the
  // same way each time.
  std::ranges::sort(orden_, [&](uint32_t a, uint32_t b) {
    const float la = a_lo_largo(dag_.nodos[a], vertical), lb = a_lo_largo(dag_.nodos[b], vertical);
    if (la != lb) return la < lb;
    const float ta = de_traves(dag_.nodos[a], vertical), tb = de_traves(dag_.nodos[b], vertical);
    if (ta != tb) return ta < tb;
    return a < b;
  });
  a_traves_.reserve(n);
  // Cuts the sorted nodes into runs that share one along coordinate. Along values 0, 0, 80 give
  // `capa_a_` = {0, 80} and `capa_inicio_` = {0, 2, 3}. The comparison is exact, so values that
  // differ slightly open separate runs, which `nodos_en` still reads correctly.
  for (uint32_t k = 0; k < n; ++k) {
    const auto& s = dag_.nodos[orden_[k]];
    a_traves_.push_back(de_traves(s, vertical));
    if (k == 0 || a_lo_largo(s, vertical) != capa_a_.back()) {
      capa_a_.push_back(a_lo_largo(s, vertical));
      capa_inicio_.push_back(k);
    }
  }
  // Closing entry: `nodos_en` reads `capa_inicio_[c + 1]` for the last layer too.
  capa_inicio_.push_back(n);

  const auto& ar = dag_.aristas;
  // Edge positions are stored as `uint32_t` and counted with one in the loops below, so the number
  // of edges must fit.
  base::invariante(ar.size() < UINT32_MAX, "disposicion: demasiadas aristas");
  std::vector<std::pair<float, uint32_t>> por_desde;
  por_desde.reserve(ar.size());
  for (uint32_t k = 0; k < ar.size(); ++k) {
    const float a = a_lo_largo(dag_.nodos[ar[k].first], vertical);
    const float b = a_lo_largo(dag_.nodos[ar[k].second], vertical);
    por_desde.emplace_back(std::fmin(a, b), k);
  }
  // Sorting before the split is what leaves each class's `desde` ascending, as the binary search
  // in `aristas_en` requires.
  std::ranges::sort(por_desde);
  for (const auto& [desde, k] : por_desde) {
    const float a = a_lo_largo(dag_.nodos[ar[k].first], vertical);
    const float b = a_lo_largo(dag_.nodos[ar[k].second], vertical);
    const float ext = std::fabs(a - b);
    // Finds the first class whose bound lies strictly above the extent: 200 passes over 64 and 128
    // and lands in class 2 (below 256), while exactly 64 goes to class 1.
    size_t c = 0;
    // A NaN or infinite extent goes to the last class, which every query scans.
    while (!(ext < kClaseBase * std::ldexp(1.0f, static_cast<int>(c))) && c < 64) ++c;
    // Growing up to c can leave empty classes in between, which `aristas_en` skips.
    if (clases_.size() <= c) clases_.resize(c + 1);
    clases_[c].aristas.push_back(k);
    clases_[c].desde.push_back(desde);
  }
  for (size_t c = 0; c < clases_.size(); ++c)
    clases_[c].extension = c == 64 ? INFINITY : kClaseBase * std::ldexp(1.0f, static_cast<int>(c));

  // Packs the edges of each node into one array: count per node, shifted by one, then running sums
  // give the starts. With 4 nodes and edges (0,2), (2,3) the counts 0, 1, 0, 2, 1 become starts 0,
  // 1, 1, 3, 4, and `incidencia_` is 0, 0, 1, 1.
  incidencia_inicio_.assign(n + 1, 0);
  for (const auto& [a, b] : ar) {
    ++incidencia_inicio_[a + 1];
    // An edge from a node to itself counts once. The filling loop below makes the same exception;
    // if the two disagreed, the cursors would run into the next node's range.
    if (b != a) ++incidencia_inicio_[b + 1];
  }
  for (uint32_t i = 0; i < n; ++i) incidencia_inicio_[i + 1] += incidencia_inicio_[i];
  incidencia_.resize(incidencia_inicio_[n]);
  std::vector<uint32_t> cursor(incidencia_inicio_.begin(), incidencia_inicio_.end() - 1);
  for (uint32_t k = 0; k < ar.size(); ++k) {
    incidencia_[cursor[ar[k].first]++] = k;
    if (ar[k].second != ar[k].first) incidencia_[cursor[ar[k].second]++] = k;
  }
}

std::optional<uint32_t> Disposicion::indice_de(uint64_t numero) const {
  const auto it = indice_.find(numero);
  if (it == indice_.end()) return std::nullopt;
  return it->second;
}

// The bounds check has to come first, since j is a position in the caller's list and may lie past
// the last node. Coordinates are compared exactly.
bool Disposicion::en_su_sitio(size_t j, uint64_t numero, float x, float y) const {
  return j < numeros_.size() && numeros_[j] == numero && propio_[j] && base_[j].x == x &&
         base_[j].y == y;
}

// Picks the layers inside the rectangle by binary search, then searches each layer's run by across
// coordinate. Results are appended: what `out` already held stays in front, and only the new tail
// is sorted.
void Disposicion::nodos_en(const RectGrafo& r, std::vector<uint32_t>& out) const {
  const float a0 = vertical_ ? r.y0 : r.x0, a1 = vertical_ ? r.y1 : r.x1;
  const float t0 = vertical_ ? r.x0 : r.y0, t1 = vertical_ ? r.x1 : r.y1;
  const size_t desde = out.size();
  auto capa = std::ranges::lower_bound(capa_a_, a0);
  for (; capa != capa_a_.end() && *capa <= a1; ++capa) {
    const size_t c = static_cast<size_t>(capa - capa_a_.begin());
    const auto ini = a_traves_.begin() + capa_inicio_[c];
    const auto fin = a_traves_.begin() + capa_inicio_[c + 1];
    for (auto it = std::lower_bound(ini, fin, t0); it != fin && *it <= t1; ++it)
      out.push_back(orden_[static_cast<size_t>(it - a_traves_.begin())]);
  }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(desde), out.end());
}

void Disposicion::aristas_en(const RectGrafo& r, float alcance, std::vector<uint32_t>& out) const {
  const float a0 = vertical_ ? r.y0 : r.x0, a1 = vertical_ ? r.y1 : r.x1;
  const float t0 = vertical_ ? r.x0 : r.y0, t1 = vertical_ ? r.x1 : r.y1;
  const size_t desde = out.size();
  // Short edges are searched apart from long ones, so one long edge does not widen the search
  // window for the rest.
  for (const Clase& c : clases_) {
    if (c.aristas.empty()) continue;
    // An edge of this class starts no lower than the rectangle's start less its extent, its
    // bulge and the reach; it starts no later than the rectangle's end plus the same.
    const float holgura = alcance + c.extension / 2;
    // With `a0` = 1000, `alcance` = 20 and the class of bound 64, the slack is 20 + 32 = 52 and
    // the search starts at 1000 - 64 - 52 = 884.
    const float inicio = std::isinf(c.extension) ? -INFINITY : a0 - c.extension - holgura;
    auto it = std::ranges::lower_bound(c.desde, inicio);
    for (; it != c.desde.end() && !(*it > a1 + holgura); ++it) {
      const uint32_t k = c.aristas[static_cast<size_t>(it - c.desde.begin())];
      const auto& s = dag_.nodos[dag_.aristas[k].first];
      const auto& t = dag_.nodos[dag_.aristas[k].second];
      const float sa = a_lo_largo(s, vertical_), ta = a_lo_largo(t, vertical_);
      const float ext = std::fabs(sa - ta);
      const float h = alcance + ext / 2;
      // The class window is coarse, so the test is repeated with the edge's own extent. A NaN end
      // makes `h` NaN and both comparisons false, so such an edge passes here.
      if (std::fmin(sa, ta) > a1 + h || std::fmax(sa, ta) < a0 - h) continue;
      const float st = de_traves(s, vertical_), tt = de_traves(t, vertical_);
      // No slack is added across the layers; `recorte` passes a rectangle it has already grown.
      if (std::fmin(st, tt) > t1 || std::fmax(st, tt) < t0) continue;
      out.push_back(k);
    }
  }
  // Classes are visited one after another, so positions arrive out of order. An edge belongs to a
  // single class, so none repeats.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(desde), out.end());
}

std::span<const uint32_t> Disposicion::aristas_de(uint32_t i) const {
  // Widening before the addition keeps the largest `uint32_t` from wrapping to 0 and passing the
  // check.
  if (i + size_t{1} >= incidencia_inicio_.size()) return {};
  return std::span(incidencia_)
      .subspan(incidencia_inicio_[i], incidencia_inicio_[i + 1] - incidencia_inicio_[i]);
}

// Only the latest selection is kept. Replacing it does not disturb a view that still shares the
// earlier one. The lock also covers the computation, so concurrent callers wait for it.
std::shared_ptr<const Seleccion> Disposicion::seleccion(std::optional<uint64_t> numero) const {
  std::lock_guard l(m_);
  if (!sel_ || sel_clave_ != numero) {
    sel_ = std::make_shared<const Seleccion>(seleccion_de(numeros_, dag_.aristas, numero));
    sel_clave_ = numero;
  }
  return sel_;
}

std::unordered_map<uint32_t, nodegraph::Vec2f> desplazados(
    const Disposicion& d, std::span<const PosicionNodo> overrides) {
  std::unordered_map<uint32_t, nodegraph::Vec2f> out;
  const auto& nodos = d.dag().nodos;
  for (size_t j = 0; j < overrides.size(); ++j) {
    const PosicionNodo& o = overrides[j];
    std::optional<uint32_t> i;
    // A list in node order with unmoved nodes is settled here without a hash lookup per entry.
    if (d.en_su_sitio(j, o.numero, o.x, o.y)) i = static_cast<uint32_t>(j);
    else i = d.indice_de(o.numero);
    if (!i) continue;
    if (nodos[*i].x == o.x && nodos[*i].y == o.y) {
      // An earlier override may have moved this node, and this one puts it back, so its entry must
      // go.
      if (!out.empty()) out.erase(*i);
    } else {
      out.insert_or_assign(*i, nodegraph::Vec2f{o.x, o.y});
    }
  }
  return out;
}

}  // namespace widgets::navigator
