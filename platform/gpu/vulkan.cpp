// The Vulkan 1.3 backend of the GPU layer.
//
// Requests reach it already validated. Each command list is translated at submit into one
// VkCommandBuffer: queued writes first (staging copies), then the recorded passes and
// copies, with a full memory barrier before each and the layout transitions each texture
// needs (attachment, sampled, storage, transfer); layouts are tracked per texture in
// submission order. Render passes use dynamic rendering with a negative-height viewport,
// so NDC +y is up and row 0 is the top, as in WebGPU. Each submission has a fence; the
// backend objects it used stay alive until the fence signals, and its staging buffers then
// return to a small pool for the next queue writes.
//
// Sections (each opens with a "// ---- name ----" line):
//   shared owners of the Vulkan instance and device
//   objects ..................... buffers, textures, views, samplers, shaders, layouts,
//                                 bind groups, pipelines, and the enum translations
//   the device .................. object creation, queued writes and staging, submission
//                                 (barriers, passes, copies), fences and reclaiming
//   adapters and instance ....... physical devices, limits, the instance and its layers
//   raw handles for the window-surface code
#include <vulkan/vulkan.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <map>

#include "base/stderr.hpp"
#include "platform/gpu/detail/backend.hpp"
#include "platform/gpu/detail/vulkan_raw.hpp"
#include "platform/gpu/vulkan_swapchain.hpp"

namespace platform::gpu::detail {

namespace {

// ---- shared owners of the Vulkan instance and device ----

struct Core {
  // Shared by the adapters and devices made from the instance, so the VkInstance is destroyed
  // after the last of them is gone.
  VkInstance inst = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT msgr = VK_NULL_HANDLE;
  std::function<void(bool, std::string_view)> messages;
  bool validation = false;
  ~Core() {
    // The messenger is a child of the instance and has to go first. Its destroy function belongs
    // to an extension, so the loader does not export it and it is looked up through the instance,
    // which must still exist then.
    if (msgr) {
      auto f = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(inst, "vkDestroyDebugUtilsMessengerEXT"));
      if (f) f(inst, msgr, nullptr);
    }
    if (inst) vkDestroyInstance(inst, nullptr);
  }
};

// Called by the driver or a layer, possibly on whichever thread made the offending call. Only
// warnings and errors are subscribed, so anything that is not an error is labelled a warning.
VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT sev,
                                          VkDebugUtilsMessageTypeFlagsEXT,
                                          const VkDebugUtilsMessengerCallbackDataEXT* d,
                                          void* user) {
  // The pointer given as pUserData when the messenger was created. It is a plain pointer, valid
  // because ~Core destroys the messenger before the object goes.
  auto* n = static_cast<Core*>(user);
  const bool error = sev & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  std::string_view text = d && d->pMessage ? d->pMessage : "";
  if (n->messages) {
    n->messages(error, text);
  } else {
    // The lock is held across the write, so the line does not mix with output from others that
    // take the same lock.
    std::lock_guard l(base::cerrojo_stderr());
    (void)base::escribir_todo_stderr(
        fmt::format("gpu: vulkan {}: {}\n", error ? "error" : "warning", text));
  }
  // Returning VK_TRUE would make the Vulkan call that triggered the message fail; that value is
  // reserved for layer development.
  return VK_FALSE;
}

// Owns the VkDevice. Every backend object holds a reference, so the device outlives its last
// buffer or texture even when the DeviceVk is already gone. The destructor body runs before `core`
// is released, which keeps the order device, then instance.
struct DeviceCore {
  std::shared_ptr<Core> core;
  VkPhysicalDevice phys = VK_NULL_HANDLE;
  VkDevice dev = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t family = 0;
  // Read once when the device is created, so memory_type can search it without asking the driver
  // again.
  VkPhysicalDeviceMemoryProperties mem{};
  ~DeviceCore() {
    if (dev) {
      vkDeviceWaitIdle(dev);
      vkDestroyDevice(dev, nullptr);
    }
  }
};
using DispRef = std::shared_ptr<DeviceCore>;

// Sorts failures into the interface's kinds: both out-of-memory results become OutOfMemory,
// everything else Internal. The raw number stays in the text: VK_ERROR_OUT_OF_DEVICE_MEMORY from
// vkCreateBuffer reads "vkCreateBuffer failed (VkResult -2)".
Error error_vk(VkResult r, std::string_view what) {
  const bool memory = r == VK_ERROR_OUT_OF_HOST_MEMORY || r == VK_ERROR_OUT_OF_DEVICE_MEMORY;
  return Error{memory ? ErrorFilter::OutOfMemory : ErrorFilter::Internal,
               fmt::format("{} failed (VkResult {})", what, int(r))};
}

// Index of a memory type allowed by `bits` with all the properties in `want`. The first pass also
// asks for `prefer`, the second drops it, so a preference never causes a failure. With bits 0b101
// only types 0 and 2 are looked at; within a pass the lowest index wins, following Vulkan's rule
// that better types come first.
std::expected<uint32_t, Error> memory_type(const DeviceCore& d, uint32_t bits,
                                           VkMemoryPropertyFlags want,
                                           VkMemoryPropertyFlags prefer) {
  for (int pass = 0; pass < 2; ++pass) {
    const VkMemoryPropertyFlags f = pass == 0 ? want | prefer : want;
    for (uint32_t i = 0; i < d.mem.memoryTypeCount; ++i)
      if ((bits & (1u << i)) && (d.mem.memoryTypes[i].propertyFlags & f) == f) return i;
  }
  return std::unexpected(Error{ErrorFilter::OutOfMemory, "no suitable memory type"});
}

// ---- objects ----

struct BufferVk final : Object {
  // Each object keeps the device alive through this reference. The destructor body runs before
  // members are released, so the device is still there for the destroy calls.
  DispRef d;
  VkBuffer b = VK_NULL_HANDLE;
  VkDeviceMemory m = VK_NULL_HANDLE;
  // Set for host-visible buffers and mapped for their whole life; null for device-local ones.
  // Freeing the memory ends the mapping, so there is no unmap call.
  void* memory_map = nullptr;
  // The requested size. The VkBuffer may be larger, as buffer_vk raises tiny sizes to 4 bytes.
  uint64_t size = 0;
  ~BufferVk() override {
    // Null tests let a half-created object be dropped at any point: creation functions simply
    // return an error, and the shared_ptr destroys whatever exists so far.
    if (b) vkDestroyBuffer(d->dev, b, nullptr);
    if (m) vkFreeMemory(d->dev, m, nullptr);
  }
};

struct VkTexture final : Object {
  DispRef d;
  VkImage img = VK_NULL_HANDLE;
  VkDeviceMemory m = VK_NULL_HANDLE;
  TextureDescriptor td;
  // One value for the whole image, which works because every barrier covers all mips and layers.
  // It changes while commands are recorded, so recording order has to equal submission order.
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;  // as of the last recorded submission
  ~VkTexture() override {
    if (img) vkDestroyImage(d->dev, img, nullptr);
    if (m) vkFreeMemory(d->dev, m, nullptr);
  }
};

struct VkView final : Object {
  DispRef d;
  VkImageView v = VK_NULL_HANDLE;
  // Keeps the image alive under the view. It is released after the destructor body, so the view is
  // destroyed first.
  std::shared_ptr<VkTexture> tex;
  ~VkView() override {
    if (v) vkDestroyImageView(d->dev, v, nullptr);
  }
};

struct SamplerVk final : Object {
  DispRef d;
  VkSampler s = VK_NULL_HANDLE;
  ~SamplerVk() override {
    if (s) vkDestroySampler(d->dev, s, nullptr);
  }
};

struct ShaderVk final : Object {
  DispRef d;
  VkShaderModule s = VK_NULL_HANDLE;
  ~ShaderVk() override {
    if (s) vkDestroyShaderModule(d->dev, s, nullptr);
  }
};

struct BglVk final : Object {
  DispRef d;
  VkDescriptorSetLayout l = VK_NULL_HANDLE;
  ~BglVk() override {
    if (l) vkDestroyDescriptorSetLayout(d->dev, l, nullptr);
  }
};

