// The layer's front end over the fake backend: validation, error scopes, callbacks,
// adapter choice, read-back.
#include <gtest/gtest.h>

#include "platform/gpu/fake.hpp"
#include "platform/gpu/gpu.hpp"

namespace platform::gpu {
namespace {

// Drives the GPU front end over a scripted fake backend and compares its error texts, chosen
// adapters, copied bytes and callback counts with exact expected values. Bench is the shared
// setup: it puts one discrete adapter in a Script, goes from instance to adapter to device, and
// gathers in `uncaptured` the errors that no scope caught. Validation tests push a scope before
// the bad call and pop it after. Command tests record, then look at the uncaptured errors, at the
// script's journal after a submit, or at bytes read back. Adapter tests build their own Script,
// because they need other adapters or a refused device.
struct Bench {
  std::shared_ptr<fake::Script> script = std::make_shared<fake::Script>();
  std::shared_ptr<Device> device;
  std::shared_ptr<Queue> queue;
  std::vector<std::string> uncaptured;

  Bench() {
    script->adapters.push_back(fake::adapter("falso", DeviceType::DiscreteGpu));
    auto inst = fake::create_instance(script, {.backends = Backends::all()});
    auto a = inst->request_adapter({});
    Limits l = Limits::webgpu_default();
    // Raised above the WebGPU default of 8192, so the size tests also show that validation uses
    // the limits the device was asked for. The request must succeed, because its result is
    // dereferenced unchecked below.
    l.max_texture_dimension_2d = 16384;
    auto dq = a->request_device({.label = "prueba", .required_limits = l});
    device = dq->device;
    queue = dq->queue;
    // The callback captures `this`, so a Bench must stay where it was built while its device can
    // still report errors. It stores text(), which carries the "Validation Error: " prefix.
    device->on_uncaptured_error([this](const Error& e) { uncaptured.push_back(e.text()); });
  }
  // Passes size and usage on unchecked, so tests can ask for invalid textures. The label 't' is
  // part of the expected messages.
  std::shared_ptr<Texture> texture(uint32_t w, uint32_t h, uint32_t usage,
                                   TextureFormat f = TextureFormat::Rgba8Unorm) {
    return device->create_texture({.label = "t", .size = {w, h, 1}, .format = f, .usage = usage});
  }
};

TEST(GpuNames, DebugOfSetsAndTypes) {
  EXPECT_EQ(debug(Backends::vulkan()), "Backends(VULKAN)");
  EXPECT_EQ(debug(Backends::gl()), "Backends(GL)");
  // The primary set leaves out GL, while the full set prints as "all" and not as a list of names.
  EXPECT_EQ(debug(Backends::primary()), "Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU)");
  EXPECT_EQ(debug(Backends::all()), "Backends(all)");
  EXPECT_EQ(name(DeviceType::Cpu), "Cpu");
  EXPECT_EQ(name(Backend::Gl), "Gl");
  const TextureFormat fs[] = {TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm};
  EXPECT_EQ(list(fs), "[Bgra8UnormSrgb, Bgra8Unorm]");
}

TEST(GpuLimits, WebGpuDefaultsAndComparison) {
  const Limits l = Limits::webgpu_default();
  EXPECT_EQ(l.max_texture_dimension_2d, 8192u);
  EXPECT_EQ(l.max_texture_dimension_3d, 2048u);
  EXPECT_EQ(l.max_bindings_per_bind_group, 1000u);
  EXPECT_EQ(l.max_storage_buffer_binding_size, 134217728u);
  EXPECT_EQ(l.max_buffer_size, 268435456u);
  EXPECT_EQ(l.max_compute_workgroup_size_z, 64u);
  EXPECT_EQ(l.max_non_sampler_bindings, 0u);
  Limits asks = l;
  asks.max_texture_dimension_2d = 16384;
  // A maximum is refused when the request is above what is available: 16384 asked against 8192.
  // The text names the limit and both values.
  Limits has = l;
  EXPECT_EQ(unsatisfied_limit(asks, has),
            "limit max_texture_dimension_2d: 16384 requested, 8192 available");
  has.min_uniform_buffer_offset_alignment = 64;  // finer alignment available: fine
  // An empty result means the request can be met. Alignments compare the other way round from
  // maxima: the default of 256 is met by an adapter that offers 64, but 16 is refused where only
  // 256 is available.
  EXPECT_FALSE(unsatisfied_limit(l, has));
  asks = l;
  asks.min_uniform_buffer_offset_alignment = 16;  // finer than available: refused
  EXPECT_TRUE(unsatisfied_limit(asks, l));
}

TEST(GpuAdapters, OrderByPreferenceAndFallback) {
  auto g = std::make_shared<fake::Script>();
  // The CPU adapter comes first and the discrete one third, so taking the first match would fail
  // the preference checks below.
  g->adapters = {fake::adapter("cpu", DeviceType::Cpu),
                 fake::adapter("integrada", DeviceType::IntegratedGpu),
                 fake::adapter("discreta", DeviceType::DiscreteGpu),
                 fake::adapter("gl", DeviceType::DiscreteGpu, Backend::Gl)};
  auto vk = fake::create_instance(g, {.backends = Backends::vulkan()});
  EXPECT_EQ(
      vk->request_adapter({.power_preference = PowerPreference::HighPerformance})->get_info().name,
      "discreta");
  EXPECT_EQ(vk->request_adapter({.power_preference = PowerPreference::LowPower})->get_info().name,
            "integrada");
  EXPECT_EQ(vk->request_adapter({.force_fallback_adapter = true})->get_info().name, "cpu");
  // Four adapters are in the script but the GL one is filtered out by the instance's backends,
  // which leaves three.
  EXPECT_EQ(vk->enumerate_adapters().size(), 3u);
  auto gl = fake::create_instance(g, {.backends = Backends::gl()});
  EXPECT_EQ(gl->request_adapter({})->get_info().name, "gl");
  // Keeps only the CPU adapter, which is not a GL one, so a new GL instance has nothing to offer
  // and the request gives null.
  g->adapters.resize(1);
  EXPECT_EQ(fake::create_instance(g, {.backends = Backends::gl()})->request_adapter({}), nullptr);
}

TEST(GpuAdapters, RejectedDeviceRequest) {
  auto g = std::make_shared<fake::Script>();
  g->adapters.push_back(fake::adapter("x", DeviceType::Cpu, Backend::Vulkan, 4096));
  auto a = fake::create_instance(g, {})->request_adapter({});
  auto r = a->request_device({});  // WebGPU defaults need 8192
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "limit max_texture_dimension_2d: 8192 requested, 4096 available");
  // A fresh adapter without the 4096 cap gets past the limit check, so the scripted failure text
  // is what comes back.
  g->adapters[0] = fake::adapter("x", DeviceType::Cpu);
  g->adapters[0].device_failure = "sin memoria";
  auto r2 = fake::create_instance(g, {})->request_adapter({})->request_device({});
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "sin memoria");
}

