// A WebGPU-style GPU interface over Vulkan (and a scriptable fake for tests).
//
// Objects are shared handles (std::shared_ptr); each holds what it was made from, so a
// texture keeps its device alive. Creation never throws and never returns null: an
// invalid request reports an error (to the innermost matching error scope, else to the
// uncaptured-error callback) and yields an invalid object, whose later use reports again.
// The layer itself validates sizes against the device's limits and usages against the
// format, so an application error is an error value, never a crash of the driver.
//
// Commands are recorded by a CommandEncoder into a CommandBuffer and run at
// Queue::submit, in submission order. Queue writes are copied at call time and take effect
// before the commands of the next submit. An object dropped by its owner lives on until
// the GPU work that uses it has finished. Everything is synchronous: error scopes pop with
// their result, and buffer read-back waits for the GPU.
//
// Device loss: any lost-device result of the driver, or Device::destroy(), marks the device
// lost and calls its lost callback once; afterwards creation gives invalid objects and
// submits are dropped silently. Dropping a device never calls the callback.
//
// A device and the objects made from it are used from one thread at a time (the thread
// that owns the GPU stack); callbacks run on that thread, inside the call that hit the
// error or the loss.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/types.hpp"

namespace platform::gpu {

namespace detail {
struct Object;
struct DeviceState;
struct DeviceImpl;
struct InstanceImpl;
struct AdapterImpl;
struct Recording;
struct Access;
// Only the layer itself constructs objects.
class Key {
  Key() = default;
  friend struct Access;
};
}  // namespace detail

// ---- windows ----

// Native handles of a window, for making a surface of it.
struct RawWindow {
  enum class Type : uint8_t { Unset, Xlib, Xcb };
  Type type = Type::Unset;
  void* display = nullptr;  // Display* or xcb_connection_t*
  uint64_t window = 0;      // Window or xcb_window_t
};

// A window of the window layer, as the GPU layer sees it.
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  [[nodiscard]] virtual RawWindow raw() const = 0;
  // Client-area size in physical pixels; 0 x 0 while minimised.
  [[nodiscard]] virtual std::pair<uint32_t, uint32_t> physical_size() const = 0;
};

// ---- instance and adapter ----

class Adapter;
class Device;
class Queue;

struct InstanceDescriptor {
  Backends backends = Backends::primary();
  // The window that serves as display handle; the instance keeps it alive.
  std::shared_ptr<const WindowHandle> display;
  // Enables the driver's validation layer when installed, with every message of severity
  // warning or error handed to `on_validation_message` (error: true for errors).
  bool validation = false;
  std::function<void(bool error, std::string_view message)> on_validation_message;
};

class Instance : public std::enable_shared_from_this<Instance> {
 public:
  // An instance for the backends of the set that are built in and loadable; the others
  // simply give no adapters.
  [[nodiscard]] static std::shared_ptr<Instance> create(InstanceDescriptor desc);

  // Every adapter of the instance's backends.
  [[nodiscard]] std::vector<std::shared_ptr<Adapter>> enumerate_adapters();
  // The best adapter for the options, or null when there is none. High performance
  // ranks Discrete > Integrated > Virtual > Cpu > Other, low power puts Integrated first;
  // a forced fallback admits Cpu adapters only.
  [[nodiscard]] std::shared_ptr<Adapter> request_adapter(const RequestAdapterOptions& options);

  [[nodiscard]] Backends backends() const;
  [[nodiscard]] const std::shared_ptr<const WindowHandle>& display() const;
  // True when the validation layer was asked for and is running.
  [[nodiscard]] bool validation_active() const;

  Instance(detail::Key, std::shared_ptr<detail::InstanceImpl> impl, InstanceDescriptor desc);
  ~Instance();

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::InstanceImpl> impl_;
  InstanceDescriptor desc_;
};

struct DeviceAndQueue {
  std::shared_ptr<Device> device;
  std::shared_ptr<Queue> queue;
};

