// The window surface: set-up, acquisition with recovery, presentation and resizing.
#include "orbelin-hal/window_surface.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/panic.hpp"
#include "orbelin-hal/surface_comun.hpp"
#include "orbelin-hal/recuperacion.hpp"
#include "orbelin-hal/surface_enlace.hpp"

namespace orbelin::hal {
namespace {

constexpr std::string_view kSoltada = "WindowSurface usada después de soltar su VkSurface";

std::vector<std::string_view> nombres(std::span<const gpu::TextureFormat> fs) {
  std::vector<std::string_view> out;
  out.reserve(fs.size());
  for (auto f : fs) out.push_back(gpu::nombre(f));
  return out;
}

// The steps of an acquisition on a window surface, for the shared recovery.
class PasosVentana final : public PasosAdquisicion {
 public:
  PasosVentana(std::shared_ptr<gpu::NativeSurface>& native, gpu::Device& device, gpu::Instance& instance,
               const std::shared_ptr<const gpu::WindowHandle>& window, const gpu::SurfaceConfiguration& config)
      : native_(native), device_(device), instance_(instance), window_(window), config_(config) {}
  SurfaceStatus pedir_textura() override { return native_->get_current_texture(); }
  std::optional<std::string> reconfigurar() override { return configure_checked(device_, *native_, config_); }
  std::optional<std::string> recrear() override {
    native_->release();
    native_.reset();
    auto nueva = gpu::create_surface(instance_, window_);
    if (!nueva) return fmt::format("create_surface: {}", nueva.error());
    if (auto e = configure_checked(device_, **nueva, config_)) {
      (*nueva)->release();
      return e;
    }
    native_ = std::move(*nueva);
    return std::nullopt;
  }

