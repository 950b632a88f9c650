// The front end of the GPU layer: every request is checked here (limits, usages,
// formats, matching layouts) before a backend sees it; errors go through the device's
// error scopes. Recording is backend-neutral: encoders build command lists that the
// backend translates at submit.
//
// Sections (each opens with a "// ---- name ----" line):
//   device state ................ error reporting to scopes and callbacks, device loss
//   instance and adapter ........ backend choice, adapter ranking, device requests
//   plain object constructors
//   validation helpers
//   device ...................... creation and checks of every object, error scopes
//   buffers ..................... mapped reads
//   queue ....................... checked writes and submission
//   encoder ..................... passes and copies recorded as command lists
//   passes ...................... pipeline, bind group and draw checks while recording
#include "platform/gpu/gpu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <mutex>
#include <set>

#include "base/conexion_x.hpp"
#include "base/stderr.hpp"
#include "platform/gpu/detail/backend.hpp"

// GCC 12 reports moves of std::variant alternatives into the command list as "maybe
// uninitialized" (a known false positive of its variant storage analysis).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace platform::gpu {

using detail::Access;
using detail::DeviceState;
using detail::Object;

// ---- device state ----

namespace detail {

// Walks the scopes from the innermost outwards and gives the error to the first one whose filter
// matches. With a Validation scope outside an Internal one, a validation error skips the inner
// scope and lands in the outer. Without a match it goes to the callback, and without a callback to
// stderr. Once the device is lost, errors are dropped.
void DeviceState::report(Error e) {
  Device::ErrorCallback cb;
  {
    std::lock_guard l(m);
    if (lost) return;
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
      if (it->filter != e.type) continue;
      // A scope keeps its first error. Later matching ones also stop here, without reaching outer
      // scopes or the callback, so a mistake that sets off ten errors gives one result at
      // pop_error_scope.
      if (!it->error) it->error = std::move(e);
      return;
    }
    // The callback is copied here and run after m is released, because it may call device methods
    // that take m themselves, such as push_error_scope or on_uncaptured_error.
    cb = on_error;
  }
  if (cb) {
    cb(e);
    return;
  }
  // m is already released at this point, so the stderr lock is not nested inside the device lock.
  std::lock_guard l(base::cerrojo_stderr());
  (void)base::escribir_todo_stderr("gpu: uncaptured error: " + e.text() + "\n");
}

// The first call wins: it sets the flag and its reason reaches the callback, while later calls
// return without effect.
void DeviceState::lose(DeviceLostReason r, std::string message) {
  Device::LostCallback cb;
  {
    std::lock_guard l(m);
    if (lost) return;
    lost = true;
    // Moving the callback out and clearing the member means it runs at most once, and what it
    // captured is freed when cb leaves scope. Like the error callback it runs without m held.
    cb = std::move(on_lost);
    on_lost = nullptr;
  }
  if (cb) cb(r, message);
}

namespace {

// Several backends behind one instance.
struct Composite final : InstanceImpl {
  // Kept in the order Instance::create adds them, Vulkan before OpenGL. The adapters come out in
  // the same order, which decides ties when request_adapter ranks them. The list may be empty.
  std::vector<std::shared_ptr<InstanceImpl>> parts;
  std::vector<std::shared_ptr<AdapterImpl>> adapters() override {
    // Mesa's device selection connects to the display to pick the adapter it drives.
    std::lock_guard conexion(base::cerrojo_conexion_x());
    std::vector<std::shared_ptr<AdapterImpl>> out;
    for (auto& p : parts)
      for (auto& a : p->adapters()) out.push_back(a);
    return out;
  }
  bool active_validation() const override {
    // One validating backend is enough for true; an instance without backends gives false.
    return std::any_of(parts.begin(), parts.end(), [](auto& p) { return p->active_validation(); });
  }
};

}  // namespace

// The instance has to be owned by a shared_ptr from the start, because enumerate_adapters and
// request_adapter call shared_from_this on it.
std::shared_ptr<Instance> create_instance(std::shared_ptr<InstanceImpl> impl,
                                          InstanceDescriptor desc) {
  return std::make_shared<Instance>(Access::key(), std::move(impl), std::move(desc));
}

}  // namespace detail

// ---- instance and adapter ----

Instance::Instance(detail::Key, std::shared_ptr<detail::InstanceImpl> impl, InstanceDescriptor desc)
    : impl_(std::move(impl)), desc_(std::move(desc)) {}
Instance::~Instance() = default;

// Brings up each backend asked for and keeps those that return an implementation. One that returns
// null is left out without an error, so the caller may get an instance with no backends, whose
// adapter list is empty.
std::shared_ptr<Instance> Instance::create(InstanceDescriptor desc) {
  auto comp = std::make_shared<detail::Composite>();
  // Drivers and layers brought up here may connect to the display too.
  std::lock_guard conexion(base::cerrojo_conexion_x());
  if (desc.backends.contains(Backend::Vulkan))
    if (auto vk = detail::vulkan_instance_impl(desc)) comp->parts.push_back(std::move(vk));
  if (desc.backends.contains(Backend::Gl))
    if (auto gl = detail::gl_instance(desc)) comp->parts.push_back(std::move(gl));
  // desc may only be moved here, after both backends have read it.
  return detail::create_instance(std::move(comp), std::move(desc));
}

Backends Instance::backends() const { return desc_.backends; }
const std::shared_ptr<const WindowHandle>& Instance::display() const { return desc_.display; }
bool Instance::validation_active() const { return impl_->active_validation(); }

// Asks the backends again on each call and wraps what they report in new handles. Every handle
// holds a shared pointer to this instance, so an adapter keeps its instance alive after the caller
// drops it.
std::vector<std::shared_ptr<Adapter>> Instance::enumerate_adapters() {
  std::vector<std::shared_ptr<Adapter>> out;
  for (auto& a : impl_->adapters()) {
    if (!desc_.backends.contains(a->info.backend)) continue;
    out.push_back(std::make_shared<Adapter>(Access::key(), shared_from_this(), a));
  }
  return out;
}

namespace {

// Gives the sort key for request_adapter, lower being better. LowPower swaps the first two places:
// a discrete GPU scores 0 and an integrated one 1 by default, and 1 and 0 under LowPower. Virtual,
// CPU and other adapters keep 2, 3 and 4 under either preference.
int range(DeviceType t, PowerPreference p) {
  switch (t) {
    case DeviceType::DiscreteGpu:
      return p == PowerPreference::LowPower ? 1 : 0;
    case DeviceType::IntegratedGpu:
      return p == PowerPreference::LowPower ? 0 : 1;
    case DeviceType::VirtualGpu:
      return 2;
    case DeviceType::Cpu:
      return 3;
    case DeviceType::Other:
      return 4;
  }
  // Reached only for a value outside the enumerators, which then ranks last together with Other.
  return 4;
}

}  // namespace

// Filters by backend and, when a fallback is forced, down to CPU adapters, then takes the best
// ranked one. Null means that nothing passed the filters; no error is reported, as there is no
// device yet to report to.
std::shared_ptr<Adapter> Instance::request_adapter(const RequestAdapterOptions& o) {
  std::vector<std::shared_ptr<detail::AdapterImpl>> candidates;
  for (auto& a : impl_->adapters()) {
    if (!desc_.backends.contains(a->info.backend)) continue;
    if (o.force_fallback_adapter && a->info.device_type != DeviceType::Cpu) continue;
    candidates.push_back(a);
  }
  if (candidates.empty()) return nullptr;
  // The sort must be stable so that equal adapters stay in backend order. If Vulkan and OpenGL
  // both list the same discrete GPU, both score alike and the Vulkan entry stays in front.
  std::stable_sort(candidates.begin(), candidates.end(), [&](auto& a, auto& b) {
    return range(a->info.device_type, o.power_preference) <
           range(b->info.device_type, o.power_preference);
  });
  return std::make_shared<Adapter>(Access::key(), shared_from_this(), candidates.front());
}

Adapter::Adapter(detail::Key, std::shared_ptr<Instance> instance,
                 std::shared_ptr<detail::AdapterImpl> impl)
    : instance_(std::move(instance)), impl_(std::move(impl)) {}
Adapter::~Adapter() = default;

