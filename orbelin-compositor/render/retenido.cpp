/*
 * Carries the layout tree from one frame to the next. The new view is reduced to its pre-order
 * child counts; if they equal the retained ones, the view is mounted onto the existing layout ids
 * and only nodes whose measure signature changed are marked dirty. Otherwise the tree is cleared
 * and built again. In both cases the new counts and signatures become the retained ones for the
 * next call.
 */
#include "orbelin-compositor/render/retenido.hpp"

#include <bit>
#include <cstring>

namespace orbelin::compositor::render::retenido {

namespace {
constexpr uint64_t kSemilla = 0x6f72'6265'6c69'6e31ull;

// The running hash is the seed of the next step, so the order of the fields matters.
uint64_t mezclar(uint64_t h, const void* p, size_t n) {
  return XXH_INLINE_XXH3_64bits_withSeed(p, n, h);
}
// The length goes in first, so "ab" then "c" differs from "a" then "bc".
uint64_t mezclar(uint64_t h, const std::string& s) {
  const uint64_t n = s.size();
  h = mezclar(h, &n, sizeof n);
  return mezclar(h, s.data(), s.size());
}
// The flag byte keeps a missing string apart from an empty one.
uint64_t mezclar(uint64_t h, const std::optional<std::string>& s) {
  const uint8_t tiene = s.has_value();
  h = mezclar(h, &tiene, 1);
  return s ? mezclar(h, *s) : h;
}
}  // namespace

void view_child_counts(const ViewNode& view, std::vector<size_t>& out) {
  // Iterative pre-order, so a deep tree cannot exhaust the stack.
  thread_local std::vector<const ViewNode*> pila;
  pila.clear();
  pila.push_back(&view);
  while (!pila.empty()) {
    const ViewNode* v = pila.back();
    pila.pop_back();
    // A memo node counts as a leaf, so changes beneath it do not alter the shape.
    const bool memo = v->rare && v->rare->memo;
    if (memo) {
      out.push_back(0);
      continue;
    }
    out.push_back(v->children.size());
    // Pushed in reverse so that the first child is popped first, which gives pre-order.
    for (auto it = v->children.rbegin(); it != v->children.rend(); ++it) pila.push_back(&*it);
  }
}

// No value means the node cannot be compared and is marked dirty on each reuse; 0 means no text
// measure to track.
std::optional<uint64_t> measure_sig_of(const MountedNode& node) {
  std::optional<uint64_t> sig;
  if (!node.text || node.text->runs) {
    sig = 0;
  } else if (node.text->spans) {
    return std::nullopt;
  } else {
    const TextSpec& t = *node.text;
    uint64_t h = mezclar(kSemilla, t.text);
    struct Numeros {
      float size, weight, line_height, letter_spacing, word_spacing, width;
      uint64_t max_lines;
      uint8_t alignment, italic, ellipsis, no_wrap, overflow_anywhere, tiene_max;
    } n{};
    std::memset(&n, 0, sizeof n);  // padding bytes enter the hash
    n.size = t.size;
    n.weight = t.weight;
    n.line_height = t.line_height;
    n.letter_spacing = t.letter_spacing;
    n.word_spacing = t.word_spacing;
    n.width = t.width;
    // Tells no limit apart from a limit of 0, which both store 0 in `max_lines`.
    n.tiene_max = t.max_lines.has_value();
    n.max_lines = t.max_lines.value_or(0);
    n.alignment = t.alignment;
    n.italic = t.italic;
    n.ellipsis = t.ellipsis;
    n.no_wrap = t.no_wrap;
    n.overflow_anywhere = t.overflow_anywhere;
    h = mezclar(h, &n, sizeof n);
    h = mezclar(h, t.family);
    h = mezclar(h, t.features);
    h = mezclar(h, t.variations);
    sig = h;
  }
  if (node.intrinsic_size) {
    const uint32_t bits[2] = {std::bit_cast<uint32_t>(node.intrinsic_size->width),
                              std::bit_cast<uint32_t>(node.intrinsic_size->height)};
    // `sig` holds a value here, since the spans branch has already returned.
    sig = mezclar(*sig ^ 0x9e37'79b9'7f4a'7c15ull, bits, sizeof bits);
  }
  return sig;
}

// The old contents must move to the spares first; swapping the other way round would retain the
// old spare buffer and put the new data in the spares.
void intercambiar_retenido(RetainedLayout& r, std::vector<size_t>& counts,
                           std::vector<std::optional<uint64_t>>& signatures) {
  std::swap(r.spare_counts, r.child_counts);
  std::swap(r.child_counts, counts);
  std::swap(r.spare_signatures, r.signatures);
  std::swap(r.signatures, signatures);
}

Montaje mount_incremental_reciclando(LayoutTree& tree, ViewNode view,
                                     std::optional<RetainedLayout> retained,
                                     std::optional<Mounted> previous) {
  Montaje out;
  const bool habia = retained.has_value();
  RetainedLayout r = habia ? std::move(*retained) : RetainedLayout{};

  // The new counts go into the spare buffer; the old spare signatures buffer takes the new
  // signatures. Both swap in at the end, so no buffer is allocated in a steady frame.
  std::vector<size_t> counts = std::move(r.spare_counts);
  counts.clear();
  view_child_counts(view, counts);
  std::vector<std::optional<uint64_t>> sigs = std::move(r.spare_signatures);
  sigs.clear();
  r.spare_counts = {};
  r.spare_signatures = {};
  // Equal counts in pre-order mean an equal tree shape, so the retained ids match the new nodes
  // one to one.
  const bool misma_forma = habia && r.child_counts == counts;

  Mounted m = previous ? std::move(*previous) : Mounted{};
  m.nodes.clear();
  m.text_measures.clear();
  m.intrinsic_sizes.clear();

  std::vector<LayoutId>& pila = r.child_stack;
  pila.clear();
  if (misma_forma) {
    m.root = montaje::mount_recursive(tree, view, m.nodes, m.text_measures, m.intrinsic_sizes,
                                      r.node_ids, true, pila);
    platform::layout::Tree& engine = tree.engine();
    for (size_t j = 0; j < m.nodes.size(); ++j) {
      const std::optional<uint64_t> s = measure_sig_of(m.nodes[j]);
      // Two missing signatures do not count as equal.
      const bool igual = j < r.signatures.size() && s && r.signatures[j] && *s == *r.signatures[j];
      if (!igual) engine.mark_dirty(m.nodes[j].layout_node);
      sigs.push_back(s);
    }
    out.reused = true;
  } else {
    tree.clear();
    m.root = montaje::mount_recursive(tree, view, m.nodes, m.text_measures, m.intrinsic_sizes, {},
                                      false, pila);
    // Clearing the tree made the old ids useless, so the list is rebuilt in mounting order.
    r.node_ids.clear();
    r.node_ids.reserve(m.nodes.size());
    for (const MountedNode& n : m.nodes) {
      r.node_ids.push_back(n.layout_node);
      sigs.push_back(measure_sig_of(n));
    }
    out.reused = false;
  }
  // Must follow the loops above, which still compare against the old signatures.
  intercambiar_retenido(r, counts, sigs);

  const size_t len = std::max<size_t>(m.nodes.size(), 1);
  // Gives memory back after a large tree shrinks: 10 nodes in a capacity of 50 move to one of 20.
  if (m.nodes.capacity() > 4 * len) {
    std::vector<MountedNode> menor;
    menor.reserve(2 * len);
    for (MountedNode& n : m.nodes) menor.push_back(std::move(n));
    m.nodes = std::move(menor);
  }
  r.root = m.root;
  out.mounted = std::move(m);
  out.retained = std::move(r);
  return out;
}

}  // namespace orbelin::compositor::render::retenido
