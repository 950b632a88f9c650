// Test support: one frame of the program's window without a window. A view is mounted
// (reusing the previous frame's tree), laid out at a window size with the program's text
// measurement, and then hit-tested as the pointer would, read back as texts and rectangles,
// or painted through the CPU rasteriser.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"
#include "orbelin-compositor/render/retenido.hpp"
#include "orbelin-layout/layout_tree.hpp"
#include "orbelin-text/typesetter.hpp"
#include "platform/vector/scene.hpp"
#include "vorsk-app-orbelin/pantallas.hpp"

namespace vorsk::app::testing {

using orbelin::layout::Rect;

// The embedded fonts only (deterministic measuring), or with the system's fallback fonts
// too (needed for "⏰"). Shared, leaked on purpose.
orbelin::text::Typesetter& tipografia_embebida();
orbelin::text::Typesetter& tipografia_del_sistema();

class Cuadro {
 public:
  explicit Cuadro(float ancho = 960, float alto = 540, orbelin::text::Typesetter* ts = nullptr);

  // Mounts and lays out one frame.
  void montar(Vista v);

  [[nodiscard]] const std::vector<orbelin::compositor::MountedNode>& nodos() const {
    return mounted_->nodes;
  }
  [[nodiscard]] Rect rect(size_t nodo) const;

  // The message a click at (x, y) delivers, as the runtime's click resolves it.
  [[nodiscard]] std::optional<Msg> clic(float x, float y) const;
  // The node a click at (x, y) hits.
  [[nodiscard]] std::optional<size_t> objetivo(float x, float y) const;
  // A drag that starts at (x, y): the message of its move by (dx, dy) and of its end.
  [[nodiscard]] std::pair<std::optional<Msg>, std::optional<Msg>> arrastre(float x, float y,
                                                                           float dx,
                                                                           float dy) const;
  // The messages of a wheel turn of `dy` over (x, y), along the scroll chain.
  [[nodiscard]] std::vector<Msg> rueda(float x, float y, float dy) const;

  // Every node's text in tree order.
  [[nodiscard]] std::vector<std::string> textos() const;
  // The first node whose text is `t`.
  [[nodiscard]] std::optional<size_t> con_texto(std::string_view t) const;

  // Where node `nodo`'s text is painted: its rectangle inside its padding and border.
  [[nodiscard]] Rect caja_de_texto(size_t nodo) const;
  // Node `nodo`'s text laid out as painting lays it out in that box.
  [[nodiscard]] orbelin::text::Layout texto_pintado(size_t nodo) const;

  // Paints the frame into a scene, then rasterises it.
  void pintar(platform::vector::Scene& scene) const;
  [[nodiscard]] bool png(const std::filesystem::path& salida, std::string* error = nullptr) const;
  // The frame rasterised on black: premultiplied RGBA8, row by row.
  [[nodiscard]] std::vector<uint8_t> pixeles() const;

 private:
  float ancho_, alto_;
  orbelin::text::Typesetter* ts_;
  orbelin::layout::LayoutTree tree_;
  std::optional<orbelin::compositor::RetainedLayout> retained_;
  std::optional<orbelin::compositor::Mounted> mounted_;
  std::optional<orbelin::layout::ComputedLayout> layout_;
};

}  // namespace vorsk::app::testing