const AdapterInfo& Adapter::get_info() const { return impl_->info; }
const Limits& Adapter::limits() const { return impl_->limits; }
uint32_t Adapter::allowed_usages(TextureFormat f) const {
  return impl_->usages_by_format[detail::index_of(f)];
}

// Checks the limits asked for against the adapter, fills the shared state, lets the backend create
// its device and only then builds the handles. Failures come back as text, because error scopes
// exist only once there is a device.
std::expected<DeviceAndQueue, std::string> Adapter::request_device(const DeviceDescriptor& desc) {
  if (auto failure = unsatisfied_limit(desc.required_limits, impl_->limits))
    return std::unexpected(*failure);
  auto state = std::make_shared<DeviceState>();
  // The device works with the limits that were requested, not with what the adapter could do. A
  // device that asked for a max_buffer_size of 1 MiB refuses a 2 MiB buffer even where the adapter
  // would take it.
  state->limits = desc.required_limits;
  state->info = impl_->info;
  state->label = desc.label;
  std::copy(std::begin(impl_->usages_by_format), std::end(impl_->usages_by_format),
            state->usages_by_format);
  // The backend receives the state here, so limits, info, label and format usages are filled in
  // beforehand. state->impl is still empty during this call and is set only on success.
  auto impl = impl_->create_device(desc, state);
  if (!impl) return std::unexpected(impl.error());
  state->impl = std::move(*impl);
  // The device keeps an adapter handle (and through it the instance) alive.
  auto yo = std::make_shared<Adapter>(Access::key(), instance_, impl_);
  auto device = std::make_shared<Device>(Access::key(), std::move(yo), state);
  // The queue holds the device, so the device lives as long as either handle does. Objects made by
  // the device hold only the DeviceState and do not keep the Device handle alive.
  auto queue = std::make_shared<Queue>(Access::key(), device);
  return DeviceAndQueue{device, queue};
}

// ---- plain object constructors ----

Buffer::Buffer(detail::Key, std::shared_ptr<DeviceState> dev, std::shared_ptr<Object> impl,
               BufferDescriptor desc)
    : dev_(std::move(dev)), impl_(std::move(impl)), desc_(std::move(desc)) {}
Buffer::~Buffer() = default;
Texture::Texture(detail::Key, std::shared_ptr<DeviceState> dev, std::shared_ptr<Object> impl,
                 TextureDescriptor desc)
    : dev_(std::move(dev)), impl_(std::move(impl)), desc_(std::move(desc)) {}
Texture::~Texture() = default;
// A view stores no DeviceState of its own. It keeps its texture alive and is tied to a device
// through it, which is why the checks further down call Access::state_of on the view's texture.
TextureView::TextureView(detail::Key, std::shared_ptr<Texture> tex, std::shared_ptr<Object> impl,
                         TextureFormat f)
    : texture_(std::move(tex)), impl_(std::move(impl)), format_(f) {}
TextureView::~TextureView() = default;

// These classes share one shape: device state, backend object and a copy of the descriptor. The
// copy matters later, since compatible_groups and draw read layouts, targets and bound resources
// back from it, and the shared pointers inside it keep those objects alive.
#define OPAQUE_CTOR(Name, Desc)                                                           \
  Name::Name(detail::Key, std::shared_ptr<DeviceState> dev, std::shared_ptr<Object> impl, \
             Desc desc)                                                                   \
      : dev_(std::move(dev)), impl_(std::move(impl)), desc_(std::move(desc)) {}           \
  Name::~Name() = default;
OPAQUE_CTOR(Sampler, SamplerDescriptor)
OPAQUE_CTOR(ShaderModule, ShaderModuleInfo)
OPAQUE_CTOR(BindGroupLayout, BindGroupLayoutDescriptor)
OPAQUE_CTOR(PipelineLayout, PipelineLayoutDescriptor)
OPAQUE_CTOR(BindGroup, BindGroupDescriptor)
OPAQUE_CTOR(RenderPipeline, RenderPipelineDescriptor)
OPAQUE_CTOR(ComputePipeline, ComputePipelineDescriptor)
#undef OPAQUE_CTOR

// ---- validation helpers ----

namespace {

// Formats a label for messages: quoted when there is one, a fixed placeholder when it is empty.
std::string q(const std::string& label) {
  return label.empty() ? std::string("(sin etiqueta)") : "'" + label + "'";
}

// The 32-bit float formats count as neither filterable nor blendable: check_entry uses this for
// filterable texture slots and create_render_pipeline for blending.
bool format_filterable(TextureFormat f) {
  return f != TextureFormat::R32Float && f != TextureFormat::Rgba32Float;
}

// Creates through the backend unless the device is lost or `failure` holds an error.
template <class T, class Desc, class F>
std::shared_ptr<T> create(const std::shared_ptr<DeviceState>& dev,
                          std::optional<std::string> failure, Desc desc, F&& backend) {
  // The returned handle is never null. Its impl stays empty when a check failed, when the backend
  // failed or when the device is lost; the first two are reported, the last is silent. Callers can
  // therefore go on without testing each object, and a later use of the empty one is refused by
  // its own check.
  std::shared_ptr<Object> impl;
  if (failure) {
    dev->validation(std::move(*failure));
  } else if (!dev->is_lost()) {
    auto r = backend();
    if (r) impl = std::move(*r);
    else dev->report(std::move(r.error()));
  }
  return std::make_shared<T>(Access::key(), dev, std::move(impl), std::move(desc));
}

}  // namespace

// ---- device ----

Device::Device(detail::Key, std::shared_ptr<Adapter> adapter, std::shared_ptr<DeviceState> dev)
    : adapter_(std::move(adapter)), dev_(std::move(dev)) {}
Device::~Device() = default;

const Limits& Device::limits() const { return dev_->limits; }
const AdapterInfo& Device::adapter_info() const { return dev_->info; }

// The chain reports only the first rule that is broken. Mappable buffers are limited to one
// partner usage: MAP_READ with COPY_DST passes, MAP_READ with STORAGE does not.
std::shared_ptr<Buffer> Device::create_buffer(const BufferDescriptor& d) {
  std::optional<std::string> failure;
  const uint32_t u = d.usage;
  if (u == 0 || (u & ~BufferUsage::ALL))
    failure = fmt::format("buffer {}: usage {:#x} is empty or unknown", q(d.label), u);
  else if ((u & BufferUsage::MAP_READ) && (u & ~(BufferUsage::MAP_READ | BufferUsage::COPY_DST)))
    failure = fmt::format("buffer {}: MAP_READ may only be combined with COPY_DST", q(d.label));
  else if ((u & BufferUsage::MAP_WRITE) && (u & ~(BufferUsage::MAP_WRITE | BufferUsage::COPY_SRC)))
    failure = fmt::format("buffer {}: MAP_WRITE may only be combined with COPY_SRC", q(d.label));
  else if (d.size > dev_->limits.max_buffer_size)
    failure = fmt::format("buffer {}: size {} exceeds max_buffer_size {}", q(d.label), d.size,
                          dev_->limits.max_buffer_size);
  return create<Buffer>(dev_, failure, d, [&] { return dev_->impl->create_buffer(d); });
}

