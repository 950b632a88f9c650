// Plain value types of the GPU interface: backends, adapters, limits, formats, usages,
// errors and the descriptors every object is created from.
//
// The interface follows WebGPU's object model. Names and debug forms are frozen: other
// layers print them in their diagnostics ("Backends(VULKAN)", "Rgba8Unorm", "Cpu").
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::gpu {

// Forward declarations suffice because the descriptors hold these objects only through shared_ptr.
class Buffer;
class Texture;
class TextureView;
class Sampler;
class ShaderModule;
class BindGroupLayout;
class BindGroup;
class PipelineLayout;
class RenderPipeline;
class ComputePipeline;

// ---- backends and adapters ----

enum class Backend : uint8_t { Empty, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };
// The view points at a string literal, so it stays valid for the whole run. The same holds for the
// other name functions.
[[nodiscard]] std::string_view name(Backend b);

// A set of backends.
struct Backends {
  // Flags start at bit 1 and are not ordered like the Backend enumerators, so use contains to test
  // an enumerator.
  static constexpr uint32_t VULKAN = 1u << 1;
  static constexpr uint32_t GL = 1u << 2;
  static constexpr uint32_t METAL = 1u << 3;
  static constexpr uint32_t DX12 = 1u << 4;
  static constexpr uint32_t BROWSER_WEBGPU = 1u << 5;
  static constexpr uint32_t ALL = VULKAN | GL | METAL | DX12 | BROWSER_WEBGPU;

  uint32_t bits = 0;

  // Every backend except GL.
  [[nodiscard]] static constexpr Backends primary() {
    return {VULKAN | METAL | DX12 | BROWSER_WEBGPU};
  }
  [[nodiscard]] static constexpr Backends gl() { return {GL}; }
  [[nodiscard]] static constexpr Backends vulkan() { return {VULKAN}; }
  [[nodiscard]] static constexpr Backends all() { return {ALL}; }
  // False for Backend::Empty, even on the full set.
  [[nodiscard]] bool contains(Backend b) const;
  friend constexpr bool operator==(Backends, Backends) = default;
};
// "Backends(VULKAN)", "Backends(GL)", "Backends(VULKAN | METAL | DX12 | BROWSER_WEBGPU)",
// "Backends(all)", "Backends(empty)"; other sets list their members in that order.
[[nodiscard]] std::string debug(Backends b);

enum class DeviceType : uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
[[nodiscard]] std::string_view name(DeviceType t);

enum class PowerPreference : uint8_t { None, LowPower, HighPerformance };
[[nodiscard]] std::string_view name(PowerPreference p);

enum class MemoryHints : uint8_t { Performance, MemoryUsage };
[[nodiscard]] std::string_view name(MemoryHints m);

// Description of one adapter for display and selection. The Vulkan backend copies the fields from
// the driver's property structures, so the texts vary by driver.
struct AdapterInfo {
  std::string name;
  uint32_t vendor = 0;
  uint32_t device = 0;
  DeviceType device_type = DeviceType::Other;
  std::string driver;
  std::string driver_info;
  Backend backend = Backend::Empty;
};

// Device limits. The first block is WebGPU's; the second holds the limits of this
// interface that WebGPU does not define.
struct Limits {
  // A zero is the weakest request for a maximum and also what an adapter reports when a limit is
  // left unset. A new field also needs a line in the table in types.cpp that unsatisfied_limit
  // walks.
  uint32_t max_texture_dimension_1d = 0;
  uint32_t max_texture_dimension_2d = 0;
  uint32_t max_texture_dimension_3d = 0;
  uint32_t max_texture_array_layers = 0;
  uint32_t max_bind_groups = 0;
  uint32_t max_bind_groups_plus_vertex_buffers = 0;
  uint32_t max_bindings_per_bind_group = 0;
  uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 0;
  uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 0;
  uint32_t max_sampled_textures_per_shader_stage = 0;
  uint32_t max_samplers_per_shader_stage = 0;
  uint32_t max_storage_buffers_per_shader_stage = 0;
  uint32_t max_storage_textures_per_shader_stage = 0;
  uint32_t max_uniform_buffers_per_shader_stage = 0;
  // Binding and buffer sizes are 64-bit because buffers can pass 4 GiB; the comparison code
  // handles both widths.
  uint64_t max_uniform_buffer_binding_size = 0;
  uint64_t max_storage_buffer_binding_size = 0;
  // For the two alignments a smaller value is the more demanding one, the reverse of the maxima
  // around them.
  uint32_t min_uniform_buffer_offset_alignment = 0;
  uint32_t min_storage_buffer_offset_alignment = 0;
  uint32_t max_vertex_buffers = 0;
  uint64_t max_buffer_size = 0;
  uint32_t max_vertex_attributes = 0;
  uint32_t max_vertex_buffer_array_stride = 0;
  uint32_t max_inter_stage_shader_variables = 0;
  uint32_t max_color_attachments = 0;
  uint32_t max_color_attachment_bytes_per_sample = 0;
  uint32_t max_compute_workgroup_storage_size = 0;
  uint32_t max_compute_invocations_per_workgroup = 0;
  uint32_t max_compute_workgroup_size_x = 0;
  uint32_t max_compute_workgroup_size_y = 0;
  uint32_t max_compute_workgroup_size_z = 0;
  uint32_t max_compute_workgroups_per_dimension = 0;

  uint32_t max_non_sampler_bindings = 0;
  uint32_t max_binding_array_elements_per_shader_stage = 0;
  uint32_t max_binding_array_sampler_elements_per_shader_stage = 0;
  // The subgroup sizes are carried for information and are left out of the comparison in
  // unsatisfied_limit.
  uint32_t min_subgroup_size = 0;
  uint32_t max_subgroup_size = 0;
  uint32_t max_immediate_size = 0;

  // WebGPU's default limits; every limit of the second block 0.
  [[nodiscard]] static Limits webgpu_default();
  friend bool operator==(const Limits&, const Limits&) = default;
};

// The first limit of `requested` that `available` cannot satisfy, as a display text such as
// "limit max_texture_dimension_2d: 16384 requested, 8192 available"; none when all fit.
// Maxima must not exceed the available value, alignments must not be finer.
[[nodiscard]] std::optional<std::string> unsatisfied_limit(const Limits& requested,
                                                           const Limits& available);

// ---- errors ----

enum class ErrorFilter : uint8_t { Validation, OutOfMemory, Internal };

// An error as a value: backend creation calls return it in std::expected, and queued writes, which
// return nothing, report it to the device state instead.
struct Error {
  ErrorFilter type = ErrorFilter::Validation;
  std::string message;
  // "Validation Error: …", "Out of Memory: …", "Internal error: …"; one line.
  [[nodiscard]] std::string text() const;
};

enum class DeviceLostReason : uint8_t { Unknown, Destroyed };
[[nodiscard]] std::string_view name(DeviceLostReason r);

// ---- formats and usages ----

enum class TextureFormat : uint8_t {
  // The Vulkan backend fills its per-format usage table by counting from 0 to Rgba32Float, so
  // these values must stay contiguous with Rgba32Float last.
  R8Unorm,
  R32Float,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgb10a2Unorm,
  Rgba16Float,
  Rgba32Float,
};
[[nodiscard]] std::string_view name(TextureFormat f);
// One texel's size in bytes; formats without a case of their own count as 4.
[[nodiscard]] uint32_t bytes_per_texel(TextureFormat f);
// "[Bgra8Unorm, Rgba8Unorm]".
[[nodiscard]] std::string list(std::span<const TextureFormat> formats);

namespace BufferUsage {
// Flags to be combined with |. The numbering belongs to this interface, so a backend translates it
// flag by flag.
inline constexpr uint32_t MAP_READ = 1u << 0;
inline constexpr uint32_t MAP_WRITE = 1u << 1;
inline constexpr uint32_t COPY_SRC = 1u << 2;
inline constexpr uint32_t COPY_DST = 1u << 3;
inline constexpr uint32_t INDEX = 1u << 4;
inline constexpr uint32_t VERTEX = 1u << 5;
inline constexpr uint32_t UNIFORM = 1u << 6;
inline constexpr uint32_t STORAGE = 1u << 7;
inline constexpr uint32_t INDIRECT = 1u << 8;
// The nine flags above, 511. A new flag has to widen the shift, or it falls outside ALL.
inline constexpr uint32_t ALL = (1u << 9) - 1;
}  // namespace BufferUsage

namespace TextureUsage {
inline constexpr uint32_t COPY_SRC = 1u << 0;
inline constexpr uint32_t COPY_DST = 1u << 1;
inline constexpr uint32_t TEXTURE_BINDING = 1u << 2;
inline constexpr uint32_t STORAGE_BINDING = 1u << 3;
inline constexpr uint32_t RENDER_ATTACHMENT = 1u << 4;
// The five flags above, 31.
inline constexpr uint32_t ALL = (1u << 5) - 1;
}  // namespace TextureUsage

namespace ShaderStage {
// Combined in BindGroupLayoutEntry::visibility to say which stages can see a binding.
inline constexpr uint32_t VERTEX = 1u << 0;
inline constexpr uint32_t FRAGMENT = 1u << 1;
inline constexpr uint32_t COMPUTE = 1u << 2;
}  // namespace ShaderStage

// Bytes per row of a texture-to-buffer copy must be a multiple of this.
inline constexpr uint32_t COPY_BYTES_PER_ROW_ALIGNMENT = 256;

// ---- descriptors ----

struct Extent3d {
  // Defaults describe a single texel, so a 1D or plain 2D size can leave out the trailing fields.
  uint32_t width = 1;
  uint32_t height = 1;
  // Depth for a D3 texture, layer count for the other dimensions. Backends must look at the
  // dimension before they use it.
  uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
  // `z` has the same double meaning: a depth slice in a D3 texture, the first array layer
  // otherwise.
  uint32_t x = 0, y = 0, z = 0;
};

struct BufferDescriptor {
  std::string label;
  uint64_t size = 0;
  // BufferUsage flags. In the Vulkan backend MAP_READ or MAP_WRITE moves the buffer to
  // host-visible, permanently mapped memory, which read_buffer depends on.
  uint32_t usage = 0;
};

enum class TextureDimension : uint8_t { D1, D2, D3 };

struct TextureDescriptor {
  std::string label;
  Extent3d size;
  // At least 1: the base level counts as one.
  uint32_t mip_level_count = 1;
  uint32_t sample_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  // TextureUsage flags. Zero allows no use at all, so a descriptor has to set this.
  uint32_t usage = 0;
};

// A view carries no mip or layer range; the Vulkan backend makes it span the whole texture.
struct TextureViewDescriptor {
  std::string label;
  std::optional<TextureFormat> format;  // none: the texture's
};

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };

