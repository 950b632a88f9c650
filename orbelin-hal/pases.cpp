// The overlay, blur and colour-filter passes.
#include "orbelin-hal/pases.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "orbelin-hal/entorno.hpp"
#include "orbelin-hal/pases_calculo.hpp"
#include "orbelin_hal_shaders.hpp"

namespace orbelin::hal {
namespace {

// A shader in both forms: SPIR-V for Vulkan, its GLSL text for OpenGL.
struct Codigo {
  // Both members are views, so passing a Codigo around copies no shader data.
  std::span<const uint32_t> spirv;
  std::string_view glsl;
};
// Builds both forms from one name so that they cannot get out of step: ORBELIN_CODIGO(blur_frag)
// becomes Codigo { shaders::blur_frag(), shaders::blur_frag_glsl() }.
#define ORBELIN_CODIGO(nombre) \
  Codigo { shaders::nombre(), shaders::nombre##_glsl() }

// Labels for the objects of one pass. The fragment module takes `shader` as it stands and the
// vertex module adds "-vs" to it.
struct Nombres {
  const char* shader;
  const char* bgl;
  const char* pl;
  const char* pipe;
  const char* sampler;
};

// Fixes the slots that bind_group fills: texture at 0, sampler at 1, uniforms at 2. The two
// functions must change together, and the shaders with them. Only the uniform's stage varies: the
// overlay reads it in the vertex shader, the blur and the colour filter in the fragment shader.
std::shared_ptr<gpu::BindGroupLayout> crear_bgl(gpu::Device& d, const char* label,
                                                uint32_t visibilidad_uniform) {
  gpu::BindGroupLayoutDescriptor desc;
  desc.label = label;
  desc.entries.push_back({0, gpu::ShaderStage::FRAGMENT, gpu::TextureBindingLayout{}});
  desc.entries.push_back({1, gpu::ShaderStage::FRAGMENT, gpu::SamplerBindingLayout{}});
  desc.entries.push_back({2, visibilidad_uniform, gpu::BufferBindingLayout{}});
  return d.create_bind_group_layout(desc);
}

// With no blend state the fragment's colour replaces what is in the target; the blur and the
// colour filter rely on this when they write their results back.
std::shared_ptr<gpu::RenderPipeline> crear_pipeline(
    gpu::Device& d, const Nombres& n, const std::shared_ptr<gpu::BindGroupLayout>& bgl, Codigo vert,
    Codigo frag, std::optional<gpu::BlendState> blend) {
  auto vs = d.create_shader_module({std::string(n.shader) + "-vs", vert.spirv, vert.glsl});
  auto fs = d.create_shader_module({n.shader, frag.spirv, frag.glsl});
  auto pl = d.create_pipeline_layout({n.pl, {bgl}});
  gpu::RenderPipelineDescriptor desc;
  desc.label = n.pipe;
  desc.layout = pl;
  desc.vertex = {vs, "main"};
  // Nothing is culled, so the winding of the triangles the vertex shaders produce does not matter.
  desc.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::CullMode::None};
  desc.sample_count = 1;
  desc.fragment = {fs, "main"};
  // The pipeline fixes the format of its attachment, so the targets handed to these passes have to
  // be Rgba8Unorm, as the scratch textures are.
  desc.targets.push_back({gpu::TextureFormat::Rgba8Unorm, blend, gpu::ColorWrites::ALL});
  return d.create_render_pipeline(desc);
}

// One filter serves for enlarging and shrinking. The blur asks for Linear; the overlay and the
// colour filter ask for Nearest, which returns single texels without mixing neighbours.
std::shared_ptr<gpu::Sampler> crear_sampler(gpu::Device& d, const char* label,
                                            gpu::FilterMode filtro) {
  gpu::SamplerDescriptor s;
  s.label = label;
  s.mag_filter = filtro;
  s.min_filter = filtro;
  s.mipmap_filter = gpu::FilterMode::Nearest;
  s.lod_min_clamp = 0.0f;
  s.lod_max_clamp = 32.0f;
  s.anisotropy_clamp = 1;
  return d.create_sampler(s);
}

// A view of the array's own storage, valid only while the array lives. The temporaries passed to
// it below last until the enclosing write_buffer call has returned. Twenty-four floats give 96
// bytes.
template <size_t N>
std::span<const uint8_t> bytes(const std::array<float, N>& a) {
  return {reinterpret_cast<const uint8_t*>(a.data()), N * sizeof(float)};
}

// COPY_DST is what allows queue.write_buffer to fill the buffer after it is created.
std::shared_ptr<gpu::Buffer> buffer_uniforme(gpu::Device& d, const char* label, uint64_t size) {
  return d.create_buffer({label, size, gpu::BufferUsage::UNIFORM | gpu::BufferUsage::COPY_DST});
}

// Texture, then the sampler (or the storage target of a compute pass), then the uniforms.
std::shared_ptr<gpu::BindGroup> bind_group(gpu::Device& d, const char* label,
                                           const std::shared_ptr<gpu::BindGroupLayout>& bgl,
                                           const std::shared_ptr<gpu::TextureView>& tex,
                                           const gpu::BindingResource& segundo,
                                           const std::shared_ptr<gpu::Buffer>& ubo) {
  gpu::BindGroupDescriptor desc;
  desc.label = label;
  desc.layout = bgl;
  desc.entries.push_back({0, tex});
  desc.entries.push_back({1, segundo});
  // No size is given, so the binding runs from offset 0 to the end of the buffer.
  desc.entries.push_back({2, gpu::BufferBinding{ubo, 0, std::nullopt}});
  return d.create_bind_group(desc);
}

// Draws one triangle through a scissor, so only the pixels of `t` change. The source in `bg` must
// be a different texture from `destino`, since a pass cannot sample the texture it renders to.
void pasada(gpu::CommandEncoder& enc, const char* label,
            const std::shared_ptr<gpu::TextureView>& destino,
            const std::shared_ptr<gpu::RenderPipeline>& pipe,
            const std::shared_ptr<gpu::BindGroup>& bg, const Tijera& t) {
  gpu::RenderPassDescriptor rp;
  rp.label = label;
  // Load keeps the pixels outside the scissor. A clear would wipe the whole attachment, because
  // clearing ignores the scissor rectangle.
  rp.color_attachments.push_back({destino, gpu::LoadOp::Load, {}, gpu::StoreOp::Store});
  auto pass = enc.begin_render_pass(rp);
  pass.set_pipeline(pipe);
  pass.set_bind_group(0, bg);
  pass.set_scissor_rect(t.x, t.y, t.ancho, t.alto);
  // No vertex buffer is bound: the vertex shader has to derive the three corners from the vertex
  // index.
  pass.draw(3, 1);
  pass.end();
}

// The bind-group layout, pipeline and sampler of a pass.
detail::Pase crear_pase(gpu::Device& d, const Nombres& n, uint32_t visibilidad_uniform, Codigo vert,
                        Codigo frag, std::optional<gpu::BlendState> blend, gpu::FilterMode filtro) {
  detail::Pase p;
  // The layout comes first because the pipeline is built on it; the pass keeps it as well, for the
  // bind groups made on each call.
  p.bgl = crear_bgl(d, n.bgl, visibilidad_uniform);
  p.pipeline = crear_pipeline(d, n, p.bgl, vert, frag, blend);
  p.sampler = crear_sampler(d, n.sampler, filtro);
  return p;
}

// A compute pipeline over one bind-group layout of `entradas`; labels `nombre` + "-bgl",
// "-pl", "-shader", "-pipe".
std::pair<std::shared_ptr<gpu::ComputePipeline>, std::shared_ptr<gpu::BindGroupLayout>>
crear_calculo(gpu::Device& d, const std::string& nombre,
              std::vector<gpu::BindGroupLayoutEntry> entradas, Codigo codigo) {
  gpu::BindGroupLayoutDescriptor bd;
  bd.label = nombre + "-bgl";
  bd.entries = std::move(entradas);
  auto bgl = d.create_bind_group_layout(bd);
  auto pl = d.create_pipeline_layout({nombre + "-pl", {bgl}});
  auto cs = d.create_shader_module({nombre + "-shader", codigo.spirv, codigo.glsl});
  // The layout is returned beside the pipeline because the callers need it for their bind groups.
  return {d.create_compute_pipeline({nombre + "-pipe", pl, {cs, "main"}}), bgl};
}

// Keeps one scratch of the target's size; a new size drops the old one.
const BlurScratch& scratch_para(gpu::Device& d, std::optional<BlurScratch>& s, uint32_t w,
                                uint32_t h, const char* label, uint32_t usos_extra = 0) {
  // Only the size is compared, not the label or the extra usage. A caller must therefore pass the
  // same usage each time for the same slot, or it could get back a texture that lacks it.
  if (!s || s->width != w || s->height != h) {
    gpu::TextureDescriptor td;
    td.label = label;
    td.size = {w, h, 1};
    td.format = gpu::TextureFormat::Rgba8Unorm;
    // The first pass renders into the scratch and the second samples it, hence both usages.
    td.usage =
        gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::RENDER_ATTACHMENT | usos_extra;
    BlurScratch nuevo;
    nuevo.texture = d.create_texture(td);
    nuevo.view = nuevo.texture->create_view();
    nuevo.width = w;
    nuevo.height = h;
    s = std::move(nuevo);
  }
  // The reference points into the caller's slot, so it is good until a call with another size
  // replaces the contents.
  return *s;
}

}  // namespace

OverlayCompositor::OverlayCompositor(gpu::Device& device) {
  const Nombres n{"orbelin-overlay-composite", "orbelin-overlay-bgl", "orbelin-overlay-pl",
                  "orbelin-overlay-pipe", "orbelin-overlay-sampler"};
  gpu::BlendState blend;
  // A premultiplied source already contains its alpha and is added whole; a straight one is scaled
  // here. For colour 0.5 at alpha 0.5 over white, premultiplied gives 0.5 + 0.5 = 1.0 and straight
  // gives 0.25 + 0.5 = 0.75. The switch is read once, when the compositor is built, so changing it
  // later has no effect on this object.
  blend.color = {overlay_straight() ? gpu::BlendFactor::SrcAlpha : gpu::BlendFactor::One,
                 gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add};
  // Alpha takes the factor One in both modes, as it must not be scaled by itself: 0.5 over 0.5
  // gives 0.5 + 0.25 = 0.75.
  blend.alpha = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha,
                 gpu::BlendOperation::Add};
  pase_ = crear_pase(device, n, gpu::ShaderStage::VERTEX, ORBELIN_CODIGO(overlay_vert),
                     ORBELIN_CODIGO(overlay_frag), blend, gpu::FilterMode::Nearest);
  // Sixteen bytes hold the four floats of the destination rectangle.
  uniforms_ = buffer_uniforme(device, "orbelin-overlay-uniforms", 16);
}

