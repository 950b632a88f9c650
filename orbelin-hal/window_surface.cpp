// The window surface: set-up, acquisition with recovery, presentation and resizing.
#include "orbelin-hal/window_surface.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "base/aviso.hpp"
#include "base/panic.hpp"
#include "orbelin-hal/surface_comun.hpp"
#include "orbelin-hal/recuperacion.hpp"

namespace orbelin::hal {
namespace {

// Sets up a window's swapchain, hands out frames, blits each finished intermediate into the
// swapchain and follows changes of size. A surface is built whole by from_surface; after that
// acquire, present and resize share native_, config_ and the two intermediates, and ajustar
// replaces size and intermediates together. A frame from acquire goes back through present. Once
// present finds the device-lost flag set it marks the surface lost, and from then on acquire fails
// before touching the native surface.
constexpr std::string_view kSoltada = "WindowSurface usada después de soltar su VkSurface";

std::vector<std::string_view> nombres(std::span<const gpu::TextureFormat> fs) {
  std::vector<std::string_view> out;
  out.reserve(fs.size());
  for (auto f : fs) out.push_back(gpu::name(f));
  return out;
}

// Handed to configurar_nueva as its alpha chooser: the surface's first offer is taken as it
// stands, and Auto covers an empty offer.
gpu::CompositeAlphaMode primera_alfa(const std::vector<gpu::CompositeAlphaMode>& ofrecidos) {
  return ofrecidos.empty() ? gpu::CompositeAlphaMode::Auto : ofrecidos.front();
}

// Both intermediates at width × height, or the error of the first that failed.
std::expected<std::pair<Intermedia, Intermedia>, std::string> intermedias(gpu::Device& device,
                                                                          uint32_t width,
                                                                          uint32_t height) {
  auto a = create_intermediate_checked(device, width, height);
  if (!a) return std::unexpected(a.error());
  auto b = create_intermediate_checked(device, width, height);
  // Returning here also drops the first intermediate, so the caller gets both or none.
  if (!b) return std::unexpected(b.error());
  return std::pair{std::move(*a), std::move(*b)};
}

}  // namespace

std::string SurfaceError::texto() const {
  switch (tipo) {
    case Tipo::Lost:
      return "surface lost";
    case Tipo::Outdated:
      return "surface outdated";
    case Tipo::OutOfMemory:
      return "surface out of memory";
    case Tipo::Timeout:
      return "surface timeout";
    case Tipo::Occluded:
      return "ventana tapada (no es falla: saltear el cuadro)";
    case Tipo::DeviceLost:
      return "device lost (full GPU-stack rebuild required)";
    case Tipo::Other:
      break;
  }
  // Only Other leaves the switch: with otro "Validation", as adquirir_cuadro sets it, the text is
  // "surface error: Validation".
  return fmt::format("surface error: {}", otro);
}

std::string SurfaceError::debug() const {
  switch (tipo) {
    case Tipo::Lost:
      return "Lost";
    case Tipo::Outdated:
      return "Outdated";
    case Tipo::OutOfMemory:
      return "OutOfMemory";
    case Tipo::Timeout:
      return "Timeout";
    case Tipo::Occluded:
      return "Occluded";
    case Tipo::DeviceLost:
      return "DeviceLost";
    case Tipo::Other:
      break;
  }
  return fmt::format("Other({})", cadena_debug(otro));
}

std::optional<gpu::TextureFormat> elegir_formato(std::span<const gpu::TextureFormat> ofrecidos,
                                                 std::optional<ColorTarget> objetivo) {
  // The choice is made over names. nombres keeps the order of the offer, so the index found among
  // the names is valid for ofrecidos too.
  const auto ns = nombres(ofrecidos);
  const auto i = elegir_indice(ns, objetivo);
  if (!i) return std::nullopt;
  return ofrecidos[*i];
}

std::optional<gpu::TextureFormat> formato_de_swapchain(
    std::span<const gpu::TextureFormat> ofrecidos, std::string_view superficie) {
  const auto objetivo = objetivo_pedido();
  const auto elegido = elegir_formato(ofrecidos, objetivo);
  // Read again: the report is written only for an explicit request.
  const auto pedido = objetivo_pedido();
  if (pedido) {
    std::optional<std::string_view> nombre_elegido;
    // With a request but no format chosen the name stays empty, and the report is still written.
    if (elegido) nombre_elegido = gpu::name(*elegido);
    const auto ns = nombres(ofrecidos);
    base::aviso::escribir(fmt::format("orbelin-hal[{}]: {}", superficie,
                                      informe_formato(*pedido, nombre_elegido, ns)));
  }
  return elegido;
}

PresentMode choose_present_mode(std::span<const PresentMode> ofrecidos) {
  std::optional<PresentMode> pedido;
  // Without a request pedido stays empty, and the two-argument overload gets nullopt.
  if (auto p = present_mode_pedido()) pedido = modo_de(*p);
  return choose_present_mode(ofrecidos, pedido);
}

std::optional<std::string> configure_checked(gpu::Device& device, gpu::NativeSurface& surface,
                                             const gpu::SurfaceConfiguration& config) {
  // The scope is how a refusal becomes a return value, since configure's own outcome is not looked
  // at here. Push and pop must stay paired around the call: a scope left open would go on catching
  // later validation errors.
  device.push_error_scope(gpu::ErrorFilter::Validation);
  surface.configure(device, config);
  if (auto e = device.pop_error_scope()) return e->text();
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
  // Copy source as well: the present blits it into the swapchain image. Copy destination:
  // the rasteriser copies its pixels in, with no shader pass over every pixel.
  d.usage = gpu::TextureUsage::TEXTURE_BINDING | gpu::TextureUsage::STORAGE_BINDING |
            gpu::TextureUsage::RENDER_ATTACHMENT | gpu::TextureUsage::COPY_SRC |
            gpu::TextureUsage::COPY_DST;
  Intermedia i;
  i.texture = device.create_texture(d);
  // present gets back to the texture through this view, so a Frame needs to carry only the view.
  i.view = i.texture->create_view();
  return i;
}

std::expected<Intermedia, std::string> create_intermediate_checked(gpu::Device& device,
                                                                   uint32_t width,
                                                                   uint32_t height) {
  device.push_error_scope(gpu::ErrorFilter::Validation);
  // Texture and view are both made inside the scope, so a validation error from either one
  // discards the pair.
  auto i = create_intermediate(device, width, height);
  if (auto e = device.pop_error_scope()) return std::unexpected(e->text());
  return i;
}

std::expected<std::unique_ptr<WindowSurface>, HalError> WindowSurface::nueva(
    const Hal& hal, std::shared_ptr<const gpu::WindowHandle> window) {
  auto native = gpu::create_surface(*hal.instance, window);
  if (!native) return std::unexpected(HalError{HalError::Tipo::CreateSurface, native.error()});
  // The window is moved only now because create_surface above still needed it.
  return from_surface(hal, std::move(window), std::move(*native));
}

std::expected<std::unique_ptr<WindowSurface>, HalError> WindowSurface::from_surface(
    const Hal& hal, std::shared_ptr<const gpu::WindowHandle> window,
    std::shared_ptr<gpu::NativeSurface> nativa) {
  // Ownership is taken before anything can fail, so the early return below releases the native
  // surface.
  gpu::SurfaceOwner native(std::move(nativa));
  const auto [w, h] = window->physical_size();
  auto config = configurar_nueva(hal, *native, "ventana", w, h, primera_alfa, true);
  if (!config) return std::unexpected(config.error());
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<WindowSurface> s(new WindowSurface());
  s->native_ = std::move(native);
  // The intermediates take their size from the configuration, not from w and h, which are only the
  // fallback. If the window says 800x600 but the surface reports 1024x768, the swapchain is
  // configured at 1024x768 and the intermediates must match it.
  s->a_ = create_intermediate(*hal.device, config->width, config->height);
  s->b_ = create_intermediate(*hal.device, config->width, config->height);
  s->window_ = std::move(window);
  s->device_ = hal.device;
  s->instance_ = hal.instance;
  s->config_ = std::move(*config);
  return s;
}

void WindowSurface::soltar_vk_surface() { native_.release_now(); }

void WindowSurface::exigir_superficie() const {
  if (!native_) base::panic(kSoltada);
}

std::expected<Frame, SurfaceError> WindowSurface::acquire() {
  using T = SurfaceError::Tipo;
  // The loss checks come before the check for a native surface, so a lost WindowSurface whose
  // native surface was already released answers DeviceLost instead of panicking.
  if (lost_) return std::unexpected(SurfaceError{T::DeviceLost, {}});
  if (simulate_device_loss_trip()) return std::unexpected(SurfaceError{T::DeviceLost, {}});
  exigir_superficie();
  // The recovery follows the size the surface has now: a window manager may have changed it
  // before the window layer could tell.
  struct Pasos final : PasosAdquisicion {
    WindowSurface& s;
    explicit Pasos(WindowSurface& w) : s(w) {}
    SurfaceStatus pedir_textura() override { return s.native_->get_current_texture(); }
    std::optional<std::string> reconfigurar() override {
      // The configured size is only the fallback for a surface that reports none. With false as
      // last argument, a failed try leaves config_ and the intermediates as they were.
      const Ajuste r = s.ajustar(*s.native_, s.config_.width, s.config_.height, false);
      return r.intermedias ? r.intermedias : r.configure;
    }
    // The old surface goes first: a window has one native surface at a time.
    std::optional<std::string> recrear() override {
      s.native_.release_now();
      auto creada = gpu::create_surface(*s.instance_, s.window_);
      if (!creada) return fmt::format("create_surface: {}", creada.error());
      gpu::SurfaceOwner nueva(std::move(*creada));
      const Ajuste r = s.ajustar(*nueva, s.config_.width, s.config_.height, false);
      if (r.intermedias) return r.intermedias;
      if (r.configure) return r.configure;
      // The new surface is adopted only once it is configured; on the error returns above, nueva
      // still owns it and lets it go.
      s.native_ = std::move(nueva);
      return std::nullopt;
    }
  } pasos(*this);
  // native_, a_, b_ and config_ go by reference and are read after the recovery has run, so the
  // frame carries whatever surface, views and size the recovery left in place.
  return adquirir_cuadro(pasos, TipoSuperficie::Ventana, native_, a_, b_, config_);
}

void WindowSurface::present(Frame frame, const Hal& hal) {
  if (!frame.surface_texture || !frame.intermediate_view) return;
  // The flag is read after the copy, so a loss recorded by then still keeps this frame from being
  // shown.
  frame.surface_texture->copy_from(*hal.queue, *frame.intermediate_view->texture());
  if (DEVICE_PERDIDO_GLOBAL.load(std::memory_order_relaxed)) {
    lost_ = true;
    base::aviso::escribir(
        "orbelin-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire");
    frame.surface_texture->discard();
    return;
  }
  frame.surface_texture->show();
}

WindowSurface::Ajuste WindowSurface::ajustar(gpu::NativeSurface& native, uint32_t width,
                                             uint32_t height, bool aun_si_falla) {
  // Tries run on a copy. config_ keeps the old size until the outcome is known, and the callback
  // compares against it.
  gpu::SurfaceConfiguration c = config_;
  std::optional<std::pair<Intermedia, Intermedia>> nuevas;
  Ajuste r;
  r.configure = configurar_a_su_medida(
      *device_, native, c, width, height,
      [&](uint32_t w, uint32_t h) -> std::optional<std::string> {
        r.ancho = w;
        r.alto = h;
        // A pair made for an earlier try has the wrong size now. Say config_ is 800x600, a try at
        // 1024x768 made a pair and was refused, and the surface then reports 800x600: the pair is
        // dropped, none is made, and the current intermediates fit again.
        nuevas.reset();
        if (w == config_.width && h == config_.height) return std::nullopt;
        auto i = intermedias(*device_, w, h);
        // The assignment records the error and also returns it, which ends the attempt, so
        // r.configure receives the same text. Callers must therefore look at intermedias first to
        // tell the two failures apart.
        if (!i) return r.intermedias = i.error();
        nuevas = std::move(*i);
        return std::nullopt;
      });
  // Nothing has changed in the object up to here. Past this point size and intermediates change
  // together, which keeps them equal in size; an empty nuevas means the size last tried is the one
  // already in use.
  if (r.intermedias || (r.configure && !aun_si_falla)) return r;
  config_.width = c.width;
  config_.height = c.height;
  if (nuevas) {
    a_ = std::move(nuevas->first);
    b_ = std::move(nuevas->second);
  }
  return r;
}

void WindowSurface::resize(uint32_t width, uint32_t height) {
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  // The size the surface reports decides: the window layer's may lag behind the server's.
  const auto [w, h] =
      native_ ? medida_actual(*device_, *native_, width, height) : std::pair{width, height};
  // The reported size is compared, not the requested one: a request for 1000x700 while the surface
  // still reports its configured 800x600 does nothing. Without a native surface the request itself
  // is compared, and only a different size reaches the panic below.
  if (w == config_.width && h == config_.height) return;
  exigir_superficie();
  // ajustar asks the surface for its size again, so width and height are passed as the fallback.
  // With true, the new size is kept even if the configuration is refused.
  const Ajuste r = ajustar(*native_, width, height, true);
  if (r.intermedias) {
    // config_ is untouched in this case, so the message can name both the size that failed and the
    // one still in use.
    base::aviso::escribir(fmt::format(
        "orbelin-hal: no se pudo crear la textura intermedia {}x{} ({}); me quedo en {}x{}", r.ancho,
        r.alto, *r.intermedias, config_.width, config_.height));
    return;
  }
  if (r.configure)
    base::aviso::escribir(
        fmt::format("orbelin-hal: configure en resize falló (surface perdida?): {}", *r.configure));
}

std::expected<std::pair<Hal, std::unique_ptr<WindowSurface>>, HalError> Hal::recreate_for_window(
    std::shared_ptr<const gpu::WindowHandle> window) {
  // One surface per instance tried; the last belongs to the kept instance. Every one the
  // window surface does not take over is released when the rebuild ends.
  std::vector<gpu::SurfaceOwner> hechas;
  // Both callbacks hold window by reference and may run for several instances, so it can be moved
  // only after new_generico has returned.
  auto hal = new_generico([&](gpu::Backends b) { return instancia_con(b, window); },
                          [&](gpu::Instance& inst) -> std::optional<HalError> {
                            auto s = gpu::create_surface(inst, window);
                            if (!s) return HalError{HalError::Tipo::CreateSurface, s.error()};
                            hechas.emplace_back(std::move(*s));
                            return std::nullopt;
                          });
  if (!hal) return std::unexpected(hal.error());
  // hand_over passes the last surface to from_surface, which owns it even if the set-up fails; the
  // others stay in hechas and go with it.
  auto s = WindowSurface::from_surface(*hal, std::move(window), hechas.back().hand_over());
  if (!s) return std::unexpected(s.error());
  return std::pair{std::move(*hal), std::move(*s)};
}

}  // namespace orbelin::hal
