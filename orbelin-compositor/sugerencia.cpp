/*
 * Finds subtrees whose hash stays the same from frame to frame and turns them into suggestions,
 * which can then be formatted as lines of text. `observar` walks the pre-order array, compares
 * each eligible subtree with the table left by the previous call, and swaps the tables at the end.
 * It therefore expects one call per frame, and a subtree not observed in one frame starts its
 * count again.
 */
#include "orbelin-compositor/sugerencia.hpp"

#include <cstdio>

#include "orbelin-compositor/render/cache.hpp"

namespace orbelin::compositor {

std::vector<SugerenciaBoundary> DetectorBoundaries::observar(std::span<const MountedNode> nodes,
                                                             const ComputedLayout& layout,
                                                             std::optional<size_t> hovered,
                                                             std::optional<size_t> drop_target) {
  current_.clear();
  std::vector<SugerenciaBoundary> out;
  // Stacks of subtree ends for the enclosing dynamic nodes and for the enclosing marked or
  // suggested ones. Subtrees nest, so the innermost end is on top and is popped once `i` reaches
  // it.
  std::vector<size_t> dinamicos, cubiertos;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const MountedNode& n = nodes[i];
    const size_t e = n.subtree_end;
    while (!dinamicos.empty() && dinamicos.back() <= i) dinamicos.pop_back();
    while (!cubiertos.empty() && cubiertos.back() <= i) cubiertos.pop_back();
    const bool marcado = n.rare && n.rare->repaint_boundary;
    if (!cubiertos.empty()) {
      if (marcado) cubiertos.push_back(e);
    } else if (marcado) {
      cubiertos.push_back(e);
    } else {
      bool candidato = dinamicos.empty() && e - i >= min_nodes_;
      auto dentro = [&](std::optional<size_t> k) { return k && *k >= i && *k < e; };
      if (candidato && (dentro(hovered) || dentro(drop_target))) candidato = false;
      for (size_t j = i; j < e && candidato; ++j) candidato = !render::es_vivo(nodes[j]);
      if (candidato) {
        const Rect* r = layout.find(n.layout_node.bits);
        const uint64_t h = render::boundary_hash(nodes, layout, i, e, r ? r->x : 0, r ? r->y : 0);
        // Start and end share one key, so both must fit in 32 bits: a subtree from 12 to 52 has 12
        // in the high half and 52 in the low.
        const uint64_t clave = uint64_t(i) << 32 | uint64_t(e);
        const Visto* antes = previous_.find(clave);
        // A new or changed subtree counts 1. With the default of 30 it is suggested at the 30th
        // equal frame, and again in each later one while it stays eligible.
        const uint32_t s = antes && antes->hash == h ? antes->still + 1 : 1;
        current_.insert(clave) = Visto{h, s};
        if (s >= min_still_frames_) {
          SugerenciaBoundary sg;
          for (size_t j = i; j < e; ++j)
            if (nodes[j].text) {
              sg.label = nodes[j].text->text;
              break;
            }
          sg.index = i;
          sg.node_count = e - i;
          sg.rect = r ? *r : Rect{};
          sg.still_frames = s;
          out.push_back(std::move(sg));
          // Keeps subtrees inside this one from being suggested as well.
          cubiertos.push_back(e);
        }
      }
    }
    // Pushed after the node's own check, so it rules out the descendants only.
    if (render::es_dinamico(n)) dinamicos.push_back(e);
  }
  std::swap(previous_, current_);
  return out;
}

namespace sugerencia {

namespace {
std::string redondo(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", double(v));
  return buf;
}
// The first `n` Unicode scalar values of a UTF-8 text.
std::string primeros(const std::string& s, size_t n) {
  size_t i = 0, cuenta = 0;
  while (i < s.size() && cuenta < n) {
    // Steps over the lead byte, then its continuation bytes, so no character is split: "común"
    // counts 5 in 6 bytes.
    ++i;
    while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
    ++cuenta;
  }
  return s.substr(0, i);
}
}  // namespace

std::string describir(const SugerenciaBoundary& s) {
  std::string out = "  nodo " + std::to_string(s.index) + " · " + std::to_string(s.node_count) +
                    " nodos · (" + redondo(s.rect.x) + "," + redondo(s.rect.y) + " " +
                    redondo(s.rect.w) + "×" + redondo(s.rect.h) + ") · " +
                    std::to_string(s.still_frames) + " cuadros quieto";
  if (s.label) out += " «" + primeros(*s.label, 28) + "»";
  return out;
}

}  // namespace sugerencia
}  // namespace orbelin::compositor
