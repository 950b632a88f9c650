// Test scaffolding: the smallest Vulkan bring-up that can present to an X11 window (an
// instance with the surface extensions, the first adapter with a graphics queue, a device
// with the swapchain extension), plus an RGBA8 image to read back or blit from. Tests skip
// when no Vulkan driver is present.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/gpu/vulkan_swapchain.hpp"

namespace platform::gpu::testing {

// Scoped owner of one Vulkan instance and device. The constructor goes as far as it can and stops
// at the first failure; the destructor tests each handle, so a half-built object still cleans up.
// Callers look at `ok` before they use `ctx` or the helpers. Images from color_image belong to the
// caller and must go back through free before this object dies, since Vulkan wants a device's
// children destroyed first.
struct MinimalVulkan {
  VulkanContext ctx;
  // Becomes true as the last act of the constructor, so it implies a usable instance, adapter,
  // device and queue.
  bool ok = false;

  MinimalVulkan() {
    const char* ext[] = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ii{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ii.pApplicationInfo = &app;
    ii.enabledExtensionCount = 2;
    ii.ppEnabledExtensionNames = ext;
    // With no driver, or one without the two surface extensions, this fails and `ok` stays false.
    if (vkCreateInstance(&ii, nullptr, &ctx.instance) != VK_SUCCESS) return;
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(ctx.instance, &n, nullptr);
    std::vector<VkPhysicalDevice> fs(n);
    vkEnumeratePhysicalDevices(ctx.instance, &n, fs.data());
    for (auto f : fs) {
      uint32_t q = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(f, &q, nullptr);
      std::vector<VkQueueFamilyProperties> qs(q);
      vkGetPhysicalDeviceQueueFamilyProperties(f, &q, qs.data());
      // Takes the lowest family index with graphics. Families flagged {transfer, graphics|compute}
      // give 1. The inner break leaves the family loop only; the handle test after it ends the
      // adapter loop too.
      for (uint32_t i = 0; i < q; ++i)
        if ((qs[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
          ctx.physical = f;
          ctx.family = i;
          break;
        }
      if (ctx.physical != VK_NULL_HANDLE) break;
    }
    if (ctx.physical == VK_NULL_HANDLE) return;
    float prio = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = ctx.family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &prio;
    const char* dext[] = {"VK_KHR_swapchain"};
    VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.enabledExtensionCount = 1;
    di.ppEnabledExtensionNames = dext;
    // Only the swapchain extension is requested and no feature is enabled, so work on this device
    // has to stay within core Vulkan without optional features.
    if (vkCreateDevice(ctx.physical, &di, nullptr, &ctx.device) != VK_SUCCESS) return;
    vkGetDeviceQueue(ctx.device, ctx.family, 0, &ctx.queue);
    ok = true;
  }
  ~MinimalVulkan() {
    // The device goes before the instance it came from, and the wait makes sure no submitted work
    // still uses it.
    if (ctx.device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(ctx.device);
      vkDestroyDevice(ctx.device, nullptr);
    }
    if (ctx.instance != VK_NULL_HANDLE) vkDestroyInstance(ctx.instance, nullptr);
  }
  // A copy would destroy the same device and instance a second time.
  MinimalVulkan(const MinimalVulkan&) = delete;
  MinimalVulkan& operator=(const MinimalVulkan&) = delete;

  // An RGBA8 image filled with one colour, left in TRANSFER_SRC_OPTIMAL.
  struct Image {
    VkImage img = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
  };
  // Creates the image, binds memory to it, then clears it through one_time, so the fill has
  // finished on the GPU by the time it returns. The colour is in 0 to 1 per channel: r = 1.0 is
  // stored as 255 in the UNORM format.
  Image color_image(uint32_t w, uint32_t h, float r, float g, float b, float a) {
    Image im;
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = VK_FORMAT_R8G8B8A8_UNORM;
    ci.extent = {w, h, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    vkCreateImage(ctx.device, &ci, nullptr, &im.img);
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(ctx.device, im.img, &req);
    VkPhysicalDeviceMemoryProperties mp;
    vkGetPhysicalDeviceMemoryProperties(ctx.physical, &mp);
    uint32_t type = 0;
    // Picks the first memory type the image accepts, whatever its properties: memoryTypeBits 0b110
    // gives type 1. The image is touched by GPU transfers alone, so it need not be host visible.
    for (uint32_t i = 0; i < mp.memoryTypeCount; ++i)
      if ((req.memoryTypeBits & (1u << i)) != 0) {
        type = i;
        break;
      }
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = type;
    vkAllocateMemory(ctx.device, &ai, nullptr, &im.mem);
    vkBindImageMemory(ctx.device, im.img, im.mem, 0);
    one_time([&](VkCommandBuffer cb) {
      // A clear needs a defined layout, and a new image has none. Starting from UNDEFINED lets the
      // driver drop the old contents, which the clear replaces anyway.
      transition(cb, im.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
      VkClearColorValue c{};
      c.float32[0] = r;
      c.float32[1] = g;
      c.float32[2] = b;
      c.float32[3] = a;
      VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdClearColorImage(cb, im.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &c, 1, &range);
      transition(cb, im.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    });
    return im;
  }
  // The image is destroyed before the memory bound to it. The handles in `im` keep their old
  // values, so call this once per image and only when no pending work uses it.
  void free(Image& im) {
    vkDestroyImage(ctx.device, im.img, nullptr);
    vkFreeMemory(ctx.device, im.mem, nullptr);
  }

  // Uses no member state, so a test can call it on its own command buffer and image. The range is
  // mip 0 of layer 0, which is all that color_image creates.
  static void transition(VkCommandBuffer cb, VkImage img, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.oldLayout = from;
    b.newLayout = to;
    // Broad masks and ALL_COMMANDS stages wait for every earlier write and cover any later access,
    // so the helper needs no knowledge of what surrounds it.
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = img;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &b);
  }

  // Runs `record` once on a fresh command buffer, submits it and blocks until the queue is idle.
  // The callback is finished before the return, so it may capture locals by reference.
  template <class F>
  void one_time(F&& record) {
    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.queueFamilyIndex = ctx.family;
    VkCommandPool pool;
    vkCreateCommandPool(ctx.device, &pi, nullptr, &pool);
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb;
    vkAllocateCommandBuffers(ctx.device, &ai, &cb);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cb, &bi);
    record(cb);
    vkEndCommandBuffer(cb);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    vkQueueSubmit(ctx.queue, 1, &si, VK_NULL_HANDLE);
    // The pool may be destroyed only when its command buffer is no longer pending. Waiting for the
    // queue ensures that without a fence; destroying the pool frees the buffer as well.
    vkQueueWaitIdle(ctx.queue);
    vkDestroyCommandPool(ctx.device, pool, nullptr);
  }
};

}  // namespace platform::gpu::testing
