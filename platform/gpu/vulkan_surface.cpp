// The native surface of the Vulkan backend: an X11 swapchain driven directly, fed by a
// blit from the frame's texture.
#include <fmt/format.h>

#include "platform/gpu/detail/backend.hpp"
#include "platform/gpu/detail/vulkan_raw.hpp"
#include "platform/gpu/surface.hpp"
#include "platform/gpu/vulkan_swapchain.hpp"

namespace platform::gpu {
namespace {

class VulkanSurface final : public NativeSurface {
 public:
  VulkanSurface(std::unique_ptr<SwapchainX11> sc, std::shared_ptr<const WindowHandle> window)
      : sc_(std::move(sc)), window_(std::move(window)) {}

  SurfaceCapabilities get_capabilities(const Adapter& adapter) const override {
    SurfaceCapabilities c;
    const auto physical = detail::vulkan_physical_device(adapter);
    if (!physical) return c;
    const auto raw_window = sc_->capabilities(*physical);
    for (VkFormat f : raw_window.formats)
      if (auto t = format_of(f)) c.formats.push_back(*t);
    c.present_modes = raw_window.modes;
    c.alpha_modes = raw_window.alphas;
    return c;
  }

  std::optional<std::pair<uint32_t, uint32_t>> current_size(const Device& device) override {
    const auto dev = detail::vulkan_device(device);
    if (!dev) return std::nullopt;
    const auto e = sc_->current_extent(dev->physical);
    if (!e) return std::nullopt;
    return std::pair{e->width, e->height};
  }

  void configure(Device& device, const SurfaceConfiguration& config) override {
    auto dev = detail::vulkan_device(device);
    if (!dev) {
      detail::Access::state(device)->validation("configure: el device no es de Vulkan");
      return;
    }
    VulkanContext ctx;
    ctx.physical = dev->physical;
    ctx.device = dev->device;
    ctx.queue = dev->queue;
    ctx.family = dev->family;
    if (auto e = sc_->configure(ctx, config)) {
      detail::Access::state(device)->validation(fmt::format("configure: {}", *e));
      return;
    }
    // The swapchain is destroyed with the device's handles: keep the device (and through
    // its adapter, the instance) alive until then.
    device_ = device.shared_from_this();
  }

  // A minimised window has no area (Vulkan has no such status). Its size comes from the
  // window layer, which knows it without asking the X server.
  SurfaceStatus get_current_texture() override {
    const auto [w, h] = window_->physical_size();
    if (w == 0 || h == 0) return SurfaceStatus::Occluded;
    return sc_->acquire();
  }

  void copy_from(Queue&, const Texture& source) override {
    auto img = detail::vulkan_image(source);
    if (!img) return;
    sc_->copy(img->image, img->layout, source.width(), source.height());
  }

  void show() override { (void)sc_->show(); }
  void discard() override { sc_->discard(); }
  void release() override {
    sc_->release();
    device_.reset();
  }
  ~VulkanSurface() override { sc_->release(); }

 private:
  std::unique_ptr<SwapchainX11> sc_;
  std::shared_ptr<const WindowHandle> window_;  // the X11 window must outlive its surface
  std::shared_ptr<Device> device_;
};

}  // namespace

std::expected<std::shared_ptr<NativeSurface>, std::string> create_vulkan_surface(
    Instance& instance, const std::shared_ptr<const WindowHandle>& window) {
  auto vk = detail::vulkan_instance(instance);
  if (!vk) return std::unexpected(std::string("la instancia no es de Vulkan"));
  if (!window) return std::unexpected(std::string("sin ventana"));
  const RawWindow raw = window->raw();
  if (raw.type != RawWindow::Type::Xlib)
    return std::unexpected(std::string("la ventana no es de Xlib"));
  auto sc = SwapchainX11::create(*vk, raw.display, static_cast<unsigned long>(raw.window));
  if (!sc) return std::unexpected(sc.error());
  return std::make_shared<VulkanSurface>(std::move(*sc), window);
}

}  // namespace platform::gpu
