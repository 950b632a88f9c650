// Vulkan window-system integration on X11: a native surface made from an X11 window's
// handles, its capabilities, the swapchain configured on it, frame acquisition with the
// interface's status mapping, and presentation through a same-size blit from a source
// image (the frame's intermediate texture) into the swapchain image.
//
// The object needs the raw Vulkan handles of an instance created with VK_KHR_surface and
// VK_KHR_xlib_surface, and of a device created with VK_KHR_swapchain. The CPU never waits
// for an image or a copy: the acquisition signals a semaphore that the copy waits on, and
// the copy signals the image's semaphore that the present waits on. The one wait left is
// for the frame two frames back, before its slot (semaphore, command buffer) is used again.
// A frame dropped without being presented keeps its image acquired for the next frame.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/surface_modes.hpp"

namespace platform::gpu {

struct VulkanContext {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t family = 0;
};

// The GPU interface's format of a Vulkan swapchain format (none for the formats no
// swapchain here offers to the interface).
[[nodiscard]] std::optional<TextureFormat> format_of(VkFormat f);
// The Vulkan format of every format of the interface (textures and swapchains alike).
[[nodiscard]] VkFormat vk_format(TextureFormat f);
// The GPU interface's name of a Vulkan format ("Bgra8Unorm", "Bgra8UnormSrgb", ...);
// "VkFormat(n)" for formats the interface does not name.
[[nodiscard]] std::string format_name(VkFormat f);
// The interface's status for a result of vkAcquireNextImageKHR.
[[nodiscard]] SurfaceStatus state_of(VkResult r);

struct SwapchainCapabilities {
  std::vector<VkFormat> formats;  // sRGB-nonlinear colour space only, in the driver's order
  std::vector<PresentMode> modes;
  std::vector<CompositeAlphaMode> alphas;
};

class SwapchainX11 {
 public:
  // Makes the native surface of the window. Fails with Vulkan's result name. The device
  // comes with the first configuration.
  [[nodiscard]] static std::expected<std::unique_ptr<SwapchainX11>, std::string> crear(
      VkInstance instance, void* display, unsigned long window);
  ~SwapchainX11();
  SwapchainX11(const SwapchainX11&) = delete;
  SwapchainX11& operator=(const SwapchainX11&) = delete;

  [[nodiscard]] SwapchainCapabilities capabilities(VkPhysicalDevice physical) const;
  // (Re)creates the swapchain on the device (always the same one for a surface); of the
  // configuration it takes the format, size, present and alpha modes and latency. Refuses,
  // with a text naming what is wrong, a device whose queue cannot present here, a format,
  // present mode or alpha mode the surface does not offer and a size of 0 or beyond the
  // surface's maximum extent; the previous swapchain then stays as it was.
  [[nodiscard]] std::optional<std::string> configure(const VulkanContext& dev,
                                                     const SurfaceConfiguration& c);
  // Acquires the next image. Validation when not configured; Occluded when the window's
  // extent is 0 x 0 (Vulkan has no such status); otherwise Vulkan's answer, mapped.
  [[nodiscard]] SurfaceStatus acquire(uint64_t timeout_ns = 1'000'000'000);
  // Copies `origin` (in `layout`, left there again) into the acquired image, after the
  // work submitted before on the queue. Does nothing without an acquired image.
  void copy(VkImage origin, VkImageLayout layout, uint32_t ancho, uint32_t alto);
  // Presents the acquired image once its copy has finished; the presentation's status
  // (Success, Suboptimal, Outdated, Lost). An image not shown is handed out again by the
  // next acquisition.
  SurfaceStatus show();
  // Drops the copy made for the acquired image without presenting it.
  void discard();
  // Destroys the swapchain and the native surface now, after the device is idle.
  void release();
  [[nodiscard]] bool has_surface() const { return surface_ != VK_NULL_HANDLE; }
  [[nodiscard]] const SurfaceConfiguration& config() const { return config_; }

 private:
  SwapchainX11() = default;
  void destroy_swapchain();

  VulkanContext ctx_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  SurfaceConfiguration config_;
  std::vector<VkImage> images_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> cmds_;            // one per frame in flight
  std::vector<VkFence> fences_;                  // one per frame in flight
  std::vector<VkSemaphore> acquire_semaphores_;  // one per frame in flight: the image is free
  std::vector<VkSemaphore> lists_;               // one per image: its copy has finished
  bool wait_acquire_ = false;                    // the acquired image's semaphore awaits the copy
  uint32_t flight_ = 0;
  std::optional<uint32_t> acquired_;
  std::optional<uint32_t> copy_;  // frame slot whose fence ends the copy into the acquired image
};

}  // namespace platform::gpu