// Both other entry points end here. The rectangle goes to the vertex shader as four floats in
// normalised device coordinates, so the geometry itself confines the drawing and no scissor is
// set.
void OverlayCompositor::composite_ndc(gpu::Device& device, gpu::Queue& queue,
                                      gpu::CommandEncoder& encoder,
                                      const std::shared_ptr<gpu::TextureView>& target,
                                      const std::shared_ptr<gpu::TextureView>& source,
                                      std::array<float, 4> dst) {
  queue.write_buffer(uniforms_, 0, bytes(dst));
  auto bg = bind_group(device, "orbelin-overlay-bg", pase_.bgl, source, pase_.sampler, uniforms_);
  gpu::RenderPassDescriptor rp;
  rp.label = "orbelin-overlay-composite-pass";
  // Load is needed because the overlay is blended over what the target already shows.
  rp.color_attachments.push_back({target, gpu::LoadOp::Load, {}, gpu::StoreOp::Store});
  auto pass = encoder.begin_render_pass(rp);
  pass.set_pipeline(pase_.pipeline);
  pass.set_bind_group(0, bg);
  // Six vertices make the two triangles of the rectangle.
  pass.draw(6, 1);
  pass.end();
}

// Takes the rectangle in pixels; `tw` and `th` must be the size of `target`, since the conversion
// to device coordinates is relative to them.
void OverlayCompositor::composite_rect(gpu::Device& device, gpu::Queue& queue,
                                       gpu::CommandEncoder& encoder,
                                       const std::shared_ptr<gpu::TextureView>& target,
                                       const std::shared_ptr<gpu::TextureView>& source,
                                       std::array<float, 4> r, uint32_t tw, uint32_t th) {
  composite_ndc(device, queue, encoder, target, source,
                ndc_de_rect(r[0], r[1], r[2], r[3], tw, th));
}

