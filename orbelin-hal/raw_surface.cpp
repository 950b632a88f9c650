// The raw-handle surface.
#include "orbelin-hal/raw_surface.hpp"

#include <array>

#include <fmt/format.h>

#include "base/aviso.hpp"
#include "orbelin-hal/surface_comun.hpp"
#include "orbelin-hal/recuperacion.hpp"

namespace orbelin::hal {
namespace {

// A window handle over the raw handles, so the interface can make a surface of them.
class HandlesCrudos final : public gpu::WindowHandle {
 public:
  // Copies the handles and fixes the size at construction. It does not own the window, which the
  // caller must keep alive.
  HandlesCrudos(gpu::RawWindow raw, uint32_t w, uint32_t h) : raw_(raw), w_(w), h_(h) {}
  [[nodiscard]] gpu::RawWindow raw() const override { return raw_; }
  [[nodiscard]] std::pair<uint32_t, uint32_t> physical_size() const override { return {w_, h_}; }

 private:
  gpu::RawWindow raw_;
  uint32_t w_, h_;
};

// The outer loop runs over the preferences, so the order in which modes are offered does not
// matter among these four: {Auto, PostMultiplied} gives PostMultiplied. With none of them offered
// the first offer wins, and an empty list gives Auto.
gpu::CompositeAlphaMode alfa_preferida(const std::vector<gpu::CompositeAlphaMode>& ofrecidos) {
  using A = gpu::CompositeAlphaMode;
  for (A a : {A::PreMultiplied, A::PostMultiplied, A::Inherit, A::Auto})
    for (A o : ofrecidos)
      if (o == a) return a;
  return ofrecidos.empty() ? A::Auto : ofrecidos.front();
}

}  // namespace

std::expected<std::unique_ptr<RawSurface>, HalError> RawSurface::from_surface(
    const Hal& hal, std::shared_ptr<gpu::NativeSurface> nativa, gpu::RawWindow raw, uint32_t width,
    uint32_t height) {
  // Ownership is taken before anything can fail, so the error return below releases the surface.
  gpu::SurfaceOwner native(std::move(nativa));
  auto config = configurar_nueva(hal, *native, "layer", width, height, alfa_preferida, false);
  if (!config) return std::unexpected(config.error());
  std::unique_ptr<RawSurface> s(new RawSurface());
  s->native_ = std::move(native);
  // The intermediates take their size from the accepted configuration rather than from the
  // arguments, so they match what the surface was configured with.
  s->a_ = create_intermediate(*hal.device, config->width, config->height);
  s->b_ = create_intermediate(*hal.device, config->width, config->height);
  s->raw_ = raw;
  s->device_ = hal.device;
  s->instance_ = hal.instance;
  // Moved last, because the lines above still read the width and height from it.
  s->config_ = std::move(*config);
  return s;
}

std::optional<std::string> RawSurface::recreate() {
  auto handle = std::make_shared<HandlesCrudos>(raw_, config_.width, config_.height);
  auto creada = gpu::create_surface(*instance_, handle);
  if (!creada) return fmt::format("create_surface_unsafe: {}", creada.error());
  gpu::SurfaceOwner nueva(std::move(*creada));
  // On failure `nueva` is destroyed on return and `native_` stays in place. The intermediates need
  // no change, since the stored size is the same.
  if (auto e = configure_checked(*device_, *nueva, config_)) return e;
  native_ = std::move(nueva);  // releases the old one
  return std::nullopt;
}

void RawSurface::resize(uint32_t width, uint32_t height) {
  // A zero size is raised to 1. The configuration is updated before anything else because both the
  // reconfiguration and `recreate` read the new size from it.
  config_.width = std::max<uint32_t>(width, 1);
  config_.height = std::max<uint32_t>(height, 1);
  if (auto e1 = configure_checked(*device_, *native_, config_)) {
    if (auto e2 = recreate())
      base::aviso::escribir(fmt::format(
          "orbelin-hal: configure en resize falló ({}); recrear también falló ({})", *e1, *e2));
    else
      base::aviso::escribir(
          fmt::format("orbelin-hal: surface RECREADA en resize (reconfigure falló: {})", *e1));
  }
  // Made again even when both attempts failed, so they already have the size in `config_` if a
  // later acquisition recovers the surface.
  a_ = create_intermediate(*device_, config_.width, config_.height);
  b_ = create_intermediate(*device_, config_.width, config_.height);
}

std::expected<Frame, SurfaceError> RawSurface::acquire() {
  using T = SurfaceError::Tipo;
  // Checked before the surface is touched, so a simulated loss takes no texture.
  if (simulate_device_loss_trip()) return std::unexpected(SurfaceError{T::DeviceLost, {}});
  // The recovery may replace the native surface; the steps always ask the current one.
  struct Pasos final : PasosAdquisicion {
    RawSurface& s;
    explicit Pasos(RawSurface& r) : s(r) {}
    SurfaceStatus pedir_textura() override { return s.native_->get_current_texture(); }
    std::optional<std::string> reconfigurar() override {
      return configure_checked(*s.device_, *s.native_, s.config_);
    }
    std::optional<std::string> recrear() override { return s.recreate(); }
  } pasos(*this);
  // The steps and this call refer to the same `native_`, so after a recreation the frame comes
  // from the new surface.
  return adquirir_cuadro(pasos, TipoSuperficie::Layer, native_, a_, b_, config_);
}

void RawSurface::present(Frame frame, const Hal& hal) {
  // A frame without its texture or its intermediate is dropped without an error.
  if (!frame.surface_texture || !frame.intermediate_view) return;
  // The copy has to come before `show`; otherwise the texture would be presented without the drawn
  // image.
  frame.surface_texture->copy_from(*hal.queue, *frame.intermediate_view->texture());
  frame.surface_texture->show();
}

}  // namespace orbelin::hal
