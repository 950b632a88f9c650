#include "orbelin-ui/accesibilidad/a11y.hpp"

#include <algorithm>
#include <string>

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

// The tree of the frame; with `identidades`, the nodes' identities too, gathered as the
// nodes are made (identidad.hpp).
platform::a11y::TreeUpdate construir(std::span<const MountedNode> nodes,
                                     const layout::ComputedLayout& layout,
                                     std::optional<size_t> focus, std::string_view title,
                                     const std::array<uint8_t, 16>& tree_id, bool identidades) {
  constexpr uint32_t kSinPadre = Identificador::kSinPadre;
  platform::a11y::TreeUpdate u;
  u.tree_id = tree_id;
  u.root = kA11yRaiz;
  u.nodes.reserve(nodes.size() + 1);
  Identificador ident(identidades ? nodes.size() + 1 : 0);
  // The position of the node that lists mounted node i, or of the graft element being made.
  std::vector<uint32_t> padre_de(identidades ? nodes.size() : 0, kSinPadre);
  std::vector<uint32_t> padre_en_injerto;
  Node raiz;
  raiz.role = Role::Window;
  raiz.label = std::string(title);
  if (!nodes.empty() && !(nodes[0].semantics && nodes[0].semantics->hidden == true)) {
    raiz.children.push_back(kA11yPropio);
    if (identidades) padre_de[0] = 0;
  }
  if (identidades) ident.nodo(raiz, kSinPadre, std::nullopt);
  u.nodes.emplace_back(kA11yRaiz, std::move(raiz));

  // The rectangles first, in a loop of their own: once the layout's table outgrows the
  // cache each lookup misses it, and lookups with nothing between them wait together.
  std::vector<std::optional<layout::Rect>> rects(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) rects[i] = rect_de(nodes[i], layout);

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
    Node n;
    n.role = m.semantics ? rol_de(m.semantics->role) : Role::GenericContainer;
    const auto& r = rects[i];
    if (r) n.bounds = Bounds{r->x, r->y, double(r->x) + r->w, double(r->y) + r->h};
    if (m.semantics) apply_semantics(n, *m.semantics);
    if (auto e = compositor::accesible::etiqueta(m)) n.label = std::move(*e);
    const auto& raro = m.raro();
    if (raro.focus_key) n.add_action(Action::Focus);
    if (compositor::accesible::click_target(nodes, i)) {
      n.add_action(Action::Click);
      if (m.semantics && m.semantics->expanded)
        n.add_action(*m.semantics->expanded ? Action::Collapse : Action::Expand);
    }
    if (!candidato && m.semantics && m.semantics->focused == true) candidato = i;
    const std::vector<size_t> hijos = compositor::accesible::direct_children(nodes, i);
    for (size_t c : hijos) n.children.push_back(kA11yPropio + c);
    const bool injerto = raro.accessible_subtree && !raro.accessible_subtree->nodos.empty();
    if (injerto) n.children.push_back(id_externo(i, 0));

    const auto pos = uint32_t(u.nodes.size());
    if (identidades) {
      // A node's key reaches everything in it. A node that nothing reachable lists lists
      // nothing reachable either.
      ident.nodo(n, padre_de[i], raro.key);
      if (ident.alcanzable(pos))
        for (size_t c : hijos)
          if (padre_de[c] == kSinPadre) padre_de[c] = pos;
    }
    u.nodes.emplace_back(kA11yPropio + i, std::move(n));

    if (injerto) {
      const float ox = r ? r->x : 0.f, oy = r ? r->y : 0.f;
      const auto [tiene, id] = injertar_externo(u.nodes, i, *raro.accessible_subtree, ox, oy,
                                                bool(raro.on_external_action));
      if (tiene && !foco_externo) foco_externo = std::pair{i, id};
      // The graft's nodes follow their host in index order: element 0 hangs from the host,
      // every other from the first element that lists it.
      if (identidades) {
        const size_t len = raro.accessible_subtree->nodos.size();
        padre_en_injerto.assign(std::min<size_t>(len, kA11yPorHuesped), kSinPadre);
        padre_en_injerto[0] = pos;
        for (size_t p = pos + 1; p < u.nodes.size(); ++p) {
          const auto& [eid, e] = u.nodes[p];
          const size_t k = size_t(eid % kA11yPorHuesped);
          ident.nodo(e, padre_en_injerto[k], std::nullopt);
          if (!ident.alcanzable(uint32_t(p))) continue;
          for (NodeId c : e.children)
            if (const size_t j = size_t(c % kA11yPorHuesped);
                j < padre_en_injerto.size() && padre_en_injerto[j] == kSinPadre)
              padre_en_injerto[j] = uint32_t(p);
        }
      }
    }
  }

  const std::optional<size_t> propio = focus ? focus : candidato;
  if (propio) {
    u.focus = foco_externo && foco_externo->first == *propio ? foco_externo->second
                                                             : kA11yPropio + *propio;
  } else {
    u.focus = foco_externo ? foco_externo->second : kA11yRaiz;
  }
  if (identidades) ident.identificar(u);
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
