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
#include "platform/gpu/detail/vulkan_crudo.hpp"
#include "platform/gpu/vulkan_swapchain.hpp"

namespace platform::gpu::detail {

namespace {

// ---- shared owners of the Vulkan instance and device ----

struct Nucleo {
  VkInstance inst = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT msgr = VK_NULL_HANDLE;
  std::function<void(bool, std::string_view)> mensajes;
  bool validacion = false;
  ~Nucleo() {
    if (msgr) {
      auto f = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(inst, "vkDestroyDebugUtilsMessengerEXT"));
      if (f) f(inst, msgr, nullptr);
    }
    if (inst) vkDestroyInstance(inst, nullptr);
  }
};

VKAPI_ATTR VkBool32 VKAPI_CALL al_mensaje(VkDebugUtilsMessageSeverityFlagBitsEXT sev,
                                          VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT* d,
                                          void* user) {
  auto* n = static_cast<Nucleo*>(user);
  const bool error = sev & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  std::string_view texto = d && d->pMessage ? d->pMessage : "";
  if (n->mensajes) {
    n->mensajes(error, texto);
  } else {
    std::lock_guard l(base::cerrojo_stderr());
    (void)base::escribir_todo_stderr(fmt::format("gpu: vulkan {}: {}\n", error ? "error" : "warning", texto));
  }
  return VK_FALSE;
}

struct Dispositivo {
  std::shared_ptr<Nucleo> nucleo;
  VkPhysicalDevice fis = VK_NULL_HANDLE;
  VkDevice dev = VK_NULL_HANDLE;
  VkQueue cola = VK_NULL_HANDLE;
  uint32_t familia = 0;
  VkPhysicalDeviceMemoryProperties mem{};
  ~Dispositivo() {
    if (dev) {
      vkDeviceWaitIdle(dev);
      vkDestroyDevice(dev, nullptr);
    }
  }
};
using DispRef = std::shared_ptr<Dispositivo>;

Error error_vk(VkResult r, std::string_view que) {
  const bool memoria = r == VK_ERROR_OUT_OF_HOST_MEMORY || r == VK_ERROR_OUT_OF_DEVICE_MEMORY;
  return Error{memoria ? ErrorFilter::OutOfMemory : ErrorFilter::Internal, fmt::format("{} failed (VkResult {})", que, int(r))};
}

std::expected<uint32_t, Error> tipo_memoria(const Dispositivo& d, uint32_t bits, VkMemoryPropertyFlags quiero,
                                            VkMemoryPropertyFlags prefiero) {
  for (int pasada = 0; pasada < 2; ++pasada) {
    const VkMemoryPropertyFlags f = pasada == 0 ? quiero | prefiero : quiero;
    for (uint32_t i = 0; i < d.mem.memoryTypeCount; ++i)
      if ((bits & (1u << i)) && (d.mem.memoryTypes[i].propertyFlags & f) == f) return i;
  }
  return std::unexpected(Error{ErrorFilter::OutOfMemory, "no suitable memory type"});
}

// ---- objects ----

struct BufferVk final : Objeto {
  DispRef d;
  VkBuffer b = VK_NULL_HANDLE;
  VkDeviceMemory m = VK_NULL_HANDLE;
  void* mapa = nullptr;
  uint64_t size = 0;
  ~BufferVk() override {
    if (b) vkDestroyBuffer(d->dev, b, nullptr);
    if (m) vkFreeMemory(d->dev, m, nullptr);
  }
};

struct TexturaVk final : Objeto {
  DispRef d;
  VkImage img = VK_NULL_HANDLE;
  VkDeviceMemory m = VK_NULL_HANDLE;
  TextureDescriptor td;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;  // as of the last recorded submission
  ~TexturaVk() override {
    if (img) vkDestroyImage(d->dev, img, nullptr);
    if (m) vkFreeMemory(d->dev, m, nullptr);
  }
};

struct VistaVk final : Objeto {
  DispRef d;
  VkImageView v = VK_NULL_HANDLE;
  std::shared_ptr<TexturaVk> tex;
  ~VistaVk() override {
    if (v) vkDestroyImageView(d->dev, v, nullptr);
  }
};

struct SamplerVk final : Objeto {
  DispRef d;
  VkSampler s = VK_NULL_HANDLE;
  ~SamplerVk() override {
    if (s) vkDestroySampler(d->dev, s, nullptr);
  }
};

struct ShaderVk final : Objeto {
  DispRef d;
  VkShaderModule s = VK_NULL_HANDLE;
  ~ShaderVk() override {
    if (s) vkDestroyShaderModule(d->dev, s, nullptr);
  }
};

struct BglVk final : Objeto {
  DispRef d;
  VkDescriptorSetLayout l = VK_NULL_HANDLE;
  ~BglVk() override {
    if (l) vkDestroyDescriptorSetLayout(d->dev, l, nullptr);
  }
};

struct PlVk final : Objeto {
  DispRef d;
  VkPipelineLayout l = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<Objeto>> bgls;
  ~PlVk() override {
    if (l) vkDestroyPipelineLayout(d->dev, l, nullptr);
  }
};

struct UsoTextura {
  std::shared_ptr<TexturaVk> tex;
  VkImageLayout layout;
};

struct BindGroupVk final : Objeto {
  DispRef d;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<Objeto>> vivos;  // what the set refers to
  std::vector<UsoTextura> texturas;
  ~BindGroupVk() override {
    if (pool) vkDestroyDescriptorPool(d->dev, pool, nullptr);
  }
};

struct PipelineVk final : Objeto {
  DispRef d;
  VkPipeline p = VK_NULL_HANDLE;
  std::shared_ptr<PlVk> pl;
  ~PipelineVk() override {
    if (p) vkDestroyPipeline(d->dev, p, nullptr);
  }
};

template <class T>
T& como(const std::shared_ptr<Objeto>& o) {
  return static_cast<T&>(*o);
}
template <class T>
std::shared_ptr<T> como_ptr(const std::shared_ptr<Objeto>& o) {
  return std::static_pointer_cast<T>(o);
}

VkShaderStageFlags etapas(uint32_t v) {
  VkShaderStageFlags f = 0;
  if (v & ShaderStage::VERTEX) f |= VK_SHADER_STAGE_VERTEX_BIT;
  if (v & ShaderStage::FRAGMENT) f |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (v & ShaderStage::COMPUTE) f |= VK_SHADER_STAGE_COMPUTE_BIT;
  return f;
}

VkDescriptorType tipo_descriptor(const BindingType& t) {
  if (auto* b = std::get_if<BufferBindingLayout>(&t))
    return b->type == BufferBindingType::Uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  if (std::holds_alternative<SamplerBindingLayout>(t)) return VK_DESCRIPTOR_TYPE_SAMPLER;
  if (std::holds_alternative<TextureBindingLayout>(t)) return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
}

VkBlendFactor factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

VkBlendOp operacion(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add: return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min: return VK_BLEND_OP_MIN;
    case BlendOperation::Max: return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

VkSamplerAddressMode direccion(AddressMode a) {
  switch (a) {
    case AddressMode::ClampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  }
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

// ---- the device ----

// A copy queued by write_buffer / write_texture, applied at the start of the next submit.
struct Pendiente {
  std::shared_ptr<BufferVk> staging;  // `bytes` of it are used
  std::shared_ptr<BufferVk> buffer;  // target buffer, or
  std::shared_ptr<TexturaVk> tex;    // target texture
  uint64_t offset = 0;
  uint32_t mip = 0;
  Origin3d origin;
  Extent3d size;
  uint64_t bytes = 0;
};

struct Envio {
  VkFence fence = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<Objeto>> vivos;
  std::vector<std::shared_ptr<BufferVk>> staging;  // back to the pool when done
};

// Staging buffers kept for reuse once their submission has finished.
constexpr size_t kStagingLibres = 8;
constexpr uint64_t kStagingMinimo = 64 * 1024;

class DeviceVk final : public DeviceImpl {
 public:
  DeviceVk(DispRef d, EstadoDevice* estado) : d_(std::move(d)), estado_(estado) {}
  [[nodiscard]] const Dispositivo& disp() const { return *d_; }

  std::expected<void, std::string> iniciar() {
    VkCommandPoolCreateInfo ci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    ci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    ci.queueFamilyIndex = d_->familia;
    if (VkResult r = vkCreateCommandPool(d_->dev, &ci, nullptr, &pool_); r != VK_SUCCESS)
      return std::unexpected(fmt::format("vkCreateCommandPool failed (VkResult {})", int(r)));
    return {};
  }

  ~DeviceVk() override {
    if (!d_->dev) return;
    vkDeviceWaitIdle(d_->dev);
    for (auto& e : en_vuelo_) soltar(e);
    en_vuelo_.clear();
    pendientes_.clear();
    if (pool_) vkDestroyCommandPool(d_->dev, pool_, nullptr);
  }

  // A driver result: a lost device is reported to the front end.
  bool ok(VkResult r) {
    if (r == VK_ERROR_DEVICE_LOST) estado_->perder(DeviceLostReason::Unknown, "vulkan: device lost");
    return r == VK_SUCCESS;
  }

  std::expected<std::shared_ptr<BufferVk>, Error> buffer_vk(uint64_t size, VkBufferUsageFlags uso, bool visible) {
    auto b = std::make_shared<BufferVk>();
    b->d = d_;
    b->size = size;
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    ci.size = std::max<uint64_t>(size, 4);
    ci.usage = uso;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (VkResult r = vkCreateBuffer(d_->dev, &ci, nullptr, &b->b); !ok(r)) return std::unexpected(error_vk(r, "vkCreateBuffer"));
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(d_->dev, b->b, &req);
    auto tipo = visible ? tipo_memoria(*d_, req.memoryTypeBits,
                                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                       VK_MEMORY_PROPERTY_HOST_CACHED_BIT)
                        : tipo_memoria(*d_, req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!tipo) return std::unexpected(tipo.error());
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *tipo;
    if (VkResult r = vkAllocateMemory(d_->dev, &ai, nullptr, &b->m); !ok(r))
      return std::unexpected(error_vk(r, "vkAllocateMemory"));
    vkBindBufferMemory(d_->dev, b->b, b->m, 0);
    if (visible) {
      if (VkResult r = vkMapMemory(d_->dev, b->m, 0, VK_WHOLE_SIZE, 0, &b->mapa); !ok(r))
        return std::unexpected(error_vk(r, "vkMapMemory"));
      // Fresh buffers read as zeros, as WebGPU promises.
      std::memset(b->mapa, 0, ci.size);
    }
    return b;
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_buffer(const BufferDescriptor& d) override {
    VkBufferUsageFlags u = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (d.usage & BufferUsage::UNIFORM) u |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (d.usage & BufferUsage::STORAGE) u |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (d.usage & BufferUsage::VERTEX) u |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (d.usage & BufferUsage::INDEX) u |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (d.usage & BufferUsage::INDIRECT) u |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    const bool visible = d.usage & (BufferUsage::MAP_READ | BufferUsage::MAP_WRITE);
    auto b = buffer_vk(d.size, u, visible);
    if (!b) return std::unexpected(b.error());
    if (!visible) {
      // Device-local memory starts undefined; clear it so reads before writes see zeros.
      pendientes_.push_back(Pendiente{nullptr, *b, nullptr, 0, 0, {}, {}});
    }
    return std::shared_ptr<Objeto>(*b);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_textura(const TextureDescriptor& d) override {
    auto t = std::make_shared<TexturaVk>();
    t->d = d_;
    t->td = d;
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = d.dimension == TextureDimension::D1   ? VK_IMAGE_TYPE_1D
                   : d.dimension == TextureDimension::D3 ? VK_IMAGE_TYPE_3D
                                                         : VK_IMAGE_TYPE_2D;
    ci.format = vk_formato(d.format);
    const bool capas = d.dimension != TextureDimension::D3;
    ci.extent = {d.size.width, d.size.height, capas ? 1 : d.size.depth_or_array_layers};
    ci.mipLevels = d.mip_level_count;
    ci.arrayLayers = capas ? d.size.depth_or_array_layers : 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    VkImageUsageFlags u = 0;
    if (d.usage & TextureUsage::COPY_SRC) u |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (d.usage & TextureUsage::COPY_DST) u |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (d.usage & TextureUsage::TEXTURE_BINDING) u |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (d.usage & TextureUsage::STORAGE_BINDING) u |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (d.usage & TextureUsage::RENDER_ATTACHMENT) u |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.usage = u;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (VkResult r = vkCreateImage(d_->dev, &ci, nullptr, &t->img); !ok(r)) return std::unexpected(error_vk(r, "vkCreateImage"));
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(d_->dev, t->img, &req);
    auto tipo = tipo_memoria(*d_, req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!tipo) return std::unexpected(tipo.error());
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *tipo;
    if (VkResult r = vkAllocateMemory(d_->dev, &ai, nullptr, &t->m); !ok(r))
      return std::unexpected(error_vk(r, "vkAllocateMemory"));
    vkBindImageMemory(d_->dev, t->img, t->m, 0);
    return std::shared_ptr<Objeto>(t);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_vista(const std::shared_ptr<Objeto>& tex, const TextureDescriptor& td,
                                                            TextureFormat f) override {
    auto v = std::make_shared<VistaVk>();
    v->d = d_;
    v->tex = como_ptr<TexturaVk>(tex);
    VkImageViewCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    ci.image = v->tex->img;
    const bool capas = td.size.depth_or_array_layers > 1;
    ci.viewType = td.dimension == TextureDimension::D1   ? VK_IMAGE_VIEW_TYPE_1D
                  : td.dimension == TextureDimension::D3 ? VK_IMAGE_VIEW_TYPE_3D
                  : capas                                ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                         : VK_IMAGE_VIEW_TYPE_2D;
    ci.format = vk_formato(f);
    ci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, td.mip_level_count, 0,
                           td.dimension == TextureDimension::D3 ? 1 : td.size.depth_or_array_layers};
    if (VkResult r = vkCreateImageView(d_->dev, &ci, nullptr, &v->v); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateImageView"));
    return std::shared_ptr<Objeto>(v);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_sampler(const SamplerDescriptor& d) override {
    auto s = std::make_shared<SamplerVk>();
    s->d = d_;
    VkSamplerCreateInfo ci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    ci.magFilter = d.mag_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    ci.minFilter = d.min_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    ci.mipmapMode = d.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    ci.addressModeU = direccion(d.address_mode_u);
    ci.addressModeV = direccion(d.address_mode_v);
    ci.addressModeW = direccion(d.address_mode_w);
    ci.minLod = d.lod_min_clamp;
    ci.maxLod = d.lod_max_clamp;
    ci.anisotropyEnable = VK_FALSE;  // the device is created without samplerAnisotropy
    ci.maxAnisotropy = 1.0f;
    if (VkResult r = vkCreateSampler(d_->dev, &ci, nullptr, &s->s); !ok(r)) return std::unexpected(error_vk(r, "vkCreateSampler"));
    return std::shared_ptr<Objeto>(s);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_shader(const ShaderModuleDescriptor& d) override {
    if (d.spirv.empty())
      return std::unexpected(Error{ErrorFilter::Validation,
                                   fmt::format("shader module '{}': the Vulkan backend needs its SPIR-V", d.label)});
    auto s = std::make_shared<ShaderVk>();
    s->d = d_;
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = d.spirv.size() * 4;
    ci.pCode = d.spirv.data();
    if (VkResult r = vkCreateShaderModule(d_->dev, &ci, nullptr, &s->s); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateShaderModule"));
    return std::shared_ptr<Objeto>(s);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_bgl(const BindGroupLayoutDescriptor& d) override {
    auto l = std::make_shared<BglVk>();
    l->d = d_;
    std::vector<VkDescriptorSetLayoutBinding> bs;
    for (const auto& e : d.entries)
      bs.push_back({e.binding, tipo_descriptor(e.type), 1, etapas(e.visibility), nullptr});
    VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    ci.bindingCount = uint32_t(bs.size());
    ci.pBindings = bs.data();
    if (VkResult r = vkCreateDescriptorSetLayout(d_->dev, &ci, nullptr, &l->l); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateDescriptorSetLayout"));
    return std::shared_ptr<Objeto>(l);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_pl(const PipelineLayoutDescriptor& d) override {
    auto l = std::make_shared<PlVk>();
    l->d = d_;
    std::vector<VkDescriptorSetLayout> sets;
    for (const auto& b : d.bind_group_layouts) {
      l->bgls.push_back(Acceso::impl(*b));
      sets.push_back(como<BglVk>(Acceso::impl(*b)).l);
    }
    VkPipelineLayoutCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    ci.setLayoutCount = uint32_t(sets.size());
    ci.pSetLayouts = sets.data();
    if (VkResult r = vkCreatePipelineLayout(d_->dev, &ci, nullptr, &l->l); !ok(r))
      return std::unexpected(error_vk(r, "vkCreatePipelineLayout"));
    return std::shared_ptr<Objeto>(l);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_bind_group(const BindGroupDescriptor& d) override {
    auto g = std::make_shared<BindGroupVk>();
    g->d = d_;
    const auto& le = d.layout->descriptor().entries;
    std::map<VkDescriptorType, uint32_t> cuenta;
    for (const auto& e : le) cuenta[tipo_descriptor(e.type)]++;
    std::vector<VkDescriptorPoolSize> tam;
    for (auto [t, n] : cuenta) tam.push_back({t, n});
    VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pci.maxSets = 1;
    pci.poolSizeCount = uint32_t(tam.size());
    pci.pPoolSizes = tam.data();
    if (VkResult r = vkCreateDescriptorPool(d_->dev, &pci, nullptr, &g->pool); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateDescriptorPool"));
    auto& bgl = Acceso::impl(*d.layout);
    g->vivos.push_back(bgl);
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = g->pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &como<BglVk>(bgl).l;
    if (VkResult r = vkAllocateDescriptorSets(d_->dev, &ai, &g->set); !ok(r))
      return std::unexpected(error_vk(r, "vkAllocateDescriptorSets"));
    std::vector<VkDescriptorBufferInfo> bufs(d.entries.size());
    std::vector<VkDescriptorImageInfo> imgs(d.entries.size());
    std::vector<VkWriteDescriptorSet> ws;
    for (size_t i = 0; i < d.entries.size(); ++i) {
      const auto& e = d.entries[i];
      const auto& l = *std::find_if(le.begin(), le.end(), [&](auto& x) { return x.binding == e.binding; });
      VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      w.dstSet = g->set;
      w.dstBinding = e.binding;
      w.descriptorCount = 1;
      w.descriptorType = tipo_descriptor(l.type);
      if (auto* bb = std::get_if<BufferBinding>(&e.resource)) {
        auto& impl = Acceso::impl(*bb->buffer);
        g->vivos.push_back(impl);
        bufs[i] = {como<BufferVk>(impl).b, bb->offset, bb->size.value_or(VK_WHOLE_SIZE)};
        w.pBufferInfo = &bufs[i];
      } else if (auto* s = std::get_if<std::shared_ptr<Sampler>>(&e.resource)) {
        auto& impl = Acceso::impl(**s);
        g->vivos.push_back(impl);
        imgs[i].sampler = como<SamplerVk>(impl).s;
        w.pImageInfo = &imgs[i];
      } else {
        auto& v = std::get<std::shared_ptr<TextureView>>(e.resource);
        auto& impl = Acceso::impl(*v);
        g->vivos.push_back(impl);
        const bool storage = w.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        const VkImageLayout lay = storage ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        imgs[i].imageView = como<VistaVk>(impl).v;
        imgs[i].imageLayout = lay;
        g->texturas.push_back({como<VistaVk>(impl).tex, lay});
        w.pImageInfo = &imgs[i];
      }
      ws.push_back(w);
    }
    vkUpdateDescriptorSets(d_->dev, uint32_t(ws.size()), ws.data(), 0, nullptr);
    return std::shared_ptr<Objeto>(g);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_render_pipeline(const RenderPipelineDescriptor& d) override {
    auto p = std::make_shared<PipelineVk>();
    p->d = d_;
    p->pl = como_ptr<PlVk>(Acceso::impl(*d.layout));
    VkPipelineShaderStageCreateInfo st[2]{{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                          {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    st[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    st[0].module = como<ShaderVk>(Acceso::impl(*d.vertex.module)).s;
    st[0].pName = d.vertex.entry_point.c_str();
    st[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    st[1].module = como<ShaderVk>(Acceso::impl(*d.fragment.module)).s;
    st[1].pName = d.fragment.entry_point.c_str();
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    static constexpr VkPrimitiveTopology kTop[] = {VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
                                                   VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
                                                   VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP};
    ia.topology = kTop[size_t(d.primitive.topology)];
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = d.primitive.cull_mode == CullMode::None    ? VK_CULL_MODE_NONE
                  : d.primitive.cull_mode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                             : VK_CULL_MODE_BACK_BIT;
    // With the flipped viewport, WebGPU's counter-clockwise front face keeps its meaning.
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    std::vector<VkPipelineColorBlendAttachmentState> ats;
    std::vector<VkFormat> formatos;
    for (const auto& t : d.targets) {
      VkPipelineColorBlendAttachmentState a{};
      a.colorWriteMask = t.write_mask;
      if (t.blend) {
        a.blendEnable = VK_TRUE;
        a.srcColorBlendFactor = factor(t.blend->color.src_factor);
        a.dstColorBlendFactor = factor(t.blend->color.dst_factor);
        a.colorBlendOp = operacion(t.blend->color.operation);
        a.srcAlphaBlendFactor = factor(t.blend->alpha.src_factor);
        a.dstAlphaBlendFactor = factor(t.blend->alpha.dst_factor);
        a.alphaBlendOp = operacion(t.blend->alpha.operation);
      }
      ats.push_back(a);
      formatos.push_back(vk_formato(t.format));
    }
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = uint32_t(ats.size());
    cb.pAttachments = ats.data();
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    ds.dynamicStateCount = 2;
    ds.pDynamicStates = dyn;
    VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    ri.colorAttachmentCount = uint32_t(formatos.size());
    ri.pColorAttachmentFormats = formatos.data();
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
    if (VkResult r = vkCreateGraphicsPipelines(d_->dev, VK_NULL_HANDLE, 1, &ci, nullptr, &p->p); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateGraphicsPipelines"));
    return std::shared_ptr<Objeto>(p);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_compute_pipeline(const ComputePipelineDescriptor& d) override {
    auto p = std::make_shared<PipelineVk>();
    p->d = d_;
    p->pl = como_ptr<PlVk>(Acceso::impl(*d.layout));
    VkComputePipelineCreateInfo ci{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    ci.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    ci.stage.module = como<ShaderVk>(Acceso::impl(*d.compute.module)).s;
    ci.stage.pName = d.compute.entry_point.c_str();
    ci.layout = p->pl->l;
    if (VkResult r = vkCreateComputePipelines(d_->dev, VK_NULL_HANDLE, 1, &ci, nullptr, &p->p); !ok(r))
      return std::unexpected(error_vk(r, "vkCreateComputePipelines"));
    return std::shared_ptr<Objeto>(p);
  }

  // A staging buffer of at least `n` bytes: a free one of the pool when one fits without
  // wasting more than half of it, else a new one rounded up to a power of two.
  std::expected<std::shared_ptr<BufferVk>, Error> staging(uint64_t n) {
    for (auto it = libres_.begin(); it != libres_.end(); ++it)
      if ((*it)->size >= n && (*it)->size / 2 <= std::max(n, kStagingMinimo)) {
        auto b = std::move(*it);
        libres_.erase(it);
        return b;
      }
    return buffer_vk(std::bit_ceil(std::max(n, kStagingMinimo)), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
  }

  void escribir_buffer(const std::shared_ptr<Buffer>& b, uint64_t offset, std::span<const uint8_t> data) override {
    auto st = staging(data.size());
    if (!st) return estado_->reportar(st.error());
    std::memcpy((*st)->mapa, data.data(), data.size());
    pendientes_.push_back(Pendiente{*st, como_ptr<BufferVk>(Acceso::impl(*b)), nullptr, offset, 0, {}, {}, data.size()});
  }

  void escribir_textura(const ImageCopyTexture& dst, std::span<const uint8_t> data, uint32_t bpr, uint32_t rpi,
                        Extent3d s) override {
    // Repacked tightly: Vulkan measures buffer rows in texels.
    const uint32_t bpt = bytes_por_texel(dst.texture->format());
    const size_t fila = size_t(s.width) * bpt;
    const uint64_t total = uint64_t(fila) * s.height * s.depth_or_array_layers;
    auto st = staging(total);
    if (!st) return estado_->reportar(st.error());
    auto* out = static_cast<uint8_t*>((*st)->mapa);
    for (uint32_t z = 0; z < s.depth_or_array_layers; ++z)
      for (uint32_t y = 0; y < s.height; ++y)
        std::memcpy(out + (size_t(z) * s.height + y) * fila, data.data() + (size_t(z) * rpi + y) * bpr, fila);
    pendientes_.push_back(
        Pendiente{*st, nullptr, como_ptr<TexturaVk>(Acceso::impl(*dst.texture)), 0, dst.mip_level, dst.origin, s, total});
  }

  void enviar(std::vector<std::unique_ptr<Grabacion>> listas) override {
    recoger();
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    Envio e;
    if (!ok(vkAllocateCommandBuffers(d_->dev, &ai, &e.cb))) return;
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(e.cb, &bi);
    cb_ = e.cb;
    vivos_ = &e.vivos;
    staging_ = &e.staging;
    aplicar_pendientes();
    for (auto& l : listas)
      for (auto& c : l->comandos) std::visit([&](auto& x) { grabar(x); }, c);
    vkEndCommandBuffer(e.cb);
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(d_->dev, &fi, nullptr, &e.fence);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &e.cb;
    const bool bien = ok(vkQueueSubmit(d_->cola, 1, &si, e.fence));
    vivos_ = nullptr;
    staging_ = nullptr;
    cb_ = VK_NULL_HANDLE;
    if (!bien) {
      soltar(e);
      return;
    }
    en_vuelo_.push_back(std::move(e));
  }

  std::expected<std::vector<uint8_t>, Error> leer_buffer(const std::shared_ptr<Objeto>& b, uint64_t offset,
                                                         uint64_t size) override {
    if (!pendientes_.empty()) enviar({});
    esperar();
    if (estado_->esta_perdido()) return std::unexpected(Error{ErrorFilter::Internal, "device lost"});
    auto& bv = como<BufferVk>(b);
    const auto* p = static_cast<const uint8_t*>(bv.mapa) + offset;
    return std::vector<uint8_t>(p, p + size);
  }

  void esperar() override {
    if (!en_vuelo_.empty()) ok(vkQueueWaitIdle(d_->cola));
    for (auto& e : en_vuelo_) soltar(e);
    en_vuelo_.clear();
  }

  void destruir() override {
    vkDeviceWaitIdle(d_->dev);
    for (auto& e : en_vuelo_) soltar(e);
    en_vuelo_.clear();
    pendientes_.clear();
  }

 private:
  void soltar(Envio& e) {
    if (e.fence) vkDestroyFence(d_->dev, e.fence, nullptr);
    if (e.cb) vkFreeCommandBuffers(d_->dev, pool_, 1, &e.cb);
    e.vivos.clear();
    for (auto& b : e.staging)
      if (libres_.size() < kStagingLibres) libres_.push_back(std::move(b));
    e.staging.clear();
  }

  // Releases the submissions that have finished, oldest first.
  void recoger() {
    while (!en_vuelo_.empty()) {
      VkResult r = vkGetFenceStatus(d_->dev, en_vuelo_.front().fence);
      if (r == VK_NOT_READY) break;
      ok(r);
      soltar(en_vuelo_.front());
      en_vuelo_.pop_front();
    }
  }

  // A full memory barrier plus the layout transitions of `usos`.
  void barrera(const std::vector<UsoTextura>& usos) {
    VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    std::vector<VkImageMemoryBarrier> ib;
    for (const auto& u : usos) {
      if (u.tex->layout == u.layout) continue;
      if (std::any_of(ib.begin(), ib.end(), [&](auto& x) { return x.image == u.tex->img; })) continue;
      VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
      b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
      b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
      b.oldLayout = u.tex->layout;
      b.newLayout = u.layout;
      b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.image = u.tex->img;
      b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
      ib.push_back(b);
      u.tex->layout = u.layout;
    }
    vkCmdPipelineBarrier(cb_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0, nullptr,
                         uint32_t(ib.size()), ib.data());
  }

  VkBufferImageCopy region(uint64_t offset, uint32_t fila_texeles, uint32_t filas, uint32_t mip, Origin3d o, Extent3d s,
                           const TextureDescriptor& td) {
    VkBufferImageCopy r{};
    r.bufferOffset = offset;
    r.bufferRowLength = fila_texeles;
    r.bufferImageHeight = filas;
    const bool d3 = td.dimension == TextureDimension::D3;
    r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, d3 ? 0 : o.z, d3 ? 1 : s.depth_or_array_layers};
    r.imageOffset = {int32_t(o.x), int32_t(o.y), int32_t(d3 ? o.z : 0)};
    r.imageExtent = {s.width, s.height, d3 ? s.depth_or_array_layers : 1};
    return r;
  }

  void aplicar_pendientes() {
    for (auto& p : pendientes_) {
      if (p.tex) {
        barrera({{p.tex, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
        auto r = region(0, p.size.width, p.size.height, p.mip, p.origin, p.size, p.tex->td);
        vkCmdCopyBufferToImage(cb_, p.staging->b, p.tex->img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
        vivos_->push_back(p.tex);
      } else if (!p.staging) {
        barrera({});
        vkCmdFillBuffer(cb_, p.buffer->b, 0, VK_WHOLE_SIZE, 0);
        vivos_->push_back(p.buffer);
      } else {
        barrera({});
        VkBufferCopy r{0, p.offset, p.bytes};
        vkCmdCopyBuffer(cb_, p.staging->b, p.buffer->b, 1, &r);
        vivos_->push_back(p.buffer);
      }
      if (p.staging) staging_->push_back(p.staging);
    }
    pendientes_.clear();
  }

  // Textures used by the bind groups of a pass; a texture both sampled and written as
  // storage takes the general layout.
  std::vector<UsoTextura> usos_de(const std::vector<CmdPase>& cmds) {
    std::vector<UsoTextura> usos;
    for (const auto& c : cmds) {
      auto* b = std::get_if<CmdSetBindGroup>(&c);
      if (!b) continue;
      auto& g = como<BindGroupVk>(Acceso::impl(*b->group));
      for (const auto& u : g.texturas) {
        auto it = std::find_if(usos.begin(), usos.end(), [&](auto& x) { return x.tex == u.tex; });
        if (it == usos.end())
          usos.push_back(u);
        else if (it->layout != u.layout)
          it->layout = VK_IMAGE_LAYOUT_GENERAL;
      }
    }
    return usos;
  }

  void comandos_de_pase(const std::vector<CmdPase>& cmds, VkPipelineBindPoint enlace, uint32_t w, uint32_t h) {
    PipelineVk* actual = nullptr;
    std::vector<BindGroupVk*> grupos;
    auto enlazar = [&] {
      for (uint32_t i = 0; i < actual->pl->bgls.size() && i < grupos.size(); ++i)
        if (grupos[i]) vkCmdBindDescriptorSets(cb_, enlace, actual->pl->l, i, 1, &grupos[i]->set, 0, nullptr);
    };
    for (const auto& c : cmds) {
      if (auto* p = std::get_if<CmdSetRenderPipeline>(&c)) {
        auto& impl = Acceso::impl(*p->pipeline);
        vivos_->push_back(impl);
        actual = &como<PipelineVk>(impl);
        vkCmdBindPipeline(cb_, enlace, actual->p);
      } else if (auto* p = std::get_if<CmdSetComputePipeline>(&c)) {
        auto& impl = Acceso::impl(*p->pipeline);
        vivos_->push_back(impl);
        actual = &como<PipelineVk>(impl);
        vkCmdBindPipeline(cb_, enlace, actual->p);
      } else if (auto* b = std::get_if<CmdSetBindGroup>(&c)) {
        auto& impl = Acceso::impl(*b->group);
        vivos_->push_back(impl);
        if (grupos.size() <= b->index) grupos.resize(b->index + 1, nullptr);
        grupos[b->index] = &como<BindGroupVk>(impl);
      } else if (auto* s = std::get_if<CmdScissor>(&c)) {
        VkRect2D r{{int32_t(s->x), int32_t(s->y)}, {s->w, s->h}};
        vkCmdSetScissor(cb_, 0, 1, &r);
      } else if (auto* v = std::get_if<CmdViewport>(&c)) {
        VkViewport vp{v->x, v->y + v->h, v->w, -v->h, v->min_depth, v->max_depth};
        vkCmdSetViewport(cb_, 0, 1, &vp);
      } else if (auto* d = std::get_if<CmdDraw>(&c)) {
        enlazar();
        vkCmdDraw(cb_, d->vertex_count, d->instance_count, d->first_vertex, d->first_instance);
      } else if (auto* d = std::get_if<CmdDispatch>(&c)) {
        enlazar();
        vkCmdDispatch(cb_, d->x, d->y, d->z);
      }
    }
    (void)w;
    (void)h;
  }

  void grabar(CmdRenderPass& p) {
    auto usos = usos_de(p.cmds);
    std::vector<VkRenderingAttachmentInfo> ats;
    for (const auto& a : p.attachments) {
      auto& impl = Acceso::impl(*a.view);
      vivos_->push_back(impl);
      auto& v = como<VistaVk>(impl);
      usos.push_back({v.tex, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
      VkRenderingAttachmentInfo ai{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
      ai.imageView = v.v;
      ai.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      ai.loadOp = a.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
      ai.storeOp = a.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
      ai.clearValue.color = {{float(a.clear_value.r), float(a.clear_value.g), float(a.clear_value.b),
                              float(a.clear_value.a)}};
      ats.push_back(ai);
    }
    barrera(usos);
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {p.width, p.height}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = uint32_t(ats.size());
    ri.pColorAttachments = ats.data();
    vkCmdBeginRendering(cb_, &ri);
    VkViewport vp{0, float(p.height), float(p.width), -float(p.height), 0, 1};
    vkCmdSetViewport(cb_, 0, 1, &vp);
    VkRect2D sc{{0, 0}, {p.width, p.height}};
    vkCmdSetScissor(cb_, 0, 1, &sc);
    comandos_de_pase(p.cmds, VK_PIPELINE_BIND_POINT_GRAPHICS, p.width, p.height);
    vkCmdEndRendering(cb_);
  }

  void grabar(CmdComputePass& p) {
    barrera(usos_de(p.cmds));
    comandos_de_pase(p.cmds, VK_PIPELINE_BIND_POINT_COMPUTE, 0, 0);
  }

  void grabar(CmdCopyBufferToBuffer& c) {
    barrera({});
    auto& s = Acceso::impl(*c.src);
    auto& d = Acceso::impl(*c.dst);
    vivos_->push_back(s);
    vivos_->push_back(d);
    VkBufferCopy r{c.src_offset, c.dst_offset, c.size};
    vkCmdCopyBuffer(cb_, como<BufferVk>(s).b, como<BufferVk>(d).b, 1, &r);
  }

  void grabar(CmdCopyBufferTexture& c) {
    auto& bi = Acceso::impl(*c.buffer);
    auto tex = como_ptr<TexturaVk>(Acceso::impl(*c.texture));
    vivos_->push_back(bi);
    vivos_->push_back(tex);
    const VkImageLayout lay = c.hacia_textura ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrera({{tex, lay}});
    const uint32_t bpt = bytes_por_texel(tex->td.format);
    auto r = region(c.offset, c.bytes_per_row / bpt, c.rows_per_image, c.mip_level, c.origin, c.size, tex->td);
    if (c.hacia_textura)
      vkCmdCopyBufferToImage(cb_, como<BufferVk>(bi).b, tex->img, lay, 1, &r);
    else
      vkCmdCopyImageToBuffer(cb_, tex->img, lay, como<BufferVk>(bi).b, 1, &r);
  }

  DispRef d_;
  EstadoDevice* estado_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::deque<Envio> en_vuelo_;
  std::vector<Pendiente> pendientes_;
  VkCommandBuffer cb_ = VK_NULL_HANDLE;  // while a submission is recorded
  std::vector<std::shared_ptr<Objeto>>* vivos_ = nullptr;
  std::vector<std::shared_ptr<BufferVk>>* staging_ = nullptr;
  std::vector<std::shared_ptr<BufferVk>> libres_;
};

// ---- adapters and instance ----

DeviceType tipo_de(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
    default: return DeviceType::Other;
  }
}

class AdapterVk final : public AdapterImpl {
 public:
  [[nodiscard]] VkPhysicalDevice fisico() const { return f_; }
  [[nodiscard]] VkInstance instancia() const { return n_->inst; }
  AdapterVk(std::shared_ptr<Nucleo> n, VkPhysicalDevice f, uint32_t familia) : n_(std::move(n)), f_(f), familia_(familia) {
    VkPhysicalDeviceMaintenance3Properties m3{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES};
    VkPhysicalDeviceDriverProperties dp{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    dp.pNext = &m3;
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    p2.pNext = &dp;
    vkGetPhysicalDeviceProperties2(f, &p2);
    const auto& p = p2.properties;
    info.name = p.deviceName;
    info.vendor = p.vendorID;
    info.device = p.deviceID;
    info.device_type = tipo_de(p.deviceType);
    info.driver = dp.driverName;
    info.driver_info = dp.driverInfo;
    info.backend = Backend::Vulkan;
    const auto& v = p.limits;
    Limits& l = limits;
    l.max_texture_dimension_1d = v.maxImageDimension1D;
    l.max_texture_dimension_2d = std::min({v.maxImageDimension2D, v.maxFramebufferWidth, v.maxFramebufferHeight});
    l.max_texture_dimension_3d = v.maxImageDimension3D;
    l.max_texture_array_layers = v.maxImageArrayLayers;
    l.max_bind_groups = std::min(v.maxBoundDescriptorSets, 8u);
    l.max_bind_groups_plus_vertex_buffers = l.max_bind_groups + std::min(v.maxVertexInputBindings, 16u);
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
    l.max_inter_stage_shader_variables = v.maxVertexOutputComponents / 4;
    l.max_color_attachments = std::min(v.maxColorAttachments, 8u);
    l.max_color_attachment_bytes_per_sample = 128;
    l.max_compute_workgroup_storage_size = v.maxComputeSharedMemorySize;
    l.max_compute_invocations_per_workgroup = v.maxComputeWorkGroupInvocations;
    l.max_compute_workgroup_size_x = v.maxComputeWorkGroupSize[0];
    l.max_compute_workgroup_size_y = v.maxComputeWorkGroupSize[1];
    l.max_compute_workgroup_size_z = v.maxComputeWorkGroupSize[2];
    l.max_compute_workgroups_per_dimension =
        std::min({v.maxComputeWorkGroupCount[0], v.maxComputeWorkGroupCount[1], v.maxComputeWorkGroupCount[2]});
    l.max_non_sampler_bindings = UINT32_MAX;
    l.max_immediate_size = v.maxPushConstantsSize;
    for (uint32_t i = 0; i <= indice(TextureFormat::Rgba32Float); ++i) {
      VkFormatProperties fp;
      vkGetPhysicalDeviceFormatProperties(f, vk_formato(static_cast<TextureFormat>(i)), &fp);
      const auto t = fp.optimalTilingFeatures;
      uint32_t u = 0;
      if (t & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) u |= TextureUsage::COPY_SRC;
      if (t & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) u |= TextureUsage::COPY_DST;
      if (t & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) u |= TextureUsage::TEXTURE_BINDING;
      if (t & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) u |= TextureUsage::STORAGE_BINDING;
      if (t & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) u |= TextureUsage::RENDER_ATTACHMENT;
      usos_por_formato[i] = u;
    }
  }

  std::expected<std::unique_ptr<DeviceImpl>, std::string> crear_device(
      const DeviceDescriptor&, const std::shared_ptr<EstadoDevice>& estado) override {
    // Vulkan has no memory hint of its own; every allocation is made to measure anyway.
    float prioridad = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = familia_;
    qi.queueCount = 1;
    qi.pQueuePriorities = &prioridad;
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    f13.dynamicRendering = VK_TRUE;
    uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(f_, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> exts(n);
    vkEnumerateDeviceExtensionProperties(f_, nullptr, &n, exts.data());
    std::vector<const char*> pedir;
    for (auto& e : exts)
      if (std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0) pedir.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    ci.pNext = &f13;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &qi;
    ci.enabledExtensionCount = uint32_t(pedir.size());
    ci.ppEnabledExtensionNames = pedir.data();
    auto d = std::make_shared<Dispositivo>();
    d->nucleo = n_;
    d->fis = f_;
    d->familia = familia_;
    vkGetPhysicalDeviceMemoryProperties(f_, &d->mem);
    if (VkResult r = vkCreateDevice(f_, &ci, nullptr, &d->dev); r != VK_SUCCESS)
      return std::unexpected(fmt::format("vkCreateDevice failed (VkResult {})", int(r)));
    vkGetDeviceQueue(d->dev, familia_, 0, &d->cola);
    auto dev = std::make_unique<DeviceVk>(d, estado.get());
    if (auto r = dev->iniciar(); !r) return std::unexpected(r.error());
    return std::unique_ptr<DeviceImpl>(std::move(dev));
  }

 private:
  std::shared_ptr<Nucleo> n_;
  VkPhysicalDevice f_;
  uint32_t familia_;
};

class InstanciaVk final : public InstanceImpl {
 public:
  explicit InstanciaVk(std::shared_ptr<Nucleo> n) : n_(std::move(n)) {}

  std::vector<std::shared_ptr<AdapterImpl>> adapters() override {
    std::vector<std::shared_ptr<AdapterImpl>> out;
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(n_->inst, &n, nullptr);
    std::vector<VkPhysicalDevice> fs(n);
    vkEnumeratePhysicalDevices(n_->inst, &n, fs.data());
    for (auto f : fs) {
      VkPhysicalDeviceProperties p;
      vkGetPhysicalDeviceProperties(f, &p);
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
        const auto need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
        if ((qs[i].queueFlags & need) == need) {
          out.push_back(std::make_shared<AdapterVk>(n_, f, i));
          break;
        }
      }
    }
    return out;
  }
  bool validacion_activa() const override { return n_->validacion; }

 private:
  std::shared_ptr<Nucleo> n_;
};

bool hay_capa(const char* nombre) {
  uint32_t n = 0;
  vkEnumerateInstanceLayerProperties(&n, nullptr);
  std::vector<VkLayerProperties> ls(n);
  vkEnumerateInstanceLayerProperties(&n, ls.data());
  return std::any_of(ls.begin(), ls.end(), [&](auto& l) { return std::strcmp(l.layerName, nombre) == 0; });
}

}  // namespace

std::shared_ptr<InstanceImpl> instancia_vulkan(const InstanceDescriptor& desc) {
  uint32_t version = 0;
  if (vkEnumerateInstanceVersion(&version) != VK_SUCCESS || version < VK_API_VERSION_1_3) return nullptr;
  uint32_t n = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> exts(n);
  vkEnumerateInstanceExtensionProperties(nullptr, &n, exts.data());
  auto hay = [&](const char* e) {
    return std::any_of(exts.begin(), exts.end(), [&](auto& x) { return std::strcmp(x.extensionName, e) == 0; });
  };
  // Window-system extensions when present, so surfaces of X11 windows can be made later.
  std::vector<const char*> pedir;
  for (const char* e : {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_xcb_surface"})
    if (hay(e)) pedir.push_back(e);
  auto nucleo = std::make_shared<Nucleo>();
  std::vector<const char*> capas;
  const char* kValidacion = "VK_LAYER_KHRONOS_validation";
  if (desc.validation && hay_capa(kValidacion) && hay(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
    capas.push_back(kValidacion);
    pedir.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    nucleo->validacion = true;
    nucleo->mensajes = desc.on_validation_message;
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "orbelin";
  app.pEngineName = "platform-gpu";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ci.pApplicationInfo = &app;
  ci.enabledLayerCount = uint32_t(capas.size());
  ci.ppEnabledLayerNames = capas.data();
  ci.enabledExtensionCount = uint32_t(pedir.size());
  ci.ppEnabledExtensionNames = pedir.data();
  if (vkCreateInstance(&ci, nullptr, &nucleo->inst) != VK_SUCCESS) {
    nucleo->inst = VK_NULL_HANDLE;
    return nullptr;
  }
  if (nucleo->validacion) {
    VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    mi.pfnUserCallback = al_mensaje;
    mi.pUserData = nucleo.get();
    auto f = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(nucleo->inst, "vkCreateDebugUtilsMessengerEXT"));
    if (!f || f(nucleo->inst, &mi, nullptr, &nucleo->msgr) != VK_SUCCESS) nucleo->validacion = false;
  }
  return std::make_shared<InstanciaVk>(std::move(nucleo));
}

// ---- raw handles for the window-surface code ----

// An instance may hold several backends: its Vulkan instance is the one behind its
// Vulkan adapters.
std::optional<VkInstance> vulkan_instancia(Instance& instance) {
  for (const auto& a : instance.enumerate_adapters())
    if (auto* vk = dynamic_cast<AdapterVk*>(Acceso::impl_adapter(*a).get())) return vk->instancia();
  return std::nullopt;
}

std::optional<VkPhysicalDevice> vulkan_fisico(const Adapter& adapter) {
  auto* a = dynamic_cast<AdapterVk*>(Acceso::impl_adapter(adapter).get());
  if (a == nullptr) return std::nullopt;
  return a->fisico();
}

std::optional<VulkanDispositivo> vulkan_dispositivo(const Device& device) {
  auto* d = dynamic_cast<DeviceVk*>(Acceso::estado(device)->impl.get());
  if (d == nullptr) return std::nullopt;
  const auto& x = d->disp();
  return VulkanDispositivo{x.fis, x.dev, x.cola, x.familia};
}

std::optional<VulkanImagen> vulkan_imagen(const Texture& texture) {
  auto* t = dynamic_cast<TexturaVk*>(Acceso::impl(texture).get());
  if (t == nullptr) return std::nullopt;
  return VulkanImagen{t->img, t->layout};
}

}  // namespace platform::gpu::detail
