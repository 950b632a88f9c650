// The published geometry of the keyed nodes of the last full frame, for readers on any
// thread (the window itself never reads it back). Each frame's list is one shared immutable
// value; readers take a reference and copy nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"

namespace orbelin::ui {

struct Medido {
  layout::Rect rect;  // physical pixels, window coordinates
  uint64_t clave = 0;
  uint32_t indice = 0;  // in the mounted tree
};

struct Geometria {
  std::vector<Medido> medidos;  // tree order
  uint64_t cuadro = 0;          // 1 for the first publication
  // The rectangle of the first node with that key.
  [[nodiscard]] std::optional<layout::Rect> rect(uint64_t clave) const;
};

// Publications so far.
[[nodiscard]] uint64_t cuadros_publicados();

// Numbers the geometry and stores it as the latest publication.
void publicar_geometria(Geometria g);

// Builds the frame's geometry from the keyed nodes with a rectangle and publishes it; a frame
// without keyed nodes publishes nothing until something has been published once, and an
// empty list afterwards (so readers see the geometry go empty).
void publicar_de(std::span<const compositor::MountedNode> nodos,
                 const layout::ComputedLayout& rects);

// The latest publication, or none.
[[nodiscard]] std::shared_ptr<const Geometria> geometria();

}  // namespace orbelin::ui
