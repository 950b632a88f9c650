#include "orbelin-ui/accesibilidad/identidad.hpp"

#include "orbelin-ui/accesibilidad/a11y.hpp"

#include <algorithm>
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

// Where each id sits in `u.nodes`: own ids (1000 + mounted index) in a dense table, the
// window and the grafted subtrees' ids in a map.
class Indice {
 public:
  explicit Indice(const platform::a11y::TreeUpdate& u) : propios_(u.nodes.size(), kNinguno) {
    for (size_t i = 0; i < u.nodes.size(); ++i) {
      const NodeId id = u.nodes[i].first;
      if (id >= kA11yPropio && id - kA11yPropio < propios_.size()) propios_[id - kA11yPropio] = i;
      else otros_.emplace(id, i);
    }
  }
  [[nodiscard]] std::optional<size_t> operator()(NodeId id) const {
    if (id >= kA11yPropio && id - kA11yPropio < propios_.size()) {
      const size_t i = propios_[id - kA11yPropio];
      if (i != kNinguno) return i;
    }
    auto it = otros_.find(id);
    return it == otros_.end() ? std::nullopt : std::optional<size_t>(it->second);
  }

 private:
  static constexpr size_t kNinguno = ~size_t{0};
  std::vector<size_t> propios_;
  std::unordered_map<NodeId, size_t> otros_;
};

}  // namespace

void identificar(platform::a11y::TreeUpdate& u) {
  const Indice indice(u);

  // Pre-order from the root, with each node's parent (as positions in `u.nodes`).
  struct Visita {
    size_t nodo, padre;
  };
  std::vector<Visita> orden;
  orden.reserve(u.nodes.size());
  std::vector<char> visto(u.nodes.size(), 0);
  std::vector<Visita> pila;
  if (auto r = indice(u.root)) pila.push_back({*r, *r});
  while (!pila.empty()) {
    const Visita v = pila.back();
    pila.pop_back();
    if (visto[v.nodo]) continue;  // a malformed tree that names a node twice
    visto[v.nodo] = 1;
    orden.push_back(v);
    const auto& hijos = u.nodes[v.nodo].second.children;
    for (size_t k = hijos.size(); k-- > 0;)
      if (auto c = indice(hijos[k])) pila.push_back({*c, v.nodo});
  }

  // Bottom-up: whether a subtree holds text outside clickable nodes, and what it shows.
  std::vector<char> libre(u.nodes.size(), 0);
  std::vector<uint64_t> muestra(u.nodes.size(), 0);
  for (size_t k = orden.size(); k-- > 0;) {
    const size_t i = orden[k].nodo;
    const Node& n = u.nodes[i].second;
    const bool clic = n.supports(Action::Click);
    bool l = !clic && n.label.has_value();
    // The window is known by its role alone: its title is the platform's, not the frame's, and
    // an action's lookup rebuilds the tree from the frame without it.
    uint64_t h = k == 0 ? mezclar(0, uint64_t(n.role)) : propio(n);
    for (NodeId c : n.children) {
      const auto j = indice(c);
      if (!j || !visto[*j]) continue;
      l = l || (!clic && libre[*j]);
      h = mezclar(h, muestra[*j]);
    }
    libre[i] = l;
    muestra[i] = h;
  }

  // Top-down: each node's context, then its identity, numbered among its equals in pre-order.
  std::vector<size_t> contexto(u.nodes.size(), 0);
  std::vector<std::pair<uint64_t, size_t>> bases;  // (what it shows, place in pre-order)
  bases.reserve(orden.size());
  for (size_t k = 0; k < orden.size(); ++k) {
    const auto [i, padre] = orden[k];
    contexto[i] = (libre[i] || k == 0) ? i : contexto[padre];
    if (k == 0) continue;  // the window
    bases.emplace_back(mezclar(propio(u.nodes[i].second), muestra[contexto[i]]), k);
  }
  std::sort(bases.begin(), bases.end());
  uint64_t n = 0;
  for (size_t j = 0; j < bases.size(); ++j) {
    n = (j > 0 && bases[j].first == bases[j - 1].first) ? n + 1 : 0;
    u.nodes[orden[bases[j].second].nodo].second.identity = mezclar(bases[j].first, n) | kAlta;
  }
}

std::optional<NodeId> id_de_identidad(const platform::a11y::TreeUpdate& u, uint64_t identidad) {
  if (identidad == 0) return std::nullopt;
  for (const auto& [id, n] : u.nodes)
    if (n.identity == identidad) return id;
  return std::nullopt;
}

}  // namespace orbelin::ui