// The defaults give nearest filtering clamped to the edge, with the level of detail left
// practically unbounded: 32 levels exceed the mip chain of any 32-bit texture size.
struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  uint16_t anisotropy_clamp = 1;
};

// The layer's shaders are GLSL 450 written for Vulkan: compiled to SPIR-V at build time for
// the Vulkan backend, and given as text too for the OpenGL backend, which compiles it at
// run time. Each backend refuses a module without its form.
struct ShaderModuleDescriptor {
  std::string label;
  // Borrowed, like the GLSL text, so the caller's storage has to live until the module has been
  // created. The size counts 32-bit words, not bytes.
  std::span<const uint32_t> spirv;
  std::string_view glsl;
};

enum class BufferBindingType : uint8_t { Uniform, Storage, ReadOnlyStorage };
enum class SamplerBindingType : uint8_t { Filtering, NonFiltering };
enum class TextureSampleType : uint8_t { FloatFilterable, FloatUnfilterable, Uint, Sint };
enum class StorageTextureAccess : uint8_t { WriteOnly, ReadOnly, ReadWrite };

struct BufferBindingLayout {
  BufferBindingType type = BufferBindingType::Uniform;
  bool has_dynamic_offset = false;
  // Zero states no minimum.
  uint64_t min_binding_size = 0;
};
struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::Filtering;
};
struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::FloatFilterable;
  bool multisampled = false;
};
struct StorageTextureBindingLayout {
  StorageTextureAccess access = StorageTextureAccess::WriteOnly;
  TextureFormat format = TextureFormat::Rgba8Unorm;
};
using BindingType = std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout,
                                 StorageTextureBindingLayout>;

