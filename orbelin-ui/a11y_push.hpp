// The accessibility push of a frame: after the new render cache is in place, the platform's
// adapter gets a builder for the frame's tree. The builder runs only while a client listens,
// so with nobody listening a push costs the focus search alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-layout/layout_tree.hpp"
#include "platform/layout/tree.hpp"

namespace orbelin::ui {

// What the tree of one frame is built from (node id = mounted index + 1000).
struct FuenteArbolA11y {
  const compositor::Mounted* montado = nullptr;
  const layout::ComputedLayout* rects = nullptr;
  std::optional<size_t> foco;
  std::string titulo;
  std::array<uint8_t, 16> id_arbol{};
};

// The platform's accessibility adapter; this platform's does nothing yet.
class AdaptadorA11y {
 public:
  virtual ~AdaptadorA11y() = default;
  // Runs `construir` when a client is active; the number of queued events it leaves.
  virtual size_t update_if_active(platform::layout::FunctionRef<FuenteArbolA11y()> construir) {
    (void)construir;
    return 0;
  }
  virtual void raise_events() {}
};

[[nodiscard]] inline uint64_t node_id_for(size_t indice) { return uint64_t{indice} + 1000; }

}  // namespace orbelin::ui
