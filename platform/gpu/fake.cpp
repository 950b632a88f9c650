/*
 * Runs a GPU backend entirely in host memory: an instance hands out adapters built from a script,
 * an adapter makes devices, and a device keeps buffer and texture bytes in vectors. One Script is
 * shared by the instance, its adapters and their devices, and they write their requests to its
 * journal under its lock. Command lists run inside submit, so copies have landed when it returns,
 * while passes are counted and logged without touching texels. An adapter object copies its script
 * entry when built, so later edits of that entry do not reach it.
 */
#include "platform/gpu/fake.hpp"

#include <fmt/format.h>

#include <cstring>

#include "platform/gpu/detail/backend.hpp"

namespace platform::gpu::fake {

using detail::Object;

// The parameters run 2D, 1D, 3D, unlike the assignments below; all three are uint32_t, so swapped
// arguments would compile silently.
FakeAdapter adapter(std::string name, DeviceType type, Backend backend, uint32_t max_2d,
                    uint32_t max_1d, uint32_t max_3d) {
  FakeAdapter a;
  a.info.name = std::move(name);
  a.info.device_type = type;
  a.info.backend = backend;
  a.info.driver = "fake";
  Limits l = Limits::webgpu_default();
  l.max_texture_dimension_1d = max_1d;
  l.max_texture_dimension_2d = max_2d;
  l.max_texture_dimension_3d = max_3d;
  l.max_texture_array_layers = 2048;
  l.max_bind_groups = 8;
  // Widened before the shift, because 1 << 32 overflows a 32-bit int. The three sizes are 4 GiB
  // here, then 2 GiB and 64 KiB.
  l.max_buffer_size = uint64_t(1) << 32;
  l.max_storage_buffer_binding_size = uint64_t(1) << 31;
  l.max_uniform_buffer_binding_size = uint64_t(1) << 16;
  l.max_non_sampler_bindings = 1000000;
  l.max_color_attachment_bytes_per_sample = 128;
  a.limits = l;
  return a;
}

void Script::note(std::string line) {
  std::lock_guard l(m_);
  journal_.push_back(std::move(line));
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// appending.
std::vector<std::string> Script::journal() const {
  std::lock_guard l(m_);
  return journal_;
}

// Empties the journal alone; the script's adapters stay as they are.
void Script::erase_registry() {
  std::lock_guard l(m_);
  journal_.clear();
}

namespace {

// Serves buffers and textures alike. A texture's bytes are level 0 tightly packed: texels in rows,
// rows in layers, with no padding.
struct Bytes final : Object {
  std::vector<uint8_t> data;
  // Textures only.
  TextureDescriptor td;
};

// Stands for objects whose contents the fake does not use, so the layer still gets a distinct
// non-null object.
struct Nothing final : Object {};

// The cast is unchecked: the object must come from create_buffer or create_texture. A Nothing
// passed here would be undefined behaviour.
Bytes& bytes(const std::shared_ptr<Object>& o) { return static_cast<Bytes&>(*o); }

std::string q(const std::string& s) { return "'" + s + "'"; }

class FakeDevice final : public detail::DeviceImpl {
 public:
  FakeDevice(std::shared_ptr<Script> g, detail::DeviceState* state)
      : g_(std::move(g)), state_(state) {}

  std::expected<std::shared_ptr<Object>, Error> create_buffer(const BufferDescriptor& d) override {
    g_->note(fmt::format("create_buffer {} {}", q(d.label), d.size));
    auto b = std::make_shared<Bytes>();
    b->data.assign(d.size, 0);
    return b;
  }
  std::expected<std::shared_ptr<Object>, Error> create_texture(
      const TextureDescriptor& d) override {
    g_->note(fmt::format("create_texture {} {}x{} {}", q(d.label), d.size.width, d.size.height,
                         name(d.format)));
    auto t = std::make_shared<Bytes>();
    t->td = d;
    // The first factor is widened so the product is computed in size_t. A 4x2 texture of one layer
    // with 4-byte texels takes 32 bytes; further mip levels get no storage.
    t->data.assign(size_t(d.size.width) * d.size.height * d.size.depth_or_array_layers *
                       bytes_per_texel(d.format),
                   0);
    return t;
  }
  std::expected<std::shared_ptr<Object>, Error> create_view(const std::shared_ptr<Object>&,
                                                            const TextureDescriptor&,
                                                            TextureFormat) override {
    return std::make_shared<Nothing>();
  }
// `what` must be a string literal, since it is joined to " {}" by literal concatenation to form
// the format string.
#define FAKE(method, Desc, what)                                                 \
  std::expected<std::shared_ptr<Object>, Error> method(const Desc& d) override { \
    g_->note(fmt::format(what " {}", q(d.label)));                               \
    return std::make_shared<Nothing>();                                          \
  }
  FAKE(create_sampler, SamplerDescriptor, "create_sampler")
  FAKE(create_shader, ShaderModuleDescriptor, "create_shader_module")
  FAKE(create_bgl, BindGroupLayoutDescriptor, "create_bind_group_layout")
  FAKE(create_pl, PipelineLayoutDescriptor, "create_pipeline_layout")
  FAKE(create_bind_group, BindGroupDescriptor, "create_bind_group")
  FAKE(create_render_pipeline, RenderPipelineDescriptor, "create_render_pipeline")
  FAKE(create_compute_pipeline, ComputePipelineDescriptor, "create_compute_pipeline")
#undef FAKE

  // Writes land at once: nothing of the fake runs asynchronously.
  void write_buffer(const std::shared_ptr<Buffer>& b, uint64_t offset,
                    std::span<const uint8_t> data) override {
    // The range is taken as given: offset + data.size() must lie within the buffer's vector.
    g_->note(fmt::format("write_buffer {} {}+{}", q(b->descriptor().label), offset, data.size()));
    std::memcpy(bytes(detail::Access::impl(*b)).data.data() + offset, data.data(), data.size());
  }
  void write_texture(const ImageCopyTexture& dst, std::span<const uint8_t> data, uint32_t bpr,
                     uint32_t rpi, Extent3d s) override {
    g_->note(fmt::format("write_texture {} {}x{}", q(dst.texture->descriptor().label), s.width,
                         s.height));
    // The shared helper takes a mutable pointer because it copies both ways. With to_texture true
    // it only reads from it, so the const_cast leads to no write.
    copy(bytes(detail::Access::impl(*dst.texture)), dst.mip_level, dst.origin,
         const_cast<uint8_t*>(data.data()), bpr, rpi, s, true);
  }
  void submit(std::vector<std::unique_ptr<detail::Recording>> lists) override {
    g_->note(fmt::format("submit {}", lists.size()));
    for (auto& l : lists)
      for (auto& c : l->commands) run(c);
  }
  std::expected<std::vector<uint8_t>, Error> read_buffer(const std::shared_ptr<Object>& b,
                                                         uint64_t offset, uint64_t size) override {
    auto& d = bytes(b).data;
    // Copies the half-open range [offset, offset + size), so the result stays independent of later
    // writes to the buffer.
    return std::vector<uint8_t>(d.begin() + offset, d.begin() + offset + size);
  }
  void wait() override {}
  void destroy() override { g_->note("destroy"); }

 private:
  // Moves a box of texels row by row between the packed texture and a buffer with its own row
  // pitch (bpr, bytes) and layer pitch (rpi, rows).
  static void copy(Bytes& t, uint32_t mip, Origin3d o, uint8_t* buf, uint32_t bpr, uint32_t rpi,
                   Extent3d s, bool to_texture) {
    if (mip != 0) return;  // the fake keeps level 0 only
    const uint32_t bpt = bytes_per_texel(t.td.format);
    const size_t row_t = size_t(t.td.size.width) * bpt;
    const size_t layer_t = row_t * t.td.size.height;
    for (uint32_t z = 0; z < s.depth_or_array_layers; ++z)
      for (uint32_t y = 0; y < s.height; ++y) {
        // With a 4-wide texture of 4-byte texels, row_t is 16, so origin (1, 1, 0) starts at byte
        // 16 + 4 = 20.
        uint8_t* pt = t.data.data() + (o.z + z) * layer_t + (o.y + y) * row_t + size_t(o.x) * bpt;
        // With bpr 256 and rpi 2, row 1 of layer 1 starts at (1 * 2 + 1) * 256 = 768. Just the
        // texels are copied, so padding between rows is left alone.
        uint8_t* pb = buf + (size_t(z) * rpi + y) * bpr;
        if (to_texture) std::memcpy(pt, pb, size_t(s.width) * bpt);
        else std::memcpy(pb, pt, size_t(s.width) * bpt);
      }
  }

  void run(detail::Command& c) {
    if (auto* rp = std::get_if<detail::CmdRenderPass>(&c)) {
      size_t draws = 0;
      // holds_alternative yields 0 or 1, so the sum is the number of draws among the pass's
      // commands.
      for (auto& x : rp->cmds) draws += std::holds_alternative<detail::CmdDraw>(x);
      g_->note(fmt::format("render_pass {} draws={}", q(rp->label), draws));
    } else if (auto* cp = std::get_if<detail::CmdComputePass>(&c)) {
      size_t n = 0;
      for (auto& x : cp->cmds) n += std::holds_alternative<detail::CmdDispatch>(x);
      g_->note(fmt::format("compute_pass {} dispatches={}", q(cp->label), n));
    } else if (auto* bb = std::get_if<detail::CmdCopyBufferToBuffer>(&c)) {
      auto& s = bytes(detail::Access::impl(*bb->src)).data;
      auto& d = bytes(detail::Access::impl(*bb->dst)).data;
      std::memcpy(d.data() + bb->dst_offset, s.data() + bb->src_offset, bb->size);
      g_->note("copy_buffer_to_buffer");
    } else if (auto* bt = std::get_if<detail::CmdCopyBufferTexture>(&c)) {
      auto& b = bytes(detail::Access::impl(*bt->buffer)).data;
      copy(bytes(detail::Access::impl(*bt->texture)), bt->mip_level, bt->origin,
           b.data() + bt->offset, bt->bytes_per_row, bt->rows_per_image, bt->size, bt->to_texture);
      g_->note(bt->to_texture ? "copy_buffer_to_texture" : "copy_texture_to_buffer");
    }
  }

  std::shared_ptr<Script> g_;
  detail::DeviceState* state_;
};

class FakeAdapterImpl final : public detail::AdapterImpl {
 public:
  FakeAdapterImpl(std::shared_ptr<Script> g, const FakeAdapter& a)
      : g_(std::move(g)), failure_(a.device_failure) {
    info = a.info;
    limits = a.limits;
    // Relies on Rgba32Float being the last format and on values running from 0 without gaps,
    // because the value is also the index into usages_by_format.
    for (uint32_t i = 0; i <= detail::index_of(TextureFormat::Rgba32Float); ++i) {
      const auto f = static_cast<TextureFormat>(i);
      uint32_t u = TextureUsage::ALL;
      const bool storable = f == TextureFormat::Rgba8Unorm || f == TextureFormat::R32Float ||
                            f == TextureFormat::Rgba16Float || f == TextureFormat::Rgba32Float;
      if (!storable) u &= ~TextureUsage::STORAGE_BINDING;
      usages_by_format[i] = u;
    }
  }
  std::expected<std::unique_ptr<detail::DeviceImpl>, std::string> create_device(
      const DeviceDescriptor& d, const std::shared_ptr<detail::DeviceState>& state) override {
    // Logged before the scripted failure is looked at, so a refused request shows in the journal
    // too.
    g_->note(
        fmt::format("request_device {} on {} {}", q(d.label), q(info.name), name(d.memory_hints)));
    if (failure_) return std::unexpected(*failure_);
    return std::make_unique<FakeDevice>(g_, state.get());
  }

 private:
  std::shared_ptr<Script> g_;
  std::optional<std::string> failure_;
};

class FakeInstance final : public detail::InstanceImpl {
 public:
  explicit FakeInstance(std::shared_ptr<Script> g) : g_(std::move(g)) {}
  std::vector<std::shared_ptr<detail::AdapterImpl>> adapters() override {
    std::vector<std::shared_ptr<detail::AdapterImpl>> out;
    // Each call builds new adapter objects from the script's present list, so two calls return
    // different objects for the same entry.
    for (const auto& a : g_->adapters) out.push_back(std::make_shared<FakeAdapterImpl>(g_, a));
    return out;
  }

 private:
  std::shared_ptr<Script> g_;
};

}  // namespace

std::shared_ptr<Instance> create_instance(std::shared_ptr<Script> script, InstanceDescriptor desc) {
  // Must come before the return below, which moves both the script and the descriptor away.
  script->note("instance " + debug(desc.backends));
  return detail::create_instance(std::make_shared<FakeInstance>(std::move(script)),
                                 std::move(desc));
}

void lose(Device& device, std::string message) {
  // Goes through the device's shared state rather than the FakeDevice, so this function writes no
  // journal line of its own.
  detail::Access::state(device)->lose(DeviceLostReason::Unknown, std::move(message));
}

}  // namespace platform::gpu::fake
