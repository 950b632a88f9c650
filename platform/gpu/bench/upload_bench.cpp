// Upload of one 960x540 RGBA8 frame through the queue (staging, copy, submit, wait), and
// the same with a read-back, on the machine's Vulkan device.
#include <benchmark/benchmark.h>

#include "platform/gpu/gpu.hpp"

namespace {

using namespace platform::gpu;

// Leaves `device` null when there is no adapter or the request is refused, which each benchmark
// checks before use. Members are destroyed in reverse order, so the queue and device handles go
// before the instance.
struct Setup {
  std::shared_ptr<Instance> inst = Instance::create({.backends = Backends::vulkan()});
  std::shared_ptr<Device> device;
  std::shared_ptr<Queue> queue;
  Setup() {
    auto a = inst->request_adapter({});
    if (!a) return;
    auto dq = a->request_device({});
    if (!dq) return;
    device = dq->device;
    queue = dq->queue;
  }
};

void BM_FrameUpload(benchmark::State& st) {
  Setup c;
  if (!c.device) return st.SkipWithError("no Vulkan device");
  const uint32_t W = 960, H = 540;
  auto t = c.device->create_texture(
      {.size = {W, H, 1}, .usage = TextureUsage::COPY_DST | TextureUsage::COPY_SRC});
  std::vector<uint8_t> px(W * H * 4, 7);
  for (auto _ : st) {
    c.queue->write_texture({.texture = t}, px, {}, {W, H, 1});
    // The command buffer is empty; submitting it pushes the pending texture write to the GPU. The
    // wait that follows is inside the timed loop, so an iteration covers the finished transfer.
    c.queue->submit(c.device->create_command_encoder().finish());
    c.device->wait_idle();
  }
  // One frame is 960 * 540 * 4 = 2,073,600 bytes.
  st.SetBytesProcessed(int64_t(st.iterations()) * px.size());
}
BENCHMARK(BM_FrameUpload)->Unit(benchmark::kMillisecond);

void BM_UploadAndRead(benchmark::State& st) {
  Setup c;
  if (!c.device) return st.SkipWithError("no Vulkan device");
  const uint32_t W = 960, H = 540;
  auto t = c.device->create_texture(
      {.size = {W, H, 1}, .usage = TextureUsage::COPY_DST | TextureUsage::COPY_SRC});
  auto b = c.device->create_buffer(
      {.size = W * H * 4, .usage = BufferUsage::COPY_DST | BufferUsage::MAP_READ});
  std::vector<uint8_t> px(W * H * 4, 7);
  for (auto _ : st) {
    c.queue->write_texture({.texture = t}, px, {}, {W, H, 1});
    auto enc = c.device->create_command_encoder();
    // A row is 3840 bytes, which is 15 * 256, so it is already aligned and needs no padding.
    enc.copy_texture_to_buffer({.texture = t}, {.buffer = b, .layout = {.bytes_per_row = W * 4}},
                               {W, H, 1});
    c.queue->submit(enc.finish());
    // Only 64 bytes are fetched, so the time is mostly the frame's round trip rather than a copy
    // to the CPU.
    benchmark::DoNotOptimize(b->read_mapped(0, 64));
  }
}
BENCHMARK(BM_UploadAndRead)->Unit(benchmark::kMillisecond);

}  // namespace