struct PlVk final : Object {
  DispRef d;
  VkPipelineLayout l = VK_NULL_HANDLE;
  // Keeps the set layouts alive; the number of elements also tells pass_commands how many sets a
  // pipeline expects.
  std::vector<std::shared_ptr<Object>> bgls;
  ~PlVk() override {
    if (l) vkDestroyPipelineLayout(d->dev, l, nullptr);
  }
};

// A texture and the layout it must be in for some use; barrier turns a list of these into
// transitions.
struct TextureUse {
  std::shared_ptr<VkTexture> tex;
  VkImageLayout layout;
};

struct BindGroupVk final : Object {
  DispRef d;
  // A pool of its own for this one set. Destroying the pool frees the set, so sets need no
  // separate bookkeeping.
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<Object>> live;  // what the set refers to
  // Images the set reads or writes, with the layouts written into its descriptors. usages_of
  // collects them so the images are in place before a pass begins.
  std::vector<TextureUse> textures;
  ~BindGroupVk() override {
    if (pool) vkDestroyDescriptorPool(d->dev, pool, nullptr);
  }
};

struct PipelineVk final : Object {
  DispRef d;
  VkPipeline p = VK_NULL_HANDLE;
  // Needed again when bind groups are bound, since vkCmdBindDescriptorSets takes the pipeline
  // layout.
  std::shared_ptr<PlVk> pl;
  ~PipelineVk() override {
    if (p) vkDestroyPipeline(d->dev, p, nullptr);
  }
};

VkShaderStageFlags stages(uint32_t v) {
  VkShaderStageFlags f = 0;
  if (v & ShaderStage::VERTEX) f |= VK_SHADER_STAGE_VERTEX_BIT;
  if (v & ShaderStage::FRAGMENT) f |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (v & ShaderStage::COMPUTE) f |= VK_SHADER_STAGE_COMPUTE_BIT;
  return f;
}

// The one mapping from layout entries to descriptor types. Set layout, pool sizes and descriptor
// writes all go through it and must agree. Read-only and writable storage buffers share a Vulkan
// type, as access is declared in the shader.
VkDescriptorType descriptor_type(const BindingType& t) {
  if (auto* b = std::get_if<BufferBindingLayout>(&t))
    return b->type == BufferBindingType::Uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                                 : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  if (std::holds_alternative<SamplerBindingLayout>(t)) return VK_DESCRIPTOR_TYPE_SAMPLER;
  if (std::holds_alternative<TextureBindingLayout>(t)) return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
}

VkBlendFactor factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero:
      return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One:
      return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
      return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