void OverlayCompositor::composite(gpu::Device& device, gpu::Queue& queue,
                                  gpu::CommandEncoder& encoder,
                                  const std::shared_ptr<gpu::TextureView>& target,
                                  const std::shared_ptr<gpu::TextureView>& source) {
  composite_ndc(device, queue, encoder, target, source, kNdcCompleto);
}

// A CPU adapter gets the compute form and any other adapter the sampled render form; the second
// constructor lets a caller choose instead.
BlurCompositor::BlurCompositor(gpu::Device& device)
    : BlurCompositor(device, device.adapter_info().device_type == gpu::DeviceType::Cpu
                                 ? FormaNucleo::Ventana
                                 : FormaNucleo::MuestrasLineales) {}

// The render pipeline is built for every form, including the compute one, because blur() falls
// back to it when a target cannot be bound as storage.
BlurCompositor::BlurCompositor(gpu::Device& device, FormaNucleo forma) : forma_(forma) {
  const Nombres n{"orbelin-blur-shader", "orbelin-blur-bgl", "orbelin-blur-pl", "orbelin-blur-pipe",
                  "orbelin-blur-sampler"};
  pase_ = crear_pase(device, n, gpu::ShaderStage::FRAGMENT, ORBELIN_CODIGO(fullscreen_vert),
                     forma == FormaNucleo::MuestrasLineales ? ORBELIN_CODIGO(blur_frag)
                                                            : ORBELIN_CODIGO(blur_texeles_frag),
                     std::nullopt, gpu::FilterMode::Linear);
  // For the other forms ventana_ stays null, and blur() tests that to decide which path it may
  // take.
  if (forma != FormaNucleo::Ventana) return;
  std::tie(ventana_, ventana_bgl_) =
      crear_calculo(device, "orbelin-blur-ventana",
                    {{0, gpu::ShaderStage::COMPUTE, gpu::TextureBindingLayout{}},
                     {1, gpu::ShaderStage::COMPUTE,
                      gpu::StorageTextureBindingLayout{gpu::StorageTextureAccess::WriteOnly,
                                                       gpu::TextureFormat::Rgba8Unorm}},
                     {2, gpu::ShaderStage::COMPUTE, gpu::BufferBindingLayout{}}},
                    ORBELIN_CODIGO(blur_ventana_comp));
}