class Adapter {
 public:
  [[nodiscard]] const AdapterInfo& get_info() const;
  [[nodiscard]] const Limits& limits() const;
  // Texture usages the adapter allows for a format (TextureUsage bits).
  [[nodiscard]] uint32_t allowed_usages(TextureFormat f) const;
  // A device and its queue, or the refusal's text (limits the adapter cannot give, or the
  // driver's failure).
  [[nodiscard]] std::expected<DeviceAndQueue, std::string> request_device(
      const DeviceDescriptor& desc);

  Adapter(detail::Key, std::shared_ptr<Instance> instance,
          std::shared_ptr<detail::AdapterImpl> impl);
  ~Adapter();

 private:
  friend struct detail::Access;
  std::shared_ptr<Instance> instance_;
  std::shared_ptr<detail::AdapterImpl> impl_;
};

// ---- resources ----

class Buffer {
 public:
  [[nodiscard]] const BufferDescriptor& descriptor() const { return desc_; }
  [[nodiscard]] uint64_t size() const { return desc_.size; }
  [[nodiscard]] bool valid() const { return impl_ != nullptr; }
  // Reads `size` bytes at `offset` of a MAP_READ buffer after all submitted work has
  // finished. Errors (also reported to the scopes): not MAP_READ, out of range, invalid
  // buffer, lost device.
  [[nodiscard]] std::expected<std::vector<uint8_t>, Error> read_mapped(uint64_t offset,
                                                                       uint64_t size);

  Buffer(detail::Key, std::shared_ptr<detail::DeviceState> dev,
         std::shared_ptr<detail::Object> impl, BufferDescriptor desc);
  ~Buffer();

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::DeviceState> dev_;
  std::shared_ptr<detail::Object> impl_;
  BufferDescriptor desc_;
};

class Texture : public std::enable_shared_from_this<Texture> {
 public:
  [[nodiscard]] const TextureDescriptor& descriptor() const { return desc_; }
  [[nodiscard]] TextureFormat format() const { return desc_.format; }
  [[nodiscard]] uint32_t width() const { return desc_.size.width; }
  [[nodiscard]] uint32_t height() const { return desc_.size.height; }
  [[nodiscard]] bool valid() const { return impl_ != nullptr; }
  // A view of the whole texture. A format other than the texture's own is a validation
  // error (and gives an invalid view).
  [[nodiscard]] std::shared_ptr<TextureView> create_view(const TextureViewDescriptor& desc = {});

  Texture(detail::Key, std::shared_ptr<detail::DeviceState> dev,
          std::shared_ptr<detail::Object> impl, TextureDescriptor desc);
  ~Texture();

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::DeviceState> dev_;
  std::shared_ptr<detail::Object> impl_;
  TextureDescriptor desc_;
};

class TextureView {
 public:
  [[nodiscard]] const std::shared_ptr<Texture>& texture() const { return texture_; }
  [[nodiscard]] TextureFormat format() const { return format_; }
  [[nodiscard]] bool valid() const { return impl_ != nullptr; }

  TextureView(detail::Key, std::shared_ptr<Texture> tex, std::shared_ptr<detail::Object> impl,
              TextureFormat f);
  ~TextureView();

 private:
  friend struct detail::Access;
  std::shared_ptr<Texture> texture_;
  std::shared_ptr<detail::Object> impl_;
  TextureFormat format_;
};

// Samplers, shader modules, layouts, bind groups and pipelines: opaque handles.
#define PLATFORM_GPU_OPAQUE(Name, Desc)                            \
  class Name {                                                     \
   public:                                                         \
    [[nodiscard]] const Desc& descriptor() const { return desc_; } \
    [[nodiscard]] bool valid() const { return impl_ != nullptr; }  \
    Name(detail::Key, std::shared_ptr<detail::DeviceState> dev,    \
         std::shared_ptr<detail::Object> impl, Desc desc);         \
    ~Name();                                                       \
                                                                   \
   private:                                                        \
    friend struct detail::Access;                                  \
    std::shared_ptr<detail::DeviceState> dev_;                     \
    std::shared_ptr<detail::Object> impl_;                         \
    Desc desc_;                                                    \
  };

