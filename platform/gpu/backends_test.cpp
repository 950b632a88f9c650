// The real backends, Vulkan and OpenGL (lavapipe and llvmpipe here), with validation on
// (the Vulkan validation layer, OpenGL's debug output): every warning or error they report
// fails the test. Each test runs on both backends; a backend with no adapter skips.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/gpu/detail/gl_raw.hpp"
#include "platform/gpu/blit.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform_gpu_vulkan_tests_shaders.hpp"

namespace platform::gpu {

// Parameterised tests print the backend by its name.
void PrintTo(Backend b, std::ostream* os) { *os << name(b); }

namespace {

// A shader of the test set in both forms.
#define TEST_SHADER(name) shader(test_shaders::name(), test_shaders::name##_glsl())

// GoogleTest builds a fresh fixture per test and backend, so no device or message carries over.
// Validation messages and uncaptured errors gather in messages_ during the test, and TearDown
// turns each into a failure, so a body that checks nothing about errors still fails on one.
class RealGpu : public ::testing::TestWithParam<Backend> {
 protected:
  // An ASSERT or GTEST_SKIP here returns at once and the test body is not run. TearDown still
  // runs, with whichever members had been set by then.
  void SetUp() override {
    instance_ = Instance::create(
        {.backends = GetParam() == Backend::Gl ? Backends::gl() : Backends::vulkan(),
         .validation = true,
         .on_validation_message = [this](bool error, std::string_view m) {
           // The lock keeps messages_ intact if a message arrives on a thread other than the
           // test's.
           std::lock_guard l(m_);
           messages_.push_back(std::string(error ? "error: " : "warning: ") + std::string(m));
         }});
    adapter_ = instance_->request_adapter({});
    if (!adapter_) GTEST_SKIP() << "no " << name(GetParam()) << " device";
    ASSERT_EQ(adapter_->get_info().backend, GetParam());
    // With validation inactive, an empty messages_ would prove nothing, so that is a failure and
    // not a skip.
    ASSERT_TRUE(instance_->validation_active()) << "no validation for " << name(GetParam());
    Limits l = Limits::webgpu_default();
    // Taking the adapter's own 2D size in place of the default means the request cannot ask for
    // more than the adapter offers there.
    l.max_texture_dimension_2d = adapter_->limits().max_texture_dimension_2d;
    auto dq = adapter_->request_device({.label = "prueba", .required_limits = l});
    ASSERT_TRUE(dq) << dq.error();
    device_ = dq->device;
    queue_ = dq->queue;
    // Errors caught by an error scope do not come here, so a test that provokes one on purpose
    // must push a scope first.
    device_->on_uncaptured_error([this](const Error& e) {
      std::lock_guard l(m_);
      messages_.push_back("uncaptured: " + e.text());
    });
  }
  void TearDown() override {
    // device_ is null after a skip or a failed SetUp.
    if (device_) device_->wait_idle();
    queue_.reset();
    device_.reset();
    adapter_.reset();
    instance_.reset();
    // Messages are read only after the handles are dropped, so complaints raised during teardown
    // count too. Taking the lock earlier could deadlock, since the callbacks lock the same
    // non-recursive mutex.
    std::lock_guard l(m_);
    for (const auto& m : messages_) ADD_FAILURE() << m;
  }

  // COPY_SRC is added to whatever the caller asks for, because read_back copies out of the
  // texture.
  std::shared_ptr<Texture> texture(uint32_t w, uint32_t h, uint32_t usage) {
    return device_->create_texture({.label = "t",
                                    .size = {w, h, 1},
                                    .format = TextureFormat::Rgba8Unorm,
                                    .usage = usage | TextureUsage::COPY_SRC});
  }

