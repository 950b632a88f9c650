// Layered layout and cones over compressed adjacency rows.
#include "widgets/nodegraph/layout.hpp"

#include <algorithm>

#include "base/panic.hpp"
#include "widgets/nodegraph/detail/indice.hpp"

namespace widgets::nodegraph {

namespace {

// Scratch kept per thread between calls: a frame's layout reuses the storage of the last
// one instead of allocating (and page-faulting) about a megabyte for a large graph again.
struct Trabajo {
  // Maps an id to its index in `ids`; the other members hold indices, not ids.
  detail::IndicePlano<uint32_t> indice;
  std::vector<std::pair<uint32_t, uint32_t>> enlaces;
  // `grado` counts incoming edges not yet processed. Row i of `sucesores` spans `inicio[i]` to
  // `inicio[i + 1]`, and `cursor` is the next write position in each row. `cuenta` is the size of
  // each layer and `hueco` its next free slot.
  std::vector<uint32_t> grado, inicio, cursor, sucesores, capa, cola, cuenta, hueco;
};

}  // namespace

std::vector<LayoutPos> layout_por_rango(std::span<const uint32_t> ids,
                                        std::span<const std::pair<uint32_t, uint32_t>> edges,
                                        const NodegraphMetrics& metrics,
                                        const RankLayoutOptions& options) {
  const size_t n = ids.size();
  // Keeps every index below UINT32_MAX, the value the map reserves for empty slots.
  base::invariante(n < UINT32_MAX, "layout_por_rango: demasiados nodos");
  // Arrives holding the previous call's contents, so each member must be reset or fully
  // overwritten before it is read.
  thread_local Trabajo t;
  t.indice.reiniciar(n);
  for (size_t i = 0; i < n; ++i) t.indice.asignar(ids[i], i);

  // Successors in compressed rows, kept in edge order per node.
  t.enlaces.clear();
  t.grado.assign(n, 0);
  t.inicio.assign(n + 1, 0);
  for (const auto& [a, b] : edges) {
    const auto ia = t.indice.valor(a);
    if (!ia) continue;
    const auto ib = t.indice.valor(b);
    if (!ib) continue;
    t.enlaces.emplace_back(static_cast<uint32_t>(*ia), static_cast<uint32_t>(*ib));
    // Counting one place to the right lets the running sum below produce row starts. With three
    // nodes, two edges from node 0 and one from node 1, the counts 0, 2, 1, 0 become 0, 2, 3, 3.
    ++t.inicio[*ia + 1];
    ++t.grado[*ib];
  }
  for (size_t i = 0; i < n; ++i) t.inicio[i + 1] += t.inicio[i];
  t.sucesores.resize(t.enlaces.size());
  // A copy, because filling the rows advances the positions while `inicio` must still mark the row
  // bounds.
  t.cursor.assign(t.inicio.begin(), t.inicio.end() - 1);
  for (const auto& [a, b] : t.enlaces) t.sucesores[t.cursor[a]++] = b;

  t.capa.assign(n, 0);
  t.cola.clear();
  for (size_t i = 0; i < n; ++i)
    if (t.grado[i] == 0) t.cola.push_back(static_cast<uint32_t>(i));
  // Indexed rather than iterated, since the body appends to `cola` and may reallocate it.
  for (size_t frente = 0; frente < t.cola.size(); ++frente) {
    const uint32_t i = t.cola[frente];
    for (uint32_t e = t.inicio[i]; e < t.inicio[i + 1]; ++e) {
      const uint32_t j = t.sucesores[e];
      t.capa[j] = std::max(t.capa[j], t.capa[i] + 1);
      // A node is queued only after its last incoming edge, when its layer is final. Nodes on a
      // cycle never reach zero and are never queued, but they keep any layer already raised from
      // outside.
      if (--t.grado[j] == 0) t.cola.push_back(j);
    }
  }

  // The empty case avoids dereferencing the end iterator; one layer is enough.
  const size_t capas = n == 0 ? 1 : size_t{*std::max_element(t.capa.begin(), t.capa.end())} + 1;
  t.cuenta.assign(capas, 0);
  for (uint32_t c : t.capa) ++t.cuenta[c];
  const uint32_t ancho =
      std::max<uint32_t>(n == 0 ? 1 : *std::max_element(t.cuenta.begin(), t.cuenta.end()), 1);

  // Equals `node_height` for a card of at most one row.
  const float hr = metrics.header_height + metrics.row_height + 6.0f;
  const float paso_capa =
      options.vertical ? hr + options.gap_y : metrics.node_width + options.gap_x;
  const float paso_hueco =
      options.vertical ? metrics.node_width + options.gap_x : hr + options.gap_y;

  t.hueco.assign(capas, 0);
  std::vector<LayoutPos> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = t.capa[i];
    const uint32_t s = t.hueco[c]++;
    // `ancho` is the largest count, so the unsigned subtraction cannot wrap. Horizontally, a lone
    // node beside a layer of two sits at 24 + 1 × 58 × 0.5 = 53.
    const float across = options.margin +
                         static_cast<float>(ancho - t.cuenta[c]) * paso_hueco * 0.5f +
                         static_cast<float>(s) * paso_hueco;
    const float along = options.margin + static_cast<float>(c) * paso_capa;
    if (options.vertical) out.push_back({ids[i], across, along});
    else out.push_back({ids[i], along, across});
  }
  return out;
}

