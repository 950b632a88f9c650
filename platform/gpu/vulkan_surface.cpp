// The native surface of the Vulkan backend: an X11 swapchain driven directly, fed by a
// blit from the frame's texture.
#include <fmt/format.h>

#include "platform/gpu/detail/backend.hpp"
#include "platform/gpu/detail/vulkan_crudo.hpp"
#include "platform/gpu/surface.hpp"
#include "platform/gpu/vulkan_swapchain.hpp"

namespace platform::gpu {
namespace {

class SuperficieVulkan final : public NativeSurface {
 public:
  SuperficieVulkan(std::unique_ptr<SwapchainX11> sc, std::shared_ptr<const WindowHandle> ventana)
      : sc_(std::move(sc)), ventana_(std::move(ventana)) {}

  SurfaceCapabilities get_capabilities(const Adapter& adapter) const override {
    SurfaceCapabilities c;
    const auto fisico = detail::vulkan_fisico(adapter);
    if (!fisico) return c;
    const auto crudo = sc_->capacidades(*fisico);
    for (VkFormat f : crudo.formatos)
      if (auto t = formato_de(f)) c.formats.push_back(*t);
    c.present_modes = crudo.modos;
    c.alpha_modes = crudo.alfas;
    return c;
  }

  void configure(Device& device, const SurfaceConfiguration& config) override {
    auto dev = detail::vulkan_dispositivo(device);
    if (!dev) {
      detail::Acceso::estado(device)->validacion("configure: el device no es de Vulkan");
      return;
    }
    VulkanContexto ctx;
    ctx.fisico = dev->fisico;
    ctx.device = dev->device;
    ctx.queue = dev->cola;
    ctx.familia = dev->familia;
    if (auto e = sc_->configurar(ctx, config)) {
      detail::Acceso::estado(device)->validacion(fmt::format("configure: {}", *e));
      return;
    }
    // The swapchain is destroyed with the device's handles: keep the device (and through
    // its adapter, the instance) alive until then.
    device_ = device.shared_from_this();
  }

  SurfaceStatus get_current_texture() override { return sc_->adquirir(); }

  void copy_from(Queue&, const Texture& source) override {
    auto img = detail::vulkan_imagen(source);
    if (!img) return;
    sc_->copiar(img->imagen, img->layout, source.width(), source.height());
  }

  void show() override { (void)sc_->mostrar(); }
  void discard() override { sc_->descartar(); }
  void release() override {
    sc_->soltar();
    device_.reset();
  }
  ~SuperficieVulkan() override { sc_->soltar(); }

 private:
  std::unique_ptr<SwapchainX11> sc_;
  std::shared_ptr<const WindowHandle> ventana_;  // the X11 window must outlive its surface
  std::shared_ptr<Device> device_;
};

}  // namespace

std::expected<std::shared_ptr<NativeSurface>, std::string> crear_superficie_vulkan(
    Instance& instance, const std::shared_ptr<const WindowHandle>& window) {
  auto vk = detail::vulkan_instancia(instance);
  if (!vk) return std::unexpected(std::string("la instancia no es de Vulkan"));
  if (!window) return std::unexpected(std::string("sin ventana"));
  const RawWindow raw = window->raw();
  if (raw.tipo != RawWindow::Tipo::Xlib) return std::unexpected(std::string("la ventana no es de Xlib"));
  auto sc = SwapchainX11::crear(*vk, raw.display, static_cast<unsigned long>(raw.window));
  if (!sc) return std::unexpected(sc.error());
  return std::make_shared<SuperficieVulkan>(std::move(*sc), window);
}

}  // namespace platform::gpu