 private:
  std::shared_ptr<gpu::NativeSurface>& native_;
  gpu::Device& device_;
  gpu::Instance& instance_;
  const std::shared_ptr<const gpu::WindowHandle>& window_;
  const gpu::SurfaceConfiguration& config_;
};

}  // namespace

std::string SurfaceError::texto() const {
  switch (tipo) {
    case Tipo::Lost: return "surface lost";
    case Tipo::Outdated: return "surface outdated";
    case Tipo::OutOfMemory: return "surface out of memory";
    case Tipo::Timeout: return "surface timeout";
    case Tipo::Occluded: return "ventana tapada (no es falla: saltear el cuadro)";
    case Tipo::DeviceLost: return "device lost (full GPU-stack rebuild required)";
    case Tipo::Other: break;
  }
  return fmt::format("surface error: {}", otro);
}

std::string SurfaceError::debug() const {
  switch (tipo) {
    case Tipo::Lost: return "Lost";
    case Tipo::Outdated: return "Outdated";
    case Tipo::OutOfMemory: return "OutOfMemory";
    case Tipo::Timeout: return "Timeout";
    case Tipo::Occluded: return "Occluded";
    case Tipo::DeviceLost: return "DeviceLost";
    case Tipo::Other: break;
  }
  return fmt::format("Other({})", cadena_debug(otro));
}

std::optional<gpu::TextureFormat> elegir_formato(std::span<const gpu::TextureFormat> ofrecidos,
                                                 std::optional<ColorTarget> objetivo) {
  const auto ns = nombres(ofrecidos);
  const auto i = elegir_indice(ns, objetivo);
  if (!i) return std::nullopt;
  return ofrecidos[*i];
}

std::optional<gpu::TextureFormat> formato_de_swapchain(std::span<const gpu::TextureFormat> ofrecidos,
                                                       std::string_view superficie) {
  const auto objetivo = objetivo_pedido();
  const auto elegido = elegir_formato(ofrecidos, objetivo);
  // Read again: the report is written only for an explicit request.
  const auto pedido = objetivo_pedido();
  if (pedido) {
    std::optional<std::string_view> nombre_elegido;
    if (elegido) nombre_elegido = gpu::nombre(*elegido);
    const auto ns = nombres(ofrecidos);
    enlace::avisar(fmt::format("orbelin-hal[{}]: {}", superficie, informe_formato(*pedido, nombre_elegido, ns)));
  }
  return elegido;
}

PresentMode choose_present_mode(std::span<const PresentMode> ofrecidos) {
  std::optional<PresentMode> pedido;
  if (auto p = present_mode_pedido()) pedido = modo_de(*p);
  return choose_present_mode(ofrecidos, pedido);
}

std::optional<std::string> configure_checked(gpu::Device& device, gpu::NativeSurface& surface,
                                             const gpu::SurfaceConfiguration& config) {
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface.configure(device, config);
  if (auto e = device.pop_error_scope()) return e->texto();
  return std::nullopt;
}

Intermedia create_intermediate(gpu::Device& device, uint32_t width, uint32_t height) {
  gpu::TextureDescriptor d;
  d.label = "orbelin-intermediate";
  d.size = {width, height, 1};
  d.mip_level_count = 1;
  d.sample_count = 1;
  d.dimension = gpu::TextureDimension::D2;
  d.format = gpu::TextureFormat::Rgba8Unorm;
  // Copy source as well: the present blits it into the swapchain image.
  d.usage = gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::STORAGE_BINDING |
            gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC;
  Intermedia i;
  i.texture = device.create_texture(d);
  i.view = i.texture->create_view();
  return i;
}

std::expected<Intermedia, std::string> create_intermediate_checked(gpu::Device& device, uint32_t width,
                                                                   uint32_t height) {
  device.push_error_scope(gpu::ErrorFilter::Validation);
  auto i = create_intermediate(device, width, height);
  if (auto e = device.pop_error_scope()) return std::unexpected(e->texto());
  return i;
}

std::expected<std::unique_ptr<WindowSurface>, HalError> WindowSurface::nueva(
    const Hal& hal, std::shared_ptr<const gpu::WindowHandle> window) {
  auto native = gpu::create_surface(*hal.instance, window);
  if (!native) return std::unexpected(HalError{HalError::Tipo::CreateSurface, native.error()});
  return from_surface(hal, std::move(window), std::move(*native));
}

std::expected<std::unique_ptr<WindowSurface>, HalError> WindowSurface::from_surface(
    const Hal& hal, std::shared_ptr<const gpu::WindowHandle> window,
    std::shared_ptr<gpu::NativeSurface> native) {
  auto [w, h] = window->physical_size();
  w = std::max<uint32_t>(w, 1);
  h = std::max<uint32_t>(h, 1);
  const auto caps = native->get_capabilities(*hal.adapter);
  const auto formato = formato_o_error(hal, caps, "ventana");
  if (!formato) return std::unexpected(formato.error());
  gpu::SurfaceConfiguration config;
  config.usage = gpu::TextureUsage::RENDER_ATTACHMENT;
  config.format = *formato;
  config.width = w;
  config.height = h;
  config.present_mode = choose_present_mode(caps.present_modes);
  config.desired_maximum_frame_latency = 2;
  config.alpha_mode = caps.alpha_modes.empty() ? gpu::CompositeAlphaMode::Auto : caps.alpha_modes.front();
  if (auto e = configure_checked(*hal.device, *native, config))
    return std::unexpected(HalError{HalError::Tipo::CreateSurface, *e});

  std::unique_ptr<WindowSurface> s(new WindowSurface());
  s->native_ = std::move(native);
  s->a_ = create_intermediate(*hal.device, w, h);
  s->b_ = create_intermediate(*hal.device, w, h);
  s->window_ = std::move(window);
  s->device_ = hal.device;
  s->instance_ = hal.instance;
  s->config_ = std::move(config);
  return s;
}

void WindowSurface::soltar_vk_surface() {
  if (!native_) return;
  native_->release();
  native_.reset();
}

void WindowSurface::exigir_superficie() const {
  if (!native_) base::panic(kSoltada);
}

std::expected<Frame, SurfaceError> WindowSurface::acquire() {
  using T = SurfaceError::Tipo;
  if (lost_) return std::unexpected(SurfaceError{T::DeviceLost, {}});
  if (simulate_device_loss_trip()) return std::unexpected(SurfaceError{T::DeviceLost, {}});
  exigir_superficie();
  PasosVentana pasos(native_, *device_, *instance_, window_, config_);
  if (auto e = error_de_adquisicion(adquirir_con_recuperacion(pasos, TipoSuperficie::Ventana, enlace::avisar)))
    return std::unexpected(std::move(*e));
  return Frame{native_, a_.view, b_.view, config_.width, config_.height};
}

void WindowSurface::present(Frame frame, const Hal& hal) {
  if (!frame.surface_texture || !frame.intermediate_view) return;
  frame.surface_texture->copy_from(*hal.queue, *frame.intermediate_view->texture());
  if (enlace::dispositivo_perdido()) {
    lost_ = true;
    enlace::avisar("orbelin-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire");
    frame.surface_texture->discard();
    return;
  }
  frame.surface_texture->show();
}

void WindowSurface::resize(uint32_t width, uint32_t height) {
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  if (width == config_.width && height == config_.height) return;
  exigir_superficie();
  auto a = create_intermediate_checked(*device_, width, height);
  std::expected<Intermedia, std::string> b = std::unexpected(std::string());
  if (a) b = create_intermediate_checked(*device_, width, height);
  if (!a || !b) {
    enlace::avisar(fmt::format("orbelin-hal: no se pudo crear la textura intermedia {}x{} ({}); me quedo en {}x{}",
                               width, height, !a ? a.error() : b.error(), config_.width, config_.height));
    return;
  }
  config_.width = width;
  config_.height = height;
  if (auto e = configure_checked(*device_, *native_, config_))
    enlace::avisar(fmt::format("orbelin-hal: configure en resize falló (surface perdida?): {}", *e));
  a_ = std::move(*a);
  b_ = std::move(*b);
}

std::expected<std::pair<Hal, std::unique_ptr<WindowSurface>>, HalError> Hal::recreate_for_window(
    std::shared_ptr<const gpu::WindowHandle> window) {
  using T = HalError::Tipo;
  const std::optional<gpu::Backends> forzado = backend_override();
  auto inst = instancia_con(forzado.value_or(gpu::Backends::primary()), window);
  auto primera = gpu::create_surface(*inst, window);
  if (!primera) return std::unexpected(HalError{T::CreateSurface, primera.error()});
  std::shared_ptr<gpu::NativeSurface> nativa = *primera;
  // Released when the rebuild ends, whichever surface it keeps.
  struct Soltar {
    std::shared_ptr<gpu::NativeSurface> s;
    ~Soltar() {
      if (s) s->release();
    }
  } primera_suelta{nullptr};
  auto adapter = inst->request_adapter({power_preference_override(), false});
  if (!adapter) {
    if (forzado) {
      nativa->release();
      return std::unexpected(HalError{T::NoAdapter, {}});
    }
    primera_suelta.s = nativa;
    inst = instancia_con(gpu::Backends::all(), window);
    auto segunda = gpu::create_surface(*inst, window);
    if (!segunda) return std::unexpected(HalError{T::CreateSurface, segunda.error()});
    nativa = *segunda;
    adapter = inst->request_adapter({power_preference_override(), false});
    if (!adapter) {
      nativa->release();
      return std::unexpected(HalError{T::NoAdapter, {}});
    }
  }
  auto dq = adapter->request_device(
      {.label = "orbelin-hal-device", .required_limits = limites_para(*adapter), .memory_hints = resolver_memory_hint(*adapter)});
  if (!dq) {
    nativa->release();
    return std::unexpected(HalError{T::RequestDevice, dq.error()});
  }
  nueva_generacion();
  instalar_handler_errores(*dq->device);
  Hal hal{std::move(inst), std::move(adapter), std::move(dq->device), std::move(dq->queue)};
  auto s = WindowSurface::from_surface(hal, std::move(window), nativa);
  if (!s) {
    nativa->release();
    return std::unexpected(s.error());
  }
  return std::pair{std::move(hal), std::move(*s)};
}

}  // namespace orbelin::hal