  // Rows of RGBA8 texels read back through a buffer (256-byte aligned rows).
  std::vector<uint8_t> read_back(const std::shared_ptr<Texture>& t) {
    const uint32_t w = t->width(), h = t->height();
    // Rounds the row size up to a multiple of 256. A width of 37 gives 148 bytes and so 256; a
    // width of 64 is exactly 256 and stays there.
    const uint32_t bpr = (w * 4 + 255) / 256 * 256;
    auto buf = device_->create_buffer({.label = "lectura",
                                       .size = uint64_t(bpr) * h,
                                       .usage = BufferUsage::COPY_DST | BufferUsage::MAP_READ});
    auto enc = device_->create_command_encoder("lectura");
    enc.copy_texture_to_buffer({.texture = t}, {.buffer = buf, .layout = {.bytes_per_row = bpr}},
                               {w, h, 1});
    queue_->submit(enc.finish());
    // Nothing waits explicitly between the submit and this read, so read_mapped itself has to
    // deliver the finished copy.
    auto all = buf->read_mapped(0, buf->size());
    // ASSERT needs a function returning void, so this is an EXPECT. The loop then tests `all`
    // before using it, and a failed read returns an empty vector.
    EXPECT_TRUE(all);
    std::vector<uint8_t> out;
    // Drops the row padding: at width 37, bytes 0 to 147 are kept and the next row starts at 256.
    // The result is tightly packed and compares directly with upload data.
    for (uint32_t y = 0; y < h && all; ++y)
      out.insert(out.end(), all->begin() + y * bpr, all->begin() + y * bpr + w * 4);
    return out;
  }

  std::shared_ptr<ShaderModule> shader(std::span<const uint32_t> spirv, std::string_view glsl) {
    return device_->create_shader_module({.label = "s", .spirv = spirv, .glsl = glsl});
  }