// Blurs in two one-dimensional passes: across the rows from the target into the scratch, then down
// the columns from the scratch back into the target. The scratch is needed because each pass reads
// neighbours that writing in place would already have changed.
void BlurCompositor::blur(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                          const std::shared_ptr<gpu::TextureView>& target, uint32_t tw, uint32_t th,
                          std::array<float, 4> r, float sigma) {
  // Written as a negated comparison so that a NaN sigma is refused too; `sigma <= 0` would let it
  // through.
  if (tw == 0 || th == 0 || !(sigma > 0.0f)) return;
  const auto t = tijera_de(tw, th, r[0], r[1], r[2], r[3]);
  if (!t) return;
  const float radio = radio_blur(sigma);
  // The vertical taps reach `radio` rows beyond the rectangle: the horizontal pass blurs
  // those rows too, so the vertical pass never reads rows this call did not write.
  const Tijera h = extender_filas(*t, static_cast<uint32_t>(radio), th);
  // One scratch for both forms, written as storage in the compute one.
  const uint32_t usos = ventana_ ? gpu::TextureUsage::STORAGE_BINDING : 0;
  // The pipeline alone is not enough: the target is bound as a storage texture in the second pass,
  // which is valid only if it was created with that usage. Other targets take the render path
  // below.
  if (ventana_ && (target->texture()->descriptor().usage & gpu::TextureUsage::STORAGE_BINDING)) {
    const auto& s = scratch_para(device, scratch_, tw, th, "orbelin-blur-scratch", usos);
    // Invocations of 8 x 8 workgroups: x one per line across the direction, y one per K pixels
    // along it.
    auto pasada_ventana = [&](const char* label, const std::shared_ptr<gpu::TextureView>& src,
                              const std::shared_ptr<gpu::TextureView>& dst, float dx, Tijera tj) {
      // One call handles one direction: `dx` is 1 for the horizontal pass and 0 for the vertical,
      // and 1 - dx supplies the other component.
      constexpr uint64_t kTam = kBlurUniformesVentana * sizeof(float);
      auto ubo = buffer_uniforme(device, label, kTam);
      queue.write_buffer(ubo, 0,
                         bytes(blur_uniformes_ventana(dx, 1 - dx, tw, th, sigma, radio, tj)));
      const uint32_t K = kBlurVentana;
      const uint32_t nx = dx > 0 ? tj.alto : tj.ancho;
      // Rounds up so that a last, partly filled run of K pixels still gets an invocation.
      const uint32_t ny = ((dx > 0 ? tj.ancho : tj.alto) + K - 1) / K;
      auto pass = encoder.begin_compute_pass(label);
      pass.set_pipeline(ventana_);
      pass.set_bind_group(0, bind_group(device, label, ventana_bgl_, src, dst, ubo));
      // Rounds up to whole workgroups: 41 lines need (41 + 7) / 8 = 6 groups, which is 48
      // invocations, so some can fall beyond the last line.
      pass.dispatch_workgroups((nx + 7) / 8, (ny + 7) / 8, 1);
      pass.end();
    };
    // Has to run first, since the vertical pass reads the scratch and overwrites the target. It
    // covers the extended rows `h`, while the second covers only `t`.
    pasada_ventana("orbelin-blur-ventana-h", target, s.view, 1, h);
    pasada_ventana("orbelin-blur-ventana-v", s.view, target, 0, *t);
    return;
  }
  const auto& s = scratch_para(device, scratch_, tw, th, "orbelin-blur-scratch", usos);
  constexpr uint64_t kTam = kBlurUniformes * sizeof(float);
  // Each direction has its own buffer. Queue writes take effect before the commands of a later
  // submit, so with one shared buffer both passes would see the second direction.
  auto ubo_h = buffer_uniforme(device, "orbelin-blur-ubo-h", kTam);
  auto ubo_v = buffer_uniforme(device, "orbelin-blur-ubo-v", kTam);
  queue.write_buffer(ubo_h, 0, bytes(blur_uniformes(1, 0, tw, th, sigma, radio, forma_)));
  queue.write_buffer(ubo_v, 0, bytes(blur_uniformes(0, 1, tw, th, sigma, radio, forma_)));
  auto bg_h = bind_group(device, "orbelin-blur-bg-h", pase_.bgl, target, pase_.sampler, ubo_h);
  auto bg_v = bind_group(device, "orbelin-blur-bg-v", pase_.bgl, s.view, pase_.sampler, ubo_v);
  // The scissor is `h` here and `t` in the next pass, so the extra rows are blurred into the
  // scratch but never written to the target.
  pasada(encoder, "orbelin-blur-pass-h", s.view, pase_.pipeline, bg_h, h);
  pasada(encoder, "orbelin-blur-pass-v", target, pase_.pipeline, bg_v, *t);
}

