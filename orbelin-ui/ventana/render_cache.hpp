// The retained frame of the main window: what the last full frame mounted and laid out.
//
// Input hit-tests against it between frames, so a press acts on what is on screen. A
// delivered message leaves a presented frame in place, marked as no longer showing the
// model (the next frame is then built in full and replaces it); a frame built off-frame for
// a press, which nobody saw, is dropped instead (its tree and rectangles kept for
// recycling), and a press that finds none builds one again without painting.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-layout/layout_tree.hpp"

namespace orbelin::ui {

// The over-layer's retained part.
struct OverlayCache {
  compositor::Mounted montado;
  layout::ComputedLayout rects;
};

struct RenderCache {
  compositor::Mounted montado;
  layout::ComputedLayout rects;
  std::optional<OverlayCache> overlay;
  std::optional<uint64_t> huella;
  // The drop target a running drag hovers (an index into the main tree).
  std::optional<size_t> drop_target;
  // A frame put this on screen (false: built off-frame for a press).
  bool presentado = false;
  // It still shows the model; false once a message changed the model after it was built.
  bool al_dia = true;

  // What pointer hit tests run against: the over-layer when there is one, else the main tree.
  [[nodiscard]] std::span<const compositor::MountedNode> nodos_objetivo() const {
    return overlay ? std::span<const compositor::MountedNode>(overlay->montado.nodes)
                   : std::span<const compositor::MountedNode>(montado.nodes);
  }
  [[nodiscard]] const layout::ComputedLayout& rects_objetivo() const {
    return overlay ? overlay->rects : rects;
  }
};

}  // namespace orbelin::ui
