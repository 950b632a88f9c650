// The scene rasteriser: CPU raster, compute upload, image bookkeeping.
#include "orbelin-raster/renderer.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/aviso.hpp"
#include "orbelin_raster_shaders.hpp"

namespace orbelin::raster {
namespace {

// The steady clock does not go backwards, so a change of the system time cannot distort the
// measurement.
double ms_desde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

std::string RasterError::texto() const {
  return fmt::format("{} {}: {}", kNombreRenderer, tipo == Tipo::Init ? "init" : "render", mensaje);
}

std::string RasterError::debug() const {
  return fmt::format("{}({})", tipo == Tipo::Init ? "Init" : "Render", hal::cadena_debug(mensaje));
}

std::expected<std::unique_ptr<Renderer>, RasterError> Renderer::nuevo(const hal::Hal& hal) {
  const auto& info = hal.adapter->get_info();
  base::aviso::escribir(fmt::format("orbelin-raster: {} (cpu+compute) sobre {} · {} ({})",
                                    kNombreRenderer, gpu::name(info.backend), info.name,
                                    gpu::name(info.device_type)));
  auto& d = *hal.device;
  std::unique_ptr<Renderer> r(new Renderer());
  // The scope opens before the first object is created and is popped after the last, so a
  // validation error in any of the creations below comes back as one Init error. There is no
  // return in between, which keeps push and pop balanced.
  d.push_error_scope(gpu::ErrorFilter::Validation);
  gpu::BindGroupLayoutDescriptor bgl;
  bgl.label = "orbelin-raster-upload-bgl";
  // Bindings 0, 1 and 2 are the target, the pixels and the sizes. The bind group built in
  // render_to_view must use the same numbers and kinds.
  bgl.entries.push_back({0, gpu::ShaderStage::COMPUTE,
                         gpu::StorageTextureBindingLayout{gpu::StorageTextureAccess::WriteOnly,
                                                          gpu::TextureFormat::Rgba8Unorm}});
  bgl.entries.push_back({1, gpu::ShaderStage::COMPUTE,
                         gpu::BufferBindingLayout{gpu::BufferBindingType::ReadOnlyStorage}});
  bgl.entries.push_back(
      {2, gpu::ShaderStage::COMPUTE, gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform}});
  r->bgl_ = d.create_bind_group_layout(bgl);
  auto pl = d.create_pipeline_layout({"orbelin-raster-upload-pl", {r->bgl_}});
  auto cs = d.create_shader_module(
      {"orbelin-raster-upload", shaders::upload_comp(), shaders::upload_comp_glsl()});
  r->pipeline_ = d.create_compute_pipeline({"orbelin-raster-upload-pipe", pl, {cs, "main"}});
  // 16 bytes hold the four 32-bit words that render_to_view writes before each dispatch.
  r->tamano_ = d.create_buffer(
      {"orbelin-raster-upload-size", 16, gpu::BufferUsage::UNIFORM | gpu::BufferUsage::COPY_DST});
  if (auto e = d.pop_error_scope())
    return std::unexpected(RasterError{RasterError::Tipo::Init, e->text()});
  return r;
}

void Renderer::contabilizar_imagenes(const platform::vector::Scene& scene) {
  // Cleared before the early return, so a scene without images also leaves an empty list and not
  // the marks of the previous render.
  marcadas_.clear();
  const auto& imagenes = scene.encoding().resources.images;
  if (imagenes.empty()) {
    // Forgetting the identities here is what makes the next scene with images mark them again.
    // This is the one place where the list shrinks.
    vistas_.clear();
    return;
  }
  for (const auto& im : imagenes) {
    const uint64_t id = im.data.id();
    // An identity drawn several times in one scene is caught here as well, because the first
    // occurrence is added at once: images a, b, a mark a and b.
    if (std::find(vistas_.begin(), vistas_.end(), id) != vistas_.end()) continue;
    vistas_.push_back(id);
    marcadas_.push_back(id);
    cpu_.mark_image_changed(id);
  }
}

std::expected<void, RasterError> Renderer::render_to_view(
    gpu::Device& device, gpu::Queue& queue, const platform::vector::Scene& scene,
    const std::shared_ptr<gpu::TextureView>& target, uint32_t width, uint32_t height,
    platform::vector::Color base) {
  using T = RasterError::Tipo;
  // The marking comes before the raster so that the rasteriser knows which images changed when it
  // draws this scene.
  contabilizar_imagenes(scene);
  const auto t0 = std::chrono::steady_clock::now();
  // A refused scene returns before the error scope is pushed, so there is nothing to pop, and the
  // target has not been touched.
  if (auto ok = cpu_.render(scene, width, height, base); !ok)
    return std::unexpected(RasterError{T::Render, ok.error()});
  tiempos_.raster_ms = ms_desde(t0);

  const auto t1 = std::chrono::steady_clock::now();
  device.push_error_scope(gpu::ErrorFilter::Validation);
  if (target->texture()->descriptor().usage & gpu::TextureUsage::COPY_DST) {
    // A target that takes copies gets the pixels already in its channel order: one CPU pass
    // that swaps red and blue, then a plain copy, no shader over every pixel.
    rgba_.resize(size_t(width) * height * 4);
    // The buffer is kept between renders and resized to exactly width x height x 4 bytes, so its
    // rows are packed and the copy below can use width x 4 as the row length.
    cpu_.rgba8_into(rgba_);
    queue.write_texture({target->texture(), 0, {}}, rgba_, {0, width * 4, height},
                        {width, height, 1});
    // The copy lands with the next submission: made here, so that the picture is in place
    // for whatever reads the target next (the passes, or the present's own copy).
    queue.submit(device.create_command_encoder("orbelin-raster-upload").finish());
  } else {
    // cairo's buffer goes up as it is; the upload shader puts the channels in order.
    const std::span<const uint8_t> px = cpu_.argb32();
    // The size covers whole rows of the rasteriser's stride, not just width x 4 bytes per row.
    const uint64_t bytes = px.size();
    // The buffer grows when needed and is not shrunk: a smaller frame reuses the larger one, and
    // the binding below is limited to the bytes of this frame.
    if (!pixeles_ || pixeles_->size() < bytes)
      pixeles_ = device.create_buffer({"orbelin-raster-upload-pixels", bytes,
                                       gpu::BufferUsage::STORAGE | gpu::BufferUsage::COPY_DST});
    queue.write_buffer(pixeles_, 0, px);
    // The third word is the row length in 4-byte pixels, taken from the stride so that the shader
    // can step over any row padding. The last word fills up the 16 bytes.
    const uint32_t dims[4] = {width, height, cpu_.stride() / 4, 0};
    queue.write_buffer(tamano_, 0, {reinterpret_cast<const uint8_t*>(dims), sizeof dims});
    gpu::BindGroupDescriptor bg;
    bg.label = "orbelin-raster-upload-bg";
    bg.layout = bgl_;
    bg.entries.push_back({0, target});
    bg.entries.push_back({1, gpu::BufferBinding{pixeles_, 0, bytes}});
    bg.entries.push_back({2, gpu::BufferBinding{tamano_, 0, std::nullopt}});
    auto grupo = device.create_bind_group(bg);
    auto enc = device.create_command_encoder("orbelin-raster-upload");
    auto pass = enc.begin_compute_pass("orbelin-raster-upload");
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, grupo);
    // Rounds up to whole 8 x 8 groups. A 37 x 23 target needs 5 x 3 groups, which cover 40 x 24;
    // rounding down would give 4 x 2 and leave the last 5 columns and 7 rows unwritten.
    pass.dispatch_workgroups((width + 7) / 8, (height + 7) / 8, 1);
    pass.end();
    queue.submit(enc.finish());
  }
  tiempos_.subida_ms = ms_desde(t1);
  // Both upload paths reach this pop, which matches the push above. A validation error is
  // therefore reported after the work has been submitted.
  if (auto e = device.pop_error_scope()) return std::unexpected(RasterError{T::Render, e->text()});
  return {};
}

std::expected<void, RasterError> Renderer::render(const hal::Hal& hal,
                                                  const platform::vector::Scene& scene,
                                                  const hal::Frame& frame,
                                                  platform::vector::Color base) {
  return render_to_view(*hal.device, *hal.queue, scene, frame.intermediate_view, frame.width,
                        frame.height, base);
}

}  // namespace orbelin::raster
