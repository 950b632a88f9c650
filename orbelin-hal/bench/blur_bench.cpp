// The 400x300 blur at sigma 10 (radius 30) in a 960x540 frame of noise on the Vulkan device
// (lavapipe here), waited for after each call: the pass as it is (its kernel computed on the
// CPU, in the form the device gets), each form of that kernel, the compute form as it was
// before it read four texels a turn and skipped windows of one colour, and the per-tap shader
// (each weight computed in the shader, one filtered sample per tap) as the first baseline.
// Then the demo's pass stage one pass at a time over a frame like the demo's.
#include <benchmark/benchmark.h>

#include <ctime>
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

// The source, the sampler or the storage target, the uniforms.
std::shared_ptr<gpu::BindGroup> grupo(gpu::Device& d, const char* label,
                                      const std::shared_ptr<gpu::BindGroupLayout>& bgl,
                                      const std::shared_ptr<gpu::TextureView>& src,
                                      const gpu::BindingResource& segundo,
                                      const std::shared_ptr<gpu::Buffer>& ubo) {
  gpu::BindGroupDescriptor bg;
  bg.label = label;
  bg.layout = bgl;
  bg.entries.push_back({0, src});
  bg.entries.push_back({1, segundo});
  bg.entries.push_back({2, gpu::BufferBinding{ubo, 0, std::nullopt}});
  return d.create_bind_group(bg);
}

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
    pd.vertex = {d.create_shader_module({"orbelin-bench-blur-vs", bench::fullscreen_vert(),
                                         bench::fullscreen_vert_glsl()}),
                 "main"};
    pd.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::CullMode::None};
    pd.sample_count = 1;
    pd.fragment = {d.create_shader_module({"orbelin-bench-blur-fs", bench::blur_por_tap_frag(),
                                           bench::blur_por_tap_frag_glsl()}),
                   "main"};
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

  void blur(gpu::Device& d, gpu::Queue& q, gpu::CommandEncoder& enc,
            const std::shared_ptr<gpu::TextureView>& target) {
    const Tijera t = *tijera_de(kW, kH, kRect[0], kRect[1], kRect[2], kRect[3]);
    const float radio = radio_blur(kSigma);
    auto pasada = [&](const char* label, const std::shared_ptr<gpu::TextureView>& src,
                      const std::shared_ptr<gpu::TextureView>& dst, float dx, float dy, Tijera tj) {
      auto ubo =
          d.create_buffer({label, 32, gpu::BufferUsage::UNIFORM | gpu::BufferUsage::COPY_DST});
      const auto p = blur_params(dx, dy, kW, kH, kSigma, radio);
      q.write_buffer(ubo, 0, {reinterpret_cast<const uint8_t*>(p.data()), sizeof p});
      gpu::RenderPassDescriptor rp;
      rp.label = label;
      rp.color_attachments.push_back({dst, gpu::LoadOp::Load, {}, gpu::StoreOp::Store});
      auto pass = enc.begin_render_pass(rp);
      pass.set_pipeline(pipeline_);
      pass.set_bind_group(0, grupo(d, label, bgl_, src, sampler_, ubo));
      pass.set_scissor_rect(tj.x, tj.y, tj.ancho, tj.alto);
      pass.draw(3, 1);
      pass.end();
    };
    pasada("orbelin-bench-blur-h", target, scratch_, 1, 0,
           extender_filas(t, static_cast<uint32_t>(radio), kH));
    pasada("orbelin-bench-blur-v", scratch_, target, 0, 1, t);
  }

 private:
  std::shared_ptr<gpu::BindGroupLayout> bgl_;
  std::shared_ptr<gpu::RenderPipeline> pipeline_;
  std::shared_ptr<gpu::Sampler> sampler_;
  std::shared_ptr<gpu::TextureView> scratch_;
};

// The compute form before: one texel a turn, invocations along the direction side by side,
// a table of 2r + 2K weights.
class BlurVentanaPrevio {
 public:
  explicit BlurVentanaPrevio(gpu::Device& d) {
    gpu::BindGroupLayoutDescriptor bd;
    bd.label = "orbelin-bench-ventana-bgl";
    bd.entries.push_back({0, gpu::ShaderStage::COMPUTE, gpu::TextureBindingLayout{}});
    bd.entries.push_back({1, gpu::ShaderStage::COMPUTE,
                          gpu::StorageTextureBindingLayout{gpu::StorageTextureAccess::WriteOnly,
                                                           gpu::TextureFormat::Rgba8Unorm}});
    bd.entries.push_back({2, gpu::ShaderStage::COMPUTE, gpu::BufferBindingLayout{}});
    bgl_ = d.create_bind_group_layout(bd);
    auto pl = d.create_pipeline_layout({"orbelin-bench-ventana-pl", {bgl_}});
    auto cs = d.create_shader_module({"orbelin-bench-ventana", bench::blur_ventana_previo_comp(),
                                      bench::blur_ventana_previo_comp_glsl()});
    pipeline_ = d.create_compute_pipeline({"orbelin-bench-ventana-pipe", pl, {cs, "main"}});
    gpu::TextureDescriptor td;
    td.label = "orbelin-bench-ventana-scratch";
    td.size = {kW, kH, 1};
    td.format = gpu::TextureFormat::Rgba8Unorm;
    td.usage = gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::STORAGE_BINDING;
    scratch_ = d.create_texture(td)->create_view();
  }