TEST(GpuScopes, InnermostOfItsTypeCapturesAndTheFirstStays) {
  Bench b;
  // The validation scope goes below the out-of-memory one, so a validation error has to skip the
  // innermost scope, whose filter does not match.
  b.device->push_error_scope(ErrorFilter::Validation);
  b.device->push_error_scope(ErrorFilter::OutOfMemory);
  // One texel over the device's 16384. The zero-width texture that follows is a second error for
  // the same scope, which keeps the first one.
  auto t = b.texture(16385, 1, TextureUsage::TEXTURE_BINDING);
  (void)b.texture(0, 1, TextureUsage::TEXTURE_BINDING);
  EXPECT_FALSE(t->valid());
  EXPECT_FALSE(b.device->pop_error_scope());  // OutOfMemory scope saw nothing
  auto e = b.device->pop_error_scope();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(),
            "Validation Error: texture 't': size 16385x1 exceeds max_texture_dimension_2d 16384");
  // The second error was dropped by the scope; it did not spill over to the callback.
  EXPECT_TRUE(b.uncaptured.empty());
  // Outside every scope the error reaches the uncaptured callback.
  (void)b.texture(1, 1, 0);
  ASSERT_EQ(b.uncaptured.size(), 1u);
  EXPECT_EQ(b.uncaptured[0], "Validation Error: texture 't': usage 0x0 is empty or unknown");
  EXPECT_FALSE(b.device->pop_error_scope());
  EXPECT_EQ(b.uncaptured.size(), 2u);  // popping with no scope is an error itself
}