// Stays nullopt until a blur has needed the scratch; calls that return early for an empty
// rectangle or a sigma of 0 do not create one.
std::optional<std::pair<uint32_t, uint32_t>> BlurCompositor::scratch_size() const {
  if (!scratch_) return std::nullopt;
  return std::pair{scratch_->width, scratch_->height};
}

// On a CPU adapter the filter works in place with a compute pass; elsewhere it renders to a
// scratch and back.
ColorFilterCompositor::ColorFilterCompositor(gpu::Device& device)
    : ColorFilterCompositor(device, device.adapter_info().device_type == gpu::DeviceType::Cpu) {}

ColorFilterCompositor::ColorFilterCompositor(gpu::Device& device, bool en_sitio) {
  const Nombres n{"orbelin-color-filter-shader", "orbelin-color-filter-bgl",
                  "orbelin-color-filter-pl", "orbelin-color-filter-pipe",
                  "orbelin-color-filter-sampler"};
  pase_ = crear_pase(device, n, gpu::ShaderStage::FRAGMENT, ORBELIN_CODIGO(fullscreen_vert),
                     ORBELIN_CODIGO(color_filter_frag), std::nullopt, gpu::FilterMode::Nearest);
  // The render pass above is built first in both cases, since apply() still needs it for targets
  // without storage usage.
  if (!en_sitio) return;
  // One read-write texture serves as source and destination, so this layout has two bindings
  // instead of three and the bind_group helper does not fit it.
  std::tie(en_sitio_, en_sitio_bgl_) =
      crear_calculo(device, "orbelin-color-filter-en-sitio",
                    {{0, gpu::ShaderStage::COMPUTE,
                      gpu::StorageTextureBindingLayout{gpu::StorageTextureAccess::ReadWrite,
                                                       gpu::TextureFormat::Rgba8Unorm}},
                     {1, gpu::ShaderStage::COMPUTE, gpu::BufferBindingLayout{}}},
                    ORBELIN_CODIGO(color_filter_comp));
}