struct ShaderModuleInfo {
  std::string label;
  size_t words = 0;
};

PLATFORM_GPU_OPAQUE(Sampler, SamplerDescriptor)
PLATFORM_GPU_OPAQUE(ShaderModule, ShaderModuleInfo)
PLATFORM_GPU_OPAQUE(BindGroupLayout, BindGroupLayoutDescriptor)
PLATFORM_GPU_OPAQUE(PipelineLayout, PipelineLayoutDescriptor)
PLATFORM_GPU_OPAQUE(BindGroup, BindGroupDescriptor)
PLATFORM_GPU_OPAQUE(RenderPipeline, RenderPipelineDescriptor)
PLATFORM_GPU_OPAQUE(ComputePipeline, ComputePipelineDescriptor)
#undef PLATFORM_GPU_OPAQUE

// ---- commands ----

class CommandBuffer;
class CommandEncoder;

// A render pass being recorded; ends at end() or when dropped. The viewport is the whole
// first attachment and row 0 is the top: NDC y = +1 maps to row 0.
class RenderPass {
 public:
  void set_pipeline(const std::shared_ptr<RenderPipeline>& p);
  void set_bind_group(uint32_t index, const std::shared_ptr<BindGroup>& g);
  // Pixels, origin at the top left. Outside the attachment is a validation error.
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
  void set_viewport(float x, float y, float w, float h, float min_depth = 0.0f,
                    float max_depth = 1.0f);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0,
            uint32_t first_instance = 0);
  void end();

  RenderPass(RenderPass&& o) noexcept;
  RenderPass& operator=(RenderPass&&) = delete;
  ~RenderPass();

 private:
  friend class CommandEncoder;
  explicit RenderPass(CommandEncoder* enc) : enc_(enc) {}
  CommandEncoder* enc_;
};

class ComputePass {
 public:
  void set_pipeline(const std::shared_ptr<ComputePipeline>& p);
  void set_bind_group(uint32_t index, const std::shared_ptr<BindGroup>& g);
  void dispatch_workgroups(uint32_t x, uint32_t y = 1, uint32_t z = 1);
  void end();

  ComputePass(ComputePass&& o) noexcept;
  ComputePass& operator=(ComputePass&&) = delete;
  ~ComputePass();

 private:
  friend class CommandEncoder;
  explicit ComputePass(CommandEncoder* enc) : enc_(enc) {}
  CommandEncoder* enc_;
};

class CommandEncoder {
 public:
  // While a pass is open the encoder records nothing else (a validation error).
  [[nodiscard]] RenderPass begin_render_pass(const RenderPassDescriptor& desc);
  [[nodiscard]] ComputePass begin_compute_pass(std::string label = {});
  void copy_buffer_to_buffer(const std::shared_ptr<Buffer>& src, uint64_t src_offset,
                             const std::shared_ptr<Buffer>& dst, uint64_t dst_offset,
                             uint64_t size);
  void copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                              Extent3d size);
  // bytes_per_row must be a multiple of COPY_BYTES_PER_ROW_ALIGNMENT.
  void copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                              Extent3d size);
  // The recorded commands; the encoder cannot be used afterwards. An encoder with an
  // error recorded gives an invalid command buffer (its submit reports and runs nothing).
  [[nodiscard]] std::shared_ptr<CommandBuffer> finish();

  CommandEncoder(detail::Key, std::shared_ptr<detail::DeviceState> dev, std::string label);
  CommandEncoder(CommandEncoder&&) noexcept;
  CommandEncoder& operator=(CommandEncoder&&) noexcept;
  ~CommandEncoder();

 private:
  friend class RenderPass;
  friend class ComputePass;
  friend struct detail::Access;
  std::unique_ptr<detail::Recording> g_;
};

class CommandBuffer {
 public:
  CommandBuffer(detail::Key, std::unique_ptr<detail::Recording> g);
  ~CommandBuffer();