namespace {

// Depth-first over an adjacency built once (ids made dense, successors in compressed
// rows, scratch reused per thread); the result is the visited set, so the order of
// discovery does not matter.
std::vector<uint32_t> cono(std::span<const std::pair<uint32_t, uint32_t>> edges, uint32_t start,
                           bool hacia_atras) {
  struct Espacio {
    detail::IndicePlano<uint32_t> denso;
    std::vector<uint32_t> ids, inicio, cursor, vecinos, pila;
    std::vector<std::pair<uint32_t, uint32_t>> enlaces;
    std::vector<bool> visto;
  };
  thread_local Espacio t;
  // Each edge adds at most two ids and `start` one more, so this bound keeps dense ids within 32
  // bits and below the map's empty marker.
  base::invariante(edges.size() < UINT32_MAX / 2, "cono: demasiadas aristas");
  t.denso.reiniciar(edges.size() + 1);
  t.ids.clear();
  auto id_denso = [&](uint32_t id) {
    if (const auto v = t.denso.valor(id)) return static_cast<uint32_t>(*v);
    t.denso.asignar(id, t.ids.size());
    t.ids.push_back(id);
    return static_cast<uint32_t>(t.ids.size() - 1);
  };
  // Must come first: it gives `start` dense id 0, which the search below assumes, and registers it
  // even when no edge names it.
  id_denso(start);
  t.enlaces.clear();
  for (const auto& [a, b] : edges) {
    const uint32_t da = id_denso(a), db = id_denso(b);
    // Swapping the ends turns the search for ancestors into the same forward search.
    t.enlaces.emplace_back(hacia_atras ? db : da, hacia_atras ? da : db);
  }
  const size_t n = t.ids.size();
  t.inicio.assign(n + 1, 0);
  for (const auto& e : t.enlaces) ++t.inicio[e.first + 1];
  for (size_t i = 0; i < n; ++i) t.inicio[i + 1] += t.inicio[i];
  t.vecinos.resize(t.enlaces.size());
  t.cursor.assign(t.inicio.begin(), t.inicio.end() - 1);
  for (const auto& [u, v] : t.enlaces) t.vecinos[t.cursor[u]++] = v;
  t.visto.assign(n, false);
  t.visto[0] = true;
  t.pila.assign(1, 0);
  std::vector<uint32_t> out{start};
  while (!t.pila.empty()) {
    const uint32_t u = t.pila.back();
    t.pila.pop_back();
    for (uint32_t e = t.inicio[u]; e < t.inicio[u + 1]; ++e) {
      const uint32_t v = t.vecinos[e];
      if (t.visto[v]) continue;
      // Marked when pushed, not when popped, so a node reached by several paths enters `pila` and
      // `out` once, and cycles and self-loops end.
      t.visto[v] = true;
      t.pila.push_back(v);
      out.push_back(t.ids[v]);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<uint32_t> cono_descendente(std::span<const std::pair<uint32_t, uint32_t>> edges,
                                       uint32_t start) {
  return cono(edges, start, false);
}

// With edges 2 → 5 and 5 → 3, starting at 5 gives {2, 5}; the descending cone gives {3, 5}.
std::vector<uint32_t> cono_ascendente(std::span<const std::pair<uint32_t, uint32_t>> edges,
                                      uint32_t start) {
  return cono(edges, start, true);
}

}  // namespace widgets::nodegraph