std::shared_ptr<Texture> Device::create_texture(const TextureDescriptor& d) {
  std::optional<std::string> failure;
  const auto& L = dev_->limits;
  const auto [w, h, layers] = d.size;
  const std::string n = q(d.label);
  // The usages the adapter allows for this format, copied into the device state by request_device.
  const uint32_t allowed = dev_->usages_by_format[detail::index_of(d.format)];
  // Runs only once the usage bits have passed, and returns the first size problem. The third side
  // means array layers for a 2D texture but depth for a 3D one, hence the different limits.
  auto dim = [&]() -> std::optional<std::string> {
    if (w == 0 || h == 0 || layers == 0)
      return fmt::format("texture {}: size {}x{}x{} has a zero side", n, w, h, layers);
    switch (d.dimension) {
      case TextureDimension::D1:
        if (w > L.max_texture_dimension_1d)
          return fmt::format("texture {}: width {} exceeds max_texture_dimension_1d {}", n, w,
                             L.max_texture_dimension_1d);
        if (h != 1 || layers != 1)
          return fmt::format("texture {}: a 1D texture has height and depth 1", n);
        break;
      case TextureDimension::D2:
        if (w > L.max_texture_dimension_2d || h > L.max_texture_dimension_2d)
          return fmt::format("texture {}: size {}x{} exceeds max_texture_dimension_2d {}", n, w, h,
                             L.max_texture_dimension_2d);
        if (layers > L.max_texture_array_layers)
          return fmt::format("texture {}: {} layers exceed max_texture_array_layers {}", n, layers,
                             L.max_texture_array_layers);
        break;
      case TextureDimension::D3:
        if (w > L.max_texture_dimension_3d || h > L.max_texture_dimension_3d ||
            layers > L.max_texture_dimension_3d)
          return fmt::format("texture {}: size {}x{}x{} exceeds max_texture_dimension_3d {}", n, w,
                             h, layers, L.max_texture_dimension_3d);
        break;
    }
    return std::nullopt;
  };
  // A full chain halves the largest side down to 1, which takes bit_width levels: 256 gives 9 and
  // 300 also gives 9. Depth counts only for 3D textures, as array layers do not shrink from level
  // to level.
  const uint32_t mips_max =
      std::bit_width(std::max({w, h, d.dimension == TextureDimension::D3 ? layers : 1u}));
  if (d.usage == 0 || (d.usage & ~TextureUsage::ALL))
    failure = fmt::format("texture {}: usage {:#x} is empty or unknown", n, d.usage);
  else if (auto e = dim()) failure = std::move(e);
  else if (d.mip_level_count == 0 || d.mip_level_count > mips_max)
    failure =
        fmt::format("texture {}: mip_level_count {} outside 1..{}", n, d.mip_level_count, mips_max);
  else if (d.sample_count != 1)
    failure = fmt::format("texture {}: sample_count {} is not supported", n, d.sample_count);
  else if (d.usage & ~allowed)
    failure = fmt::format("texture {}: format {} does not support usage {:#x}", n, name(d.format),
                          d.usage & ~allowed);
  return create<Texture>(dev_, failure, d, [&] { return dev_->impl->create_texture(d); });
}

// Like the device's create calls this returns a view in every case, with an empty impl after an
// error or on a lost device. A view format may be left out, and if given it must equal the
// texture's.
std::shared_ptr<TextureView> Texture::create_view(const TextureViewDescriptor& d) {
  const TextureFormat f = d.format.value_or(desc_.format);
  std::shared_ptr<Object> impl;
  if (!impl_)
    dev_->validation(fmt::format("view {} of invalid texture {}", q(d.label), q(desc_.label)));
  else if (f != desc_.format)
    dev_->validation(fmt::format("view {}: format {} differs from texture {} format {}", q(d.label),
                                 name(f), q(desc_.label), name(desc_.format)));
  else if (!dev_->is_lost()) {
    // The backend gets the texture's backend object and descriptor, while the handle below holds
    // the Texture itself, so the texture outlives its views.
    auto r = dev_->impl->create_view(impl_, desc_, f);
    if (r) impl = std::move(*r);
    else dev_->report(std::move(r.error()));
  }
  return std::make_shared<TextureView>(Access::key(), shared_from_this(), std::move(impl), f);
}

std::shared_ptr<Sampler> Device::create_sampler(const SamplerDescriptor& d) {
  std::optional<std::string> failure;
  // The comparisons are written negated so that a NaN clamp fails too: NaN >= 0 is false, and the
  // negation turns that into an error.
  if (!(d.lod_min_clamp >= 0.0f) || !(d.lod_max_clamp >= d.lod_min_clamp))
    failure = fmt::format("sampler {}: lod range {}..{} is invalid", q(d.label), d.lod_min_clamp,
                          d.lod_max_clamp);
  else if (d.anisotropy_clamp == 0)
    failure = fmt::format("sampler {}: anisotropy_clamp 0", q(d.label));
  else if (d.anisotropy_clamp > 1 &&
           (d.mag_filter != FilterMode::Linear || d.min_filter != FilterMode::Linear ||
            d.mipmap_filter != FilterMode::Linear))
    failure = fmt::format("sampler {}: anisotropy needs linear filters", q(d.label));
  return create<Sampler>(dev_, failure, d, [&] { return dev_->impl->create_sampler(d); });
}

std::shared_ptr<ShaderModule> Device::create_shader_module(const ShaderModuleDescriptor& d) {
  std::optional<std::string> failure;
  // Either form of source will do, but SPIR-V that is given must look like SPIR-V even when GLSL
  // comes with it: at least the five header words, starting with the magic number.
  if (d.spirv.empty() && d.glsl.empty())
    failure = fmt::format("shader module {}: neither SPIR-V nor GLSL given", q(d.label));
  else if (!d.spirv.empty() && (d.spirv.size() < 5 || d.spirv[0] != 0x07230203u))
    failure = fmt::format("shader module {}: not SPIR-V", q(d.label));
  // The handle keeps the label and the word count, not the code itself.
  return create<ShaderModule>(dev_, failure, ShaderModuleInfo{d.label, d.spirv.size()},
                              [&] { return dev_->impl->create_shader(d); });
}

std::shared_ptr<BindGroupLayout> Device::create_bind_group_layout(
    const BindGroupLayoutDescriptor& d) {
  std::optional<std::string> failure;
  std::set<uint32_t> seen;
  constexpr uint32_t kStages = ShaderStage::VERTEX | ShaderStage::FRAGMENT | ShaderStage::COMPUTE;
  if (d.entries.size() > dev_->limits.max_bindings_per_bind_group)
    failure = fmt::format("bind group layout {}: {} bindings exceed max_bindings_per_bind_group {}",
                          q(d.label), d.entries.size(), dev_->limits.max_bindings_per_bind_group);
  // Entries are checked in order and the loop stops at the first failure, so the message names the
  // earliest bad entry. Uniqueness of the binding numbers is settled here; create_bind_group
  // depends on it when it looks entries up by number.
  for (const auto& e : d.entries) {
    if (failure) break;
    if (!seen.insert(e.binding).second)
      failure =
          fmt::format("bind group layout {}: binding {} appears twice", q(d.label), e.binding);
    else if (e.visibility & ~kStages)
      failure = fmt::format("bind group layout {}: binding {} has unknown visibility", q(d.label),
                            e.binding);
    else if (auto* st = std::get_if<StorageTextureBindingLayout>(&e.type)) {
      // The format must allow storage use on this adapter. A vertex stage may then read a storage
      // texture but not write to it, so only ReadOnly access passes there.
      if (!(dev_->usages_by_format[detail::index_of(st->format)] & TextureUsage::STORAGE_BINDING))
        failure =
            fmt::format("bind group layout {}: binding {}: format {} cannot be a storage texture",
                        q(d.label), e.binding, name(st->format));
      else if ((e.visibility & ShaderStage::VERTEX) && st->access != StorageTextureAccess::ReadOnly)
        failure =
            fmt::format("bind group layout {}: binding {}: writable storage in a vertex stage",
                        q(d.label), e.binding);
    } else if (auto* bb = std::get_if<BufferBindingLayout>(&e.type)) {
      if (bb->has_dynamic_offset)
        failure = fmt::format("bind group layout {}: binding {}: dynamic offsets are not supported",
                              q(d.label), e.binding);
    } else if (auto* tb = std::get_if<TextureBindingLayout>(&e.type)) {
      if (tb->multisampled)
        failure = fmt::format("bind group layout {}: multisampled textures are not supported",
                              q(d.label));
    }
  }
  return create<BindGroupLayout>(dev_, failure, d, [&] { return dev_->impl->create_bgl(d); });
}

std::shared_ptr<PipelineLayout> Device::create_pipeline_layout(const PipelineLayoutDescriptor& d) {
  std::optional<std::string> failure;
  if (d.bind_group_layouts.size() > dev_->limits.max_bind_groups)
    failure = fmt::format("pipeline layout {}: {} bind groups exceed max_bind_groups {}",
                          q(d.label), d.bind_group_layouts.size(), dev_->limits.max_bind_groups);
  // Every layout must be present, valid and made by this same device. The loop condition includes
  // failure, so an excess count found above skips it.
  for (size_t i = 0; i < d.bind_group_layouts.size() && !failure; ++i) {
    const auto& bgl = d.bind_group_layouts[i];
    if (!bgl || !bgl->valid() || detail::object_state(*bgl) != dev_)
      failure =
          fmt::format("pipeline layout {}: bind group layout {} is invalid or of another device",
                      q(d.label), i);
  }
  return create<PipelineLayout>(dev_, failure, d, [&] { return dev_->impl->create_pl(d); });
}