// One slot of a layout. `binding` is the number used in the shader and the key by which a
// BindGroupEntry finds its type; the position in the vector carries no meaning.
struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  uint32_t visibility = 0;
  // A default-constructed variant holds its first alternative, so an entry without an explicit
  // type is a uniform buffer.
  BindingType type;
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

struct PipelineLayoutDescriptor {
  std::string label;
  // The position is the set number in the shader: element 0 is set 0.
  std::vector<std::shared_ptr<BindGroupLayout>> bind_group_layouts;
};

// A range of a buffer. The descriptor shares ownership, so the buffer cannot vanish before the
// bind group is made.
struct BufferBinding {
  std::shared_ptr<Buffer> buffer;
  uint64_t offset = 0;
  std::optional<uint64_t> size;  // none: to the end of the buffer
};
using BindingResource =
    std::variant<BufferBinding, std::shared_ptr<Sampler>, std::shared_ptr<TextureView>>;

// Pairs a resource with the layout entry of the same binding number. The variant's alternative has
// to fit that entry's type, as backends take the descriptor type from the layout and the handle
// from here.
struct BindGroupEntry {
  uint32_t binding = 0;
  BindingResource resource;
};

struct BindGroupDescriptor {
  std::string label;
  std::shared_ptr<BindGroupLayout> layout;
  std::vector<BindGroupEntry> entries;
};