TEST(GpuValidation, InvalidRequestsGiveAnErrorAndAnInvalidObject) {
  Bench b;
  // The texture, buffer and layout shared by the cases are valid and made outside any scope, so an
  // error from them would show up in the final `uncaptured` check.
  auto tex = b.texture(4, 4, TextureUsage::TEXTURE_BINDING | TextureUsage::COPY_DST);
  auto buf = b.device->create_buffer(
      {.label = "u", .size = 16, .usage = BufferUsage::UNIFORM | BufferUsage::COPY_DST});
  auto bgl = b.device->create_bind_group_layout(
      {.label = "bgl", .entries = {{0, ShaderStage::FRAGMENT, BufferBindingLayout{}}}});
  // `f` makes one bad call and `text` is the bare message, without the prefix that text() adds.
  struct Case {
    const char* name;
    std::function<void()> f;
    const char* text;
  };
  const Case cases[] = {
      {"bgra no es almacenable",
       [&] { (void)b.texture(4, 4, TextureUsage::STORAGE_BINDING, TextureFormat::Bgra8Unorm); },
       "texture 't': format Bgra8Unorm does not support usage 0x8"},
      {"map_read con uniform",
       [&] {
         (void)b.device->create_buffer(
             {.label = "m", .size = 4, .usage = BufferUsage::MAP_READ | BufferUsage::UNIFORM});
       },
       "buffer 'm': MAP_READ may only be combined with COPY_DST"},
      {"buffer demasiado grande",
       [&] {
         (void)b.device->create_buffer(
             {.label = "g", .size = uint64_t(1) << 40, .usage = BufferUsage::STORAGE});
       },
       "buffer 'g': size 1099511627776 exceeds max_buffer_size 268435456"},
      {"vista de otro formato",
       [&] { (void)tex->create_view({.format = TextureFormat::Bgra8Unorm}); },
       "view (sin etiqueta): format Bgra8Unorm differs from texture 't' format Rgba8Unorm"},
      {"write_buffer fuera de rango",
       [&] {
         // Offset 12 plus 8 bytes ends at 20, past the 16 of the buffer.
         const uint8_t d[8] = {};
         b.queue->write_buffer(buf, 12, d);
       },
       "write_buffer: 12+8 outside buffer 'u' of 16 bytes"},
      {"write_texture fuera de la textura",
       [&] {
         // 64 bytes is exactly 4x4 texels of 4 bytes, so the data is long enough and only the
         // region is wrong: from x = 2, a width of 4 ends at 6 in a texture 4 wide.
         const uint8_t d[64] = {};
         b.queue->write_texture({.texture = tex, .origin = {2, 0, 0}}, d, {}, {4, 4, 1});
       },
       "write_texture: region (2,0,0)+4x4x1 outside texture 't' of 4x4x1"},
      {"grupo sin la entrada pedida",
       [&] { (void)b.device->create_bind_group({.label = "bg", .layout = bgl, .entries = {}}); },
       "bind group 'bg': 0 entries for a layout of 1"},
      {"grupo con sampler donde va un buffer",
       [&] {
         (void)b.device->create_bind_group(
             {.label = "bg", .layout = bgl, .entries = {{0, b.device->create_sampler()}}});
       },
       "bind group 'bg': binding 0 expects a buffer"},
      {"shader que no es SPIR-V",
       [&] {
         // The first word is not the SPIR-V magic number 0x07230203.
         const uint32_t w[5] = {1, 2, 3, 4, 5};
         (void)b.device->create_shader_module({.label = "s", .spirv = w});
       },
       "shader module 's': not SPIR-V"},
      {"filas de copia sin alinear",
       [&] {
         auto t = b.texture(4, 4, TextureUsage::COPY_SRC);
         auto dst = b.device->create_buffer({.size = 1024, .usage = BufferUsage::COPY_DST});
         auto enc = b.device->create_command_encoder("e");
         // 16 bytes is the tight row of 4 texels, but copies into a buffer need rows in multiples
         // of 256. The error arrives without the encoder being finished.
         enc.copy_texture_to_buffer({.texture = t},
                                    {.buffer = dst, .layout = {.bytes_per_row = 16}}, {4, 4, 1});
       },
       "copy_texture_to_buffer: bytes_per_row 16 is not a multiple of 256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A scope per case keeps one case's error from being taken for another's.
    b.device->push_error_scope(ErrorFilter::Validation);
    c.f();
    auto e = b.device->pop_error_scope();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, c.text);
  }
  EXPECT_TRUE(b.uncaptured.empty());
}

TEST(GpuCommands, EncoderWithAnErrorDoesNotRun) {
  Bench b;
  auto enc = b.device->create_command_encoder("e");
  {
    // The inner block ends the pass before the encoder is finished.
    auto pass = enc.begin_compute_pass("c");
    pass.dispatch_workgroups(1);  // no pipeline set
  }
  auto cb = enc.finish();
  // One error only: finishing the broken encoder adds no second one.
  ASSERT_EQ(b.uncaptured.size(), 1u);
  EXPECT_EQ(b.uncaptured[0], "Validation Error: dispatch_workgroups: no pipeline set");
  // Cleared before submitting, so the empty journal below shows that neither submit reached the
  // backend.
  b.script->erase_registry();
  b.queue->submit(cb);
  EXPECT_EQ(b.uncaptured.back(), "Validation Error: submit: command buffer 'e' is invalid");
  EXPECT_TRUE(b.script->journal().empty());
  // The rejected submit still used the command buffer up, so the second try gets a different
  // error.
  b.queue->submit(cb);
  EXPECT_EQ(b.uncaptured.back(), "Validation Error: submit: command buffer was already submitted");
}