namespace {

// Checks one resource against its layout entry and returns the first broken rule, or nothing if it
// fits. The layout entry decides which kind of resource is expected; each branch returns, so the
// code after the buffer and sampler branches deals with texture views only.
std::optional<std::string> check_entry(const std::shared_ptr<DeviceState>& dev,
                                       const std::string& n, const BindGroupLayoutEntry& le,
                                       const BindingResource& r) {
  const auto& L = dev->limits;
  const uint32_t b = le.binding;
  if (auto* bl = std::get_if<BufferBindingLayout>(&le.type)) {
    auto* bb = std::get_if<BufferBinding>(&r);
    if (!bb) return fmt::format("bind group {}: binding {} expects a buffer", n, b);
    if (!bb->buffer || !bb->buffer->valid() || detail::object_state(*bb->buffer) != dev)
      return fmt::format("bind group {}: binding {}: invalid buffer", n, b);
    const bool uniform = bl->type == BufferBindingType::Uniform;
    const uint32_t usage = uniform ? BufferUsage::UNIFORM : BufferUsage::STORAGE;
    if (!(bb->buffer->descriptor().usage & usage))
      return fmt::format("bind group {}: binding {}: buffer {} lacks {} usage", n, b,
                         q(bb->buffer->descriptor().label), uniform ? "UNIFORM" : "STORAGE");
    const uint64_t buffer_size = bb->buffer->size();
    const uint32_t align =
        uniform ? L.min_uniform_buffer_offset_alignment : L.min_storage_buffer_offset_alignment;
    // A limit of 0 means no alignment rule here, and testing it first avoids a division by zero.
    if (align && bb->offset % align)
      return fmt::format("bind group {}: binding {}: offset {} not aligned to {}", n, b, bb->offset,
                         align);
    // This has to come before the subtraction in the next step, which would wrap around for an
    // offset past the end.
    if (bb->offset > buffer_size)
      return fmt::format("bind group {}: binding {}: offset past the buffer", n, b);
    // Without a size the binding runs to the end of the buffer: offset 64 in a buffer of 256 bytes
    // gives 192. An offset equal to the buffer size leaves 0 bytes and is refused below.
    const uint64_t range_ = bb->size.value_or(buffer_size - bb->offset);
    if (range_ == 0 || bb->offset + range_ > buffer_size)
      return fmt::format("bind group {}: binding {}: range {}+{} outside buffer of {} bytes", n, b,
                         bb->offset, range_, buffer_size);
    const uint64_t max =
        uniform ? L.max_uniform_buffer_binding_size : L.max_storage_buffer_binding_size;
    if (range_ > max)
      return fmt::format("bind group {}: binding {}: range {} exceeds the binding limit {}", n, b,
                         range_, max);
    if (range_ < bl->min_binding_size)
      return fmt::format("bind group {}: binding {}: range smaller than min_binding_size", n, b);
    return std::nullopt;
  }
  if (auto* sl = std::get_if<SamplerBindingLayout>(&le.type)) {
    auto* s = std::get_if<std::shared_ptr<Sampler>>(&r);
    if (!s) return fmt::format("bind group {}: binding {} expects a sampler", n, b);
    if (!*s || !(*s)->valid() || detail::object_state(**s) != dev)
      return fmt::format("bind group {}: binding {}: invalid sampler", n, b);
    const auto& sd = (*s)->descriptor();
    // One linear filter among the three is enough to make the sampler a filtering one.
    if (sl->type == SamplerBindingType::NonFiltering &&
        (sd.mag_filter == FilterMode::Linear || sd.min_filter == FilterMode::Linear ||
         sd.mipmap_filter == FilterMode::Linear))
      return fmt::format("bind group {}: binding {}: filtering sampler in a non-filtering slot", n,
                         b);
    return std::nullopt;
  }
  auto* v = std::get_if<std::shared_ptr<TextureView>>(&r);
  if (!v) return fmt::format("bind group {}: binding {} expects a texture view", n, b);
  // The device is compared through the texture, since the view has no device state of its own.
  if (!*v || !(*v)->valid() || Access::state_of((*(*v)->texture())) != dev)
    return fmt::format("bind group {}: binding {}: invalid texture view", n, b);
  const auto& td = (*v)->texture()->descriptor();
  if (auto* tl = std::get_if<TextureBindingLayout>(&le.type)) {
    if (!(td.usage & TextureUsage::TEXTURE_BINDING))
      return fmt::format("bind group {}: binding {}: texture {} lacks TEXTURE_BINDING", n, b,
                         q(td.label));
    const bool filterable = format_filterable((*v)->format());
    if (tl->sample_type == TextureSampleType::FloatFilterable && !filterable)
      return fmt::format("bind group {}: binding {}: format {} is not filterable", n, b,
                         name((*v)->format()));
    // Integer sample types are refused for any view, whatever its format.
    if (tl->sample_type == TextureSampleType::Uint || tl->sample_type == TextureSampleType::Sint)
      return fmt::format("bind group {}: binding {}: format {} is not an integer format", n, b,
                         name((*v)->format()));
    return std::nullopt;
  }
  // Buffer, sampler and sampled texture entries have all returned above, so a storage texture is
  // what remains; std::get would throw on anything else.
  const auto& st = std::get<StorageTextureBindingLayout>(le.type);
  if (!(td.usage & TextureUsage::STORAGE_BINDING))
    return fmt::format("bind group {}: binding {}: texture {} lacks STORAGE_BINDING", n, b,
                       q(td.label));
  // Storage access needs the exact format named in the layout; a format of the same texel size
  // does not do.
  if ((*v)->format() != st.format)
    return fmt::format("bind group {}: binding {}: view format {} differs from layout format {}", n,
                       b, name((*v)->format()), name(st.format));
  return std::nullopt;
}

}  // namespace

// Equal counts, every entry found in the layout and no repeats together mean that each binding of
// the layout is supplied exactly once. The order of the entries is free, because they are matched
// by binding number.
std::shared_ptr<BindGroup> Device::create_bind_group(const BindGroupDescriptor& d) {
  std::optional<std::string> failure;
  const std::string n = q(d.label);
  if (!d.layout || !d.layout->valid() || detail::object_state(*d.layout) != dev_) {
    failure = fmt::format("bind group {}: invalid layout", n);
  } else {
    const auto& le = d.layout->descriptor().entries;
    if (le.size() != d.entries.size())
      failure = fmt::format("bind group {}: {} entries for a layout of {}", n, d.entries.size(),
                            le.size());
    std::set<uint32_t> seen;
    for (const auto& e : d.entries) {
      if (failure) break;
      auto it = std::find_if(le.begin(), le.end(), [&](auto& x) { return x.binding == e.binding; });
      if (it == le.end() || !seen.insert(e.binding).second)
        failure =
            fmt::format("bind group {}: binding {} is not in the layout or repeats", n, e.binding);
      else failure = check_entry(dev_, n, *it, e.resource);
    }
  }
  return create<BindGroup>(dev_, failure, d, [&] { return dev_->impl->create_bind_group(d); });
}

namespace {

// Only the module handle and a non-empty entry point name are checked here. Whether the module
// really contains that entry point is not looked at before the backend is called.
std::optional<std::string> check_stage(const std::shared_ptr<DeviceState>& dev,
                                       const std::string& n, const ProgrammableStage& s,
                                       const char* which) {
  if (!s.module || !s.module->valid() || detail::object_state(*s.module) != dev)
    return fmt::format("pipeline {}: invalid {} module", n, which);
  if (s.entry_point.empty()) return fmt::format("pipeline {}: empty {} entry point", n, which);
  return std::nullopt;
}

std::optional<std::string> check_layout(const std::shared_ptr<DeviceState>& dev,
                                        const std::string& n,
                                        const std::shared_ptr<PipelineLayout>& pl) {
  if (!pl || !pl->valid() || detail::object_state(*pl) != dev)
    return fmt::format("pipeline {}: an explicit, valid pipeline layout is required", n);
  return std::nullopt;
}

}  // namespace