// Src and Dst work per colour channel, while the Alpha forms use the alpha value for all channels.
enum class BlendFactor : uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
};
enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

// The defaults compute src * 1 + dst * 0, which is plain replacement. Usual premultiplied-alpha
// blending changes only dst_factor to OneMinusSrcAlpha: source 0.5 with alpha 0.5 over 1.0 gives
// 0.5 + 0.5 = 1.0.
struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};

namespace ColorWrites {
// The bit values equal Vulkan's colour component bits, and that backend passes the mask through
// untranslated. Renumbering would break it.
inline constexpr uint32_t RED = 1, GREEN = 2, BLUE = 4, ALPHA = 8, ALL = 15;
}

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;  // none: replace
  uint32_t write_mask = ColorWrites::ALL;
};

enum class PrimitiveTopology : uint8_t {
  // The Vulkan backend indexes a table with these values, so the order here and there must match.
  PointList,
  LineList,
  LineStrip,
  TriangleList,
  TriangleStrip
};
enum class CullMode : uint8_t { None, Front, Back };

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  CullMode cull_mode = CullMode::None;
};

// A shader and its entry function. The module is shared, so several pipelines can use one.
struct ProgrammableStage {
  std::shared_ptr<ShaderModule> module;
  std::string entry_point = "main";
};

// Pipelines draw without vertex buffers: vertex shaders build positions from their index.
struct RenderPipelineDescriptor {
  std::string label;
  std::shared_ptr<PipelineLayout> layout;
  ProgrammableStage vertex;
  PrimitiveState primitive;
  uint32_t sample_count = 1;
  ProgrammableStage fragment;
  // One element per colour attachment, in order. Formats have to agree with those of the views in
  // the passes that use the pipeline.
  std::vector<ColorTargetState> targets;
};

struct ComputePipelineDescriptor {
  std::string label;
  std::shared_ptr<PipelineLayout> layout;
  ProgrammableStage compute;
};

// Doubles as in WebGPU; the Vulkan backend narrows them to float for clear values.
struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};

enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };

struct RenderPassColorAttachment {
  std::shared_ptr<TextureView> view;
  // With the default the old contents are kept and `clear_value` is ignored; it counts only under
  // LoadOp::Clear.
  LoadOp load = LoadOp::Load;
  Color clear_value;
  StoreOp store = StoreOp::Store;
};

struct RenderPassDescriptor {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
};

// Names where a copy starts in a texture: the mip level, and the origin in texels within that
// level.
struct ImageCopyTexture {
  std::shared_ptr<Texture> texture;
  uint32_t mip_level = 0;
  Origin3d origin;
};

struct TextureDataLayout {
  uint64_t offset = 0;
  // Distance in bytes between row starts, padding included. For 100 four-byte texels a row holds
  // 400 bytes, which the 256-byte copy alignment raises to 512.
  std::optional<uint32_t> bytes_per_row;
  // Distance between layers or depth slices, counted in rows rather than bytes.
  std::optional<uint32_t> rows_per_image;
};

struct ImageCopyBuffer {
  std::shared_ptr<Buffer> buffer;
  TextureDataLayout layout;
};

struct DeviceDescriptor {
  std::string label;
  // Starts from WebGPU's defaults, so a caller states only the limits it wants to raise.
  Limits required_limits = Limits::webgpu_default();
  MemoryHints memory_hints = MemoryHints::Performance;
};

// Selection wishes for an adapter; as built they express no preference and do not insist on a
// fallback adapter.
struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;
};

}  // namespace platform::gpu