  void blur(gpu::Device& d, gpu::Queue& q, gpu::CommandEncoder& enc,
            const std::shared_ptr<gpu::TextureView>& target, std::array<float, 4> rect,
            float sigma) {
    const Tijera t = *tijera_de(kW, kH, rect[0], rect[1], rect[2], rect[3]);
    const float radio = radio_blur(sigma);
    auto pasada = [&](const char* label, const std::shared_ptr<gpu::TextureView>& src,
                      const std::shared_ptr<gpu::TextureView>& dst, float dx, Tijera tj) {
      // Its table is the first 96 entries of today's.
      const auto u = blur_uniformes_ventana(dx, 1 - dx, kW, kH, sigma, radio, tj);
      auto ubo = d.create_buffer(
          {label, sizeof u, gpu::BufferUsage::UNIFORM | gpu::BufferUsage::COPY_DST});
      q.write_buffer(ubo, 0, {reinterpret_cast<const uint8_t*>(u.data()), sizeof u});
      constexpr uint32_t K = kBlurVentana;
      const uint32_t nx = dx > 0 ? (tj.ancho + K - 1) / K : tj.ancho;
      const uint32_t ny = dx > 0 ? tj.alto : (tj.alto + K - 1) / K;
      auto pass = enc.begin_compute_pass(label);
      pass.set_pipeline(pipeline_);
      pass.set_bind_group(0, grupo(d, label, bgl_, src, dst, ubo));
      pass.dispatch_workgroups((nx + 7) / 8, (ny + 7) / 8, 1);
      pass.end();
    };
    pasada("orbelin-bench-ventana-h", target, scratch_, 1,
           extender_filas(t, static_cast<uint32_t>(radio), kH));
    pasada("orbelin-bench-ventana-v", scratch_, target, 0, t);
  }
  void blur(gpu::Device& d, gpu::Queue& q, gpu::CommandEncoder& enc,
            const std::shared_ptr<gpu::TextureView>& target) {
    blur(d, q, enc, target, kRect, kSigma);
  }

 private:
  std::shared_ptr<gpu::BindGroupLayout> bgl_;
  std::shared_ptr<gpu::ComputePipeline> pipeline_;
  std::shared_ptr<gpu::TextureView> scratch_;
};

// CPU time of the whole process (the device's threads included), in ms: on a shared machine
// the wall time mostly says how long those threads waited for a core.
double cpu_proceso_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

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
  const double cpu0 = cpu_proceso_ms();
  for (auto _ : st) {
    auto enc = c->device->create_command_encoder("orbelin-bench");
    if constexpr (std::is_same_v<Blur, BlurCompositor>)
      blur.blur(*c->device, *c->queue, enc, vista, kW, kH, kRect, kSigma);
    else blur.blur(*c->device, *c->queue, enc, vista);
    c->queue->submit(enc.finish());
    c->device->wait_idle();
  }
  st.counters["cpu_ms"] = benchmark::Counter((cpu_proceso_ms() - cpu0) / double(st.iterations()));
}

