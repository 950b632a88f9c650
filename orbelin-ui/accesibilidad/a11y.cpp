#include "orbelin-ui/accesibilidad/a11y.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "orbelin-compositor/accesible.hpp"
#include "orbelin-ui/accesibilidad/identidad.hpp"

namespace orbelin::ui {

namespace {

using compositor::ArbolAccesible;
using compositor::MountedNode;
using compositor::OptMsg;
using compositor::SemanticsSpec;
using platform::a11y::Action;
using platform::a11y::Bounds;
using platform::a11y::Node;
using platform::a11y::NodeId;
using platform::a11y::Role;

std::optional<layout::Rect> rect_de(const MountedNode& n, const layout::ComputedLayout& layout) {
  return layout.get(n.layout_node);
}

uint64_t id_externo(size_t host, size_t k) {
  return kA11yExterno + uint64_t(host) * kA11yPorHuesped + uint64_t(k);
}

}  // namespace

Role rol_de(uint8_t byte) { return byte <= 31 ? Role(byte) : Role::GenericContainer; }

bool es_campo(bool has_role, uint8_t role) { return has_role && (role == 1 || role == 29); }

void apply_semantics(Node& node, const SemanticsSpec& spec) {
  if (spec.label) node.label = *spec.label;
  if (spec.description) node.description = *spec.description;
  if (spec.value) node.value = *spec.value;
  if (spec.checked) node.toggled = *spec.checked;
  else if (spec.pressed) node.toggled = *spec.pressed;
  if (spec.expanded) node.expanded = *spec.expanded;
  if (spec.disabled == true) node.disabled = true;
  if (spec.read_only == true) node.read_only = true;
  if (spec.required == true) node.required = true;
}

std::pair<bool, uint64_t> injertar_externo(std::vector<std::pair<NodeId, Node>>& out, size_t host,
                                           const ArbolAccesible& arbol, float ox, float oy,
                                           bool reveal) {
  // Indices at or past 2^24 would spill into the next host's ids.
  const size_t len = std::min<size_t>(arbol.nodos.size(), kA11yPorHuesped);
  std::vector<bool> alcanzable(len, false);
  if (len > 0) alcanzable[0] = true;
  for (size_t j = 0; j < len; ++j) {
    if (!alcanzable[j]) continue;
    for (uint32_t c : arbol.nodos[j].hijos)
      if (c > j && c < len) alcanzable[c] = true;
  }
  for (size_t k = 0; k < len; ++k) {
    if (!alcanzable[k]) continue;
    const auto& e = arbol.nodos[k];
    Node n;
    n.role = e.rol ? rol_de(*e.rol) : Role::GenericContainer;
    n.bounds = Bounds{double(ox + e.x), double(oy + e.y), double(ox + e.x + e.ancho),
                      double(oy + e.y + e.alto)};
    n.label = e.etiqueta;
    n.description = e.descripcion;
    n.value = e.valor;
    n.toggled = e.marcado;
    n.expanded = e.expandido;
    n.disabled = e.deshabilitado;
    n.read_only = e.solo_lectura;
    n.required = e.requerido;
    if (e.clicable) n.add_action(Action::Click);
    if (e.enfocable || es_campo(e.rol.has_value(), e.rol.value_or(0))) n.add_action(Action::Focus);
    if (e.clicable && e.expandido == true) n.add_action(Action::Collapse);
    if (e.clicable && e.expandido == false) n.add_action(Action::Expand);
    if (reveal) n.add_action(Action::ScrollIntoView);
    for (uint32_t c : e.hijos)
      if (c > k && c < len) n.children.push_back(id_externo(host, c));
    out.emplace_back(id_externo(host, k), std::move(n));
  }
  if (arbol.foco && *arbol.foco < len && alcanzable[*arbol.foco])
    return {true, id_externo(host, *arbol.foco)};
  return {false, 0};
}

namespace {

// What the tree takes of a mounted node from outside its record: its rectangle, from the
// layout's table, and what its rare part says of it.
struct Fuera {
  std::optional<layout::Rect> rect;
  std::optional<uint64_t> clave;
  bool foco = false;     // it has a focus key
  bool injerto = false;  // it carries a non-empty ready-made subtree
};

// Read for every node in a loop of its own before any node is made: in a large tree the
// layout's table and the rare parts lie out of the cache, and misses with nothing between
// them wait together.
std::vector<Fuera> leer_fuera(std::span<const MountedNode> nodes,
                              const layout::ComputedLayout& layout) {
  std::vector<Fuera> out(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    Fuera& f = out[i];
    f.rect = rect_de(nodes[i], layout);
    if (!nodes[i].rare) continue;
    const auto& raro = *nodes[i].rare;
    f.clave = raro.key;
    f.foco = raro.focus_key.has_value();
    f.injerto = raro.accessible_subtree && !raro.accessible_subtree->nodos.empty();
  }
  return out;
}

// Fills `n` for mounted node `i`: role, rectangle, semantics, label, actions and children
// (the graft's element 0 last).
void llenar_propio(Node& n, std::span<const MountedNode> nodes, size_t i, const Fuera& f) {
  const MountedNode& m = nodes[i];
  n.role = m.semantics ? rol_de(m.semantics->role) : Role::GenericContainer;
  if (const auto& r = f.rect)
    n.bounds = Bounds{r->x, r->y, double(r->x) + r->w, double(r->y) + r->h};
  if (m.semantics) apply_semantics(n, *m.semantics);
  if (auto e = compositor::accesible::etiqueta(m)) n.label = std::move(*e);
  if (f.foco) n.add_action(Action::Focus);
  if (compositor::accesible::click_target(nodes, i)) {
    n.add_action(Action::Click);
    if (m.semantics && m.semantics->expanded)
      n.add_action(*m.semantics->expanded ? Action::Collapse : Action::Expand);
  }
  compositor::accesible::for_each_direct_child(
      nodes, i, [&n](size_t c) { n.children.push_back(kA11yPropio + c); });
  if (f.injerto) n.children.push_back(id_externo(i, 0));
}

// The identities' side of the build (identidad.hpp): hands each node to the identifier as
// it is made, with the position of the node that lists it. Inactive, it does nothing.
class Parentesco {
 public:
  static constexpr uint32_t kSinPadre = Identificador::kSinPadre;