// Each check runs only if the earlier ones passed, so one error is reported per call. Both a
// vertex and a fragment stage are required, and at least one colour target.
std::shared_ptr<RenderPipeline> Device::create_render_pipeline(const RenderPipelineDescriptor& d) {
  const std::string n = q(d.label);
  std::optional<std::string> failure = check_layout(dev_, n, d.layout);
  if (!failure) failure = check_stage(dev_, n, d.vertex, "vertex");
  if (!failure) failure = check_stage(dev_, n, d.fragment, "fragment");
  if (!failure && (d.targets.empty() || d.targets.size() > dev_->limits.max_color_attachments))
    failure = fmt::format("pipeline {}: {} colour targets outside 1..{}", n, d.targets.size(),
                          dev_->limits.max_color_attachments);
  if (!failure && d.sample_count != 1)
    failure = fmt::format("pipeline {}: sample_count {} not supported", n, d.sample_count);
  // Every target format must be renderable on this adapter. Blending also needs a filterable
  // format, so R32Float is accepted as a target only while its blend state is unset.
  for (const auto& t : d.targets) {
    if (failure) break;
    if (!(dev_->usages_by_format[detail::index_of(t.format)] & TextureUsage::RENDER_ATTACHMENT))
      failure = fmt::format("pipeline {}: format {} is not renderable", n, name(t.format));
    else if (t.blend && !format_filterable(t.format))
      failure = fmt::format("pipeline {}: format {} cannot blend", n, name(t.format));
    else if (t.write_mask & ~ColorWrites::ALL)
      failure = fmt::format("pipeline {}: unknown write mask", n);
  }
  return create<RenderPipeline>(dev_, failure, d,
                                [&] { return dev_->impl->create_render_pipeline(d); });
}

std::shared_ptr<ComputePipeline> Device::create_compute_pipeline(
    const ComputePipelineDescriptor& d) {
  const std::string n = q(d.label);
  std::optional<std::string> failure = check_layout(dev_, n, d.layout);
  if (!failure) failure = check_stage(dev_, n, d.compute, "compute");
  return create<ComputePipeline>(dev_, failure, d,
                                 [&] { return dev_->impl->create_compute_pipeline(d); });
}

// No checks are made here and the backend is not told; the encoder only collects commands until
// submit.
CommandEncoder Device::create_command_encoder(std::string label) {
  return CommandEncoder(Access::key(), dev_, std::move(label));
}

// Scopes form a stack on the device, shared by all threads that use it. Each push needs its own
// pop_error_scope, as an open scope goes on catching errors that match its filter.
void Device::push_error_scope(ErrorFilter filter) {
  std::lock_guard l(dev_->m);
  dev_->scopes.push_back({filter, std::nullopt});
}

// Removes the innermost scope and returns the error it caught, or nullopt if there was none.
// Popping with no scope open also gives nullopt, but reports an error as well.
std::optional<Error> Device::pop_error_scope() {
  {
    std::lock_guard l(dev_->m);
    if (!dev_->scopes.empty()) {
      auto e = std::move(dev_->scopes.back().error);
      dev_->scopes.pop_back();
      return e;
    }
  }
  // Reported after the block has released m, since report takes the same mutex.
  dev_->validation("pop_error_scope with no error scope open");
  return std::nullopt;
}

void Device::set_device_lost_callback(LostCallback cb) {
  std::lock_guard l(dev_->m);
  // On a device that is already lost the callback is discarded without being called, so callers
  // that register late should ask is_lost as well.
  if (!dev_->lost) dev_->on_lost = std::move(cb);
}

void Device::on_uncaptured_error(ErrorCallback cb) {
  std::lock_guard l(dev_->m);
  dev_->on_error = std::move(cb);
}

// The backend goes first and the loss is announced afterwards, so the callback runs when the
// backend has finished its part. A second call finds the device lost and does nothing.
void Device::destroy() {
  if (dev_->is_lost()) return;
  dev_->impl->destroy();
  dev_->lose(DeviceLostReason::Destroyed, "device destroyed");
}

bool Device::is_lost() const { return dev_->is_lost(); }

void Device::wait_idle() {
  if (!dev_->is_lost()) dev_->impl->wait();
}

// ---- buffers ----

std::expected<std::vector<uint8_t>, Error> Buffer::read_mapped(uint64_t offset, uint64_t size) {
  // A failed read is told twice: to the error scopes through report, and to the caller through the
  // return value.
  auto fails = [&](std::string m) -> std::expected<std::vector<uint8_t>, Error> {
    Error e{ErrorFilter::Validation, std::move(m)};
    dev_->report(e);
    return std::unexpected(e);
  };
  if (!impl_) return fails(fmt::format("read of invalid buffer {}", q(desc_.label)));
  if (!(desc_.usage & BufferUsage::MAP_READ))
    return fails(fmt::format("buffer {} lacks MAP_READ", q(desc_.label)));
  // Written as a subtraction so that a huge size cannot wrap the sum. In a buffer of 256 bytes,
  // offset 200 leaves 56, and a read of 100 is refused.
  if (offset > desc_.size || size > desc_.size - offset)
    return fails(fmt::format("read {}+{} outside buffer {} of {} bytes", offset, size,
                             q(desc_.label), desc_.size));
  // Loss is returned to the caller but not reported, as report would drop it anyway.
  if (dev_->is_lost()) return std::unexpected(Error{ErrorFilter::Internal, "device lost"});
  auto r = dev_->impl->read_buffer(impl_, offset, size);
  if (!r) dev_->report(r.error());
  return r;
}

// ---- queue ----

Queue::Queue(detail::Key, std::shared_ptr<Device> device) : device_(std::move(device)) {}
Queue::~Queue() = default;

namespace {

// Bytes a copy of `size` texels reads or writes from the start of its buffer region.
uint64_t needed_bytes(uint32_t bpr, uint32_t rpi, Extent3d s, uint32_t bpt) {
  // The last row counts only its texels, not the full stride, so a buffer may end right after the
  // last texel. For 10x3x2 texels of 4 bytes with 256 bytes per row and 4 rows per image: 256 * (4
  // * 1 + 2) + 10 * 4 = 1576. An empty extent needs nothing.
  if (s.width == 0 || s.height == 0 || s.depth_or_array_layers == 0) return 0;
  return uint64_t(bpr) * (uint64_t(rpi) * (s.depth_or_array_layers - 1) + (s.height - 1)) +
         uint64_t(s.width) * bpt;
}

// Shared by write_texture and the copies between buffers and textures. The usage argument must be
// COPY_DST or COPY_SRC alone, because the message names one or the other.
std::optional<std::string> texture_region(const std::shared_ptr<DeviceState>& dev,
                                          const ImageCopyTexture& t, Extent3d s, uint32_t usage,
                                          const char* what) {
  if (!t.texture || !t.texture->valid() || Access::state_of(*t.texture) != dev)
    return fmt::format("{}: invalid texture", what);
  const auto& d = t.texture->descriptor();
  if (!(d.usage & usage))
    return fmt::format("{}: texture {} lacks {}", what, q(d.label),
                       usage == TextureUsage::COPY_DST ? "COPY_DST" : "COPY_SRC");
  if (t.mip_level >= d.mip_level_count)
    return fmt::format("{}: mip level {} does not exist", what, t.mip_level);
  // Each level halves the sides but never goes below 1: a width of 300 is 75 at level 2 and 1 at
  // level 8. The test on mip_level above must come first, as a shift of 32 or more would be
  // undefined.
  const uint32_t w = std::max(1u, d.size.width >> t.mip_level);
  const uint32_t h = std::max(1u, d.size.height >> t.mip_level);
  // The sums are made in 64 bits, so an origin near the top of the 32-bit range plus a width
  // cannot wrap back inside the texture.
  if (uint64_t(t.origin.x) + s.width > w || uint64_t(t.origin.y) + s.height > h ||
      uint64_t(t.origin.z) + s.depth_or_array_layers > d.size.depth_or_array_layers)
    return fmt::format("{}: region ({},{},{})+{}x{}x{} outside texture {} of {}x{}x{}", what,
                       t.origin.x, t.origin.y, t.origin.z, s.width, s.height,
                       s.depth_or_array_layers, q(d.label), w, h, d.size.depth_or_array_layers);
  return std::nullopt;
}

}  // namespace

