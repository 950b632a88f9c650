// The R8 atlas and its partial uploads.
#include "orbelin-raster/atlas.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/panic.hpp"

namespace orbelin::raster {

AtlasTextura::AtlasTextura(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
                           const std::shared_ptr<gpu::Sampler>& sampler, uint32_t lado)
    : lado_(std::max<uint32_t>(lado, 1)) {
  gpu::TextureDescriptor td;
  td.label = "orbelin-raster-gpu-atlas";
  td.size = {lado_, lado_, 1};
  td.format = gpu::TextureFormat::R8Unorm;
  // subir needs COPY_DST to write the texture, and the bind group needs TEXTURE_BINDING to sample
  // it.
  td.usage = gpu::TextureUsage::COPY_DST | gpu::TextureUsage::TEXTURE_BINDING;
  textura_ = device.create_texture(td);
  vista_ = textura_->create_view();
  gpu::BindGroupDescriptor bg;
  bg.label = "orbelin-raster-gpu-atlas-bg";
  bg.layout = layout;
  bg.entries.push_back({0, vista_});
  bg.entries.push_back({1, sampler});
  bg_ = device.create_bind_group(bg);
}

void AtlasTextura::subir(gpu::Queue& queue, std::span<const uint8_t> origen, uint32_t x, uint32_t y,
                         uint32_t w, uint32_t h) {
  // Must come before the cuts below: with x past the edge, the unsigned lado_ - x would wrap to a
  // huge width.
  if (w == 0 || h == 0 || x >= lado_ || y >= lado_) return;
  w = std::min(w, lado_ - x);
  h = std::min(h, lado_ - y);
  // The last byte read is at row y + h - 1, column x + w - 1; check before reading.
  const uint64_t fin = (uint64_t{y} + h - 1) * lado_ + x + w;
  // With lado_ 4 and the rectangle x 1, y 2, w 2, h 1, fin is 2 * 4 + 1 + 2 = 11, so the source
  // may end right after the rectangle's last byte.
  if (origen.size() < fin)
    base::panic(
        fmt::format("AtlasTextura::subir: el origen tiene {} bytes y el rectángulo necesita {}",
                    origen.size(), fin));
  // Rows are packed to w bytes each, so the upload passes w as its row length and sends none of
  // the bytes between them.
  std::vector<uint8_t> filas(size_t{w} * h);
  for (uint32_t r = 0; r < h; ++r)
    std::memcpy(filas.data() + size_t{r} * w, origen.data() + (uint64_t{y} + r) * lado_ + x, w);
  gpu::ImageCopyTexture dst;
  dst.texture = textura_;
  dst.origin = {x, y, 0};
  queue.write_texture(dst, filas, {0, w, h}, {w, h, 1});
}

}  // namespace orbelin::raster