  Parentesco(size_t nodos, bool activo)
      : activo_(activo), ident_(activo ? nodos + 1 : 0), padre_de_(activo ? nodos : 0, kSinPadre) {}

  void raiz(const Node& n) {
    if (!activo_) return;
    if (!n.children.empty()) padre_de_[0] = 0;
    ident_.nodo(n, kSinPadre, std::nullopt);
  }

  // Mounted node `i`, made at position `pos`. A node's key reaches everything in it. A node
  // that nothing reachable lists lists nothing reachable either.
  void propio(const Node& n, size_t i, uint32_t pos, std::optional<uint64_t> clave) {
    if (!activo_) return;
    ident_.nodo(n, padre_de_[i], clave);
    if (!ident_.alcanzable(pos)) return;
    for (NodeId c : n.children)
      if (c < kA11yExterno && padre_de_[c - kA11yPropio] == kSinPadre)
        padre_de_[c - kA11yPropio] = pos;
  }

  // The graft of `arbol` made after its host at position `host`: its nodes follow the host
  // in index order; element 0 hangs from the host, every other from the first element that
  // lists it.
  void injerto(const platform::a11y::TreeUpdate& u, uint32_t host, const ArbolAccesible& arbol) {
    if (!activo_) return;
    padre_en_injerto_.assign(std::min<size_t>(arbol.nodos.size(), kA11yPorHuesped), kSinPadre);
    padre_en_injerto_[0] = host;
    for (size_t p = host + 1; p < u.nodes.size(); ++p) {
      const auto& [eid, e] = u.nodes[p];
      const size_t k = size_t(eid % kA11yPorHuesped);
      ident_.nodo(e, padre_en_injerto_[k], std::nullopt);
      if (!ident_.alcanzable(uint32_t(p))) continue;
      for (NodeId c : e.children)
        if (const size_t j = size_t(c % kA11yPorHuesped);
            j < padre_en_injerto_.size() && padre_en_injerto_[j] == kSinPadre)
          padre_en_injerto_[j] = uint32_t(p);
    }
  }

  void identificar(platform::a11y::TreeUpdate& u) {
    if (activo_) ident_.identificar(u);
  }

 private:
  bool activo_;
  Identificador ident_;
  std::vector<uint32_t> padre_de_;  // the position of the node that lists mounted node i
  std::vector<uint32_t> padre_en_injerto_;
};

// The keyboard focus: the caller's node, else the first node marked focused, or the focus
// that node's graft reports; with neither node, the first graft's focus, else the window.
NodeId elegir_foco(std::optional<size_t> focus, std::optional<size_t> candidato,
                   std::optional<std::pair<size_t, uint64_t>> foco_externo) {
  const std::optional<size_t> propio = focus ? focus : candidato;
  if (propio)
    return foco_externo && foco_externo->first == *propio ? foco_externo->second
                                                          : kA11yPropio + *propio;
  return foco_externo ? foco_externo->second : kA11yRaiz;
}

// The tree of the frame; with `identidades`, the nodes' identities too.
platform::a11y::TreeUpdate construir(std::span<const MountedNode> nodes,
                                     const layout::ComputedLayout& layout,
                                     std::optional<size_t> focus, std::string_view title,
                                     const std::array<uint8_t, 16>& tree_id, bool identidades) {
  platform::a11y::TreeUpdate u;
  u.tree_id = tree_id;
  u.root = kA11yRaiz;
  u.nodes.reserve(nodes.size() + 1);
  Parentesco parentesco(nodes.size(), identidades);
  {
    Node& raiz = u.nodes.emplace_back(kA11yRaiz, Node{}).second;
    raiz.role = Role::Window;
    raiz.label = std::string(title);
    if (!nodes.empty() && !(nodes[0].semantics && nodes[0].semantics->hidden == true))
      raiz.children.push_back(kA11yPropio);
    parentesco.raiz(raiz);
  }

  const std::vector<Fuera> fuera = leer_fuera(nodes, layout);
  size_t cota = 0;
  std::optional<size_t> candidato;
  std::optional<std::pair<size_t, uint64_t>> foco_externo;  // (host, id)
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i < cota) continue;
    const MountedNode& m = nodes[i];
    if (m.semantics && m.semantics->hidden == true) {
      cota = std::max<size_t>(cota, m.subtree_end);
      continue;
    }
    if (!candidato && m.semantics && m.semantics->focused == true) candidato = i;
    const auto pos = uint32_t(u.nodes.size());
    // Made in place: a node moved in is read and written again field by field.
    Node& n = u.nodes
                  .emplace_back(std::piecewise_construct, std::forward_as_tuple(kA11yPropio + i),
                                std::forward_as_tuple())
                  .second;
    llenar_propio(n, nodes, i, fuera[i]);
    parentesco.propio(n, i, pos, fuera[i].clave);
    if (!fuera[i].injerto) continue;
    const auto& r = fuera[i].rect;
    const auto& raro = m.raro();
    const auto [tiene, id] = injertar_externo(u.nodes, i, *raro.accessible_subtree, r ? r->x : 0.f,
                                              r ? r->y : 0.f, bool(raro.on_external_action));
    if (tiene && !foco_externo) foco_externo = std::pair{i, id};
    parentesco.injerto(u, pos, *raro.accessible_subtree);
  }
  u.focus = elegir_foco(focus, candidato, foco_externo);
  parentesco.identificar(u);
  return u;
}

}  // namespace