void Queue::write_buffer(const std::shared_ptr<Buffer>& b, uint64_t offset,
                         std::span<const uint8_t> data) {
  auto& dev = Access::state(*device_);
  if (!b || !b->valid() || detail::object_state(*b) != dev)
    return dev->validation("write_buffer: invalid buffer");
  const auto& d = b->descriptor();
  if (!(d.usage & BufferUsage::COPY_DST))
    return dev->validation(fmt::format("write_buffer: buffer {} lacks COPY_DST", q(d.label)));
  // Offset and size must both be multiples of 4, so callers with 5 bytes to write have to pad them
  // to 8.
  if (offset % 4 || data.size() % 4)
    return dev->validation(fmt::format("write_buffer: offset {} and size {} must be multiples of 4",
                                       offset, data.size()));
  if (offset > d.size || data.size() > d.size - offset)
    return dev->validation(fmt::format("write_buffer: {}+{} outside buffer {} of {} bytes", offset,
                                       data.size(), q(d.label), d.size));
  // Comes after the checks, so an empty write to a bad buffer still reports its error.
  if (dev->is_lost() || data.empty()) return;
  dev->impl->write_buffer(b, offset, data);
}

// Unlike the encoder's copies, this asks for no row alignment and no explicit stride: a missing
// bytes_per_row means tightly packed rows, and a missing rows_per_image means the height of the
// region.
void Queue::write_texture(const ImageCopyTexture& dst, std::span<const uint8_t> data,
                          const TextureDataLayout& lay, Extent3d s) {
  auto& dev = Access::state(*device_);
  if (auto e = texture_region(dev, dst, s, TextureUsage::COPY_DST, "write_texture"))
    return dev->validation(*e);
  // dst.texture may be read from here on, because texture_region has already refused a null or
  // invalid one.
  const uint32_t bpt = bytes_per_texel(dst.texture->format());
  const uint32_t bpr = lay.bytes_per_row.value_or(s.width * bpt);
  const uint32_t rpi = lay.rows_per_image.value_or(s.height);
  if (uint64_t(bpr) < uint64_t(s.width) * bpt || rpi < s.height)
    return dev->validation(
        fmt::format("write_texture: bytes_per_row {} or rows_per_image {} too small", bpr, rpi));
  const uint64_t needs = needed_bytes(bpr, rpi, s, bpt);
  if (lay.offset > data.size() || data.size() - lay.offset < needs)
    return dev->validation(
        fmt::format("write_texture: {} bytes after offset {} hold less than the {} needed",
                    data.size(), lay.offset, needs));
  if (dev->is_lost() || needs == 0) return;
  // The backend gets exactly the bytes it needs, with the layout's offset already applied, so it
  // must not add the offset again. For 10x3 texels of 4 bytes at 256 bytes per row that is 2 * 256
  // + 40 = 552.
  dev->impl->write_texture(dst, data.subspan(lay.offset, needs), bpr, rpi, s);
}

// Takes the recording out of each command buffer and hands them to the backend in order, in one
// call. A bad command buffer is reported and skipped, and the others still go through.
void Queue::submit(std::span<const std::shared_ptr<CommandBuffer>> buffers) {
  auto& dev = Access::state(*device_);
  std::vector<std::unique_ptr<detail::Recording>> lists;
  for (const auto& cb : buffers) {
    if (!cb) continue;
    // A reference to the owning pointer inside the command buffer: moving from it below is what
    // marks the buffer as submitted. A buffer listed twice in one call is therefore taken the
    // first time and reported the second.
    auto& g = Access::recording(*cb);
    if (!g) {
      dev->validation("submit: command buffer was already submitted");
      continue;
    }
    if (g->dev != dev) {
      dev->validation("submit: command buffer of another device");
      continue;
    }
    // The error behind this was already reported while recording; this one tells that the work
    // will not run. The recording is freed at once, so submitting the buffer again gives the
    // message above instead.
    if (g->invalid) {
      dev->validation(fmt::format("submit: command buffer {} is invalid", q(g->label)));
      g.reset();
      continue;
    }
    lists.push_back(std::move(g));
  }
  // On a lost device the recordings taken so far are dropped here, and their command buffers still
  // count as submitted.
  if (dev->is_lost() || lists.empty()) return;
  dev->impl->submit(std::move(lists));
}

// ---- encoder ----

CommandEncoder::CommandEncoder(detail::Key, std::shared_ptr<DeviceState> dev, std::string label)
    : g_(std::make_unique<detail::Recording>()) {
  g_->dev = std::move(dev);
  g_->label = std::move(label);
}
// A move carries the recording with it and leaves the source with none, so its later calls do
// nothing. A pass holds the address of its encoder, so the encoder must not be moved while one is
// open.
CommandEncoder::CommandEncoder(CommandEncoder&&) noexcept = default;
CommandEncoder& CommandEncoder::operator=(CommandEncoder&&) noexcept = default;
CommandEncoder::~CommandEncoder() = default;

CommandBuffer::CommandBuffer(detail::Key, std::unique_ptr<detail::Recording> g)
    : g_(std::move(g)) {}
CommandBuffer::~CommandBuffer() = default;

namespace {

// Records an error on the encoder: reported now, and the command buffer turns invalid.
void invalidate(detail::Recording& g, std::string m) {
  // The flag is never cleared. Recording may go on after an error, but submit will refuse the
  // whole command buffer.
  g.invalid = true;
  g.dev->validation(std::move(m));
}

// True when the encoder may record a top-level command.
bool open(detail::Recording* g, const char* what) {
  // No recording is left after finish or a move; such calls are ignored without an error.
  if (!g) return false;
  if (g->finished || g->open_pass) {
    invalidate(*g,
               fmt::format("{}: the encoder {} is finished or has a pass open", what, q(g->label)));
    return false;
  }
  return true;
}

}  // namespace

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& d) {
  // A pass with a null encoder ignores every call, so the caller needs no test of its own. The
  // error was already recorded by open.
  if (!open(g_.get(), "begin_render_pass")) return RenderPass(nullptr);
  // Width and height start at 0, meaning that no attachment has set them yet. This works because
  // create_texture refuses a side of 0.
  detail::CmdRenderPass p{d.label, d.color_attachments, 0, 0, {}};
  const auto& L = g_->dev->limits;
  std::optional<std::string> failure;
  if (d.color_attachments.empty() || d.color_attachments.size() > L.max_color_attachments)
    failure = fmt::format("render pass {}: {} colour attachments outside 1..{}", q(d.label),
                          d.color_attachments.size(), L.max_color_attachments);
  // The first attachment sets the size of the pass and each later one must match it.
  // set_scissor_rect checks against this size afterwards.
  for (const auto& a : d.color_attachments) {
    if (failure) break;
    if (!a.view || !a.view->valid() || Access::state_of(*a.view->texture()) != g_->dev) {
      failure = fmt::format("render pass {}: invalid attachment view", q(d.label));
      break;
    }
    const auto& td = a.view->texture()->descriptor();
    if (!(td.usage & TextureUsage::RENDER_ATTACHMENT))
      failure = fmt::format("render pass {}: texture {} lacks RENDER_ATTACHMENT", q(d.label),
                            q(td.label));
    else if (p.width == 0) {
      p.width = td.size.width;
      p.height = td.size.height;
    } else if (p.width != td.size.width || p.height != td.size.height)
      failure = fmt::format("render pass {}: attachments differ in size", q(d.label));
  }
  if (failure) invalidate(*g_, *failure);
  // The pass is recorded and opened even after an error. The methods of the returned pass expect
  // its command at the end of the list, and submit will turn the buffer away in any case.
  g_->commands.push_back(std::move(p));
  g_->open_pass = true;
  return RenderPass(this);
}

ComputePass CommandEncoder::begin_compute_pass(std::string label) {
  if (!open(g_.get(), "begin_compute_pass")) return ComputePass(nullptr);
  g_->commands.push_back(detail::CmdComputePass{std::move(label), {}});
  g_->open_pass = true;
  return ComputePass(this);
}

