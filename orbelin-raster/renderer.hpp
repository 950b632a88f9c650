// The vector scene rasteriser: turns a scene (fills, strokes, gradients, images, layers,
// glyph runs) into the pixels of a GPU texture.
//
// The scene is rasterised on the CPU (platform/vector's cairo rasteriser) and the
// premultiplied RGBA8 result is copied into the target when it takes copies (COPY_DST),
// else uploaded into the storage-capable target by a compute pass on the device's queue. The
// renderer keeps the identities of the images it has already handed to the rasteriser, so an image
// is re-read only the first time it is drawn after a scene without images.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "orbelin-hal/window_surface.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/vector/raster_cpu.hpp"
#include "platform/vector/scene.hpp"

namespace orbelin::raster {

namespace gpu = platform::gpu;

// The renderer's name in its creation line and error texts.
inline constexpr const char* kNombreRenderer = "orbelin-vector";

struct RasterError {
  enum class Tipo { Init, Render };
  Tipo tipo = Tipo::Render;
  std::string mensaje;  // the rasteriser's own text
  // "orbelin-vector init: …" / "orbelin-vector render: …".
  [[nodiscard]] std::string texto() const;
  // Init("…") / Render("…").
  [[nodiscard]] std::string debug() const;
};

// Time spent in the last render, split into the CPU raster and the upload's recording and
// submission (the GPU runs it later).
struct TiemposRender {
  double raster_ms = 0;
  double subida_ms = 0;
};

class Renderer {
 public:
  // Writes the creation line "orbelin-raster: orbelin-vector (cpu+compute) sobre {backend}
  // · {adapter} ({device type})" and builds the upload pipeline. Init when the pipeline
  // cannot be made.
  [[nodiscard]] static std::expected<std::unique_ptr<Renderer>, RasterError> nuevo(
      const hal::Hal& hal);

  // Rasterises the scene over `base` and uploads it into `target` (an Rgba8Unorm view with
  // storage binding, of width x height). Render when the rasteriser refuses the scene or
  // the upload fails.
  [[nodiscard]] std::expected<void, RasterError> render_to_view(
      gpu::Device& device, gpu::Queue& queue, const platform::vector::Scene& scene,
      const std::shared_ptr<gpu::TextureView>& target, uint32_t width, uint32_t height,
      platform::vector::Color base);
  // `render_to_view` into the frame's intermediate texture.
  [[nodiscard]] std::expected<void, RasterError> render(const hal::Hal& hal,
                                                        const platform::vector::Scene& scene,
                                                        const hal::Frame& frame,
                                                        platform::vector::Color base);

  [[nodiscard]] const std::vector<uint64_t>& imagenes_vistas() const { return vistas_; }
  // Images marked changed by the last render, in order (for tests).
  [[nodiscard]] const std::vector<uint64_t>& ultimas_marcadas() const { return marcadas_; }
  [[nodiscard]] const TiemposRender& tiempos() const { return tiempos_; }
  // The CPU raster of the last render.
  [[nodiscard]] const platform::vector::RasterCpu& cpu() const { return cpu_; }

 private:
  Renderer() = default;
  void contabilizar_imagenes(const platform::vector::Scene& scene);

  platform::vector::RasterCpu cpu_;
  std::shared_ptr<gpu::ComputePipeline> pipeline_;
  std::shared_ptr<gpu::BindGroupLayout> bgl_;
  std::shared_ptr<gpu::Buffer> pixeles_;
  std::shared_ptr<gpu::Buffer> tamano_;
  std::vector<uint8_t> rgba_;  // the raster in the target's channel order, for the copy
  std::vector<uint64_t> vistas_;
  std::vector<uint64_t> marcadas_;
  TiemposRender tiempos_;
};

}  // namespace orbelin::raster