platform::a11y::TreeUpdate build_tree(std::span<const MountedNode> nodes,
                                      const layout::ComputedLayout& layout,
                                      std::optional<size_t> focus, std::string_view title,
                                      const std::array<uint8_t, 16>& tree_id) {
  return construir(nodes, layout, focus, title, tree_id, true);
}

platform::a11y::TreeUpdate build_tree_sin_identidades(std::span<const MountedNode> nodes,
                                                      const layout::ComputedLayout& layout,
                                                      std::optional<size_t> focus,
                                                      std::string_view title,
                                                      const std::array<uint8_t, 16>& tree_id) {
  return construir(nodes, layout, focus, title, tree_id, false);
}

std::pair<bool, size_t> mounted_idx_for(uint64_t id) {
  if (id >= kA11yPropio && id < kA11yExterno) return {true, size_t(id - kA11yPropio)};
  return {false, 0};
}

OptMsg accion_propia(std::span<const MountedNode> nodes, const layout::ComputedLayout& layout,
                     size_t index, Action action) {
  if (index >= nodes.size()) return std::nullopt;
  const MountedNode& n = nodes[index];
  if (!n.semantics) {
    if (action != Action::Click) return std::nullopt;
  } else if (action == Action::Collapse) {
    if (n.semantics->expanded != true) return std::nullopt;
  } else if (action == Action::Expand) {
    if (n.semantics->expanded != false) return std::nullopt;
  } else if (action != Action::Click) {
    return std::nullopt;
  }
  const auto destino = compositor::accesible::click_target_index(nodes, index);
  if (!destino) return std::nullopt;
  const MountedNode& t = nodes[*destino];
  if (t.rare && t.rare->on_click_at) {
    const auto r = rect_de(t, layout);
    if (!r) return std::nullopt;
    return t.rare->on_click_at(r->w / 2, r->h / 2, r->w, r->h);
  }
  return t.on_click;
}

OptMsg accion_externa(std::span<const MountedNode> nodes, const layout::ComputedLayout& layout,
                      uint64_t id, Action action) {
  if (id < kA11yExterno || action > Action::ScrollIntoView) return std::nullopt;
  const uint64_t h = (id - kA11yExterno) / kA11yPorHuesped;
  const uint64_t k = id % kA11yPorHuesped;
  if (h >= nodes.size()) return std::nullopt;
  const MountedNode& host = nodes[size_t(h)];
  const auto& arbol = host.raro().accessible_subtree;
  if (!arbol || k >= arbol->nodos.size()) return std::nullopt;
  const auto& e = arbol->nodos[size_t(k)];
  bool permitida = false;
  switch (action) {
    case Action::Click:
      permitida = e.clicable;
      break;
    case Action::Focus:
      permitida = e.enfocable || es_campo(e.rol.has_value(), e.rol.value_or(0));
      break;
    case Action::Collapse:
      permitida = e.clicable && e.expandido == true;
      break;
    case Action::Expand:
      permitida = e.clicable && e.expandido == false;
      break;
    case Action::ScrollIntoView: {
      const auto& revelar = host.raro().on_external_action;
      if (!revelar) return std::nullopt;
      return revelar(uint32_t(k));
    }
    default:
      return std::nullopt;
  }
  if (!permitida || !host.rare || !host.rare->on_click_at) return std::nullopt;
  const auto r = rect_de(host, layout);
  if (!r) return std::nullopt;
  const float x = std::clamp(e.x + e.ancho / 2, 0.f, r->w);
  const float y = std::clamp(e.y + e.alto / 2, 0.f, r->h);
  return host.rare->on_click_at(x, y, r->w, r->h);
}

}  // namespace orbelin::ui
