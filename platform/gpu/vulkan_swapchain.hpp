// Vulkan window-system integration on X11: a native surface made from an X11 window's
// handles, its capabilities, the swapchain configured on it, frame acquisition with the
// interface's status mapping, and presentation through a same-size blit from a source
// image (the frame's intermediate texture) into the swapchain image.
//
// The object needs the raw Vulkan handles of an instance created with VK_KHR_surface and
// VK_KHR_xlib_surface, and of a device created with VK_KHR_swapchain. The swapchain image
// is taken when the frame is copied in, not when the frame is acquired, so the drawing of a
// frame runs while the window system is still taking the previous one. The CPU never waits
// for an image or a copy: the image's acquisition signals a semaphore that the copy waits
// on, and the copy signals the image's semaphore that the present waits on. The waits left
// are for the frame two frames back, before its slot (semaphore, command buffer) is used
// again, and whatever vkAcquireNextImageKHR itself waits for (on a software device, the X
// server's answer about the window). A frame dropped without being presented keeps its
// image, if one was taken, for the next frame.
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
  [[nodiscard]] static std::expected<std::unique_ptr<SwapchainX11>, std::string> create(
      VkInstance instance, void* display, unsigned long window);
  ~SwapchainX11();
  SwapchainX11(const SwapchainX11&) = delete;
  SwapchainX11& operator=(const SwapchainX11&) = delete;

  [[nodiscard]] SwapchainCapabilities capabilities(VkPhysicalDevice physical) const;
  // The surface's current extent, clamped to its least and greatest; none when the surface
  // leaves the extent to the swapchain, has no area, or cannot be asked.
  [[nodiscard]] std::optional<VkExtent2D> current_extent(VkPhysicalDevice physical) const;
  // (Re)creates the swapchain on the device (always the same one for a surface); of the
  // configuration it takes the format, size, present and alpha modes and latency. Refuses,
  // with a text naming what is wrong, a device whose queue cannot present here, a format,
  // present mode or alpha mode the surface does not offer and a size of 0 or beyond the
  // surface's maximum extent; the previous swapchain then stays as it was.
  [[nodiscard]] std::optional<std::string> configure(const VulkanContext& dev,
                                                     const SurfaceConfiguration& c);
  // Starts a frame. Validation when not configured; the status that taking the last
  // frame's image found when that asks for a recovery (Outdated, Lost); otherwise Success.
  // The image is taken by `copy`, with this timeout.
  [[nodiscard]] SurfaceStatus acquire(uint64_t timeout_ns = 1'000'000'000);
  // Takes the frame's image if it has none yet, then copies `origin` (in `layout`, left
  // there again) into it, after the work submitted before on the queue. Does nothing when
  // no frame was started or its image could not be taken (the frame is then not shown).
  void copy(VkImage origin, VkImageLayout layout, uint32_t width, uint32_t height);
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
  SurfaceStatus take_image(uint64_t timeout_ns);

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
  std::optional<uint64_t> promised_;      // a frame started, its image not taken yet: timeout
  std::optional<SurfaceStatus> pending_;  // what taking the last image found, for `acquire`
  std::optional<uint32_t> copy_;  // frame slot whose fence ends the copy into the acquired image
};

}  // namespace platform::gpu
