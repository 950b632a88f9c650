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
struct Objeto {
  virtual ~Objeto() = default;
};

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
using CmdPase = std::variant<CmdSetRenderPipeline, CmdSetComputePipeline, CmdSetBindGroup, CmdScissor, CmdViewport,
                             CmdDraw, CmdDispatch>;

struct CmdRenderPass {
  std::string label;
  std::vector<RenderPassColorAttachment> attachments;
  uint32_t width = 0, height = 0;
  std::vector<CmdPase> cmds;
};
struct CmdComputePass {
  std::string label;
  std::vector<CmdPase> cmds;
};
struct CmdCopyBufferToBuffer {
  std::shared_ptr<Buffer> src;
  uint64_t src_offset = 0;
  std::shared_ptr<Buffer> dst;
  uint64_t dst_offset = 0, size = 0;
};
// Buffer rows are `bytes_per_row` apart (already resolved), `rows_per_image` rows per layer.
struct CmdCopyBufferTexture {
  bool hacia_textura = false;
  std::shared_ptr<Buffer> buffer;
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0, rows_per_image = 0;
  std::shared_ptr<Texture> texture;
  uint32_t mip_level = 0;
  Origin3d origin;
  Extent3d size;
};
using Comando = std::variant<CmdRenderPass, CmdComputePass, CmdCopyBufferToBuffer, CmdCopyBufferTexture>;

struct EstadoDevice;

// What an encoder records; the command buffer owns it afterwards.
struct Grabacion {
  std::shared_ptr<EstadoDevice> dev;
  std::string label;
  std::vector<Comando> comandos;
  bool pase_abierto = false;
  bool terminada = false;
  bool invalida = false;  // an error was recorded
  bool enviada = false;
};

// ---- backend interfaces ----

struct DeviceImpl {
  virtual ~DeviceImpl() = default;
  // Each returns the object, or an error (OutOfMemory, Internal) for a refusal of the
  // driver. Descriptors were validated by the front end.
  virtual std::expected<std::shared_ptr<Objeto>, Error> crear_buffer(const BufferDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Objeto>, Error> crear_textura(const TextureDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Objeto>, Error> crear_vista(const std::shared_ptr<Objeto>& textura,
                                                                    const TextureDescriptor& td,
                                                                    TextureFormat f) = 0;
  virtual std::expected<std::shared_ptr<Objeto>, Error> crear_sampler(const SamplerDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Objeto>, Error> crear_shader(const ShaderModuleDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Objeto>, Error> crear_bgl(const BindGroupLayoutDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Objeto>, Error> crear_pl(const PipelineLayoutDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Objeto>, Error> crear_bind_group(const BindGroupDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Objeto>, Error> crear_render_pipeline(const RenderPipelineDescriptor& d) = 0;
  virtual std::expected<std::shared_ptr<Objeto>, Error> crear_compute_pipeline(const ComputePipelineDescriptor& d) = 0;

  virtual void escribir_buffer(const std::shared_ptr<Buffer>& b, uint64_t offset, std::span<const uint8_t> data) = 0;
  // `data` holds rows of `bytes_per_row`, `rows_per_image` rows per layer, from its start.
  virtual void escribir_textura(const ImageCopyTexture& dst, std::span<const uint8_t> data, uint32_t bytes_per_row,
                                uint32_t rows_per_image, Extent3d size) = 0;
  virtual void enviar(std::vector<std::unique_ptr<Grabacion>> listas) = 0;
  virtual std::expected<std::vector<uint8_t>, Error> leer_buffer(const std::shared_ptr<Objeto>& b, uint64_t offset,
                                                                 uint64_t size) = 0;
  virtual void esperar() = 0;
  // Stops the device for good (destroy()); pending work is waited for.
  virtual void destruir() = 0;
};

// Device state shared by the front-end objects and the backend: lost flag, callbacks,
// error scopes. It owns the backend device; the backend refers back to it by plain
// pointer and its in-flight work holds backend objects only, so no cycle keeps it alive.
struct EstadoDevice {
  std::unique_ptr<DeviceImpl> impl;
  Limits limits;
  AdapterInfo info;
  uint32_t usos_por_formato[16] = {};
  std::string label;

  std::recursive_mutex m;
  bool perdido = false;
  Device::LostCallback al_perder;
  Device::ErrorCallback al_error;
  struct Ambito {
    ErrorFilter filtro;
    std::optional<Error> error;
  };
  std::vector<Ambito> ambitos;

  // Routes an error to the scopes or the uncaptured callback. Dropped once lost.
  void reportar(Error e);
  void validacion(std::string mensaje) { reportar(Error{ErrorFilter::Validation, std::move(mensaje)}); }
  // Marks the device lost; the callback runs the first time only, outside the lock.
  void perder(DeviceLostReason r, std::string mensaje);
  bool esta_perdido() {
    std::lock_guard l(m);
    return perdido;
  }
};

struct AdapterImpl {
  virtual ~AdapterImpl() = default;
  AdapterInfo info;
  Limits limits;
  uint32_t usos_por_formato[16] = {};
  // The backend device for an accepted request; `estado` is the device's shared state
  // (the backend reports losses to it). Error: the driver's text.
  virtual std::expected<std::unique_ptr<DeviceImpl>, std::string> crear_device(
      const DeviceDescriptor& d, const std::shared_ptr<EstadoDevice>& estado) = 0;
};

struct InstanceImpl {
  virtual ~InstanceImpl() = default;
  virtual std::vector<std::shared_ptr<AdapterImpl>> adapters() = 0;
  virtual bool validacion_activa() const { return false; }
};

// The front end's access to objects' insides, for backends and the layer's own code.
struct Acceso {
  static Llave llave() { return {}; }
  template <class T>
  static const std::shared_ptr<Objeto>& impl(const T& o) {
    return o.impl_;
  }
  static const std::shared_ptr<EstadoDevice>& estado(const Device& d) { return d.dev_; }
  template <class T>
  static const std::shared_ptr<EstadoDevice>& dev(const T& o) {
    return o.dev_;
  }
  static const std::shared_ptr<EstadoDevice>& estado_de(const Texture& t) { return t.dev_; }
  static const std::shared_ptr<InstanceImpl>& impl_instancia(const Instance& i) { return i.impl_; }
  static const std::shared_ptr<AdapterImpl>& impl_adapter(const Adapter& a) { return a.impl_; }
  static std::unique_ptr<Grabacion>& grabacion(CommandBuffer& c) { return c.g_; }
};

// The device an object belongs to, for the same-device checks.
template <class T>
const std::shared_ptr<EstadoDevice>& estado_de_objeto(const T& o) {
  return Acceso::dev(o);
}

// Makes an instance over a given backend implementation (the fake uses this).
std::shared_ptr<Instance> crear_instancia(std::shared_ptr<InstanceImpl> impl, InstanceDescriptor desc);

// The built-in Vulkan backend for an instance descriptor; null when Vulkan cannot be
// loaded or the set does not include it.
std::shared_ptr<InstanceImpl> instancia_vulkan(const InstanceDescriptor& desc);

// The built-in OpenGL backend (EGL loaded at run time); null when EGL cannot be loaded,
// offers no usable display, or the set does not include OpenGL.
std::shared_ptr<InstanceImpl> instancia_gl(const InstanceDescriptor& desc);

// Index of a format in per-format tables.
inline uint32_t indice(TextureFormat f) { return static_cast<uint32_t>(f); }

}  // namespace platform::gpu::detail
