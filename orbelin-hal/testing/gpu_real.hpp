// Test scaffolding: a real device through the GPU interface, Vulkan or OpenGL (lavapipe
// and llvmpipe in CI), and RGBA8 textures that tests fill and read back. `abrir` gives none
// when the backend has no adapter, so tests can skip.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "orbelin-hal/window_surface.hpp"
#include "platform/gpu/gpu.hpp"

namespace orbelin::hal::testing {

inline std::optional<Hal> abrir(gpu::Backend backend,
                                std::shared_ptr<const gpu::WindowHandle> ventana = nullptr) {
  gpu::InstanceDescriptor d;
  d.backends = backend == gpu::Backend::Gl ? gpu::Backends::gl() : gpu::Backends::vulkan();
  d.display = std::move(ventana);
  Hal c;
  c.instance = gpu::Instance::create(d);
  c.adapter = c.instance->request_adapter({});
  if (!c.adapter) return std::nullopt;
  gpu::DeviceDescriptor dd;
  dd.label = "orbelin-test-device";
  auto dq = c.adapter->request_device(dd);
  if (!dq) return std::nullopt;
  c.device = dq->device;
  c.queue = dq->queue;
  return c;
}

inline std::optional<Hal> abrir_vulkan(std::shared_ptr<const gpu::WindowHandle> ventana = nullptr) {
  return abrir(gpu::Backend::Vulkan, std::move(ventana));
}

// An Rgba8Unorm texture with the intermediate's usages plus copies, so tests can fill it.
inline std::shared_ptr<gpu::Texture> textura_rgba8(gpu::Device& d, uint32_t w, uint32_t h,
                                                   uint32_t usos_extra = 0) {
  gpu::TextureDescriptor td;
  td.label = "orbelin-test-target";
  td.size = {w, h, 1};
  td.format = gpu::TextureFormat::Rgba8Unorm;
  td.usage = gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::STORAGE_BINDING |
             gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC |
             gpu::TextureUsage::COPY_DST | usos_extra;
  return d.create_texture(td);
}

inline void llenar(gpu::Queue& q, const std::shared_ptr<gpu::Texture>& t,
                   const std::vector<uint8_t>& rgba) {
  gpu::ImageCopyTexture dst;
  dst.texture = t;
  q.write_texture(dst, rgba, {0, t->width() * 4, t->height()}, {t->width(), t->height(), 1});
}

// Tight RGBA8 rows of the texture, after everything submitted before.
inline std::vector<uint8_t> leer(gpu::Device& d, gpu::Queue& q,
                                 const std::shared_ptr<gpu::Texture>& t) {
  const uint32_t w = t->width();
  const uint32_t h = t->height();
  const uint32_t fila = (w * 4 + gpu::COPY_BYTES_PER_ROW_ALIGNMENT - 1) /
                        gpu::COPY_BYTES_PER_ROW_ALIGNMENT * gpu::COPY_BYTES_PER_ROW_ALIGNMENT;
  auto b = d.create_buffer({"orbelin-test-readback", uint64_t{fila} * h,
                            gpu::BufferUsage::MAP_READ | gpu::BufferUsage::COPY_DST});
  auto enc = d.create_command_encoder("orbelin-test-readback");
  gpu::ImageCopyTexture src;
  src.texture = t;
  enc.copy_texture_to_buffer(src, {b, {0, fila, h}}, {w, h, 1});
  q.submit(enc.finish());
  auto datos = b->read_mapped(0, uint64_t{fila} * h);
  std::vector<uint8_t> out(size_t{w} * h * 4);
  if (!datos) return out;
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(out.data() + size_t{y} * w * 4, datos->data() + size_t{y} * fila, w * 4);
  return out;
}

}  // namespace orbelin::hal::testing
