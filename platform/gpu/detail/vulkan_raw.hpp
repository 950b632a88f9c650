// Raw Vulkan handles behind objects of the GPU interface, for the layer's own window-
// surface code, which drives the swapchain directly. Each gives none for an object of
// another backend.
#pragma once

#include <vulkan/vulkan.h>

#include <optional>

#include "platform/gpu/gpu.hpp"

namespace platform::gpu::detail {

// The instance's Vulkan instance (behind its Vulkan adapters); none without one.
[[nodiscard]] std::optional<VkInstance> vulkan_instance(Instance& instance);
[[nodiscard]] std::optional<VkPhysicalDevice> vulkan_physical_device(const Adapter& adapter);

struct VulkanDevice {
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t family = 0;
};
[[nodiscard]] std::optional<VulkanDevice> vulkan_device(const Device& device);

// The image of a texture and the layout the backend assumes it is in at its next submission.
struct VulkanImage {
  VkImage image = VK_NULL_HANDLE;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};
[[nodiscard]] std::optional<VulkanImage> vulkan_image(const Texture& texture);

}  // namespace platform::gpu::detail