  std::mutex m_;
  std::vector<std::string> messages_;
  std::shared_ptr<Instance> instance_;
  std::shared_ptr<Adapter> adapter_;
  std::shared_ptr<Device> device_;
  std::shared_ptr<Queue> queue_;
};

TEST_P(RealGpu, TextureUploadedCopiedAndReadByteForByte) {
  // At 37 texels a row is 148 bytes, so the tight upload rows and the 256-byte read-back rows
  // differ, and a mix-up of the two pitches shows in the data.
  auto t = texture(37, 5, TextureUsage::COPY_DST);
  std::vector<uint8_t> data(37 * 5 * 4);
  // 31 is odd, so any 256 consecutive bytes all differ and a shifted row cannot match. The values
  // run 7, 38, 69 and so on; index 8 gives 255 and index 9 wraps to 30.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
  // No submit follows the write here; it has to take effect ahead of the copy that read_back
  // submits.
  queue_->write_texture({.texture = t}, data, {.bytes_per_row = 37 * 4}, {37, 5, 1});
  EXPECT_EQ(read_back(t), data);
  EXPECT_FALSE(device_->is_lost());
  EXPECT_NE(adapter_->get_info().name, "");
}

TEST_P(RealGpu, BufferWritesInSubmissionOrder) {
  auto a = device_->create_buffer(
      {.label = "a", .size = 16, .usage = BufferUsage::COPY_SRC | BufferUsage::COPY_DST});
  auto b = device_->create_buffer(
      {.label = "b", .size = 16, .usage = BufferUsage::COPY_DST | BufferUsage::MAP_READ});
  const uint8_t one[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  queue_->write_buffer(a, 0, one);
  auto enc = device_->create_command_encoder("c");
  enc.copy_buffer_to_buffer(a, 0, b, 0, 16);
  auto cb = enc.finish();
  // Written after the encoder recorded, before the submit: still lands first.
  const uint8_t two[4] = {99, 98, 97, 96};
  // Replaces bytes 4 to 7 only, so the result also shows that a partial write leaves its
  // neighbours alone.
  queue_->write_buffer(a, 4, two);
  queue_->submit(cb);
  auto r = b->read_mapped(0, 16);
  ASSERT_TRUE(r);
  // Values 5 to 8 have become 99 to 96 and the rest come from the first write. Seeing 5 to 8 here
  // would mean that the copy ran before the second write.
  EXPECT_EQ(*r, (std::vector<uint8_t>{1, 2, 3, 4, 99, 98, 97, 96, 9, 10, 11, 12, 13, 14, 15, 16}));
}

// Many writes in flight at once: reused staging memory never overwrites a pending copy.
TEST_P(RealGpu, WritesInFlightDoNotClash) {
  auto a = device_->create_buffer(
      {.label = "a", .size = 256, .usage = BufferUsage::COPY_SRC | BufferUsage::COPY_DST});
  std::vector<std::shared_ptr<Buffer>> destinations;
  for (uint8_t i = 0; i < 24; ++i) {
    std::vector<uint8_t> data(256, i);
    // Each round overwrites the same source buffer, then copies it to a destination of its own.
    // All 24 rounds are submitted before the first read, with no wait in the loop.
    queue_->write_buffer(a, 0, data);
    destinations.push_back(device_->create_buffer(
        {.size = 256, .usage = BufferUsage::COPY_DST | BufferUsage::MAP_READ}));
    auto enc = device_->create_command_encoder();
    enc.copy_buffer_to_buffer(a, 0, destinations.back(), 0, 256);
    queue_->submit(enc.finish());
  }
  for (uint8_t i = 0; i < 24; ++i) {
    auto r = destinations[i]->read_mapped(0, 256);
    ASSERT_TRUE(r);
    // Destination 5 must hold 256 bytes of 5. A 6 there would mean that round 6's write reached
    // the source or the staging memory before round 5's copy was done.
    EXPECT_EQ(*r, std::vector<uint8_t>(256, i)) << int(i);
  }
}

TEST_P(RealGpu, FullTriangleWithRow0AtTheTop) {
  const uint32_t W = 8, H = 6;
  auto t = texture(W, H, TextureUsage::RENDER_ATTACHMENT);
  auto ubo = device_->create_buffer(
      {.label = "ubo", .size = 16, .usage = BufferUsage::UNIFORM | BufferUsage::COPY_DST});
  const float tint[4] = {0, 0.5f, 0, 0};
  // The four floats are passed as raw bytes, 16 in all, which fills the uniform buffer exactly.
  queue_->write_buffer(ubo, 0, std::span(reinterpret_cast<const uint8_t*>(tint), sizeof tint));
  auto bgl = device_->create_bind_group_layout(
      {.label = "bgl", .entries = {{0, ShaderStage::FRAGMENT, BufferBindingLayout{}}}});
  auto pl = device_->create_pipeline_layout({.label = "pl", .bind_group_layouts = {bgl}});
  auto pipe = device_->create_render_pipeline({.label = "pipe",
                                               .layout = pl,
                                               .vertex = {TEST_SHADER(fullscreen_vert)},
                                               .fragment = {TEST_SHADER(uv_frag)},
                                               .targets = {{TextureFormat::Rgba8Unorm}}});
  auto bg = device_->create_bind_group(
      {.label = "bg", .layout = bgl, .entries = {{0, BufferBinding{ubo}}}});
  auto enc = device_->create_command_encoder("dibujo");
  {
    // The inner block destroys the pass before finish() is called on its encoder.
    auto pass = enc.begin_render_pass(
        {.label = "pase",
         .color_attachments = {{.view = t->create_view(), .load = LoadOp::Clear}}});
    pass.set_pipeline(pipe);
    pass.set_bind_group(0, bg);
    // No vertex buffer is bound or described, so the vertex shader has to produce the three
    // positions by itself.
    pass.draw(3);
  }
  queue_->submit(enc.finish());
  auto px = read_back(t);
  for (uint32_t y = 0; y < H; ++y) {
    SCOPED_TRACE(y);
    // Samples column 3 of each row; for y = 2 the byte offset is (2 * 8 + 3) * 4 = 76.
    const uint8_t* p = &px[(y * W + 3) * 4];
    // Red is 255 in rows 0 to 2 and 0 in rows 3 to 5, so a vertical flip fails every row. OpenGL's
    // window origin is the lower left by default, which makes the flip a real risk there.
    EXPECT_EQ(p[0], y < H / 2 ? 255 : 0);
    // Half of 255 is 127.5, which a driver may round to 127 or 128, hence the tolerance of 1.
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_EQ(p[3], 255);
  }
}

TEST_P(RealGpu, TextureSamplingInAPassCopiesExactly) {
  const uint32_t W = 16, H = 9;
  auto src = texture(W, H, TextureUsage::COPY_DST | TextureUsage::TEXTURE_BINDING);
  std::vector<uint8_t> data(W * H * 4);
  // Mixes in the higher bits of the index so that the bytes are not a plain ramp: index 9 gives 9
  // ^ 1 = 8 and index 100 gives 100 ^ 12 = 104.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ (i >> 3));
  // The layout is left empty although the rows are only 64 bytes, so the default must mean tightly
  // packed rows.
  queue_->write_texture({.texture = src}, data, {}, {W, H, 1});
  auto dst = texture(W, H, TextureUsage::RENDER_ATTACHMENT);
  auto bgl = device_->create_bind_group_layout(
      {.label = "bgl",
       .entries = {{0, ShaderStage::FRAGMENT, TextureBindingLayout{}},
                   {1, ShaderStage::FRAGMENT, SamplerBindingLayout{}}}});
  auto pipe = device_->create_render_pipeline(
      {.label = "copia",
       .layout = device_->create_pipeline_layout({.bind_group_layouts = {bgl}}),
       .vertex = {TEST_SHADER(fullscreen_vert)},
       .fragment = {TEST_SHADER(copy_frag)},
       .targets = {{TextureFormat::Rgba8Unorm}}});
  auto bg = device_->create_bind_group(
      {.layout = bgl, .entries = {{0, src->create_view()}, {1, device_->create_sampler()}}});
  auto enc = device_->create_command_encoder();
  {
    auto pass = enc.begin_render_pass({.color_attachments = {{.view = dst->create_view()}}});
    pass.set_pipeline(pipe);
    pass.set_bind_group(0, bg);
    // The rectangle equals the whole target, so it exercises the scissor command without cutting
    // anything off.
    pass.set_scissor_rect(0, 0, W, H);
    pass.draw(3);
  }
  queue_->submit(enc.finish());
  // Equality is exact: every pixel has to fetch its own texel, with no blending between neighbours
  // and no flip.
  EXPECT_EQ(read_back(dst), data);
}

TEST_P(RealGpu, BlitConvertsToTheTargetFormat) {
  const uint32_t W = 5, H = 3;
  auto src = texture(W, H, TextureUsage::COPY_DST | TextureUsage::TEXTURE_BINDING);
  std::vector<uint8_t> rgba(W * H * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 13 + 1);
  queue_->write_texture({.texture = src}, rgba, {}, {W, H, 1});
  auto dst =
      device_->create_texture({.label = "bgra",
                               .size = {W, H, 1},
                               .format = TextureFormat::Bgra8Unorm,
                               .usage = TextureUsage::RENDER_ATTACHMENT | TextureUsage::COPY_SRC});
  TextureBlitter blit(*device_, TextureFormat::Bgra8Unorm);
  auto enc = device_->create_command_encoder("orbelin-blit");
  blit.copy(*device_, enc, src->create_view(), dst->create_view());
  queue_->submit(enc.finish());
  auto bgra = read_back(dst);
  // The loop indexes both vectors by the size of one, so a size mismatch must stop the test here.
  ASSERT_EQ(bgra.size(), rgba.size());
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // The read-back is in memory order, so red and blue trade places. The first texel goes up as
    // 1, 14, 27, 40 and comes back as 27, 14, 1, 40.
    EXPECT_EQ(bgra[i + 0], rgba[i + 2]);
    EXPECT_EQ(bgra[i + 1], rgba[i + 1]);
    EXPECT_EQ(bgra[i + 2], rgba[i + 0]);
    EXPECT_EQ(bgra[i + 3], rgba[i + 3]);
  }
}

TEST_P(RealGpu, ComputePassWritesAStorageTexture) {
  const uint32_t W = 19, H = 11;
  auto t = texture(W, H, TextureUsage::STORAGE_BINDING);
  auto bgl = device_->create_bind_group_layout(
      {.label = "bgl", .entries = {{0, ShaderStage::COMPUTE, StorageTextureBindingLayout{}}}});
  auto pipe = device_->create_compute_pipeline(
      {.label = "patron",
       .layout = device_->create_pipeline_layout({.bind_group_layouts = {bgl}}),
       .compute = {TEST_SHADER(pattern_comp)}});
  auto bg = device_->create_bind_group({.layout = bgl, .entries = {{0, t->create_view()}}});
  auto enc = device_->create_command_encoder();
  {
    auto pass = enc.begin_compute_pass("patron");
    pass.set_pipeline(pipe);
    pass.set_bind_group(0, bg);
    // Rounds up to whole groups of eight texels: 19 by 11 needs 3 by 2 groups. Plain division
    // would give 2 by 1 and leave columns 16 to 18 and rows 8 to 10 unwritten.
    pass.dispatch_workgroups((W + 7) / 8, (H + 7) / 8);
  }
  queue_->submit(enc.finish());
  auto px = read_back(t);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const uint8_t* p = &px[(y * W + x) * 4];
      // Each texel encodes its own position, so the last one, at 18,10, must read 18, 10, 128,
      // 255. ASSERT stops at the first mismatch instead of reporting all 209 texels.
      ASSERT_EQ(std::vector<uint8_t>(p, p + 4),
                (std::vector<uint8_t>{uint8_t(x), uint8_t(y), 128, 255}))
          << x << "," << y;
    }
}

// Storage write, then sampling, then copy, each in its own submit, with every handle but
// the result dropped right after recording: the layouts follow and nothing dies early.
TEST_P(RealGpu, ReleasedObjectsLiveUntilTheGpuFinishes) {
  const uint32_t W = 8, H = 8;
  auto dst = texture(W, H, TextureUsage::RENDER_ATTACHMENT);
  for (int round = 0; round < 3; ++round) {
    // A new texture each round, released at the end of the round with no wait after the submit
    // that samples it.
    auto t = texture(W, H, TextureUsage::STORAGE_BINDING | TextureUsage::TEXTURE_BINDING);
    {
      auto bgl = device_->create_bind_group_layout(
          {.entries = {{0, ShaderStage::COMPUTE, StorageTextureBindingLayout{}}}});
      auto pipe = device_->create_compute_pipeline(
          {.layout = device_->create_pipeline_layout({.bind_group_layouts = {bgl}}),
           .compute = {TEST_SHADER(pattern_comp)}});
      auto enc = device_->create_command_encoder();
      {
        auto pass = enc.begin_compute_pass();
        pass.set_pipeline(pipe);
        // The bind group is a temporary, so once this statement ends only the recorded command
        // still holds it.
        pass.set_bind_group(
            0, device_->create_bind_group({.layout = bgl, .entries = {{0, t->create_view()}}}));
        pass.dispatch_workgroups(1, 1);
      }
      queue_->submit(enc.finish());
    }
    {
      auto bgl = device_->create_bind_group_layout(
          {.entries = {{0, ShaderStage::FRAGMENT, TextureBindingLayout{}},
                       {1, ShaderStage::FRAGMENT, SamplerBindingLayout{}}}});
      auto enc = device_->create_command_encoder();
      {
        auto pass = enc.begin_render_pass(
            {.color_attachments = {{.view = dst->create_view(), .load = LoadOp::Clear}}});
        // The pipeline, its layout and both shader modules are temporaries too; the recording has
        // to keep alive what the draw needs.
        pass.set_pipeline(device_->create_render_pipeline(
            {.layout = device_->create_pipeline_layout({.bind_group_layouts = {bgl}}),
             .vertex = {TEST_SHADER(fullscreen_vert)},
             .fragment = {TEST_SHADER(copy_frag)},
             .targets = {{TextureFormat::Rgba8Unorm}}}));
        pass.set_bind_group(
            0, device_->create_bind_group(
                   {.layout = bgl,
                    .entries = {{0, t->create_view()}, {1, device_->create_sampler()}}}));
        pass.draw(3);
      }
      queue_->submit(enc.finish());
    }
  }
  auto px = read_back(dst);
  // Pixel 3,5 starts at byte (5 * 8 + 3) * 4 = 172 and must carry the pattern the compute pass
  // wrote for that position.
  EXPECT_EQ(std::vector<uint8_t>(px.begin() + (5 * W + 3) * 4, px.begin() + (5 * W + 4) * 4),
            (std::vector<uint8_t>{3, 5, 128, 255}));
}

TEST_P(RealGpu, TextureLargerThanTheLimitIsAValidationError) {
  // The scope catches the expected error; without it the error would reach messages_ and fail the
  // test in TearDown.
  device_->push_error_scope(ErrorFilter::Validation);
  auto t =
      texture(device_->limits().max_texture_dimension_2d + 1, 1, TextureUsage::TEXTURE_BINDING);
  auto e = device_->pop_error_scope();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, ErrorFilter::Validation);
  // A refused creation still returns a handle, marked invalid, so callers can go on without a null
  // check.
  EXPECT_FALSE(t->valid());
}

