// Layered layout and cones over compressed adjacency rows.
#include "widgets/nodegraph/layout.hpp"

#include <algorithm>

#include "base/panic.hpp"
#include "widgets/nodegraph/detail/indice.hpp"

namespace widgets::nodegraph {

std::vector<LayoutPos> layout_por_rango(std::span<const uint32_t> ids,
                                        std::span<const std::pair<uint32_t, uint32_t>> edges,
                                        const NodegraphMetrics& metrics,
                                        const RankLayoutOptions& options) {
  const size_t n = ids.size();
  base::invariante(n < UINT32_MAX, "layout_por_rango: demasiados nodos");
  // 32-bit positions throughout: half the memory a frame touches.
  detail::IndicePlano<uint32_t> indice(n);
  for (size_t i = 0; i < n; ++i) indice.asignar(ids[i], i);

  // Successors in compressed rows, kept in edge order per node.
  std::vector<std::pair<uint32_t, uint32_t>> enlaces;
  enlaces.reserve(edges.size());
  std::vector<uint32_t> grado(n, 0), inicio(n + 1, 0);
  for (const auto& [a, b] : edges) {
    const auto ia = indice.valor(a);
    if (!ia) continue;
    const auto ib = indice.valor(b);
    if (!ib) continue;
    enlaces.emplace_back(static_cast<uint32_t>(*ia), static_cast<uint32_t>(*ib));
    ++inicio[*ia + 1];
    ++grado[*ib];
  }
  for (size_t i = 0; i < n; ++i) inicio[i + 1] += inicio[i];
  std::vector<uint32_t> sucesores(enlaces.size());
  {
    std::vector<uint32_t> cursor(inicio.begin(), inicio.end() - 1);
    for (const auto& [a, b] : enlaces) sucesores[cursor[a]++] = b;
  }
  enlaces = {};

  std::vector<uint32_t> capa(n, 0);
  std::vector<uint32_t> cola;
  cola.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (grado[i] == 0) cola.push_back(static_cast<uint32_t>(i));
  for (size_t frente = 0; frente < cola.size(); ++frente) {
    const uint32_t i = cola[frente];
    for (uint32_t e = inicio[i]; e < inicio[i + 1]; ++e) {
      const uint32_t j = sucesores[e];
      capa[j] = std::max(capa[j], capa[i] + 1);
      if (--grado[j] == 0) cola.push_back(j);
    }
  }

  const size_t capas = n == 0 ? 1 : size_t{*std::max_element(capa.begin(), capa.end())} + 1;
  std::vector<uint32_t> cuenta(capas, 0);
  for (uint32_t c : capa) ++cuenta[c];
  const uint32_t ancho = std::max<uint32_t>(n == 0 ? 1 : *std::max_element(cuenta.begin(), cuenta.end()), 1);

  const float hr = metrics.header_height + metrics.row_height + 6.0f;
  const float paso_capa = options.vertical ? hr + options.gap_y : metrics.node_width + options.gap_x;
  const float paso_hueco = options.vertical ? metrics.node_width + options.gap_x : hr + options.gap_y;

  std::vector<uint32_t> hueco(capas, 0);
  std::vector<LayoutPos> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = capa[i];
    const uint32_t s = hueco[c]++;
    const float across = options.margin + static_cast<float>(ancho - cuenta[c]) * paso_hueco * 0.5f +
                         static_cast<float>(s) * paso_hueco;
    const float along = options.margin + static_cast<float>(c) * paso_capa;
    if (options.vertical)
      out.push_back({ids[i], across, along});
    else
      out.push_back({ids[i], along, across});
  }
  return out;
}

namespace {

// Depth-first over an adjacency built once (ids made dense, successors in compressed
// rows); the result is the visited set, so the order of discovery does not matter.
std::vector<uint32_t> cono(std::span<const std::pair<uint32_t, uint32_t>> edges, uint32_t start, bool hacia_atras) {
  detail::IndicePlano<uint32_t> denso(edges.size() + 1);
  std::vector<uint32_t> ids;
  auto id_denso = [&](uint32_t id) {
    if (const auto v = denso.valor(id)) return *v;
    denso.asignar(id, ids.size());
    ids.push_back(id);
    return ids.size() - 1;
  };
  id_denso(start);
  std::vector<std::pair<size_t, size_t>> enlaces;
  enlaces.reserve(edges.size());
  for (const auto& [a, b] : edges) {
    const size_t da = id_denso(a), db = id_denso(b);
    enlaces.emplace_back(hacia_atras ? db : da, hacia_atras ? da : db);
  }
  const size_t n = ids.size();
  std::vector<size_t> inicio(n + 1, 0);
  for (const auto& e : enlaces) ++inicio[e.first + 1];
  for (size_t i = 0; i < n; ++i) inicio[i + 1] += inicio[i];
  std::vector<size_t> vecinos(enlaces.size());
  {
    std::vector<size_t> cursor(inicio.begin(), inicio.end() - 1);
    for (const auto& [u, v] : enlaces) vecinos[cursor[u]++] = v;
  }
  std::vector<bool> visto(n, false);
  visto[0] = true;
  std::vector<size_t> pila{0};
  std::vector<uint32_t> out{start};
  while (!pila.empty()) {
    const size_t u = pila.back();
    pila.pop_back();
    for (size_t e = inicio[u]; e < inicio[u + 1]; ++e) {
      const size_t v = vecinos[e];
      if (visto[v]) continue;
      visto[v] = true;
      pila.push_back(v);
      out.push_back(ids[v]);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<uint32_t> cono_descendente(std::span<const std::pair<uint32_t, uint32_t>> edges, uint32_t start) {
  return cono(edges, start, false);
}

std::vector<uint32_t> cono_ascendente(std::span<const std::pair<uint32_t, uint32_t>> edges, uint32_t start) {
  return cono(edges, start, true);
}

}  // namespace widgets::nodegraph