// Each error makes the whole command buffer invalid, not just this copy. Source and destination
// must be different buffers even where the ranges would not overlap.
void CommandEncoder::copy_buffer_to_buffer(const std::shared_ptr<Buffer>& src, uint64_t so,
                                           const std::shared_ptr<Buffer>& dst, uint64_t dso,
                                           uint64_t size) {
  if (!open(g_.get(), "copy_buffer_to_buffer")) return;
  auto& dev = g_->dev;
  auto ok = [&](const std::shared_ptr<Buffer>& b) {
    return b && b->valid() && detail::object_state(*b) == dev;
  };
  if (!ok(src) || !ok(dst)) return invalidate(*g_, "copy_buffer_to_buffer: invalid buffer");
  if (src == dst)
    return invalidate(*g_, "copy_buffer_to_buffer: source and destination are the same buffer");
  if (!(src->descriptor().usage & BufferUsage::COPY_SRC) ||
      !(dst->descriptor().usage & BufferUsage::COPY_DST))
    return invalidate(
        *g_, "copy_buffer_to_buffer: needs COPY_SRC on the source and COPY_DST on the destination");
  if (so % 4 || dso % 4 || size % 4)
    return invalidate(*g_, "copy_buffer_to_buffer: offsets and size must be multiples of 4");
  // Each offset is tested before it is subtracted, so neither the subtraction nor a large size can
  // wrap.
  if (so > src->size() || size > src->size() - so || dso > dst->size() || size > dst->size() - dso)
    return invalidate(*g_, "copy_buffer_to_buffer: range outside a buffer");
  // A copy of 0 bytes is checked in full but not recorded.
  if (size) g_->commands.push_back(detail::CmdCopyBufferToBuffer{src, so, dst, dso, size});
}

namespace {

// Serves both directions. The texture is the destination when to_texture is set and the source
// otherwise, and the usages required of the buffer are the opposite ones.
void copy_buffer_texture(detail::Recording& g, bool to_texture, const ImageCopyBuffer& b,
                         const ImageCopyTexture& t, Extent3d s) {
  const char* what = to_texture ? "copy_buffer_to_texture" : "copy_texture_to_buffer";
  auto& dev = g.dev;
  if (auto e = texture_region(dev, t, s,
                              to_texture ? TextureUsage::COPY_DST : TextureUsage::COPY_SRC, what))
    return invalidate(g, *e);
  if (!b.buffer || !b.buffer->valid() || detail::object_state(*b.buffer) != dev)
    return invalidate(g, fmt::format("{}: invalid buffer", what));
  const uint32_t usage = to_texture ? BufferUsage::COPY_SRC : BufferUsage::COPY_DST;
  if (!(b.buffer->descriptor().usage & usage))
    return invalidate(g,
                      fmt::format("{}: buffer {} lacks {}", what, q(b.buffer->descriptor().label),
                                  to_texture ? "COPY_SRC" : "COPY_DST"));
  const uint32_t bpt = bytes_per_texel(t.texture->format());
  // With a single row there is no distance to a next row, so the stride may be left out. It then
  // becomes the packed width, such as 40 bytes for 10 texels of 4, and is not held to the
  // alignment rule. A stride that is given must be aligned, even for one row.
  const bool several_rows = s.height > 1 || s.depth_or_array_layers > 1;
  if (several_rows && !b.layout.bytes_per_row)
    return invalidate(g, fmt::format("{}: bytes_per_row is required for more than one row", what));
  const uint32_t bpr = b.layout.bytes_per_row.value_or(s.width * bpt);
  const uint32_t rpi = b.layout.rows_per_image.value_or(s.height);
  if (b.layout.bytes_per_row && *b.layout.bytes_per_row % COPY_BYTES_PER_ROW_ALIGNMENT)
    return invalidate(g, fmt::format("{}: bytes_per_row {} is not a multiple of {}", what, bpr,
                                     COPY_BYTES_PER_ROW_ALIGNMENT));
  if (uint64_t(bpr) < uint64_t(s.width) * bpt || rpi < s.height)
    return invalidate(
        g, fmt::format("{}: bytes_per_row {} or rows_per_image {} too small", what, bpr, rpi));
  if (b.layout.offset % bpt)
    return invalidate(g, fmt::format("{}: offset not a multiple of the texel size", what));
  const uint64_t needs = needed_bytes(bpr, rpi, s, bpt);
  // needs already leaves out the padding after the last row, so a buffer that ends with the last
  // texel is accepted.
  if (b.layout.offset > b.buffer->size() || needs > b.buffer->size() - b.layout.offset)
    return invalidate(
        g, fmt::format("{}: buffer {} of {} bytes cannot hold {} bytes at offset {}", what,
                       q(b.buffer->descriptor().label), b.buffer->size(), needs, b.layout.offset));
  if (needs == 0) return;
  // The optional stride and row count are resolved to plain numbers before recording, so the
  // backend does not have to repeat the defaults. The command holds the buffer and the texture,
  // which keeps them alive until it is dropped.
  g.commands.push_back(detail::CmdCopyBufferTexture{to_texture, b.buffer, b.layout.offset, bpr, rpi,
                                                    t.texture, t.mip_level, t.origin, s});
}

}  // namespace

void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                                            Extent3d size) {
  if (open(g_.get(), "copy_buffer_to_texture")) copy_buffer_texture(*g_, true, src, dst, size);
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                                            Extent3d size) {
  // The buffer always goes before the texture in the helper, so the two arguments change places
  // here.
  if (open(g_.get(), "copy_texture_to_buffer")) copy_buffer_texture(*g_, false, dst, src, size);
}

// Moves the recording into the command buffer and leaves the encoder empty. A second finish
// returns a command buffer without a recording, which submit reports as already submitted. End any
// pass first: an open one makes the result invalid.
std::shared_ptr<CommandBuffer> CommandEncoder::finish() {
  if (!g_) return std::make_shared<CommandBuffer>(Access::key(), nullptr);
  if (g_->open_pass)
    invalidate(*g_, fmt::format("finish: encoder {} has a pass open", q(g_->label)));
  g_->finished = true;
  return std::make_shared<CommandBuffer>(Access::key(), std::move(g_));
}

// ---- passes ----

namespace {

template <class PassT>
PassT* current_pass(detail::Recording& g) {
  // While a pass is open no top-level command can be added, because open refuses it, so the pass
  // is always the last command. The result points into the command vector and must not be kept
  // after the pass has ended.
  if (!g.open_pass || g.commands.empty()) return nullptr;
  return std::get_if<PassT>(&g.commands.back());
}

}  // namespace

void RenderPass::set_pipeline(const std::shared_ptr<RenderPipeline>& p) {
  if (!enc_) return;
  auto& g = *enc_->g_;
  if (!p || !p->valid() || detail::object_state(*p) != g.dev)
    return invalidate(g, "set_pipeline: invalid render pipeline");
  // current_pass is not null here: enc_ is set only by the begin call that pushed this command,
  // and end clears it.
  current_pass<detail::CmdRenderPass>(g)->cmds.push_back(detail::CmdSetRenderPipeline{p});
}

