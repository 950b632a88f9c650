// The 400x300 blur at sigma 10 (radius 30) in a 960x540 frame on the Vulkan device (lavapipe
// here), waited for after each call: the pass as it is (its kernel computed on the CPU, in
// the form the device gets), each form of that kernel, and the per-tap shader it
// replaced (each weight computed in the shader, one filtered sample per tap) as the baseline.
#include <benchmark/benchmark.h>

#include <vector>

#include "orbelin-hal/pases.hpp"
#include "orbelin-hal/pases_calculo.hpp"
#include "orbelin-hal/testing/gpu_real.hpp"
#include "orbelin_hal_bench_shaders.hpp"

namespace {

using namespace orbelin::hal;

constexpr uint32_t kW = 960, kH = 540;
constexpr std::array<float, 4> kRect{280, 120, 400, 300};
constexpr float kSigma = 10;

// The replaced pass: the same two scissored passes through a scratch, 32-byte parameters.
class BlurPorTap {
 public:
  explicit BlurPorTap(gpu::Device& d) {
    gpu::BindGroupLayoutDescriptor bd;
    bd.label = "orbelin-bench-blur-bgl";
    bd.entries.push_back({0, gpu::ShaderStage::FRAGMENT, gpu::TextureBindingLayout{}});
    bd.entries.push_back({1, gpu::ShaderStage::FRAGMENT, gpu::SamplerBindingLayout{}});
    bd.entries.push_back({2, gpu::ShaderStage::FRAGMENT, gpu::BufferBindingLayout{}});
    bgl_ = d.create_bind_group_layout(bd);
    gpu::RenderPipelineDescriptor pd;
    pd.label = "orbelin-bench-blur-pipe";
    pd.layout = d.create_pipeline_layout({"orbelin-bench-blur-pl", {bgl_}});
    pd.vertex = {d.create_shader_module({"orbelin-bench-blur-vs", bench::fullscreen_vert(), bench::fullscreen_vert_glsl()}), "main"};
    pd.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::CullMode::None};
    pd.sample_count = 1;
    pd.fragment = {d.create_shader_module({"orbelin-bench-blur-fs", bench::blur_por_tap_frag(), bench::blur_por_tap_frag_glsl()}), "main"};
    pd.targets.push_back({gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL});
    pipeline_ = d.create_render_pipeline(pd);
    gpu::SamplerDescriptor sd;
    sd.label = "orbelin-bench-blur-sampler";
    sd.mag_filter = sd.min_filter = gpu::FilterMode::Linear;
    sd.mipmap_filter = gpu::FilterMode::Nearest;
    sd.lod_max_clamp = 32.0f;
    sampler_ = d.create_sampler(sd);
    gpu::TextureDescriptor td;
    td.label = "orbelin-bench-blur-scratch";
    td.size = {kW, kH, 1};
    td.format = gpu::TextureFormat::Rgba8Unorm;
    td.usage = gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::RENDER_ATTACHMENT;
    scratch_ = d.create_texture(td)->create_view();
  }

  void blur(gpu::Device& d, gpu::Queue& q, gpu::CommandEncoder& enc, const std::shared_ptr<gpu::TextureView>& target) {
    const Tijera t = *tijera_de(kW, kH, kRect[0], kRect[1], kRect[2], kRect[3]);
    const float radio = radio_blur(kSigma);
    auto pasada = [&](const char* label, const std::shared_ptr<gpu::TextureView>& src,
                      const std::shared_ptr<gpu::TextureView>& dst, float dx, float dy, Tijera tj) {
      auto ubo = d.create_buffer({label, 32, gpu::BufferUsage::UNIFORM | gpu::BufferUsage::COPY_DST});
      const auto p = blur_params(dx, dy, kW, kH, kSigma, radio);
      q.write_buffer(ubo, 0, {reinterpret_cast<const uint8_t*>(p.data()), sizeof p});
      gpu::BindGroupDescriptor bg;
      bg.label = label;
      bg.layout = bgl_;
      bg.entries.push_back({0, src});
      bg.entries.push_back({1, sampler_});
      bg.entries.push_back({2, gpu::BufferBinding{ubo, 0, std::nullopt}});
      gpu::RenderPassDescriptor rp;
      rp.label = label;
      rp.color_attachments.push_back({dst, gpu::LoadOp::Load, {}, gpu::StoreOp::Store});
      auto pass = enc.begin_render_pass(rp);
      pass.set_pipeline(pipeline_);
      pass.set_bind_group(0, d.create_bind_group(bg));
      pass.set_scissor_rect(tj.x, tj.y, tj.ancho, tj.alto);
      pass.draw(3, 1);
      pass.end();
    };
    pasada("orbelin-bench-blur-h", target, scratch_, 1, 0, extender_filas(t, static_cast<uint32_t>(radio), kH));
    pasada("orbelin-bench-blur-v", scratch_, target, 0, 1, t);
  }

 private:
  std::shared_ptr<gpu::BindGroupLayout> bgl_;
  std::shared_ptr<gpu::RenderPipeline> pipeline_;
  std::shared_ptr<gpu::Sampler> sampler_;
  std::shared_ptr<gpu::TextureView> scratch_;
};

template <class Blur, class... Args>
void medir(benchmark::State& st, Args... args) {
  auto c = testing::abrir_vulkan();
  if (!c) {
    st.SkipWithError("sin adapter Vulkan");
    return;
  }
  auto tex = testing::textura_rgba8(*c->device, kW, kH);
  std::vector<uint8_t> px(size_t(kW) * kH * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  testing::llenar(*c->queue, tex, px);
  auto vista = tex->create_view();
  Blur blur(*c->device, args...);
  for (auto _ : st) {
    auto enc = c->device->create_command_encoder("orbelin-bench");
    if constexpr (std::is_same_v<Blur, BlurCompositor>)
      blur.blur(*c->device, *c->queue, enc, vista, kW, kH, kRect, kSigma);
    else
      blur.blur(*c->device, *c->queue, enc, vista);
    c->queue->submit(enc.finish());
    c->device->wait_idle();
  }
}

void BM_Blur400x300Sigma10(benchmark::State& st) { medir<BlurCompositor>(st); }
BENCHMARK(BM_Blur400x300Sigma10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each form of the kernel on its own.
void BM_Blur400x300Sigma10Forma(benchmark::State& st) {
  medir<BlurCompositor>(st, static_cast<FormaNucleo>(st.range(0)));
  st.SetLabel(st.range(0) == 0 ? "linear samples" : st.range(0) == 1 ? "texels" : "compute window");
}
BENCHMARK(BM_Blur400x300Sigma10Forma)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blur400x300Sigma10PorTap(benchmark::State& st) { medir<BlurPorTap>(st); }
BENCHMARK(BM_Blur400x300Sigma10PorTap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