TEST_P(RealGpu, DestroyCallsTheCallbackOnce) {
  int n = 0;
  // The callback holds `n` by reference and the device outlives this body, so it must not run
  // again in TearDown.
  device_->set_device_lost_callback([&](DeviceLostReason r, std::string_view) {
    EXPECT_EQ(r, DeviceLostReason::Destroyed);
    ++n;
  });
  auto t = texture(4, 4, TextureUsage::COPY_DST);
  device_->destroy();
  device_->destroy();
  EXPECT_EQ(n, 1);
  const uint8_t d[64] = {};
  // Work sent to a destroyed device has to be dropped quietly, since an error or validation
  // message from either call would fail the test. The 64 bytes are exactly 4 * 4 texels of 4
  // bytes.
  queue_->write_texture({.texture = t}, d, {}, {4, 4, 1});
  queue_->submit(device_->create_command_encoder().finish());
}

// A reset of the OpenGL context, seen after a submit, loses the device with reason Unknown,
// once; a shader module without the form its backend compiles is a validation error.
TEST_P(RealGpu, ContextResetLosesTheDeviceOnce) {
  if (GetParam() != Backend::Gl) GTEST_SKIP() << "OpenGL robustness only";
  std::vector<std::pair<DeviceLostReason, std::string>> lost;
  device_->set_device_lost_callback(
      [&](DeviceLostReason r, std::string_view m) { lost.emplace_back(r, m); });
  detail::gl_simulate_reset(*device_);
  queue_->submit(device_->create_command_encoder().finish());
  // The second submit meets the same lost device and must not call the callback again.
  queue_->submit(device_->create_command_encoder().finish());
  // This is an ASSERT because the lines below index lost[0].
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].first, DeviceLostReason::Unknown);
  EXPECT_EQ(lost[0].second, "opengl: context reset (unknown)");
  EXPECT_TRUE(device_->is_lost());
}

TEST_P(RealGpu, ModuleWithoutTheBackendsFormIsAValidationError) {
  device_->push_error_scope(ErrorFilter::Validation);
  // Each backend gets only the other one's form: SPIR-V alone for OpenGL, GLSL alone for Vulkan.
  auto sm = GetParam() == Backend::Gl ? shader(test_shaders::copy_frag(), {})
                                      : shader({}, test_shaders::copy_frag_glsl());
  auto e = device_->pop_error_scope();
  ASSERT_TRUE(e);
  EXPECT_NE(e->message.find(GetParam() == Backend::Gl ? "needs its GLSL text" : "needs its SPIR-V"),
            std::string::npos)
      << e->message;
  EXPECT_FALSE(sm->valid());
}

// The lambda's text becomes the suffix of each test name, where GoogleTest accepts only letters,
// digits and underscores, and it must differ between backends.
INSTANTIATE_TEST_SUITE_P(Backends, RealGpu, ::testing::Values(Backend::Vulkan, Backend::Gl),
                         [](const auto& i) { return std::string(name(i.param)); });

}  // namespace
}  // namespace platform::gpu