TEST(GpuCommands, AttachmentAlsoSampledIsAnError) {
  Bench b;
  // Both usages are declared so that the attachment and the binding are each valid alone; only
  // their combination in one pass is wrong.
  auto t = b.texture(4, 4, TextureUsage::RENDER_ATTACHMENT | TextureUsage::TEXTURE_BINDING);
  auto bgl = b.device->create_bind_group_layout(
      {.entries = {{0, ShaderStage::FRAGMENT, TextureBindingLayout{}}}});
  // Just the five-word SPIR-V header with the right magic number, which is enough for the front
  // end to accept the module.
  const uint32_t spirv[5] = {0x07230203u, 0, 0, 0, 0};
  auto sm = b.device->create_shader_module({.spirv = spirv});
  auto pipe = b.device->create_render_pipeline(
      {.layout = b.device->create_pipeline_layout({.bind_group_layouts = {bgl}}),
       .vertex = {sm},
       .fragment = {sm},
       .targets = {{TextureFormat::Rgba8Unorm}}});
  // The bind group and the attachment use two separate views, so the conflict has to be found by
  // texture and not by view.
  auto bg = b.device->create_bind_group({.layout = bgl, .entries = {{0, t->create_view()}}});
  auto enc = b.device->create_command_encoder();
  {
    auto pass = enc.begin_render_pass({.color_attachments = {{.view = t->create_view()}}});
    pass.set_pipeline(pipe);
    pass.set_bind_group(0, bg);
    pass.draw(3);
  }
  ASSERT_EQ(b.uncaptured.size(), 1u);
  EXPECT_EQ(b.uncaptured[0],
            "Validation Error: draw: texture 't' is both an attachment and bound in group 0");
}

TEST(GpuCommands, TextureReadThroughABuffer) {
  Bench b;
  auto t = b.texture(3, 2, TextureUsage::COPY_SRC | TextureUsage::COPY_DST);
  // 3x2 texels of 4 bytes: two rows of 12 bytes, 24 in all.
  std::vector<uint8_t> data(24);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  // Queue writes take tightly packed rows of 12 bytes; the 256 multiple applies to the encoder
  // copy below.
  b.queue->write_texture({.texture = t}, data, {.bytes_per_row = 12}, {3, 2, 1});
  // Two rows at a stride of 256 fit in 512 bytes, with the second row starting at byte 256.
  auto dst = b.device->create_buffer(
      {.size = 512, .usage = BufferUsage::COPY_DST | BufferUsage::MAP_READ});
  auto enc = b.device->create_command_encoder();
  enc.copy_texture_to_buffer({.texture = t}, {.buffer = dst, .layout = {.bytes_per_row = 256}},
                             {3, 2, 1});
  b.queue->submit(enc.finish());
  auto row0 = dst->read_mapped(0, 12);
  auto row1 = dst->read_mapped(256, 12);
  ASSERT_TRUE(row0 && row1);
  EXPECT_EQ(*row0, std::vector<uint8_t>(data.begin(), data.begin() + 12));
  EXPECT_EQ(*row1, std::vector<uint8_t>(data.begin() + 12, data.end()));
  // 510 + 4 = 514 runs past the 512 bytes, and the read gives an empty result.
  EXPECT_FALSE(dst->read_mapped(510, 4));  // out of range
}

TEST(GpuLoss, CallbackOnceThenNothing) {
  Bench b;
  int calls = 0;
  std::string seen;
  b.device->set_device_lost_callback([&](DeviceLostReason r, std::string_view m) {
    ++calls;
    seen = std::string(name(r)) + ": " + std::string(m);
  });
  b.device->destroy();
  // Once the device is lost, a second destroy and a later loss from the backend are ignored, so
  // the first reason and message are the ones kept.
  b.device->destroy();
  fake::lose(*b.device, "otra vez");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, "Destroyed: device destroyed");
  EXPECT_TRUE(b.device->is_lost());
  // After the loss: creation gives invalid objects silently, submits do nothing.
  auto t = b.texture(4, 4, TextureUsage::COPY_DST);
  EXPECT_FALSE(t->valid());
  b.script->erase_registry();
  // The same path with an invalid command buffer reports an error on a live device; on a lost one
  // it stays silent.
  b.queue->submit(b.device->create_command_encoder().finish());
  EXPECT_TRUE(b.script->journal().empty());
  EXPECT_TRUE(b.uncaptured.empty());
}

TEST(GpuLoss, ReleasingTheDeviceDoesNotCallTheCallback) {
  // Declared outside the block so that it outlives the Bench and can be read after the device has
  // been released.
  int calls = 0;
  {
    Bench b;
    b.device->set_device_lost_callback([&](DeviceLostReason, std::string_view) { ++calls; });
  }
  // Dropping the device is not reported as a loss, unlike an explicit destroy().
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace platform::gpu
