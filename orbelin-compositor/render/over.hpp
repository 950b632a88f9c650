// Over-layers, GPU paint hooks and the layer probe.
//
// Over-layer subtrees (menus, pop-ups, tooltips) are left out of the ordinary painting and
// drawn in a pass of their own, above everything, which the UI runtime renders into a
// separate texture of the size of `over_bbox` and composites over the frame. `over_paint`
// callbacks draw into the same pass; `gpu_paint` callbacks draw with the GPU after the
// scene has been rendered.
//
// The layer probe counts, per painted tree and per second, how deeply compositing layers
// nest and how many images are drawn. It is on while ORBELIN_DEBUG_CAPAS is set (to
// anything but "0") or while the file "/tmp/orbelin-capas" exists (looked at no more than
// once a second); each report is one line on standard error, appended to
// "/tmp/orbelin-capas.txt" as well (opened without following a symbolic link, mode 0600).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orbelin-compositor/render/montaje.hpp"

namespace orbelin::compositor::render {

struct CajaOver {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const CajaOver&, const CajaOver&) = default;
};

// The box around every over-layer subtree and every node with `over_paint` (shadows
// included), grown by 8 pixels; none when there is no such content.
[[nodiscard]] std::optional<CajaOver> over_bbox(std::span<const MountedNode> nodes,
                                                const ComputedLayout& layout);

// Paints every over-layer subtree moved by minus the origin; whether it painted any. With
// ORBELIN_DEBUG_OVER set, one "[over] …" line per subtree and a total go to the sink.
bool paint_over_layers_at(platform::vector::Scene& scene, std::span<const MountedNode> nodes,
                          const ComputedLayout& layout, Typesetter& ts,
                          std::optional<size_t> hovered, std::optional<size_t> drop_target,
                          float origin_x, float origin_y);

// Calls every `over_paint` callback with its rectangle moved by minus the origin.
bool paint_over_at(platform::vector::Scene& scene, std::span<const MountedNode> nodes,
                   const ComputedLayout& layout, Typesetter& ts, float origin_x, float origin_y);

[[nodiscard]] bool has_over_painter(std::span<const MountedNode> nodes);
[[nodiscard]] bool has_gpu_painter(std::span<const MountedNode> nodes);

// Calls every `gpu_paint` callback with its unshifted rectangle and the target's size.
bool paint_gpu(std::span<const MountedNode> nodes, const ComputedLayout& layout,
               platform::gpu::Device& device, platform::gpu::Queue& queue,
               platform::gpu::CommandEncoder& encoder, const platform::gpu::TextureView& target,
               uint32_t width, uint32_t height);

[[nodiscard]] bool debug_over_enabled();

// The process-wide limit of open blend and opacity layers (4 at start); 0 is ignored.
[[nodiscard]] uint32_t max_capas();
void set_max_capas(uint32_t n);

[[nodiscard]] bool sonda_capas_activa();
// Records one painted range: the deepest nesting, images drawn, nodes with an image and
// the range's node count. Writes a report on the first call a second or more after the
// previous one.
void reportar_capas(uint32_t depth, uint64_t images_drawn, uint64_t image_nodes, uint64_t nodes);

// The probe's state, kept process-wide by `reportar_capas`; tests make their own with
// their own clock and file.
class SondaCapas {
 public:
  explicit SondaCapas(std::filesystem::path archivo) : archivo_(std::move(archivo)) {}
  // The report line when this call writes one (to the sink and the file).
  std::optional<std::string> reportar(uint32_t depth, uint64_t images_drawn, uint64_t image_nodes,
                                      uint64_t nodes, Instante ahora);
  [[nodiscard]] uint32_t pico() const { return pico_.load(); }

 private:
  struct Forma {
    uint64_t nodes, paints, drawn, image_nodes;
    uint32_t depth;
  };
  std::mutex m_;
  std::vector<Forma> formas_;
  std::atomic<uint32_t> pico_{0};
  uint64_t ultimo_ms_ = 0;
  std::optional<Instante> origen_;
  std::filesystem::path archivo_;
};

// Whether ORBELIN_DEBUG_OVER / ORBELIN_DEBUG_CAPAS switch the feature on, given the
// variable's value (none when unset).
[[nodiscard]] bool interruptor_over(const char* valor);
[[nodiscard]] bool interruptor_capas(const char* valor);

}  // namespace orbelin::compositor::render
