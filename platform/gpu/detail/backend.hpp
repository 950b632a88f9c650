// The seam between the layer's front end (validation, error scopes, recording) and a
// backend (Vulkan, the fake). The front end checks every request before a backend sees
// it, so a backend only turns valid requests into driver calls.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/gpu/gpu.hpp"

namespace platform::gpu::detail {

// Base of every backend object; a backend downcasts its own.
struct Object {
  virtual ~Object() = default;
};

template <class T>
T& como(const std::shared_ptr<Object>& o) {
  return static_cast<T&>(*o);
}
template <class T>
std::shared_ptr<T> como_ptr(const std::shared_ptr<Object>& o) {
  return std::static_pointer_cast<T>(o);
}

// ---- recorded commands ----

struct CmdSetRenderPipeline {
  std::shared_ptr<RenderPipeline> pipeline;
};
struct CmdSetComputePipeline {
  std::shared_ptr<ComputePipeline> pipeline;
};
struct CmdSetBindGroup {
  uint32_t index;
  std::shared_ptr<BindGroup> group;
};
struct CmdScissor {
  uint32_t x, y, w, h;
};
struct CmdViewport {
  float x, y, w, h, min_depth, max_depth;
};
struct CmdDraw {
  uint32_t vertex_count, instance_count, first_vertex, first_instance;
};
struct CmdDispatch {
  uint32_t x, y, z;
};
using CmdPass = std::variant<CmdSetRenderPipeline, CmdSetComputePipeline, CmdSetBindGroup,
                             CmdScissor, CmdViewport, CmdDraw, CmdDispatch>;

struct CmdRenderPass {
  std::string label;
  std::vector<RenderPassColorAttachment> attachments;
  uint32_t width = 0, height = 0;
  std::vector<CmdPass> cmds;
};
struct CmdComputePass {
  std::string label;
  std::vector<CmdPass> cmds;
};
struct CmdCopyBufferToBuffer {
  std::shared_ptr<Buffer> src;
  uint64_t src_offset = 0;
  std::shared_ptr<Buffer> dst;
  uint64_t dst_offset = 0, size = 0;
};
// Buffer rows are `bytes_per_row` apart (already resolved), `rows_per_image` rows per layer.
struct CmdCopyBufferTexture {
  bool to_texture = false;
  std::shared_ptr<Buffer> buffer;
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0, rows_per_image = 0;
  std::shared_ptr<Texture> texture;
  uint32_t mip_level = 0;
  Origin3d origin;
  Extent3d size;
};
using Command =
    std::variant<CmdRenderPass, CmdComputePass, CmdCopyBufferToBuffer, CmdCopyBufferTexture>;

struct DeviceState;

// What an encoder records; the command buffer owns it afterwards.
struct Recording {
  std::shared_ptr<DeviceState> dev;
  std::string label;
  std::vector<Command> commands;
  bool open_pass = false;
  bool finished = false;
  bool invalid = false;  // an error was recorded
  bool submitted = false;
};

// ---- backend interfaces ----

struct DeviceImpl {
  virtual ~DeviceImpl() = default;
  // Each returns the object, or an error (OutOfMemory, Internal) for a refusal of the
  // driver. Descriptors were validated by the front end.
  virtual std::expected<std::shared_ptr<Object>, Error> create_buffer(
      const BufferDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Object>, Error> create_texture(
      const TextureDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Object>, Error> create_view(
      const std::shared_ptr<Object>& texture, const TextureDescriptor& td, TextureFormat f) = 0;
  virtual std::expected<std::shared_ptr<Object>, Error> create_sampler(
      const SamplerDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Object>, Error> create_shader(
      const ShaderModuleDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Object>, Error> create_bgl(
      const BindGroupLayoutDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Object>, Error> create_pl(
      const PipelineLayoutDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Object>, Error> create_bind_group(
      const BindGroupDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Object>, Error> create_render_pipeline(
      const RenderPipelineDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Object>, Error> create_compute_pipeline(
      const ComputePipelineDescriptor& d) = 0;

  virtual void write_buffer(const std::shared_ptr<Buffer>& b, uint64_t offset,
                            std::span<const uint8_t> data) = 0;
  // `data` holds rows of `bytes_per_row`, `rows_per_image` rows per layer, from its start.
  virtual void write_texture(const ImageCopyTexture& dst, std::span<const uint8_t> data,
                             uint32_t bytes_per_row, uint32_t rows_per_image, Extent3d size) = 0;
  virtual void submit(std::vector<std::unique_ptr<Recording>> lists) = 0;
  virtual std::expected<std::vector<uint8_t>, Error> read_buffer(const std::shared_ptr<Object>& b,
                                                                 uint64_t offset,
                                                                 uint64_t size) = 0;
  virtual void wait() = 0;
  // Stops the device for good (destroy()); pending work is waited for.
  virtual void destroy() = 0;
};

// Device state shared by the front-end objects and the backend: lost flag, callbacks,
// error scopes. It owns the backend device; the backend refers back to it by plain
// pointer and its in-flight work holds backend objects only, so no cycle keeps it alive.
struct DeviceState {
  std::unique_ptr<DeviceImpl> impl;
  Limits limits;
  AdapterInfo info;
  uint32_t usages_by_format[16] = {};
  std::string label;

  std::recursive_mutex m;
  bool lost = false;
  Device::LostCallback on_lost;
  Device::ErrorCallback on_error;
  struct Scope {
    ErrorFilter filter;
    std::optional<Error> error;
  };
  std::vector<Scope> scopes;

  // Routes an error to the scopes or the uncaptured callback. Dropped once lost.
  void report(Error e);
  void validation(std::string message) {
    report(Error{ErrorFilter::Validation, std::move(message)});
  }
  // Marks the device lost; the callback runs the first time only, outside the lock.
  void lose(DeviceLostReason r, std::string message);
  bool is_lost() {
    std::lock_guard l(m);
    return lost;
  }
};

struct AdapterImpl {
  virtual ~AdapterImpl() = default;
  AdapterInfo info;
  Limits limits;
  uint32_t usages_by_format[16] = {};
  // The backend device for an accepted request; `state` is the device's shared state
  // (the backend reports losses to it). Error: the driver's text.
  virtual std::expected<std::unique_ptr<DeviceImpl>, std::string> create_device(
      const DeviceDescriptor& d, const std::shared_ptr<DeviceState>& state) = 0;
};

struct InstanceImpl {
  virtual ~InstanceImpl() = default;
  virtual std::vector<std::shared_ptr<AdapterImpl>> adapters() = 0;
  virtual bool active_validation() const { return false; }
};

// The front end's access to objects' insides, for backends and the layer's own code.
struct Access {
  static Key key() { return {}; }
  template <class T>
  static const std::shared_ptr<Object>& impl(const T& o) {
    return o.impl_;
  }
  static const std::shared_ptr<DeviceState>& state(const Device& d) { return d.dev_; }
  template <class T>
  static const std::shared_ptr<DeviceState>& dev(const T& o) {
    return o.dev_;
  }
  static const std::shared_ptr<DeviceState>& state_of(const Texture& t) { return t.dev_; }
  static const std::shared_ptr<InstanceImpl>& impl_instance(const Instance& i) { return i.impl_; }
  static const std::shared_ptr<AdapterImpl>& impl_adapter(const Adapter& a) { return a.impl_; }
  static std::unique_ptr<Recording>& recording(CommandBuffer& c) { return c.g_; }
};

// The device an object belongs to, for the same-device checks.
template <class T>
const std::shared_ptr<DeviceState>& object_state(const T& o) {
  return Access::dev(o);
}

// Makes an instance over a given backend implementation (the fake uses this).
std::shared_ptr<Instance> create_instance(std::shared_ptr<InstanceImpl> impl,
                                          InstanceDescriptor desc);

// The built-in Vulkan backend for an instance descriptor; null when Vulkan cannot be
// loaded or the set does not include it.
std::shared_ptr<InstanceImpl> vulkan_instance_impl(const InstanceDescriptor& desc);

// The built-in OpenGL backend (EGL loaded at run time); null when EGL cannot be loaded,
// offers no usable display, or the set does not include OpenGL.
std::shared_ptr<InstanceImpl> gl_instance(const InstanceDescriptor& desc);

// Index of a format in per-format tables.
inline uint32_t index_of(TextureFormat f) { return static_cast<uint32_t>(f); }

}  // namespace platform::gpu::detail
