/*
 * Flattens a view tree in one depth-first pass: fields move into the node array on the way down,
 * and layout nodes are created or taken over on the way up, once the children are known. Only
 * nodes that end up without mounted children enter the measuring tables. The copy operations serve
 * code that duplicates nodes already mounted.
 */
#include "orbelin-compositor/render/montaje.hpp"

#include "base/panic.hpp"

namespace orbelin::compositor {

// Written out by hand because of the owning pointers. A field added to MountedNode must be added
// here too, or copies silently get its default.
MountedNode::MountedNode(const MountedNode& o)
    : layout_node(o.layout_node),
      subtree_end(o.subtree_end),
      over_layer(o.over_layer),
      clip(o.clip),
      has_layout_builder(o.has_layout_builder),
      memo(o.memo),
      rare(o.rare ? std::make_unique<ViewRare>(*o.rare) : nullptr),
      on_click(o.on_click),
      background(o.background),
      hover_background(o.hover_background),
      text(o.text),
      opacity(o.opacity),
      semantics(o.semantics),
      corner_radius(o.corner_radius),
      paint(o.paint),
      memo_key(o.memo_key),
      intrinsic_size(o.intrinsic_size),
      relleno_texto(o.relleno_texto) {}

MountedNode& MountedNode::operator=(const MountedNode& o) {
  if (this != &o) {
    // Copying into a temporary first leaves the target unchanged if the copy throws. The move then
    // also clears the target's underlay scene.
    MountedNode tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

MountedNode::~MountedNode() = default;

namespace render::montaje {

LayoutId mount_recursive(LayoutTree& tree, ViewNode& view, std::vector<MountedNode>& nodes,
                         layout::FlatMap<TextMeasure>& text_measures,
                         layout::FlatMap<IntrinsicSize>& intrinsic_sizes,
                         std::span<const LayoutId> recycle, bool recycling,
                         std::vector<LayoutId>& child_stack) {
  // Kept as an index because mounting children grows the vector and would invalidate a reference;
  // the block below ends its reference before that.
  const size_t i = nodes.size();
  {
    MountedNode& n = nodes.emplace_back();
    n.text = std::move(view.text);
    n.on_click = std::move(view.on_click);
    n.opacity = view.opacity;
    n.semantics = std::move(view.semantics);
    n.corner_radius = view.corner_radius;
    n.paint = std::move(view.paint);
    n.background = view.background;
    n.hover_background = view.hover_background;
    n.over_layer = view.over_layer;
    n.clip = view.clip;
    n.rare = std::move(view.rare);
  }
  // Held aside until the children are mounted, since only a leaf may use it.
  std::optional<IntrinsicSize> intrinsic;
  bool con_memo = false;
  if (ViewRare* r = nodes[i].rare.get()) {
    if (r->layout_builder) {
      nodes[i].has_layout_builder = true;
      r->layout_builder = nullptr;
    }
    if (r->memo) {
      con_memo = true;
      nodes[i].memo = true;
      nodes[i].memo_key = r->memo->key;
      r->memo.reset();
    }
    intrinsic = r->intrinsic_size;
    r->intrinsic_size.reset();
  }

  // A memo's content is spliced in after layout: its children are not mounted here.
  const size_t m = child_stack.size();
  if (!con_memo) {
    for (ViewNode& c : view.children) {
      const LayoutId id = mount_recursive(tree, c, nodes, text_measures, intrinsic_sizes, recycle,
                                          recycling, child_stack);
      child_stack.push_back(id);
    }
  }
  // Each call trims the stack back to its own start, so what lies above m is exactly this node's
  // direct children. A memo counts as a leaf even if its view has children.
  const bool hoja = child_stack.size() == m;
  // Must read the style before it is moved into the engine below.
  if (nodes[i].text) {
    constexpr platform::layout::Rect4<platform::layout::LengthPercentage> kCero{};
    if (!(view.style.padding == kCero) || !(view.style.border == kCero))
      nodes[i].relleno_texto = RellenoTexto{view.style.padding, view.style.border};
  }

  LayoutId id;
  // Only the index is checked here; the caller must already know that the new tree has the same
  // shape as the retained one.
  if (recycling) {
    base::invariante(i < recycle.size(),
                     "orbelin-compositor: indice de reciclaje fuera de la lista retenida");
    id = recycle[i];
    platform::layout::Tree& engine = tree.engine();
    // Numbers compare by value, so a NaN length never equals itself and keeps the node dirty.
    if (!(engine.style(id) == view.style)) engine.set_style(id, std::move(view.style));
  } else if (hoja) {
    auto r = tree.leaf(std::move(view.style));
    if (!r) base::panic("layout leaf");
    id = *r;
  } else {
    auto r = tree.node(std::move(view.style), std::span<const LayoutId>(child_stack).subspan(m));
    if (!r) base::panic("layout node");
    id = *r;
  }
  child_stack.resize(m);

  MountedNode& n = nodes[i];
  n.layout_node = id;
  n.subtree_end = uint32_t(nodes.size());
  if (hoja) {
    if (intrinsic) {
      intrinsic_sizes.insert(id.bits) = *intrinsic;
      n.intrinsic_size = intrinsic;
    }
    // Text that already has runs gets no entry and is therefore never measured.
    if (n.text && !n.text->runs) text_measures.insert(id.bits) = TextMeasure{&*n.text};
  }
  return id;
}

Mounted mount(LayoutTree& tree, ViewNode view) {
  Mounted out;
  std::vector<LayoutId> pila;
  out.root = mount_recursive(tree, view, out.nodes, out.text_measures, out.intrinsic_sizes, {},
                             false, pila);
  return out;
}

}  // namespace render::montaje
}  // namespace orbelin::compositor
