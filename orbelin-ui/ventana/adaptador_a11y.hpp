// The window's accessibility adapter as the window state holds it: what the tree of one
// frame is built from, and the adapter that builds it while a client listens. The default
// adapter never has a client; the platform's one lives with the push
// (accesibilidad/a11y_push.hpp), which reads the window state and so cannot sit below it.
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

// The window's accessibility adapter as the runtime sees it; this one never has a client.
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

}  // namespace orbelin::ui
