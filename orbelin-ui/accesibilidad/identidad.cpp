#include "orbelin-ui/accesibilidad/identidad.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orbelin::ui {

namespace {

using platform::a11y::Action;
using platform::a11y::Node;
using platform::a11y::NodeId;

constexpr uint64_t kAlta = uint64_t{1} << 63;

uint64_t mezclar(uint64_t h, uint64_t v) {
  // splitmix64's finaliser over the running hash and the value.
  uint64_t z = h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t mezclar(uint64_t h, const std::optional<std::string>& t) {
  if (!t) return mezclar(h, 0);
  uint64_t f = 0xCBF29CE484222325ull;  // FNV-1a
  for (unsigned char c : *t) f = (f ^ c) * 0x100000001B3ull;
  return mezclar(mezclar(h, 1), mezclar(f, t->size()));
}

// What the node itself shows: states and values change in place and keep the node.
uint64_t propio(const Node& n) {
  uint64_t h = mezclar(0, uint64_t(n.role));
  h = mezclar(h, n.label);
  return mezclar(h, n.description);
}

}  // namespace

void identificar(platform::a11y::TreeUpdate& u) {
  std::unordered_map<NodeId, size_t> indice;
  indice.reserve(u.nodes.size());
  for (size_t i = 0; i < u.nodes.size(); ++i) indice.emplace(u.nodes[i].first, i);

  // Pre-order from the root, with each node's parent (as positions in `u.nodes`).
  struct Visita {
    size_t nodo, padre;
  };
  std::vector<Visita> orden;
  orden.reserve(u.nodes.size());
  std::vector<char> visto(u.nodes.size(), 0);
  std::vector<Visita> pila;
  if (auto r = indice.find(u.root); r != indice.end()) pila.push_back({r->second, r->second});
  while (!pila.empty()) {
    const Visita v = pila.back();
    pila.pop_back();
    if (visto[v.nodo]) continue;  // a malformed tree that names a node twice
    visto[v.nodo] = 1;
    orden.push_back(v);
    const auto& hijos = u.nodes[v.nodo].second.children;
    for (size_t k = hijos.size(); k-- > 0;)
      if (auto c = indice.find(hijos[k]); c != indice.end()) pila.push_back({c->second, v.nodo});
  }

  // Bottom-up: whether a subtree holds text outside clickable nodes, and what it shows.
  std::vector<char> libre(u.nodes.size(), 0);
  std::vector<uint64_t> muestra(u.nodes.size(), 0);
  for (size_t k = orden.size(); k-- > 0;) {
    const size_t i = orden[k].nodo;
    const Node& n = u.nodes[i].second;
    const bool clic = n.supports(Action::Click);
    bool l = !clic && n.label.has_value();
    uint64_t h = propio(n);
    for (NodeId c : n.children) {
      auto it = indice.find(c);
      if (it == indice.end() || !visto[it->second]) continue;
      l = l || (!clic && libre[it->second]);
      h = mezclar(h, muestra[it->second]);
    }
    libre[i] = l;
    muestra[i] = h;
  }

  // Top-down: each node's context, then its identity, numbered among its equals.
  std::vector<size_t> contexto(u.nodes.size(), 0);
  std::unordered_map<uint64_t, uint64_t> vistas;
  for (size_t k = 0; k < orden.size(); ++k) {
    const auto [i, padre] = orden[k];
    contexto[i] = (libre[i] || k == 0) ? i : contexto[padre];
    if (k == 0) continue;  // the window
    const uint64_t base = mezclar(propio(u.nodes[i].second), muestra[contexto[i]]);
    const uint64_t n = vistas[base]++;
    u.nodes[i].second.identity = mezclar(base, n) | kAlta;
  }
}

std::optional<NodeId> id_de_identidad(const platform::a11y::TreeUpdate& u, uint64_t identidad) {
  if (identidad == 0) return std::nullopt;
  for (const auto& [id, n] : u.nodes)
    if (n.identity == identidad) return id;
  return std::nullopt;
}

}  // namespace orbelin::ui