 private:
  friend struct detail::Access;
  std::unique_ptr<detail::Recording> g_;
};

// ---- device and queue ----

class Device : public std::enable_shared_from_this<Device> {
 public:
  [[nodiscard]] const Limits& limits() const;
  [[nodiscard]] const AdapterInfo& adapter_info() const;

  [[nodiscard]] std::shared_ptr<Buffer> create_buffer(const BufferDescriptor& desc);
  [[nodiscard]] std::shared_ptr<Texture> create_texture(const TextureDescriptor& desc);
  [[nodiscard]] std::shared_ptr<Sampler> create_sampler(const SamplerDescriptor& desc = {});
  [[nodiscard]] std::shared_ptr<ShaderModule> create_shader_module(
      const ShaderModuleDescriptor& desc);
  [[nodiscard]] std::shared_ptr<BindGroupLayout> create_bind_group_layout(
      const BindGroupLayoutDescriptor& desc);
  [[nodiscard]] std::shared_ptr<PipelineLayout> create_pipeline_layout(
      const PipelineLayoutDescriptor& desc);
  [[nodiscard]] std::shared_ptr<BindGroup> create_bind_group(const BindGroupDescriptor& desc);
  [[nodiscard]] std::shared_ptr<RenderPipeline> create_render_pipeline(
      const RenderPipelineDescriptor& desc);
  [[nodiscard]] std::shared_ptr<ComputePipeline> create_compute_pipeline(
      const ComputePipelineDescriptor& desc);
  [[nodiscard]] CommandEncoder create_command_encoder(std::string label = {});

  // Error scopes nest; an error goes to the innermost scope of its kind, and a scope keeps
  // only its first error. pop returns that error, or none. Popping with no scope open is
  // itself a validation error (uncaptured) and returns none.
  void push_error_scope(ErrorFilter filter);
  [[nodiscard]] std::optional<Error> pop_error_scope();

  using LostCallback = std::function<void(DeviceLostReason, std::string_view)>;
  using ErrorCallback = std::function<void(const Error&)>;
  // Called at most once per device. Set before the loss happens; a later setter does not
  // see an earlier loss.
  void set_device_lost_callback(LostCallback cb);
  // Every error that no scope caught. Without a callback such errors are written to
  // standard error.
  void on_uncaptured_error(ErrorCallback cb);

  // Loses the device on purpose: the lost callback runs with reason Destroyed.
  void destroy();
  [[nodiscard]] bool is_lost() const;
  // Waits until every submitted command has finished.
  void wait_idle();

  Device(detail::Key, std::shared_ptr<Adapter> adapter, std::shared_ptr<detail::DeviceState> dev);
  ~Device();

 private:
  friend struct detail::Access;
  std::shared_ptr<Adapter> adapter_;
  std::shared_ptr<detail::DeviceState> dev_;
};

class Queue {
 public:
  // Copies `data` now; it lands in the buffer before the next submit's commands. Range
  // outside the buffer, an offset or size not a multiple of 4, or a buffer without
  // COPY_DST is a validation error.
  void write_buffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                    std::span<const uint8_t> data);
  // Rows of `bytes_per_row` bytes (tight when absent). Needs COPY_DST; the region must lie
  // inside the texture and `data` must hold it.
  void write_texture(const ImageCopyTexture& dst, std::span<const uint8_t> data,
                     const TextureDataLayout& layout, Extent3d size);
  // Runs the command buffers in order. A command buffer runs once; a second submit of
  // it is a validation error. On a lost device this does nothing.
  void submit(std::span<const std::shared_ptr<CommandBuffer>> buffers);
  void submit(const std::shared_ptr<CommandBuffer>& buffer) { submit(std::span(&buffer, 1)); }

  Queue(detail::Key, std::shared_ptr<Device> device);
  ~Queue();

 private:
  friend struct detail::Access;
  std::shared_ptr<Device> device_;
};

}  // namespace platform::gpu
