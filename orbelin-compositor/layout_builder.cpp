/*
 * Builds a view in up to two passes, so that a node can choose its content from the size it was
 * given. The first build is returned as it is when the search finds no builder; otherwise it is
 * mounted and laid out only to read sizes, then discarded. The second build receives those sizes
 * through one running counter, so both walks must meet the builders in the same order.
 */
#include "orbelin-compositor/layout_builder.hpp"

#include "base/panic.hpp"
#include "orbelin-compositor/render/medicion.hpp"

namespace orbelin::compositor::layout_builder {

bool has_layout_builder(const ViewNode& view) {
  if (view.rare && view.rare->layout_builder) return true;
  for (const ViewNode& c : view.children)
    if (has_layout_builder(c)) return true;
  return false;
}

std::vector<Constraints> collect_builder_constraints(std::span<const MountedNode> nodes,
                                                     const ComputedLayout& layout) {
  std::vector<Constraints> out;
  for (const MountedNode& n : nodes) {
    if (!n.has_layout_builder) continue;
    const Rect* r = layout.find(n.layout_node.bits);
    // A node without a rectangle still adds an entry; skipping it would shift every later size
    // onto the wrong builder.
    out.push_back(r ? Constraints{r->w, r->h} : Constraints{0, 0});
  }
  return out;
}

namespace {
void expandir_en_sitio(ViewNode& v, std::span<const Constraints> cs, size_t& k) {
  if (v.rare && v.rare->layout_builder) {
    LayoutBuilderFn b = std::move(v.rare->layout_builder);
    // The explicit null means the node no longer counts as a builder, whatever the move left
    // behind.
    v.rare->layout_builder = nullptr;
    const Constraints c = k < cs.size() ? cs[k] : Constraints{0, 0};
    ++k;
    v.children.clear();
    v.children.push_back(b(c));
    // Content just built is not walked, since its builders had no node in the first pass and would
    // use up sizes meant for later ones.
    return;
  }
  for (ViewNode& c : v.children) expandir_en_sitio(c, cs, k);
}
}  // namespace

ViewNode expand_rec(ViewNode view, std::span<const Constraints> constraints, size_t& counter) {
  expandir_en_sitio(view, constraints, counter);
  return view;
}

ViewNode expandir(platform::layout::FunctionRef<ViewNode()> build, float width, float height,
                  Typesetter& ts) {
  ViewNode primera = build();
  if (!has_layout_builder(primera)) return primera;
  std::vector<Constraints> cs;
  {
    LayoutTree tree;
    Mounted m = render::montaje::mount(tree, std::move(primera));
    render::medicion::MedidorHojas medir(ts, m, render::medicion::Tablas::SoloTexto);
    auto l = tree.compute_with_measure_reciclando(m.root, width, height, medir, std::nullopt);
    if (!l) base::panic("layout layout_builder pasada 1");
    cs = collect_builder_constraints(m.nodes, *l);
  }
  size_t k = 0;
  return expand_rec(build(), cs, k);
}

}  // namespace orbelin::compositor::layout_builder
