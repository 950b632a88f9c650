/*
 * Keeps built and laid-out subtrees between frames and copies them into the frame's flat node
 * array. take_memo_builders has to run while the view tree still holds the builders, and
 * splice_memos once the frame's layout has given each placeholder its box. An entry is rebuilt
 * when its deps or box size differ; otherwise its builder is not called. Splicing must keep node
 * order, subtree ends and layout rectangles in step.
 */
#include "orbelin-compositor/render/memo.hpp"

#include <utility>

#include "base/panic.hpp"
#include "orbelin-compositor/render/medicion.hpp"

namespace orbelin::compositor::render::memo {

using platform::layout::Dimension;

void take_memo_builders(ViewNode& view, std::vector<MemoDecl>& out) {
  // Explicit stack: view trees can be deeper than the call stack allows.
  std::vector<ViewNode*> pila{&view};
  while (!pila.empty()) {
    ViewNode* v = pila.back();
    pila.pop_back();
    if (v->rare && v->rare->memo && v->rare->memo->builder) {
      MemoNode& m = *v->rare->memo;
      out.push_back(MemoDecl{m.key, m.deps, std::move(m.builder), v->style});
      // A moved-from builder need not test as empty, so it is cleared explicitly; a second walk
      // then declares nothing twice.
      m.builder = nullptr;
    }
    // Pushed last to first so that the first child is popped first, which gives pre-order.
    for (size_t i = v->children.size(); i-- > 0;) pila.push_back(&v->children[i]);
  }
}

Style wrapper_style(Style s, float width, float height) {
  // A declared width of 50% that gave 200 out of 400 would shrink to 100 if resolved again inside
  // the 200 wide box, so the final lengths replace it.
  s.size = {Dimension::length(width), Dimension::length(height)};
  s.min_size = {};
  s.max_size = {};
  s.margin = {Dimension::length(0), Dimension::length(0), Dimension::length(0),
              Dimension::length(0)};
  s.inset = {};
  s.position = platform::layout::Position::Relative;
  return s;
}

namespace {

void rebuild(MemoRegistry& registry, const MemoDecl& d, float w, float h, Typesetter& ts) {
  MemoEntry e;
  // Takes the old entry out of the map and reuses its tree, so iterators to that entry are invalid
  // afterwards.
  if (auto old = registry.entries.extract(d.key)) {
    e.tree = std::move(old.mapped().tree);
    e.tree.clear();
  }
  ViewNode wrapper;
  wrapper.style = wrapper_style(d.style, w, h);
  wrapper.children.push_back(d.builder());
  Mounted m = render::montaje::mount(e.tree, std::move(wrapper));
  {
    medicion::MedidorHojas medir(ts, m, medicion::Tablas::SoloTexto);
    auto lay = e.tree.compute_with_measure_reciclando(m.root, w, h, medir, std::nullopt);
    if (!lay) base::panic("layout memo");
    Rect origen{};
    if (auto r = lay->get(m.root)) origen = *r;
    e.rects.reserve(m.nodes.size());
    for (const MountedNode& n : m.nodes) {
      // A node without a computed rectangle still gets a zero one, because rects is indexed in
      // parallel with nodes.
      Rect r{};
      if (auto got = lay->get(n.layout_node)) {
        r = *got;
        r.x -= origen.x;
        r.y -= origen.y;
      }
      e.rects.push_back(r);
    }
  }
  // The text table refers to the nodes' own texts, which stay on the heap when the array moves.
  e.nodes = std::move(m.nodes);
  e.deps = d.deps;
  e.width = w;
  e.height = h;
  registry.entries.insert_or_assign(d.key, std::move(e));
}

}  // namespace

void splice_memos(Mounted& mounted, ComputedLayout& layout, std::vector<MemoDecl>& decls,
                  MemoRegistry& registry, Typesetter& ts) {
  registry.seen.clear();
  if (decls.empty()) {
    registry.entries.clear();
    return;
  }
  // Shared by all memos of the frame, so no two spliced nodes get the same id.
  uint64_t siguiente = kPrimerIdSintetico;
  std::vector<MountedNode>& nodes = mounted.nodes;
  for (const MemoDecl& d : decls) {
    // Recorded before the skips below, so a declared memo that has no placeholder or box this
    // frame keeps its cached entry.
    registry.seen.insert(d.key);
    // Searched afresh for each memo, since earlier splices shift the indices.
    size_t p = 0;
    while (p < nodes.size() && !(nodes[p].memo && nodes[p].memo_key == d.key)) ++p;
    if (p == nodes.size()) continue;
    const Rect* caja = layout.find(nodes[p].layout_node.bits);
    if (!caja) continue;
    // A copy, so the insertions into layout below cannot disturb it.
    const Rect r = *caja;

    auto it = registry.entries.find(d.key);
    const bool reusable = it != registry.entries.end() && it->second.deps == d.deps &&
                          it->second.width == r.w && it->second.height == r.h;
    if (!reusable) rebuild(registry, d, r.w, r.h, ts);
    it = registry.entries.find(d.key);
    if (it == registry.entries.end()) base::panic("insertado o reusado");
    const MemoEntry& e = it->second;
    const size_t n = e.nodes.size();
    if (n < 2) continue;

    const uint32_t crece = uint32_t(n - 1);
    // Grows the placeholder, its ancestors and the nodes after it, before the insertion so that
    // the copies are not shifted too. With p = 3 and n = 4, an end of 4 becomes 7, while a subtree
    // ending at 3 stays.
    for (MountedNode& m : nodes)
      if (m.subtree_end > p) m.subtree_end += crece;
    // Copies: messages are cloned, shared handles shared.
    nodes.insert(nodes.begin() + std::ptrdiff_t(p + 1), e.nodes.begin() + 1, e.nodes.end());
    // Cached index k lands at p + k because the placeholder stands for index 0, so ends move by p:
    // with p = 3, a cached end of 4 becomes 7.
    for (size_t k = 1; k < n; ++k) {
      MountedNode& c = nodes[p + k];
      c.layout_node = LayoutId{siguiente--};
      c.subtree_end = e.nodes[k].subtree_end + uint32_t(p);
      const Rect& rk = e.rects[k];
      layout.insert(c.layout_node.bits, Rect{r.x + rk.x, r.y + rk.y, rk.w, rk.h});
    }
  }
  std::erase_if(registry.entries,
                [&](const auto& kv) { return !registry.seen.contains(kv.first); });
}

}  // namespace orbelin::compositor::render::memo