void BM_Blur400x300Sigma10(benchmark::State& st) { medir<BlurCompositor>(st); }
BENCHMARK(BM_Blur400x300Sigma10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each form of the kernel on its own.
void BM_Blur400x300Sigma10Forma(benchmark::State& st) {
  medir<BlurCompositor>(st, static_cast<FormaNucleo>(st.range(0)));
  st.SetLabel(st.range(0) == 0 ? "linear samples" : st.range(0) == 1 ? "texels" : "compute window");
}
BENCHMARK(BM_Blur400x300Sigma10Forma)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Blur400x300Sigma10VentanaPrevia(benchmark::State& st) { medir<BlurVentanaPrevio>(st); }
BENCHMARK(BM_Blur400x300Sigma10VentanaPrevia)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blur400x300Sigma10PorTap(benchmark::State& st) { medir<BlurPorTap>(st); }
BENCHMARK(BM_Blur400x300Sigma10PorTap)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame like the demo's: a dark ground, a lighter card with a border, a disc and a band of
// text-like noise inside; the blur's and the filter's rectangles each cover a card.
std::vector<uint8_t> cuadro_como_la_demo() {
  std::vector<uint8_t> px(size_t(kW) * kH * 4);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* c = &px[(size_t(y) * kW + x) * 4];
      uint8_t v[4] = {23, 26, 33, 255};
      for (uint32_t cx : {48u, 346u, 643u}) {
        if (x < cx || x >= cx + 259 || y < 119 || y >= 335) continue;
        const bool borde = x < cx + 2 || x >= cx + 257 || y < 121 || y >= 333;
        const int dx = int(x) - int(cx + 130), dy = int(y) - 205;
        if (borde) {
          v[0] = 89, v[1] = 102, v[2] = 128;
        } else if (dx * dx + dy * dy < 43 * 43) {
          v[0] = 77, v[1] = 217, v[2] = 140;
        } else if (y >= 288 && y < 304 && x >= cx + 16 && x < cx + 110) {
          v[0] = v[1] = v[2] = static_cast<uint8_t>((x * 2654435761u ^ y * 40503u) >> 24);
        } else {
          v[0] = 41, v[1] = 46, v[2] = 59;
        }
      }
      std::copy(v, v + 4, c);
    }
  return px;
}

// The demo's pass stage at 960x540, one pass at a time: its blur (259x216, sigma 6) as it is
// and in the compute form before, its grey colour filter (259x216), its over-layer (320x67)
// and an empty submission, each waited for.
void BM_PasesDemo(benchmark::State& st) {
  auto c = testing::abrir_vulkan();
  if (!c) {
    st.SkipWithError("sin adapter Vulkan");
    return;
  }
  auto tex = testing::textura_rgba8(*c->device, kW, kH);
  const auto px = cuadro_como_la_demo();
  auto vista = tex->create_view();
  auto encima = testing::textura_rgba8(*c->device, kW / 3, kH / 8);
  testing::llenar(*c->queue, encima, std::vector<uint8_t>(size_t(kW / 3) * (kH / 8) * 4, 0x80));
  auto encima_vista = encima->create_view();
  BlurCompositor blur(*c->device);
  BlurVentanaPrevio previo(*c->device);
  ColorFilterCompositor filtro(*c->device);
  ColorFilterCompositor filtro_fragmentos(*c->device, false);
  OverlayCompositor overlay(*c->device);
  const std::array<float, 4> rect{345.6f, 118.8f, 259.2f, 216.0f};
  const std::array<float, 4> rect_filtro{643.2f, 118.8f, 259.2f, 216.0f};
  const std::array<float, 20> gris{0.2126f, 0.7152f, 0.0722f, 0,       0,       0.2126f, 0.7152f,
                                   0.0722f, 0,       0,       0.2126f, 0.7152f, 0.0722f, 0,
                                   0,       0,       0,       0,       1,       0};
  const int64_t cual = st.range(0);
  double cpu = 0;
  for (auto _ : st) {
    // Each pass starts from the same frame, as in the demo.
    st.PauseTiming();
    testing::llenar(*c->queue, tex, px);
    // Queued writes go out with the next submission.
    c->queue->submit(c->device->create_command_encoder("orbelin-bench-llenar").finish());
    c->device->wait_idle();
    const double cpu0 = cpu_proceso_ms();
    st.ResumeTiming();
    auto enc = c->device->create_command_encoder("orbelin-bench");
    if (cual == 0) blur.blur(*c->device, *c->queue, enc, vista, kW, kH, rect, 6);
    if (cual == 1) previo.blur(*c->device, *c->queue, enc, vista, rect, 6);
    if (cual == 2) filtro.apply(*c->device, *c->queue, enc, vista, kW, kH, rect_filtro, gris);
    if (cual == 5)
      filtro_fragmentos.apply(*c->device, *c->queue, enc, vista, kW, kH, rect_filtro, gris);
    if (cual == 3)
      overlay.composite_rect(*c->device, *c->queue, enc, vista, encima_vista, {624, 457, 320, 67},
                             kW, kH);
    c->queue->submit(enc.finish());
    c->device->wait_idle();
    cpu += cpu_proceso_ms() - cpu0;
  }
  st.counters["cpu_ms"] = benchmark::Counter(cpu / double(st.iterations()));
  const char* nombres[] = {
      "blur",    "blur, compute form before", "colour filter",
      "overlay", "empty submission",          "colour filter, two fragment passes"};
  st.SetLabel(nombres[cual]);
}
BENCHMARK(BM_PasesDemo)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