// Applies the matrix to the pixels of the rectangle `r`. It records nothing when the target is
// empty, when no rectangle results, or when the matrix amounts to the identity, which saves the
// passes for a filter without effect.
void ColorFilterCompositor::apply(gpu::Device& device, gpu::Queue& queue,
                                  gpu::CommandEncoder& encoder,
                                  const std::shared_ptr<gpu::TextureView>& target, uint32_t tw,
                                  uint32_t th, std::array<float, 4> r,
                                  std::span<const float, 20> matrix) {
  if (tw == 0 || th == 0) return;
  const auto t = tijera_de(tw, th, r[0], r[1], r[2], r[3]);
  if (!t) return;
  const auto params = color_params(matrix);
  // Channels already lie in [0, 1]: the identity's clamp changes nothing either.
  if (params == color_params_identidad()) return;
  if (en_sitio_ && (target->texture()->descriptor().usage & gpu::TextureUsage::STORAGE_BINDING)) {
    // The colour parameters come first and the rectangle takes the last four floats, 96 bytes in
    // all.
    std::array<float, 24> u{};
    std::copy(params.begin(), params.end(), u.begin());
    // A compute pass has no scissor, so the rectangle has to travel with the uniforms.
    u[20] = float(t->x);
    u[21] = float(t->y);
    u[22] = float(t->ancho);
    u[23] = float(t->alto);
    auto ubo = buffer_uniforme(device, "orbelin-color-filter-ubo-apply", sizeof u);
    queue.write_buffer(ubo, 0, bytes(u));
    gpu::BindGroupDescriptor desc;
    desc.label = "orbelin-color-filter-bg-apply";
    desc.layout = en_sitio_bgl_;
    desc.entries.push_back({0, target});
    desc.entries.push_back({1, gpu::BufferBinding{ubo, 0, std::nullopt}});
    // The group counts are rounded up: a rectangle of 100 x 70 takes (100 + 7) / 8 = 13 groups
    // across and (70 + 63) / 64 = 2 down.
    auto pass = encoder.begin_compute_pass("orbelin-color-filter-pass-apply");
    pass.set_pipeline(en_sitio_);
    pass.set_bind_group(0, device.create_bind_group(desc));
    // 8 x 8 invocations a workgroup, eight rows an invocation.
    pass.dispatch_workgroups((t->ancho + 7) / 8, (t->alto + 63) / 64, 1);
    pass.end();
    return;
  }
  const auto& s = scratch_para(device, scratch_, tw, th, "orbelin-color-filter-scratch");
  auto ubo_apply = buffer_uniforme(device, "orbelin-color-filter-ubo-apply", 80);
  // The copy back uses the same pipeline with the identity matrix, so no separate copy shader is
  // needed. It has its own buffer because both passes are recorded before either runs.
  auto ubo_copy = buffer_uniforme(device, "orbelin-color-filter-ubo-copy", 80);
  queue.write_buffer(ubo_apply, 0, bytes(params));
  queue.write_buffer(ubo_copy, 0, bytes(color_params_identidad()));
  auto bg_apply = bind_group(device, "orbelin-color-filter-bg-apply", pase_.bgl, target,
                             pase_.sampler, ubo_apply);
  auto bg_copy = bind_group(device, "orbelin-color-filter-bg-copy", pase_.bgl, s.view,
                            pase_.sampler, ubo_copy);
  // Filters into the scratch, and the next pass brings the result back. Both use the scissor `t`,
  // so target pixels outside the rectangle keep their values and whatever an earlier call left
  // elsewhere in the scratch is not copied.
  pasada(encoder, "orbelin-color-filter-pass-apply", s.view, pase_.pipeline, bg_apply, *t);
  pasada(encoder, "orbelin-color-filter-pass-copy", target, pase_.pipeline, bg_copy, *t);
}

}  // namespace orbelin::hal