VkBlendOp operation(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add:
      return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract:
      return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min:
      return VK_BLEND_OP_MIN;
    case BlendOperation::Max:
      return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

VkSamplerAddressMode direction(AddressMode a) {
  switch (a) {
    case AddressMode::ClampToEdge:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat:
      return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  }
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

// ---- the device ----

// A copy queued by write_buffer / write_texture, applied at the start of the next submit.
struct Pending {
  std::shared_ptr<BufferVk> staging;  // `bytes` of it are used
  std::shared_ptr<BufferVk> buffer;   // target buffer, or
  std::shared_ptr<VkTexture> tex;     // target texture
  uint64_t offset = 0;
  uint32_t mip = 0;
  Origin3d origin;
  Extent3d size;
  uint64_t bytes = 0;
};

// Everything one vkQueueSubmit needs until its fence signals. The vectors are what keep resources
// alive after the caller has dropped its own handles.
struct Submission {
  VkFence fence = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<Object>> live;
  std::vector<std::shared_ptr<BufferVk>> staging;  // back to the pool when done
};

// Staging buffers kept for reuse once their submission has finished.
constexpr size_t kFreeStaging = 8;
// Smallest staging buffer made, so that many small writes can share buffers of one size through
// the pool.
constexpr uint64_t kMinimalStaging = 64 * 1024;

class DeviceVk final : public DeviceImpl {
 public:
  // `state` is borrowed and has to outlive this object; ok and the queued writes report through
  // it.
  DeviceVk(DispRef d, DeviceState* state) : d_(std::move(d)), state_(state) {}
  [[nodiscard]] const DeviceCore& core() const { return *d_; }

  // Separate from the constructor because it can fail. It must succeed before the first submit,
  // which allocates from this pool.
  std::expected<void, std::string> start() {
    VkCommandPoolCreateInfo ci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets command buffers of the pool be reset individually rather than only all together.
    ci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    ci.queueFamilyIndex = d_->family;
    if (VkResult r = vkCreateCommandPool(d_->dev, &ci, nullptr, &pool_); r != VK_SUCCESS)
      return std::unexpected(fmt::format("vkCreateCommandPool failed (VkResult {})", int(r)));
    return {};
  }

  // The wait comes first: nothing may be freed while the GPU still uses it. Submissions are
  // released before the pool, because freeing their command buffers needs it. Idle staging buffers
  // go afterwards, with the members.
  ~DeviceVk() override {
    if (!d_->dev) return;
    vkDeviceWaitIdle(d_->dev);
    for (auto& e : in_flight_) release(e);
    in_flight_.clear();
    pending_.clear();
    if (pool_) vkDestroyCommandPool(d_->dev, pool_, nullptr);
  }

  // A driver result: a lost device is reported to the front end.
  bool ok(VkResult r) {
    if (r == VK_ERROR_DEVICE_LOST) state_->lose(DeviceLostReason::Unknown, "vulkan: device lost");
    return r == VK_SUCCESS;
  }

  // Common path for user buffers and staging: create, find memory, allocate, bind and, for
  // `visible`, map. Each failure returns early and the handles made so far are destroyed with `b`.
  std::expected<std::shared_ptr<BufferVk>, Error> buffer_vk(uint64_t size, VkBufferUsageFlags usage,
                                                            bool visible) {
    auto b = std::make_shared<BufferVk>();
    b->d = d_;
    b->size = size;
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan forbids empty buffers, so a size of 0 becomes 4 bytes; `b->size` still says 0.
    ci.size = std::max<uint64_t>(size, 4);
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (VkResult r = vkCreateBuffer(d_->dev, &ci, nullptr, &b->b); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateBuffer"));
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(d_->dev, b->b, &req);
    // Visible buffers require coherent memory, so CPU writes and reads need no flush or invalidate
    // anywhere in this backend. Cached memory is merely preferred, as it makes reading back much
    // faster. Other buffers accept any type and prefer device-local.
    auto type = visible
                    ? memory_type(*d_, req.memoryTypeBits,
                                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                      VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                  VK_MEMORY_PROPERTY_HOST_CACHED_BIT)
                    : memory_type(*d_, req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!type) return std::unexpected(type.error());
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *type;
    if (VkResult r = vkAllocateMemory(d_->dev, &ai, nullptr, &b->m); !ok(r))
      return std::unexpected(error_vk(r, "vkAllocateMemory"));
    vkBindBufferMemory(d_->dev, b->b, b->m, 0);
    if (visible) {
      if (VkResult r = vkMapMemory(d_->dev, b->m, 0, VK_WHOLE_SIZE, 0, &b->memory_map); !ok(r))
        return std::unexpected(error_vk(r, "vkMapMemory"));
      // Fresh buffers read as zeros, as WebGPU promises.
      std::memset(b->memory_map, 0, ci.size);
    }
    return b;
  }

  std::expected<std::shared_ptr<Object>, Error> create_buffer(const BufferDescriptor& d) override {
    // Transfer usage is always on, whatever the descriptor says: the initial clear and
    // write_buffer both copy into the buffer through the GPU.
    VkBufferUsageFlags u = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (d.usage & BufferUsage::UNIFORM) u |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (d.usage & BufferUsage::STORAGE) u |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (d.usage & BufferUsage::VERTEX) u |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (d.usage & BufferUsage::INDEX) u |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (d.usage & BufferUsage::INDIRECT) u |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    // Either map flag selects mapped memory, which buffer_vk has already zeroed when it returns.
    const bool visible = d.usage & (BufferUsage::MAP_READ | BufferUsage::MAP_WRITE);
    auto b = buffer_vk(d.size, u, visible);
    if (!b) return std::unexpected(b.error());
    if (!visible) {
      // Device-local memory starts undefined; clear it so reads before writes see zeros.
      pending_.push_back(Pending{nullptr, *b, nullptr, 0, 0, {}, {}});
    }
    return std::shared_ptr<Object>(*b);
  }

  std::expected<std::shared_ptr<Object>, Error> create_texture(
      const TextureDescriptor& d) override {
    // Only creates the image and binds memory; no command is recorded. The tracked layout stays
    // UNDEFINED until the first barrier that names the texture.
    auto t = std::make_shared<VkTexture>();
    t->d = d_;
    t->td = d;
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = d.dimension == TextureDimension::D1   ? VK_IMAGE_TYPE_1D
                   : d.dimension == TextureDimension::D3 ? VK_IMAGE_TYPE_3D
                                                         : VK_IMAGE_TYPE_2D;
    ci.format = vk_format(d.format);
    // The third size component is depth for 3D and a layer count otherwise. A 2D size of 256x256x6
    // gives depth 1 and 6 layers; a 3D size of 64x64x32 gives depth 32 and 1 layer.
    const bool layers = d.dimension != TextureDimension::D3;
    ci.extent = {d.size.width, d.size.height, layers ? 1 : d.size.depth_or_array_layers};
    ci.mipLevels = d.mip_level_count;
    ci.arrayLayers = layers ? d.size.depth_or_array_layers : 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    VkImageUsageFlags u = 0;
    // Usage is limited to what was asked for, since image usage can restrict how a driver stores
    // the image. A copy or binding without its flag is therefore invalid.
    if (d.usage & TextureUsage::COPY_SRC) u |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (d.usage & TextureUsage::COPY_DST) u |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (d.usage & TextureUsage::TEXTURE_BINDING) u |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (d.usage & TextureUsage::STORAGE_BINDING) u |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (d.usage & TextureUsage::RENDER_ATTACHMENT) u |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.usage = u;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (VkResult r = vkCreateImage(d_->dev, &ci, nullptr, &t->img); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateImage"));
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(d_->dev, t->img, &req);
    auto type = memory_type(*d_, req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!type) return std::unexpected(type.error());
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *type;
    if (VkResult r = vkAllocateMemory(d_->dev, &ai, nullptr, &t->m); !ok(r))
      return std::unexpected(error_vk(r, "vkAllocateMemory"));
    vkBindImageMemory(d_->dev, t->img, t->m, 0);
    return std::shared_ptr<Object>(t);
  }

  // The view covers every mip level and layer of the texture. `f` may differ from the texture's
  // format; it is the format shaders and attachments see.
  std::expected<std::shared_ptr<Object>, Error> create_view(const std::shared_ptr<Object>& tex,
                                                            const TextureDescriptor& td,
                                                            TextureFormat f) override {
    auto v = std::make_shared<VkView>();
    v->d = d_;
    v->tex = como_ptr<VkTexture>(tex);
    VkImageViewCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    ci.image = v->tex->img;
    // A 2D texture with several layers needs the array view type: 1 layer gives 2D, 6 layers give
    // 2D_ARRAY, and the shader's sampler type has to match.
    const bool layers = td.size.depth_or_array_layers > 1;
    ci.viewType = td.dimension == TextureDimension::D1   ? VK_IMAGE_VIEW_TYPE_1D
                  : td.dimension == TextureDimension::D3 ? VK_IMAGE_VIEW_TYPE_3D
                  : layers                               ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                         : VK_IMAGE_VIEW_TYPE_2D;
    ci.format = vk_format(f);
    // A 3D image has a single array layer and its depth is not a layer count, hence the 1.
    ci.subresourceRange = {
        VK_IMAGE_ASPECT_COLOR_BIT, 0, td.mip_level_count, 0,
        td.dimension == TextureDimension::D3 ? 1 : td.size.depth_or_array_layers};
    if (VkResult r = vkCreateImageView(d_->dev, &ci, nullptr, &v->v); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateImageView"));
    return std::shared_ptr<Object>(v);
  }

  // Filters and address modes translate one to one. The descriptor's anisotropy_clamp is not used.
  std::expected<std::shared_ptr<Object>, Error> create_sampler(
      const SamplerDescriptor& d) override {
    auto s = std::make_shared<SamplerVk>();
    s->d = d_;
    VkSamplerCreateInfo ci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    ci.magFilter = d.mag_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    ci.minFilter = d.min_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    ci.mipmapMode = d.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                          : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    ci.addressModeU = direction(d.address_mode_u);
    ci.addressModeV = direction(d.address_mode_v);
    ci.addressModeW = direction(d.address_mode_w);
    ci.minLod = d.lod_min_clamp;
    ci.maxLod = d.lod_max_clamp;
    ci.anisotropyEnable = VK_FALSE;  // the device is created without samplerAnisotropy
    ci.maxAnisotropy = 1.0f;
    if (VkResult r = vkCreateSampler(d_->dev, &ci, nullptr, &s->s); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateSampler"));
    return std::shared_ptr<Object>(s);
  }

  std::expected<std::shared_ptr<Object>, Error> create_shader(
      const ShaderModuleDescriptor& d) override {
    // Modules may carry GLSL only, for the OpenGL backend. This is refused here as a validation
    // error, since Vulkan requires a non-empty code size.
    if (d.spirv.empty())
      return std::unexpected(
          Error{ErrorFilter::Validation,
                fmt::format("shader module '{}': the Vulkan backend needs its SPIR-V", d.label)});
    auto s = std::make_shared<ShaderVk>();
    s->d = d_;
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants bytes while the span counts 32-bit words: 300 words are 1200 bytes. The driver
    // copies the code, so the span may end after this call.
    ci.codeSize = d.spirv.size() * 4;
    ci.pCode = d.spirv.data();
    if (VkResult r = vkCreateShaderModule(d_->dev, &ci, nullptr, &s->s); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateShaderModule"));
    return std::shared_ptr<Object>(s);
  }

  std::expected<std::shared_ptr<Object>, Error> create_bgl(
      const BindGroupLayoutDescriptor& d) override {
    auto l = std::make_shared<BglVk>();
    l->d = d_;
    std::vector<VkDescriptorSetLayoutBinding> bs;
    // Each binding is a single descriptor, not an array. Binding numbers are passed as given and
    // may have gaps.
    for (const auto& e : d.entries)
      bs.push_back({e.binding, descriptor_type(e.type), 1, stages(e.visibility), nullptr});
    VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    ci.bindingCount = uint32_t(bs.size());
    ci.pBindings = bs.data();
    if (VkResult r = vkCreateDescriptorSetLayout(d_->dev, &ci, nullptr, &l->l); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateDescriptorSetLayout"));
    return std::shared_ptr<Object>(l);
  }

  std::expected<std::shared_ptr<Object>, Error> create_pl(
      const PipelineLayoutDescriptor& d) override {
    auto l = std::make_shared<PlVk>();
    l->d = d_;
    std::vector<VkDescriptorSetLayout> sets;
    // Order matters: element i becomes descriptor set i in the shaders and in pass_commands.
    for (const auto& b : d.bind_group_layouts) {
      l->bgls.push_back(Access::impl(*b));
      sets.push_back(como<BglVk>(Access::impl(*b)).l);
    }
    VkPipelineLayoutCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    ci.setLayoutCount = uint32_t(sets.size());
    ci.pSetLayouts = sets.data();
    if (VkResult r = vkCreatePipelineLayout(d_->dev, &ci, nullptr, &l->l); !ok(r))
      return std::unexpected(error_vk(r, "vkCreatePipelineLayout"));
    return std::shared_ptr<Object>(l);
  }

  // Builds a pool sized for exactly one set, allocates the set and writes all its descriptors at
  // once. The set is not changed afterwards, so it can be bound by several submissions in flight.
  std::expected<std::shared_ptr<Object>, Error> create_bind_group(
      const BindGroupDescriptor& d) override {
    auto g = std::make_shared<BindGroupVk>();
    g->d = d_;
    const auto& le = d.layout->descriptor().entries;
    std::map<VkDescriptorType, uint32_t> count;
    // Counts descriptors by type from the layout: two uniform buffers and a sampler give {uniform
    // buffer: 2, sampler: 1}. This is exactly what the allocation below consumes.
    for (const auto& e : le) count[descriptor_type(e.type)]++;
    std::vector<VkDescriptorPoolSize> pool_sizes;
    for (auto [t, n] : count) pool_sizes.push_back({t, n});
    VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pci.maxSets = 1;
    pci.poolSizeCount = uint32_t(pool_sizes.size());
    pci.pPoolSizes = pool_sizes.data();
    if (VkResult r = vkCreateDescriptorPool(d_->dev, &pci, nullptr, &g->pool); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateDescriptorPool"));
    auto& bgl = Access::impl(*d.layout);
    g->live.push_back(bgl);
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = g->pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &como<BglVk>(bgl).l;
    if (VkResult r = vkAllocateDescriptorSets(d_->dev, &ai, &g->set); !ok(r))
      return std::unexpected(error_vk(r, "vkAllocateDescriptorSets"));
    // Sized up front because the descriptor writes keep pointers to the elements until
    // vkUpdateDescriptorSets. Growing the vectors in the loop would move them and leave those
    // pointers dangling.
    std::vector<VkDescriptorBufferInfo> bufs(d.entries.size());
    std::vector<VkDescriptorImageInfo> imgs(d.entries.size());
    std::vector<VkWriteDescriptorSet> ws;
    for (size_t i = 0; i < d.entries.size(); ++i) {
      const auto& e = d.entries[i];
      // The result is dereferenced at once, so each entry's binding number has to exist in the
      // layout.
      const auto& l =
          *std::find_if(le.begin(), le.end(), [&](auto& x) { return x.binding == e.binding; });
      VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      w.dstSet = g->set;
      w.dstBinding = e.binding;
      w.descriptorCount = 1;
      w.descriptorType = descriptor_type(l.type);
      if (auto* bb = std::get_if<BufferBinding>(&e.resource)) {
        auto& impl = Access::impl(*bb->buffer);
        g->live.push_back(impl);
        // Without a size the range runs from the offset to the end of the buffer.
        bufs[i] = {como<BufferVk>(impl).b, bb->offset, bb->size.value_or(VK_WHOLE_SIZE)};
        w.pBufferInfo = &bufs[i];
      } else if (auto* s = std::get_if<std::shared_ptr<Sampler>>(&e.resource)) {
        auto& impl = Access::impl(**s);
        g->live.push_back(impl);
        imgs[i].sampler = como<SamplerVk>(impl).s;
        w.pImageInfo = &imgs[i];
      } else {
        auto& v = std::get<std::shared_ptr<TextureView>>(e.resource);
        auto& impl = Access::impl(*v);
        g->live.push_back(impl);
        // Storage access works only in the general layout, while sampling uses the read-only one.
        // The layout goes into the descriptor and into `textures`, so the barrier before a pass
        // brings the image to the layout the set was written for.
        const bool storage = w.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        const VkImageLayout lay =
            storage ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        imgs[i].imageView = como<VkView>(impl).v;
        imgs[i].imageLayout = lay;
        g->textures.push_back({como<VkView>(impl).tex, lay});
        w.pImageInfo = &imgs[i];
      }
      ws.push_back(w);
    }
    vkUpdateDescriptorSets(d_->dev, uint32_t(ws.size()), ws.data(), 0, nullptr);
    return std::shared_ptr<Object>(g);
  }

  // Translates the descriptor into Vulkan's state structures, all locals that need to live only
  // until the create call. Viewport and scissor stay dynamic, so one pipeline serves any target
  // size. The entry point names are borrowed from the descriptor.
  std::expected<std::shared_ptr<Object>, Error> create_render_pipeline(
      const RenderPipelineDescriptor& d) override {
    auto p = std::make_shared<PipelineVk>();
    p->d = d_;
    p->pl = como_ptr<PlVk>(Access::impl(*d.layout));
    VkPipelineShaderStageCreateInfo st[2]{{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                          {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    st[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    st[0].module = como<ShaderVk>(Access::impl(*d.vertex.module)).s;
    st[0].pName = d.vertex.entry_point.c_str();
    st[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    st[1].module = como<ShaderVk>(Access::impl(*d.fragment.module)).s;
    st[1].pName = d.fragment.entry_point.c_str();
    // Left empty: no vertex buffers exist, and shaders derive positions from the vertex index.
    VkPipelineVertexInputStateCreateInfo vi{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo ia{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    // Indexed by the PrimitiveTopology value, so the order has to follow that enum.
    static constexpr VkPrimitiveTopology kTop[] = {
        VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
        VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP};
    ia.topology = kTop[size_t(d.primitive.topology)];
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The counts are still required although the values themselves are set while recording.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = d.primitive.cull_mode == CullMode::None    ? VK_CULL_MODE_NONE
                  : d.primitive.cull_mode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                             : VK_CULL_MODE_BACK_BIT;
    // With the flipped viewport, WebGPU's counter-clockwise front face keeps its meaning.
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    std::vector<VkPipelineColorBlendAttachmentState> ats;
    std::vector<VkFormat> formats;
    for (const auto& t : d.targets) {
      // Zero-initialised, so a target without blending keeps blendEnable off and overwrites the
      // pixel.
      VkPipelineColorBlendAttachmentState a{};
      // No translation is needed: the ColorWrites bits have the same values as Vulkan's component
      // bits, so 15 writes all four channels.
      a.colorWriteMask = t.write_mask;
      if (t.blend) {
        a.blendEnable = VK_TRUE;
        a.srcColorBlendFactor = factor(t.blend->color.src_factor);
        a.dstColorBlendFactor = factor(t.blend->color.dst_factor);
        a.colorBlendOp = operation(t.blend->color.operation);
        a.srcAlphaBlendFactor = factor(t.blend->alpha.src_factor);
        a.dstAlphaBlendFactor = factor(t.blend->alpha.dst_factor);
        a.alphaBlendOp = operation(t.blend->alpha.operation);
      }
      ats.push_back(a);
      formats.push_back(vk_format(t.format));
    }
    VkPipelineColorBlendStateCreateInfo cb{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = uint32_t(ats.size());
    cb.pAttachments = ats.data();
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    ds.dynamicStateCount = 2;
    ds.pDynamicStates = dyn;
    // Dynamic rendering has no render pass object, so the pipeline learns its attachment formats
    // from this structure in the pNext chain. They have to match the views used when drawing.
    VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    ri.colorAttachmentCount = uint32_t(formats.size());
    ri.pColorAttachmentFormats = formats.data();
    VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    ci.pNext = &ri;
    ci.stageCount = 2;
    ci.pStages = st;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &ds;
    ci.layout = p->pl->l;
    if (VkResult r = vkCreateGraphicsPipelines(d_->dev, VK_NULL_HANDLE, 1, &ci, nullptr, &p->p);
        !ok(r))
      return std::unexpected(error_vk(r, "vkCreateGraphicsPipelines"));
    return std::shared_ptr<Object>(p);
  }

  std::expected<std::shared_ptr<Object>, Error> create_compute_pipeline(
      const ComputePipelineDescriptor& d) override {
    auto p = std::make_shared<PipelineVk>();
    p->d = d_;
    p->pl = como_ptr<PlVk>(Access::impl(*d.layout));
    VkComputePipelineCreateInfo ci{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    ci.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    ci.stage.module = como<ShaderVk>(Access::impl(*d.compute.module)).s;
    ci.stage.pName = d.compute.entry_point.c_str();
    ci.layout = p->pl->l;
    if (VkResult r = vkCreateComputePipelines(d_->dev, VK_NULL_HANDLE, 1, &ci, nullptr, &p->p);
        !ok(r))
      return std::unexpected(error_vk(r, "vkCreateComputePipelines"));
    return std::shared_ptr<Object>(p);
  }

  // A staging buffer of at least `n` bytes: a free one of the pool when one fits without
  // wasting more than half of it, else a new one rounded up to a power of two.
  std::expected<std::shared_ptr<BufferVk>, Error> staging(uint64_t n) {
    // First fit. For n = 100000 a 128 KiB buffer is taken, since its half, 65536, is not above n,
    // while a 256 KiB one is passed over because half of it is 131072. Small requests count as 64
    // KiB, so they accept buffers up to 128 KiB.
    for (auto it = free_.begin(); it != free_.end(); ++it)
      if ((*it)->size >= n && (*it)->size / 2 <= std::max(n, kMinimalStaging)) {
        auto b = std::move(*it);
        // The buffer leaves the pool here and comes back only through release, so no later write
        // can overwrite data that the GPU has yet to read.
        free_.erase(it);
        return b;
      }
    return buffer_vk(std::bit_ceil(std::max(n, kMinimalStaging)), VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                     true);
  }

  // Copies the data into staging memory now and queues the GPU copy for the next submit. The
  // caller's span is free again on return. A failed staging allocation is reported to the device
  // state, and that write is dropped.
  void write_buffer(const std::shared_ptr<Buffer>& b, uint64_t offset,
                    std::span<const uint8_t> data) override {
    auto st = staging(data.size());
    if (!st) return state_->report(st.error());
    std::memcpy((*st)->memory_map, data.data(), data.size());
    pending_.push_back(Pending{
        *st, como_ptr<BufferVk>(Access::impl(*b)), nullptr, offset, 0, {}, {}, data.size()});
  }

  void write_texture(const ImageCopyTexture& dst, std::span<const uint8_t> data, uint32_t bpr,
                     uint32_t rpi, Extent3d s) override {
    // Repacked tightly: Vulkan measures buffer rows in texels.
    const uint32_t bpt = bytes_per_texel(dst.texture->format());
    // Source rows are `bpr` bytes apart and layers `rpi` rows apart, while the staging copy has no
    // gaps. For 100 four-byte texels with bpr = 512, 400 bytes of each row are copied and row 1
    // lands at byte 400. apply_pending relies on this tight layout.
    const size_t row = size_t(s.width) * bpt;
    const uint64_t total = uint64_t(row) * s.height * s.depth_or_array_layers;
    auto st = staging(total);
    if (!st) return state_->report(st.error());
    auto* out = static_cast<uint8_t*>((*st)->memory_map);
    for (uint32_t z = 0; z < s.depth_or_array_layers; ++z)
      for (uint32_t y = 0; y < s.height; ++y)
        std::memcpy(out + (size_t(z) * s.height + y) * row,
                    data.data() + (size_t(z) * rpi + y) * bpr, row);
    pending_.push_back(Pending{*st, nullptr, como_ptr<VkTexture>(Access::impl(*dst.texture)), 0,
                               dst.mip_level, dst.origin, s, total});
  }

  // Records the queued writes and then all lists, in order, into one command buffer and submits it
  // with a new fence. cb_, live_ and staging_ point into the local Submission during recording and
  // are cleared before it is moved into in_flight_.
  void submit(std::vector<std::unique_ptr<Recording>> lists) override {
    // Reclaiming first returns finished staging buffers to the pool and keeps in_flight_ from
    // growing.
    collect();
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    Submission e;
    // Returning here leaves pending_ untouched, so the queued writes are carried over to a later
    // submit.
    if (!ok(vkAllocateCommandBuffers(d_->dev, &ai, &e.cb))) return;
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(e.cb, &bi);
    cb_ = e.cb;
    live_ = &e.live;
    staging_ = &e.staging;
    apply_pending();
    // Overload resolution picks the record function for each command, so a new command kind does
    // not compile until it has one.
    for (auto& l : lists)
      for (auto& c : l->commands) std::visit([&](auto& x) { record(x); }, c);
    vkEndCommandBuffer(e.cb);
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(d_->dev, &fi, nullptr, &e.fence);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &e.cb;
    const bool good = ok(vkQueueSubmit(d_->queue, 1, &si, e.fence));
    live_ = nullptr;
    staging_ = nullptr;
    cb_ = VK_NULL_HANDLE;
    // Nothing was queued on the GPU, so the resources can be released at once and the fence is
    // never waited on.
    if (!good) {
      release(e);
      return;
    }
    in_flight_.push_back(std::move(e));
  }

  // Blocking read of a host-visible buffer: flushes, waits for the GPU, then copies from the
  // mapping. The buffer must have been created with a map usage, since otherwise there is no
  // mapping, and offset + size must lie inside it.
  std::expected<std::vector<uint8_t>, Error> read_buffer(const std::shared_ptr<Object>& b,
                                                         uint64_t offset, uint64_t size) override {
    // Queued writes reach the GPU only with a submit, so an empty one is made to carry them before
    // reading.
    if (!pending_.empty()) submit({});
    wait();
    // After a loss the memory contents mean nothing, so an error is returned instead of bytes.
    if (state_->is_lost()) return std::unexpected(Error{ErrorFilter::Internal, "device lost"});
    auto& bv = como<BufferVk>(b);
    const auto* p = static_cast<const uint8_t*>(bv.memory_map) + offset;
    // The bytes are copied out, so the result stays valid whatever later happens to the buffer.
    return std::vector<uint8_t>(p, p + size);
  }

  // Once the queue is idle every fence has signalled, so all submissions are released without
  // checking them one by one. Writes still in pending_ are not flushed.
  void wait() override {
    if (!in_flight_.empty()) ok(vkQueueWaitIdle(d_->queue));
    for (auto& e : in_flight_) release(e);
    in_flight_.clear();
  }

  // Waits for running work, then drops its resources along with queued writes that were never
  // submitted. The command pool and the idle staging buffers remain until the destructor.
  void destroy() override {
    vkDeviceWaitIdle(d_->dev);
    for (auto& e : in_flight_) release(e);
    in_flight_.clear();
    pending_.clear();
  }

 private:
  // Call only when the GPU has finished with the submission or never received it: it frees the
  // command buffer and drops what may be the last references to resources.
  void release(Submission& e) {
    if (e.fence) vkDestroyFence(d_->dev, e.fence, nullptr);
    if (e.cb) vkFreeCommandBuffers(d_->dev, pool_, 1, &e.cb);
    e.live.clear();
    // With 6 buffers idle and 4 returning, two are kept and the other two are destroyed by the
    // clear below.
    for (auto& b : e.staging)
      if (free_.size() < kFreeStaging) free_.push_back(std::move(b));
    e.staging.clear();
  }

  // Releases the submissions that have finished, oldest first.
  void collect() {
    while (!in_flight_.empty()) {
      VkResult r = vkGetFenceStatus(d_->dev, in_flight_.front().fence);
      // Work on the single queue is submitted in order, so if the oldest is still running the
      // newer ones are left for later. Any other result, a lost device included, is passed to ok
      // and the submission is released, so the loop still ends.
      if (r == VK_NOT_READY) break;
      ok(r);
      release(in_flight_.front());
      in_flight_.pop_front();
    }
  }

  // A full memory barrier plus the layout transitions of `usages`.
  void barrier(const std::vector<TextureUse>& usages) {
    VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    std::vector<VkImageMemoryBarrier> ib;
    for (const auto& u : usages) {
      // Already in the right layout: no transition is needed, and the global memory barrier below
      // still orders the accesses.
      if (u.tex->layout == u.layout) continue;
      // Barriers within one call are not ordered among themselves, so an image may be listed just
      // once. The first entry decides.
      if (std::any_of(ib.begin(), ib.end(), [&](auto& x) { return x.image == u.tex->img; }))
        continue;
      VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
      b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
      b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
      b.oldLayout = u.tex->layout;
      b.newLayout = u.layout;
      b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.image = u.tex->img;
      // All mips and layers move together; the single layout field of VkTexture depends on it.
      b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                            VK_REMAINING_ARRAY_LAYERS};
      ib.push_back(b);
      // Updated while recording, ahead of the GPU, so the next barrier recorded starts from the
      // layout this one leaves.
      u.tex->layout = u.layout;
    }
    // Issued even when the list of images is empty: copies between buffers depend on the memory
    // barrier alone to see earlier writes.
    vkCmdPipelineBarrier(cb_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0, nullptr,
                         uint32_t(ib.size()), ib.data());
  }

  // Builds the copy region for both directions. Row length and image height describe the buffer
  // side, in texels and rows.
  VkBufferImageCopy region(uint64_t offset, uint32_t row_texels, uint32_t rows, uint32_t mip,
                           Origin3d o, Extent3d s, const TextureDescriptor& td) {
    VkBufferImageCopy r{};
    r.bufferOffset = offset;
    r.bufferRowLength = row_texels;
    r.bufferImageHeight = rows;
    // The third coordinate goes to different fields. Origin z = 3 with a depth of 2 means slices 3
    // and 4 of a 3D image, or array layers 3 and 4 of a 2D one.
    const bool d3 = td.dimension == TextureDimension::D3;
    r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, d3 ? 0 : o.z,
                          d3 ? 1 : s.depth_or_array_layers};
    r.imageOffset = {int32_t(o.x), int32_t(o.y), int32_t(d3 ? o.z : 0)};
    r.imageExtent = {s.width, s.height, d3 ? s.depth_or_array_layers : 1};
    return r;
  }

  // Turns each queued write into a GPU copy, in call order. A barrier precedes each one, so
  // overlapping writes land in the order they were made and the last one wins.
  void apply_pending() {
    for (auto& p : pending_) {
      if (p.tex) {
        barrier({{p.tex, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
        auto r = region(0, p.size.width, p.size.height, p.mip, p.origin, p.size, p.tex->td);
        vkCmdCopyBufferToImage(cb_, p.staging->b, p.tex->img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               1, &r);
        live_->push_back(p.tex);
      } else if (!p.staging) {
        barrier({});
        // An entry without staging is the clear queued by create_buffer. It sits in the queue
        // before any write to that buffer, so it cannot erase later data.
        vkCmdFillBuffer(cb_, p.buffer->b, 0, VK_WHOLE_SIZE, 0);
        live_->push_back(p.buffer);
      } else {
        barrier({});
        VkBufferCopy r{0, p.offset, p.bytes};
        vkCmdCopyBuffer(cb_, p.staging->b, p.buffer->b, 1, &r);
        live_->push_back(p.buffer);
      }
      // Handed to the submission, which returns it to the pool after its fence has signalled.
      if (p.staging) staging_->push_back(p.staging);
    }
    pending_.clear();
  }

  // Textures used by the bind groups of a pass; a texture both sampled and written as
  // storage takes the general layout.
  std::vector<TextureUse> usages_of(const std::vector<CmdPass>& cmds) {
    // Gathered for the whole pass in advance, because layout transitions are not allowed once
    // rendering has begun. The lookup by texture keeps one entry per image, however many groups
    // use it.
    std::vector<TextureUse> usages;
    for (const auto& c : cmds) {
      auto* b = std::get_if<CmdSetBindGroup>(&c);
      if (!b) continue;
      auto& g = como<BindGroupVk>(Access::impl(*b->group));
      for (const auto& u : g.textures) {
        auto it =
            std::find_if(usages.begin(), usages.end(), [&](auto& x) { return x.tex == u.tex; });
        if (it == usages.end()) usages.push_back(u);
        else if (it->layout != u.layout) it->layout = VK_IMAGE_LAYOUT_GENERAL;
      }
    }
    return usages;
  }

  // Replays the commands of a render or compute pass. Bind groups are only noted when set and
  // bound at each draw or dispatch, because binding needs the layout of the pipeline then in
  // force. A pipeline therefore has to be set before the first draw or dispatch.
  void pass_commands(const std::vector<CmdPass>& cmds, VkPipelineBindPoint bind_point, uint32_t w,
                     uint32_t h) {
    PipelineVk* actual = nullptr;
    // Plain pointers indexed by group number, null where nothing was set. live_ owns the groups at
    // the same time, so they stay valid for the pass.
    std::vector<BindGroupVk*> groups;
    auto bind_groups = [&] {
      // Binds only slots that the pipeline layout has and that were set: with two set layouts and
      // groups in slots 0 and 3, only slot 0 is bound.
      for (uint32_t i = 0; i < actual->pl->bgls.size() && i < groups.size(); ++i)
        if (groups[i])
          vkCmdBindDescriptorSets(cb_, bind_point, actual->pl->l, i, 1, &groups[i]->set, 0,
                                  nullptr);
    };
    for (const auto& c : cmds) {
      if (auto* p = std::get_if<CmdSetRenderPipeline>(&c)) {
        auto& impl = Access::impl(*p->pipeline);
        live_->push_back(impl);
        actual = &como<PipelineVk>(impl);
        vkCmdBindPipeline(cb_, bind_point, actual->p);
      } else if (auto* p = std::get_if<CmdSetComputePipeline>(&c)) {
        auto& impl = Access::impl(*p->pipeline);
        live_->push_back(impl);
        actual = &como<PipelineVk>(impl);
        vkCmdBindPipeline(cb_, bind_point, actual->p);
      } else if (auto* b = std::get_if<CmdSetBindGroup>(&c)) {
        auto& impl = Access::impl(*b->group);
        live_->push_back(impl);
        // Slots may be set in any order, so the table grows as needed and fills the gaps with
        // null.
        if (groups.size() <= b->index) groups.resize(b->index + 1, nullptr);
        groups[b->index] = &como<BindGroupVk>(impl);
      } else if (auto* s = std::get_if<CmdScissor>(&c)) {
        VkRect2D r{{int32_t(s->x), int32_t(s->y)}, {s->w, s->h}};
        vkCmdSetScissor(cb_, 0, 1, &r);
      } else if (auto* v = std::get_if<CmdViewport>(&c)) {
        // The viewport starts at the bottom edge and has negative height, which flips y. For y = 0
        // and h = 600 it becomes y = 600 and height -600, so NDC +1 lands on row 0 and -1 on row
        // 600.
        VkViewport vp{v->x, v->y + v->h, v->w, -v->h, v->min_depth, v->max_depth};
        vkCmdSetViewport(cb_, 0, 1, &vp);
      } else if (auto* d = std::get_if<CmdDraw>(&c)) {
        bind_groups();
        vkCmdDraw(cb_, d->vertex_count, d->instance_count, d->first_vertex, d->first_instance);
      } else if (auto* d = std::get_if<CmdDispatch>(&c)) {
        bind_groups();
        vkCmdDispatch(cb_, d->x, d->y, d->z);
      }
    }
    (void)w;
    (void)h;
  }

  // Collects the layouts of all textures first, issues one barrier, and only then begins
  // rendering, as the transitions have to happen outside it.
  void record(CmdRenderPass& p) {
    auto usages = usages_of(p.cmds);
    std::vector<VkRenderingAttachmentInfo> ats;
    for (const auto& a : p.attachments) {
      auto& impl = Access::impl(*a.view);
      live_->push_back(impl);
      auto& v = como<VkView>(impl);
      usages.push_back({v.tex, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
      VkRenderingAttachmentInfo ai{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
      ai.imageView = v.v;
      ai.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      ai.loadOp =
          a.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
      ai.storeOp = a.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                             : VK_ATTACHMENT_STORE_OP_DONT_CARE;
      // Vulkan reads the clear colour only with the clear load operation, so it can be filled in
      // unconditionally.
      ai.clearValue.color = {{float(a.clear_value.r), float(a.clear_value.g),
                              float(a.clear_value.b), float(a.clear_value.a)}};
      ats.push_back(ai);
    }
    barrier(usages);
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {p.width, p.height}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = uint32_t(ats.size());
    ri.pColorAttachments = ats.data();
    vkCmdBeginRendering(cb_, &ri);
    // Default viewport and scissor cover the whole target. Both are dynamic state and must be set
    // before a draw, even if the pass never sets its own.
    VkViewport vp{0, float(p.height), float(p.width), -float(p.height), 0, 1};
    vkCmdSetViewport(cb_, 0, 1, &vp);
    VkRect2D sc{{0, 0}, {p.width, p.height}};
    vkCmdSetScissor(cb_, 0, 1, &sc);
    pass_commands(p.cmds, VK_PIPELINE_BIND_POINT_GRAPHICS, p.width, p.height);
    vkCmdEndRendering(cb_);
  }

  // No begin or end is needed for compute; one barrier before the pass brings every texture it
  // uses into its layout.
  void record(CmdComputePass& p) {
    barrier(usages_of(p.cmds));
    pass_commands(p.cmds, VK_PIPELINE_BIND_POINT_COMPUTE, 0, 0);
  }

  // The barrier makes earlier writes to the source visible and keeps this copy behind earlier
  // writes to the target.
  void record(CmdCopyBufferToBuffer& c) {
    barrier({});
    auto& s = Access::impl(*c.src);
    auto& d = Access::impl(*c.dst);
    live_->push_back(s);
    live_->push_back(d);
    VkBufferCopy r{c.src_offset, c.dst_offset, c.size};
    vkCmdCopyBuffer(cb_, como<BufferVk>(s).b, como<BufferVk>(d).b, 1, &r);
  }

  void record(CmdCopyBufferTexture& c) {
    auto& bi = Access::impl(*c.buffer);
    auto tex = como_ptr<VkTexture>(Access::impl(*c.texture));
    live_->push_back(bi);
    live_->push_back(tex);
    // One command type serves both directions; the texture is the target or the source depending
    // on `to_texture`, and the same layout is passed to the barrier and to the copy.
    const VkImageLayout lay =
        c.to_texture ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier({{tex, lay}});
    const uint32_t bpt = bytes_per_texel(tex->td.format);
    // Vulkan counts row length in texels: 1024 bytes per row are 256 texels of Rgba8Unorm but 128
    // of Rgba16Float. The byte count must therefore be a multiple of the texel size.
    auto r = region(c.offset, c.bytes_per_row / bpt, c.rows_per_image, c.mip_level, c.origin,
                    c.size, tex->td);
    if (c.to_texture) vkCmdCopyBufferToImage(cb_, como<BufferVk>(bi).b, tex->img, lay, 1, &r);
    else vkCmdCopyImageToBuffer(cb_, tex->img, lay, como<BufferVk>(bi).b, 1, &r);
  }

  // Declared first, so it is released last, after the containers of buffers and submissions below.
  DispRef d_;
  DeviceState* state_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  // In submission order, oldest at the front, which collect relies on.
  std::deque<Submission> in_flight_;
  // Holds references to the targets, so a resource dropped by the caller survives until its queued
  // write has been submitted.
  std::vector<Pending> pending_;
  VkCommandBuffer cb_ = VK_NULL_HANDLE;  // while a submission is recorded
  // Points into the Submission being recorded, like staging_; null outside submit, so the
  // recording functions can run only from there.
  std::vector<std::shared_ptr<Object>>* live_ = nullptr;
  std::vector<std::shared_ptr<BufferVk>>* staging_ = nullptr;
  // Idle staging buffers, no longer in use by the GPU.
  std::vector<std::shared_ptr<BufferVk>> free_;
};

// ---- adapters and instance ----

DeviceType type_of(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return DeviceType::Cpu;
    // Also takes in Vulkan's own "other" type and any value added later.
    default:
      return DeviceType::Other;
  }
}

class AdapterVk final : public AdapterImpl {
 public:
  [[nodiscard]] VkPhysicalDevice physical() const { return f_; }
  [[nodiscard]] VkInstance instance() const { return n_->inst; }
  // Queries the driver once and stores info, limits and format usages, so later reads cost no
  // Vulkan calls. The family must support graphics and compute, which adapters() checks.
  AdapterVk(std::shared_ptr<Core> n, VkPhysicalDevice f, uint32_t family)
      : n_(std::move(n)), f_(f), family_(family) {
    VkPhysicalDeviceMaintenance3Properties m3{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES};
    VkPhysicalDeviceDriverProperties dp{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    // The three structures form one pNext chain, p2 to dp to m3, and a single call fills them all.
    dp.pNext = &m3;
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    p2.pNext = &dp;
    vkGetPhysicalDeviceProperties2(f, &p2);
    const auto& p = p2.properties;
    info.name = p.deviceName;
    info.vendor = p.vendorID;
    info.device = p.deviceID;
    info.device_type = type_of(p.deviceType);
    info.driver = dp.driverName;
    info.driver_info = dp.driverInfo;
    info.backend = Backend::Vulkan;
    const auto& v = p.limits;
    Limits& l = limits;
    l.max_texture_dimension_1d = v.maxImageDimension1D;
    // A 2D texture may become a render target, so the framebuffer limits count too: 16384, 16384
    // and 8192 give 8192.
    l.max_texture_dimension_2d =
        std::min({v.maxImageDimension2D, v.maxFramebufferWidth, v.maxFramebufferHeight});
    l.max_texture_dimension_3d = v.maxImageDimension3D;
    l.max_texture_array_layers = v.maxImageArrayLayers;
    // Large driver values are capped: 32 bound sets become 8. The sum below is then at most 8 + 16
    // = 24.
    l.max_bind_groups = std::min(v.maxBoundDescriptorSets, 8u);
    l.max_bind_groups_plus_vertex_buffers =
        l.max_bind_groups + std::min(v.maxVertexInputBindings, 16u);
    l.max_bindings_per_bind_group = 1000;
    l.max_dynamic_uniform_buffers_per_pipeline_layout = v.maxDescriptorSetUniformBuffersDynamic;
    l.max_dynamic_storage_buffers_per_pipeline_layout = v.maxDescriptorSetStorageBuffersDynamic;
    l.max_sampled_textures_per_shader_stage = v.maxPerStageDescriptorSampledImages;
    l.max_samplers_per_shader_stage = v.maxPerStageDescriptorSamplers;
    l.max_storage_buffers_per_shader_stage = v.maxPerStageDescriptorStorageBuffers;
    l.max_storage_textures_per_shader_stage = v.maxPerStageDescriptorStorageImages;
    l.max_uniform_buffers_per_shader_stage = v.maxPerStageDescriptorUniformBuffers;
    l.max_uniform_buffer_binding_size = v.maxUniformBufferRange;
    l.max_storage_buffer_binding_size = v.maxStorageBufferRange;
    l.min_uniform_buffer_offset_alignment = uint32_t(v.minUniformBufferOffsetAlignment);
    l.min_storage_buffer_offset_alignment = uint32_t(v.minStorageBufferOffsetAlignment);
    l.max_vertex_buffers = std::min(v.maxVertexInputBindings, 16u);
    l.max_buffer_size = m3.maxMemoryAllocationSize;
    l.max_vertex_attributes = std::min(v.maxVertexInputAttributes, 32u);
    l.max_vertex_buffer_array_stride = v.maxVertexInputBindingStride;
    // The driver counts scalar components and the interface four-component variables: 128
    // components give 32.
    l.max_inter_stage_shader_variables = v.maxVertexOutputComponents / 4;
    l.max_color_attachments = std::min(v.maxColorAttachments, 8u);
    l.max_color_attachment_bytes_per_sample = 128;
    l.max_compute_workgroup_storage_size = v.maxComputeSharedMemorySize;
    l.max_compute_invocations_per_workgroup = v.maxComputeWorkGroupInvocations;
    l.max_compute_workgroup_size_x = v.maxComputeWorkGroupSize[0];
    l.max_compute_workgroup_size_y = v.maxComputeWorkGroupSize[1];
    l.max_compute_workgroup_size_z = v.maxComputeWorkGroupSize[2];
    // The interface has one value for all three axes, so the smallest has to be reported.
    l.max_compute_workgroups_per_dimension =
        std::min({v.maxComputeWorkGroupCount[0], v.maxComputeWorkGroupCount[1],
                  v.maxComputeWorkGroupCount[2]});
    // No bound is stated here, so every 32-bit request passes the check.
    l.max_non_sampler_bindings = UINT32_MAX;
    l.max_immediate_size = v.maxPushConstantsSize;
    // Runs through all formats by number and translates the features of optimal tiling, the tiling
    // create_texture uses. It ends at Rgba32Float, so that must remain the last enumerator.
    for (uint32_t i = 0; i <= index_of(TextureFormat::Rgba32Float); ++i) {
      VkFormatProperties fp;
      vkGetPhysicalDeviceFormatProperties(f, vk_format(static_cast<TextureFormat>(i)), &fp);
      const auto t = fp.optimalTilingFeatures;
      uint32_t u = 0;
      if (t & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) u |= TextureUsage::COPY_SRC;
      if (t & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) u |= TextureUsage::COPY_DST;
      if (t & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) u |= TextureUsage::TEXTURE_BINDING;
      if (t & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) u |= TextureUsage::STORAGE_BINDING;
      if (t & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) u |= TextureUsage::RENDER_ATTACHMENT;
      usages_by_format[i] = u;
    }
  }

  // Creates the VkDevice with one queue and wraps it. The DeviceCore takes a reference to the
  // instance, so the device does not depend on this adapter staying alive. Vulkan failures come
  // back as text.
  std::expected<std::unique_ptr<DeviceImpl>, std::string> create_device(
      const DeviceDescriptor&, const std::shared_ptr<DeviceState>& state) override {
    // Vulkan has no memory hint of its own; every allocation is made to measure anyway.
    float priority = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = family_;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // Features are off unless enabled here, and render passes are recorded with
    // vkCmdBeginRendering. adapters() has already left out devices without it.
    f13.dynamicRendering = VK_TRUE;
    uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(f_, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> exts(n);
    vkEnumerateDeviceExtensionProperties(f_, nullptr, &n, exts.data());
    // The swapchain extension is asked for only when present, because a missing extension would
    // make device creation fail. An adapter that cannot present still works for offscreen
    // rendering and compute.
    std::vector<const char*> request;
    for (auto& e : exts)
      if (std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0)
        request.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    ci.pNext = &f13;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &qi;
    ci.enabledExtensionCount = uint32_t(request.size());
    ci.ppEnabledExtensionNames = request.data();
    auto d = std::make_shared<DeviceCore>();
    d->core = n_;
    d->phys = f_;
    d->family = family_;
    vkGetPhysicalDeviceMemoryProperties(f_, &d->mem);
    if (VkResult r = vkCreateDevice(f_, &ci, nullptr, &d->dev); r != VK_SUCCESS)
      return std::unexpected(fmt::format("vkCreateDevice failed (VkResult {})", int(r)));
    vkGetDeviceQueue(d->dev, family_, 0, &d->queue);
    auto dev = std::make_unique<DeviceVk>(d, state.get());
    // On failure `dev` and then the last reference to the DeviceCore go, which destroys the
    // VkDevice.
    if (auto r = dev->start(); !r) return std::unexpected(r.error());
    return std::unique_ptr<DeviceImpl>(std::move(dev));
  }

 private:
  std::shared_ptr<Core> n_;
  VkPhysicalDevice f_;
  uint32_t family_;
};

class VkInstanceImpl final : public InstanceImpl {
 public:
  explicit VkInstanceImpl(std::shared_ptr<Core> n) : n_(std::move(n)) {}

  // Queries the driver anew on each call and returns new adapter objects. Devices the backend
  // cannot drive are left out, so the result may be empty.
  std::vector<std::shared_ptr<AdapterImpl>> adapters() override {
    std::vector<std::shared_ptr<AdapterImpl>> out;
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(n_->inst, &n, nullptr);
    std::vector<VkPhysicalDevice> fs(n);
    vkEnumeratePhysicalDevices(n_->inst, &n, fs.data());
    for (auto f : fs) {
      VkPhysicalDeviceProperties p;
      vkGetPhysicalDeviceProperties(f, &p);
      // Checked before the feature query because VkPhysicalDeviceVulkan13Features is meant for 1.3
      // devices. A 1.3 loader can still list older devices.
      if (p.apiVersion < VK_API_VERSION_1_3) continue;
      VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
      VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
      f2.pNext = &f13;
      vkGetPhysicalDeviceFeatures2(f, &f2);
      if (!f13.dynamicRendering) continue;
      uint32_t nq = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(f, &nq, nullptr);
      std::vector<VkQueueFamilyProperties> qs(nq);
      vkGetPhysicalDeviceQueueFamilyProperties(f, &nq, qs.data());
      for (uint32_t i = 0; i < nq; ++i) {
        // One family has to do both, since each device gets a single queue for render and compute
        // passes. The first match is used and the device is listed once.
        const auto need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
        if ((qs[i].queueFlags & need) == need) {
          out.push_back(std::make_shared<AdapterVk>(n_, f, i));
          break;
        }
      }
    }
    return out;
  }
  // True only when the layer was enabled and the messenger was created, not merely because
  // validation was requested.
  bool active_validation() const override { return n_->validation; }

 private:
  std::shared_ptr<Core> n_;
};

// Asking for a layer that is not installed would make vkCreateInstance fail, so it is looked up
// first.
bool has_layer(const char* name) {
  uint32_t n = 0;
  vkEnumerateInstanceLayerProperties(&n, nullptr);
  std::vector<VkLayerProperties> ls(n);
  vkEnumerateInstanceLayerProperties(&n, ls.data());
  return std::any_of(ls.begin(), ls.end(),
                     [&](auto& l) { return std::strcmp(l.layerName, name) == 0; });
}

}  // namespace

// Returns null when Vulkan 1.3 is unavailable or the instance cannot be created; no error is
// raised. Validation is optional and never prevents creation by being absent.
std::shared_ptr<InstanceImpl> vulkan_instance_impl(const InstanceDescriptor& desc) {
  uint32_t version = 0;
  if (vkEnumerateInstanceVersion(&version) != VK_SUCCESS || version < VK_API_VERSION_1_3)
    return nullptr;
  uint32_t n = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> exts(n);
  vkEnumerateInstanceExtensionProperties(nullptr, &n, exts.data());
  auto has = [&](const char* e) {
    return std::any_of(exts.begin(), exts.end(),
                       [&](auto& x) { return std::strcmp(x.extensionName, e) == 0; });
  };
  // Window-system extensions when present, so surfaces of X11 windows can be made later.
  std::vector<const char*> request;
  // Requested one at a time according to availability, so a machine without X11 support still gets
  // an instance.
  for (const char* e : {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_xcb_surface"})
    if (has(e)) request.push_back(e);
  auto core = std::make_shared<Core>();
  std::vector<const char*> layers;
  const char* kValidation = "VK_LAYER_KHRONOS_validation";
  // All three conditions have to hold: without the debug extension the layer's messages could not
  // be delivered to on_message.
  if (desc.validation && has_layer(kValidation) && has(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
    layers.push_back(kValidation);
    request.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    core->validation = true;
    core->messages = desc.on_validation_message;
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "orbelin";
  app.pEngineName = "platform-gpu";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ci.pApplicationInfo = &app;
  ci.enabledLayerCount = uint32_t(layers.size());
  ci.ppEnabledLayerNames = layers.data();
  ci.enabledExtensionCount = uint32_t(request.size());
  ci.ppEnabledExtensionNames = request.data();
  if (vkCreateInstance(&ci, nullptr, &core->inst) != VK_SUCCESS) {
    // The handle is reset so that ~Core does not try to destroy an instance that was never made.
    core->inst = VK_NULL_HANDLE;
    return nullptr;
  }
  if (core->validation) {
    VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    mi.pfnUserCallback = on_message;
    // A plain pointer to the Core. Its address is fixed because it lives in a shared_ptr and is
    // never copied or moved.
    mi.pUserData = core.get();
    // An extension function, so its address comes from the instance. If it is missing or fails,
    // the instance is still returned and reports validation as inactive.
    auto f = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(core->inst, "vkCreateDebugUtilsMessengerEXT"));
    if (!f || f(core->inst, &mi, nullptr, &core->msgr) != VK_SUCCESS) core->validation = false;
  }
  return std::make_shared<VkInstanceImpl>(std::move(core));
}

// ---- raw handles for the window-surface code ----

// An instance may hold several backends: its Vulkan instance is the one behind its
// Vulkan adapters.
std::optional<VkInstance> vulkan_instance(Instance& instance) {
  // Stops at the first adapter of this backend, as they all share one instance. Without a usable
  // Vulkan adapter the result is empty, even if a VkInstance exists. The handle is borrowed and
  // must not be destroyed by the caller.
  for (const auto& a : instance.enumerate_adapters())
    if (auto* vk = dynamic_cast<AdapterVk*>(Access::impl_adapter(*a).get())) return vk->instance();
  return std::nullopt;
}

// The cast doubles as the backend test: an adapter of another backend gives an empty result.
std::optional<VkPhysicalDevice> vulkan_physical_device(const Adapter& adapter) {
  auto* a = dynamic_cast<AdapterVk*>(Access::impl_adapter(adapter).get());
  if (a == nullptr) return std::nullopt;
  return a->physical();
}

// Hands out the device's own handles. They remain owned by the device, and the queue is the same
// one submit uses, so both users have to keep their access to it from overlapping, as Vulkan
// requires.
std::optional<VulkanDevice> vulkan_device(const Device& device) {
  auto* d = dynamic_cast<DeviceVk*>(Access::state(device)->impl.get());
  if (d == nullptr) return std::nullopt;
  const auto& x = d->core();
  return VulkanDevice{x.phys, x.dev, x.queue, x.family};
}

// The layout is a snapshot from the last recorded submission. A later submit can change it, so
// fetch it again right before use.
std::optional<VulkanImage> vulkan_image(const Texture& texture) {
  auto* t = dynamic_cast<VkTexture*>(Access::impl(texture).get());
  if (t == nullptr) return std::nullopt;
  return VulkanImage{t->img, t->layout};
}

}  // namespace platform::gpu::detail