namespace {

void set_group(detail::Recording& g, std::vector<detail::CmdPass>& cmds, uint32_t i,
               const std::shared_ptr<BindGroup>& b) {
  // Checked against the device limit only, since the pipeline may be set after its groups. Whether
  // a group fits the pipeline is settled at the draw or dispatch.
  if (i >= g.dev->limits.max_bind_groups)
    return invalidate(g, fmt::format("set_bind_group: index {} not below max_bind_groups {}", i,
                                     g.dev->limits.max_bind_groups));
  if (!b || !b->valid() || detail::object_state(*b) != g.dev)
    return invalidate(g, "set_bind_group: invalid bind group");
  cmds.push_back(detail::CmdSetBindGroup{i, b});
}

// The pipeline's layout must match the bind groups set, slot by slot.
bool same_entry(const BindGroupLayoutEntry& a, const BindGroupLayoutEntry& b) {
  // Comparing the variant index first makes the std::get calls below find the same alternative
  // instead of throwing.
  if (a.binding != b.binding || a.visibility != b.visibility || a.type.index() != b.type.index())
    return false;
  if (auto* x = std::get_if<BufferBindingLayout>(&a.type)) {
    auto& y = std::get<BufferBindingLayout>(b.type);
    return x->type == y.type && x->has_dynamic_offset == y.has_dynamic_offset;
  }
  if (auto* x = std::get_if<StorageTextureBindingLayout>(&a.type)) {
    auto& y = std::get<StorageTextureBindingLayout>(b.type);
    return x->access == y.access && x->format == y.format;
  }
  return true;
}

// Two layouts made separately match if their entries agree one by one, position by position. The
// same bindings listed in another order count as different.
bool same_layout(const BindGroupLayout& a, const BindGroupLayout& b) {
  const auto& x = a.descriptor().entries;
  const auto& y = b.descriptor().entries;
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (!same_entry(x[i], y[i])) return false;
  return true;
}

// Replays the commands of the pass to find the pipeline and groups in force at this point; a later
// set replaces an earlier one. Returns what is missing or does not fit. It starts from the
// beginning for each draw or dispatch, so its cost grows with the length of the pass.
std::optional<std::string> compatible_groups(const std::vector<detail::CmdPass>& cmds) {
  std::shared_ptr<PipelineLayout> layout;
  std::vector<std::shared_ptr<BindGroup>> groups;
  for (const auto& c : cmds) {
    if (auto* p = std::get_if<detail::CmdSetRenderPipeline>(&c))
      layout = p->pipeline->descriptor().layout;
    if (auto* p = std::get_if<detail::CmdSetComputePipeline>(&c))
      layout = p->pipeline->descriptor().layout;
    if (auto* b = std::get_if<detail::CmdSetBindGroup>(&c)) {
      // Groups may be set in any order. Setting index 2 first makes three slots and leaves 0 and 1
      // null, which is reported below if the layout needs them.
      if (groups.size() <= b->index) groups.resize(b->index + 1);
      groups[b->index] = b->group;
    }
  }
  if (!layout) return "no pipeline set";
  const auto& bgls = layout->descriptor().bind_group_layouts;
  // Only the slots the pipeline uses are looked at, so groups set beyond them do no harm.
  for (size_t i = 0; i < bgls.size(); ++i) {
    if (i >= groups.size() || !groups[i]) return fmt::format("bind group {} is not set", i);
    const auto& own = groups[i]->descriptor().layout;
    // The same layout object passes at once; the comparison of entries runs only for different
    // objects.
    if (own != bgls[i] && !same_layout(*own, *bgls[i]))
      return fmt::format("bind group {} does not match the pipeline layout", i);
  }
  return std::nullopt;
}

}  // namespace

void RenderPass::set_bind_group(uint32_t index, const std::shared_ptr<BindGroup>& b) {
  if (!enc_) return;
  set_group(*enc_->g_, current_pass<detail::CmdRenderPass>(*enc_->g_)->cmds, index, b);
}

void RenderPass::set_scissor_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  if (!enc_) return;
  auto& g = *enc_->g_;
  auto* p = current_pass<detail::CmdRenderPass>(g);
  // Added in 64 bits, so that x near the 32-bit maximum plus w cannot wrap to a small number and
  // pass. A rectangle that ends exactly at the edge is accepted.
  if (uint64_t(x) + w > p->width || uint64_t(y) + h > p->height)
    return invalidate(g, fmt::format("set_scissor_rect: ({},{})+{}x{} outside the {}x{} attachment",
                                     x, y, w, h, p->width, p->height));
  p->cmds.push_back(detail::CmdScissor{x, y, w, h});
}

void RenderPass::set_viewport(float x, float y, float w, float h, float mn, float mx) {
  if (!enc_) return;
  auto& g = *enc_->g_;
  // Stated as what must hold and then negated, so a NaN in the size or depth range is refused as
  // well. The position is not compared with the attachment size.
  if (!(w >= 0 && h >= 0 && mn >= 0 && mx <= 1 && mn <= mx))
    return invalidate(g, "set_viewport: negative size or depth range outside 0..1");
  current_pass<detail::CmdRenderPass>(g)->cmds.push_back(detail::CmdViewport{x, y, w, h, mn, mx});
}

// All checks between pipeline, groups and attachments wait until here, because the set calls may
// come in any order. A draw that fails is left out and makes the command buffer invalid.
void RenderPass::draw(uint32_t vc, uint32_t ic, uint32_t fv, uint32_t fi) {
  if (!enc_) return;
  auto& g = *enc_->g_;
  auto* p = current_pass<detail::CmdRenderPass>(g);
  if (auto e = compatible_groups(p->cmds)) return invalidate(g, "draw: " + *e);
  // The pipeline's colour formats must be those of the attachments.
  const detail::CmdSetRenderPipeline* pipe = nullptr;
  // Keeps the last pipeline set. pipe is not null after this loop, since compatible_groups has
  // already failed a pass without one.
  for (const auto& c : p->cmds)
    if (auto* x = std::get_if<detail::CmdSetRenderPipeline>(&c)) pipe = x;
  const auto& targets = pipe->pipeline->descriptor().targets;
  if (targets.size() != p->attachments.size())
    return invalidate(g, "draw: pipeline targets differ from the attachments");
  // Targets and attachments pair up by position, so both the count and the order of the formats
  // matter.
  for (size_t i = 0; i < targets.size(); ++i)
    if (targets[i].format != p->attachments[i].view->format())
      return invalidate(
          g, fmt::format("draw: pipeline target {} is {} but the attachment is {}", i,
                         name(targets[i].format), name(p->attachments[i].view->format())));
  // A texture cannot be drawn into and read in the same pass.
  for (const auto& c : p->cmds) {
    auto* b = std::get_if<detail::CmdSetBindGroup>(&c);
    if (!b) continue;
    // Compares whole textures, so a different view of an attachment is caught too. It goes through
    // every group set so far in the pass, including one that was replaced since.
    for (const auto& e : b->group->descriptor().entries) {
      auto* v = std::get_if<std::shared_ptr<TextureView>>(&e.resource);
      if (!v) continue;
      for (const auto& a : p->attachments)
        if (a.view->texture() == (*v)->texture())
          return invalidate(
              g, fmt::format("draw: texture {} is both an attachment and bound in group {}",
                             q(a.view->texture()->descriptor().label), b->index));
    }
  }
  p->cmds.push_back(detail::CmdDraw{vc, ic, fv, fi});
}

// Lets the encoder record top-level commands again and detaches the pass, so a second end, or the
// destructor after it, does nothing.
void RenderPass::end() {
  if (!enc_) return;
  enc_->g_->open_pass = false;
  enc_ = nullptr;
}

// The source has to lose its encoder, or its destructor would close the pass that the new object
// is still recording.
RenderPass::RenderPass(RenderPass&& o) noexcept : enc_(std::exchange(o.enc_, nullptr)) {}
RenderPass::~RenderPass() { end(); }

void ComputePass::set_pipeline(const std::shared_ptr<ComputePipeline>& p) {
  if (!enc_) return;
  auto& g = *enc_->g_;
  if (!p || !p->valid() || detail::object_state(*p) != g.dev)
    return invalidate(g, "set_pipeline: invalid compute pipeline");
  current_pass<detail::CmdComputePass>(g)->cmds.push_back(detail::CmdSetComputePipeline{p});
}

void ComputePass::set_bind_group(uint32_t index, const std::shared_ptr<BindGroup>& b) {
  if (!enc_) return;
  set_group(*enc_->g_, current_pass<detail::CmdComputePass>(*enc_->g_)->cmds, index, b);
}

// Each count is held to the limit separately, not their product. A count of 0 passes and is
// recorded like any other.
void ComputePass::dispatch_workgroups(uint32_t x, uint32_t y, uint32_t z) {
  if (!enc_) return;
  auto& g = *enc_->g_;
  auto* p = current_pass<detail::CmdComputePass>(g);
  const uint32_t max = g.dev->limits.max_compute_workgroups_per_dimension;
  if (x > max || y > max || z > max)
    return invalidate(
        g,
        fmt::format("dispatch_workgroups: {}x{}x{} exceeds max_compute_workgroups_per_dimension {}",
                    x, y, z, max));
  // The same check as for draws: a compute pipeline must be set, and each group its layout names
  // must be present and match.
  if (auto e = compatible_groups(p->cmds)) return invalidate(g, "dispatch_workgroups: " + *e);
  p->cmds.push_back(detail::CmdDispatch{x, y, z});
}

void ComputePass::end() {
  if (!enc_) return;
  enc_->g_->open_pass = false;
  enc_ = nullptr;
}

// As with RenderPass, only the object that now owns the pass may end it.
ComputePass::ComputePass(ComputePass&& o) noexcept : enc_(std::exchange(o.enc_, nullptr)) {}
ComputePass::~ComputePass() { end(); }

}  // namespace platform::gpu
