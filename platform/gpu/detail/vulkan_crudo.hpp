// Raw Vulkan handles behind objects of the GPU interface, for the layer's own window-
// surface code, which drives the swapchain directly. Each gives none for an object of
// another backend.
#pragma once

#include <vulkan/vulkan.h>

#include <optional>

#include "platform/gpu/gpu.hpp"

namespace platform::gpu::detail {

// The instance's Vulkan instance (behind its Vulkan adapters); none without one.
[[nodiscard]] std::optional<VkInstance> vulkan_instancia(Instance& instance);
[[nodiscard]] std::optional<VkPhysicalDevice> vulkan_fisico(const Adapter& adapter);

struct VulkanDispositivo {
  VkPhysicalDevice fisico = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue cola = VK_NULL_HANDLE;
  uint32_t familia = 0;
};
[[nodiscard]] std::optional<VulkanDispositivo> vulkan_dispositivo(const Device& device);

// The image of a texture and the layout the backend assumes it is in at its next submission.
struct VulkanImagen {
  VkImage imagen = VK_NULL_HANDLE;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};
[[nodiscard]] std::optional<VulkanImagen> vulkan_imagen(const Texture& texture);

}  // namespace platform::gpu::detail
