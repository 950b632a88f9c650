/*
 * Reduces a frame's mounted nodes to the keyed ones with a rectangle, numbers the list and swaps
 * it in as the shared current value. A mutex guards just the pointer; a list is const once
 * published, so a reader can go on using an old one while a newer one replaces it.
 */
#include "orbelin-ui/cuadro/geometria.hpp"

#include <atomic>
#include <mutex>

namespace orbelin::ui {

namespace {

struct GeometriaPublicada {
  std::mutex m;
  std::shared_ptr<const Geometria> g;
};

// Leaked on purpose: readers on other threads may outlive `main`.
GeometriaPublicada& GEOMETRIA() {
  static auto* p = new GeometriaPublicada;
  return *p;
}

std::atomic<uint64_t> CUADRO{0};

}  // namespace

std::optional<layout::Rect> Geometria::rect(uint64_t clave) const {
  for (const Medido& m : medidos)
    if (m.clave == clave) return m.rect;
  return std::nullopt;
}

uint64_t cuadros_publicados() { return CUADRO.load(); }

void publicar_geometria(Geometria g) {
  // fetch_add returns the old value, hence the + 1.
  g.cuadro = CUADRO.fetch_add(1) + 1;
  auto nueva = std::make_shared<const Geometria>(std::move(g));
  std::shared_ptr<const Geometria> vieja;
  {
    std::lock_guard lk(GEOMETRIA().m);
    vieja = std::exchange(GEOMETRIA().g, std::move(nueva));
  }
  // The old one is released outside the lock, when its last reader lets go.
}

void publicar_de(std::span<const compositor::MountedNode> nodos,
                 const layout::ComputedLayout& rects) {
  Geometria g;
  // `i` runs over all nodes, so with keys on nodes 0 and 3 the stored indices are 0 and 3.
  for (size_t i = 0; i < nodos.size(); ++i) {
    const auto& k = nodos[i].raro().key;
    if (!k) continue;
    if (auto r = rects.get(nodos[i].layout_node))
      g.medidos.push_back({*r, *k, static_cast<uint32_t>(i)});
  }
  if (g.medidos.empty() && CUADRO.load() == 0) return;
  publicar_geometria(std::move(g));
}

std::shared_ptr<const Geometria> geometria() {
  std::lock_guard lk(GEOMETRIA().m);
  return GEOMETRIA().g;
}

}  // namespace orbelin::ui
