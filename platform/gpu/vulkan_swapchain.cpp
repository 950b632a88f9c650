// Vulkan swapchain on an X11 window, with the blit that presents a frame.
#include "platform/gpu/vulkan_swapchain.hpp"

#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>
// Xlib's macros collide with the interface's status names.
#undef Success
#undef None

#include <algorithm>

#include <fmt/format.h>

namespace platform::gpu {
namespace {

// The text ends up in the error strings of create and configure. A code outside this list keeps
// its number instead of being lost: VK_ERROR_FORMAT_NOT_SUPPORTED, which is -11, reads
// "VkResult(-11)".
std::string result_name(VkResult r) {
  switch (r) {
    case VK_SUCCESS:
      return "VK_SUCCESS";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_DEVICE_LOST:
      return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_SURFACE_LOST_KHR:
      return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
      return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR:
      return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "VK_ERROR_EXTENSION_NOT_PRESENT";
    default:
      return fmt::format("VkResult({})", static_cast<int>(r));
  }
}

// A mode with no counterpart in PresentMode gives nullopt, and capabilities then leaves it out.
// Since configure accepts only what capabilities lists, such a mode can never be requested.
std::optional<PresentMode> mode_of(VkPresentModeKHR m) {
  switch (m) {
    case VK_PRESENT_MODE_FIFO_KHR:
      return PresentMode::Fifo;
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR:
      return PresentMode::FifoRelaxed;
    case VK_PRESENT_MODE_MAILBOX_KHR:
      return PresentMode::Mailbox;
    case VK_PRESENT_MODE_IMMEDIATE_KHR:
      return PresentMode::Immediate;
    default:
      return std::nullopt;
  }
}

VkPresentModeKHR vk_mode(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo:
      return VK_PRESENT_MODE_FIFO_KHR;
    case PresentMode::FifoRelaxed:
      return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Mailbox:
      return VK_PRESENT_MODE_MAILBOX_KHR;
    case PresentMode::Immediate:
      return VK_PRESENT_MODE_IMMEDIATE_KHR;
  }
  // Reached only by a value outside the enumerators. FIFO is the one mode that Vulkan requires of
  // every surface that can present.
  return VK_PRESENT_MODE_FIFO_KHR;
}

// The order is a preference: with CompositeAlphaMode::Auto, configure takes the first entry the
// surface supports. A surface offering only pre-multiplied and inherit gets PreMultiplied, and one
// that offers opaque gets Opaque. capabilities reports its modes in this same order.
constexpr std::pair<VkCompositeAlphaFlagBitsKHR, CompositeAlphaMode> kAlphas[] = {
    {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, CompositeAlphaMode::Opaque},
    {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PreMultiplied},
    {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PostMultiplied},
    {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, CompositeAlphaMode::Inherit},
};

// Moves the single mip level and layer of a colour image to another layout. Both stage masks cover
// all commands, so the source side includes the transfer stage at which copy waits for the acquire
// semaphore; that chains the layout change of a swapchain image behind its acquisition. Narrowing
// the masks would need that link kept.
void barrier(VkCommandBuffer cb, VkImage img, VkImageLayout from, VkImageLayout to,
             VkAccessFlags from_access, VkAccessFlags to_access) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = from_access;
  b.dstAccessMask = to_access;
  b.oldLayout = from;
  b.newLayout = to;
  // No ownership passes between queue families: the images are used by one family, and the
  // swapchain is created in exclusive mode.
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = img;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       0, 0, nullptr, 0, nullptr, 1, &b);
}

}  // namespace

// Covers fewer formats than vk_format: R8Unorm, R32Float and Rgba32Float convert to Vulkan but not
// back. A surface format that gives nullopt here is left out of what VulkanSurface reports to its
// callers.
std::optional<TextureFormat> format_of(VkFormat f) {
  switch (f) {
    case VK_FORMAT_B8G8R8A8_UNORM:
      return TextureFormat::Bgra8Unorm;
    case VK_FORMAT_B8G8R8A8_SRGB:
      return TextureFormat::Bgra8UnormSrgb;
    case VK_FORMAT_R8G8B8A8_UNORM:
      return TextureFormat::Rgba8Unorm;
    case VK_FORMAT_R8G8B8A8_SRGB:
      return TextureFormat::Rgba8UnormSrgb;
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
      return TextureFormat::Rgb10a2Unorm;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
      return TextureFormat::Rgba16Float;
    default:
      return std::nullopt;
  }
}

VkFormat vk_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm:
      return VK_FORMAT_R8_UNORM;
    case TextureFormat::R32Float:
      return VK_FORMAT_R32_SFLOAT;
    case TextureFormat::Rgba8Unorm:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Rgba8UnormSrgb:
      return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::Bgra8Unorm:
      return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::Bgra8UnormSrgb:
      return VK_FORMAT_B8G8R8A8_SRGB;
    case TextureFormat::Rgb10a2Unorm:
      return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case TextureFormat::Rgba16Float:
      return VK_FORMAT_R16G16B16A16_SFLOAT;
    case TextureFormat::Rgba32Float:
      return VK_FORMAT_R32G32B32A32_SFLOAT;
  }
  // Only a value outside the enumerators gets here.
  return VK_FORMAT_UNDEFINED;
}

// Formats known to format_of print by their interface name, the others by number:
// VK_FORMAT_R8_UNORM, which is 9, reads "VkFormat(9)".
std::string format_name(VkFormat f) {
  if (auto t = format_of(f)) return std::string(name(*t));
  return fmt::format("VkFormat({})", static_cast<int>(f));
}

// Used for the results of both acquiring and presenting. Success and Suboptimal are the two
// outcomes in which an acquisition has delivered an image. A lost surface and a lost device both
// become Lost, and errors without a case of their own, such as running out of memory, become
// Validation.
SurfaceStatus state_of(VkResult r) {
  switch (r) {
    case VK_SUCCESS:
      return SurfaceStatus::Success;
    case VK_SUBOPTIMAL_KHR:
      return SurfaceStatus::Suboptimal;
    case VK_TIMEOUT:
    case VK_NOT_READY:
      return SurfaceStatus::Timeout;
    case VK_ERROR_OUT_OF_DATE_KHR:
      return SurfaceStatus::Outdated;
    case VK_ERROR_SURFACE_LOST_KHR:
    case VK_ERROR_DEVICE_LOST:
      return SurfaceStatus::Lost;
    default:
      return SurfaceStatus::Validation;
  }
}

// Makes only the surface; the swapchain needs a device and waits for configure. After that a frame
// goes through acquire, copy and then show or discard. Acquire merely promises an image, copy
// takes it and submits the blit, and show presents it. The display and the window stay the
// caller's and must outlive the object returned.
std::expected<std::unique_ptr<SwapchainX11>, std::string> SwapchainX11::create(
    VkInstance instance, void* display, unsigned long window) {
  if (display == nullptr || window == 0)
    return std::unexpected(std::string("ventana sin manejadores X11"));
  VkXlibSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
  info.dpy = static_cast<Display*>(display);
  info.window = static_cast<::Window>(window);
  std::unique_ptr<SwapchainX11> s(new SwapchainX11());
  // The instance is stored now because release needs it to destroy the surface, even if configure
  // is never called.
  s->ctx_.instance = instance;
  if (VkResult r = vkCreateXlibSurfaceKHR(instance, &info, nullptr, &s->surface_); r != VK_SUCCESS)
    return std::unexpected(result_name(r));
  return s;
}

// Repeating release is harmless, since it nulls each handle it destroys. VulkanSurface relies on
// this: its destructor releases while the device is still held, and by the time this runs there is
// nothing left to destroy.
SwapchainX11::~SwapchainX11() { release(); }

// Vulkan lists are read in two calls, one for the count and one for the data. A null surface or
// physical device gives empty lists, and a failed query of the surface capabilities leaves just
// the alpha list empty.
SwapchainCapabilities SwapchainX11::capabilities(VkPhysicalDevice physical) const {
  SwapchainCapabilities c;
  if (surface_ == VK_NULL_HANDLE || physical == VK_NULL_HANDLE) return c;
  uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> fs(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, &n, fs.data());
  // configure creates the swapchain in the sRGB non-linear colour space, so a format offered only
  // in another space must not be listed. The search keeps a format from appearing twice.
  for (const auto& f : fs)
    if (f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR &&
        std::find(c.formats.begin(), c.formats.end(), f.format) == c.formats.end())
      c.formats.push_back(f.format);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &n, nullptr);
  std::vector<VkPresentModeKHR> ms(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &n, ms.data());
  for (auto m : ms)
    if (auto pm = mode_of(m)) c.modes.push_back(*pm);
  VkSurfaceCapabilitiesKHR caps{};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface_, &caps) == VK_SUCCESS)
    for (auto [bit, mode] : kAlphas)
      if ((caps.supportedCompositeAlpha & bit) != 0) c.alphas.push_back(mode);
  return c;
}

// Gives the window size as the surface sees it, or nullopt when there is no usable one.
std::optional<VkExtent2D> SwapchainX11::current_extent(VkPhysicalDevice physical) const {
  if (surface_ == VK_NULL_HANDLE || physical == VK_NULL_HANDLE) return std::nullopt;
  VkSurfaceCapabilitiesKHR caps{};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface_, &caps) != VK_SUCCESS)
    return std::nullopt;
  const VkExtent2D e = caps.currentExtent;
  // In Vulkan, 0xFFFFFFFF means that the surface has no size of its own and takes that of the
  // swapchain. A zero side means there is no area to present to.
  if (e.width == 0xFFFFFFFFu || e.height == 0xFFFFFFFFu || e.width == 0 || e.height == 0)
    return std::nullopt;
  // std::clamp is undefined when its upper bound is below the lower one, so the upper bound is
  // raised to the minimum first. With a minimum of 1 and a maximum of 0, the bounds become 1 and 1
  // and the result is 1.
  return VkExtent2D{
      std::clamp(e.width, caps.minImageExtent.width,
                 std::max(caps.minImageExtent.width, caps.maxImageExtent.width)),
      std::clamp(e.height, caps.minImageExtent.height,
                 std::max(caps.minImageExtent.height, caps.maxImageExtent.height))};
}

// Returns nullopt on success and a message on failure. The requested values are checked before the
// old swapchain is touched, so a rejected size, format or mode leaves the previous swapchain and
// config_ in use.
std::optional<std::string> SwapchainX11::configure(const VulkanContext& dev,
                                                   const SurfaceConfiguration& c) {
  if (surface_ == VK_NULL_HANDLE) return "la superficie ya fue soltada";
  // The first call binds the surface to a device, once its queue family is known to be able to
  // present. Later calls must bring the same device, because the pool, fences and semaphores kept
  // between configurations belong to it.
  if (ctx_.device == VK_NULL_HANDLE) {
    VkBool32 supports = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(dev.physical, dev.family, surface_, &supports);
    if (supports != VK_TRUE)
      return std::string("la cola del device no puede presentar en esta superficie");
    // The context passed by VulkanSurface has no instance filled in, so the one stored by create
    // is carried across the assignment.
    const VkInstance inst = ctx_.instance;
    ctx_ = dev;
    ctx_.instance = inst;
  } else if (ctx_.device != dev.device) {
    return std::string("la superficie ya está configurada para otro device");
  }
  VkSurfaceCapabilitiesKHR caps{};
  if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(ctx_.physical, surface_, &caps);
      r != VK_SUCCESS)
    return fmt::format("capacidades de la superficie: {}", result_name(r));
  const auto offered = capabilities(ctx_.physical);
  const VkFormat format = vk_format(c.format);
  // The size is refused, not clamped, when it is out of range: copy relies on config_ holding the
  // real size of the images.
  if (c.width == 0 || c.height == 0 || c.width < caps.minImageExtent.width ||
      c.height < caps.minImageExtent.height || c.width > caps.maxImageExtent.width ||
      c.height > caps.maxImageExtent.height)
    return fmt::format("tamaño {}x{} fuera de lo que admite la superficie (de {}x{} a {}x{})",
                       c.width, c.height, caps.minImageExtent.width, caps.minImageExtent.height,
                       caps.maxImageExtent.width, caps.maxImageExtent.height);
  if (std::find(offered.formats.begin(), offered.formats.end(), format) == offered.formats.end())
    return fmt::format("formato {} no ofrecido por la superficie", format_name(format));
  if (std::find(offered.modes.begin(), offered.modes.end(), c.present_mode) == offered.modes.end())
    return fmt::format("present mode {} no ofrecido por la superficie", name(c.present_mode));
  // An explicit mode can match just its own entry in kAlphas, while Auto matches the first one
  // supported. The initial value is never used by itself, because alpha_ok rejects the case where
  // nothing matched.
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  bool alpha_ok = false;
  for (auto [bit, mode] : kAlphas)
    if ((caps.supportedCompositeAlpha & bit) != 0 &&
        (c.alpha_mode == mode || c.alpha_mode == CompositeAlphaMode::Auto)) {
      alpha = bit;
      alpha_ok = true;
      break;
    }
  if (!alpha_ok) return std::string("modo alfa no ofrecido por la superficie");
  // Frames reach the swapchain by a blit, which needs its images to be valid transfer
  // destinations.
  if ((caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) == 0)
    return std::string("la superficie no admite copias a sus imágenes");

  // One image more than the requested latency, within the surface's limits. A latency of 2 with a
  // minimum of 2 asks for 3 images; a maximum of 2 brings that down to 2. A maximum of 0 means
  // that the surface sets no upper limit.
  uint32_t how_many = std::max(caps.minImageCount, c.desired_maximum_frame_latency + 1);
  if (caps.maxImageCount != 0) how_many = std::min(how_many, caps.maxImageCount);
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = surface_;
  info.minImageCount = how_many;
  info.imageFormat = format;
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = {c.width, c.height};
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = vk_mode(c.present_mode);
  info.clipped = VK_TRUE;
  // Passing the old swapchain lets the driver reuse its resources. It is retired by this but not
  // destroyed, which is why destroy_swapchain still follows.
  info.oldSwapchain = swapchain_;
  VkSwapchainKHR fresh = VK_NULL_HANDLE;
  if (VkResult r = vkCreateSwapchainKHR(ctx_.device, &info, nullptr, &fresh); r != VK_SUCCESS)
    return fmt::format("vkCreateSwapchainKHR: {}", result_name(r));
  // Must run before swapchain_ is overwritten, since it destroys whatever that handle names. It
  // also clears the acquired image, the promise and the pending status, none of which apply to the
  // new swapchain.
  destroy_swapchain();
  swapchain_ = fresh;
  config_ = c;

  // The driver may create more images than the minimum asked for, so the real count is read back.
  uint32_t n = 0;
  vkGetSwapchainImagesKHR(ctx_.device, swapchain_, &n, nullptr);
  images_.resize(n);
  vkGetSwapchainImagesKHR(ctx_.device, swapchain_, &n, images_.data());
  // Made once and kept across reconfigurations. There are two slots, each with a command buffer, a
  // fence and an acquire semaphore, and flight_ selects among them; the size 2 must match the
  // modulo in copy.
  if (pool_ == VK_NULL_HANDLE) {
    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Without this flag, copy could not reset one command buffer while the other is still running.
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = ctx_.family;
    vkCreateCommandPool(ctx_.device, &pi, nullptr, &pool_);
    cmds_.resize(2);
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 2;
    vkAllocateCommandBuffers(ctx_.device, &ai, cmds_.data());
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // The fences start signalled because each slot is waited on before its first submission;
    // unsignalled, that wait would never end.
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    fences_.resize(2);
    for (auto& f : fences_) vkCreateFence(ctx_.device, &fi, nullptr, &f);
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    acquire_semaphores_.resize(2);
    for (auto& s : acquire_semaphores_) vkCreateSemaphore(ctx_.device, &si, nullptr, &s);
  }
  // One "copy finished" semaphore per image: an image's next copy comes only after its
  // present, which has waited on it, gave the image back.
  VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  // The old semaphores went with the old swapchain, so the new entries start null and each gets a
  // semaphore. They are indexed by image, unlike the acquire semaphores, which are indexed by
  // slot.
  lists_.resize(images_.size(), VK_NULL_HANDLE);
  for (auto& s : lists_)
    if (s == VK_NULL_HANDLE) vkCreateSemaphore(ctx_.device, &si, nullptr, &s);
  return std::nullopt;
}

// Makes no Vulkan call: Success means that the frame may be drawn, not that an image is held. If
// the copy of one frame finds the swapchain out of date, that frame is dropped and the next call
// here returns Outdated, once. Reconfiguring clears a status not yet reported.
SurfaceStatus SwapchainX11::acquire(uint64_t timeout_ns) {
  if (swapchain_ == VK_NULL_HANDLE) return SurfaceStatus::Validation;
  // What the acquisition for the last frame found, if it asks for a recovery.
  if (pending_) {
    const SurfaceStatus s = *pending_;
    pending_.reset();
    return s;
  }
  // An image acquired for a frame that was never shown is handed out again.
  if (acquired_) return SurfaceStatus::Success;
  // The image itself is taken when the frame is copied in. On a software device, taking it
  // waits until the X server has read the previous frame; taken here, that wait would hold
  // up the drawing of this one instead of running beside it.
  promised_ = timeout_ns;
  return SurfaceStatus::Success;
}

// On failure acquired_ stays empty, which makes copy drop the frame.
SurfaceStatus SwapchainX11::take_image(uint64_t timeout_ns) {
  // The slot's previous frame must be done before its semaphore and command buffer are
  // used again: this is what keeps two frames in flight at most.
  vkWaitForFences(ctx_.device, 1, &fences_[flight_], VK_TRUE, UINT64_MAX);
  uint32_t idx = 0;
  const VkResult r = vkAcquireNextImageKHR(ctx_.device, swapchain_, timeout_ns,
                                           acquire_semaphores_[flight_], VK_NULL_HANDLE, &idx);
  const SurfaceStatus s = state_of(r);
  // Suboptimal still delivers an image and signals the semaphore, so it counts as taken. The other
  // results signal nothing, and waiting on the semaphore after one of them would hang the queue.
  if (s != SurfaceStatus::Success && s != SurfaceStatus::Suboptimal) return s;
  acquired_ = idx;
  // Records that the semaphore of slot flight_ has a signal nobody has consumed. flight_ does not
  // advance until a copy is submitted, so destroy_swapchain can still find that semaphore by it.
  wait_acquire_ = true;
  return s;
}

void SwapchainX11::copy(VkImage origin, VkImageLayout layout, uint32_t width, uint32_t height) {
  if (swapchain_ == VK_NULL_HANDLE) return;
  // The promise is used up whether or not an image arrives. A timeout drops the frame without
  // leaving a status, and the next acquire simply promises again.
  if (!acquired_ && promised_) {
    const uint64_t timeout = *promised_;
    promised_.reset();
    const SurfaceStatus s = take_image(timeout);
    // The frame is dropped; a swapchain that needs recovering says so at the next acquisition.
    if (s == SurfaceStatus::Outdated || s == SurfaceStatus::Lost) pending_ = s;
  }
  if (!acquired_) return;
  const uint32_t idx = *acquired_;
  const uint32_t f = flight_;
  // Needed even though take_image waits too: after a discard the image is still held, take_image
  // is skipped, and flight_ already points to the other slot, whose last copy may be running.
  vkWaitForFences(ctx_.device, 1, &fences_[f], VK_TRUE, UINT64_MAX);
  vkResetFences(ctx_.device, 1, &fences_[f]);
  VkCommandBuffer cb = cmds_[f];
  vkResetCommandBuffer(cb, 0);
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &bi);
  VkImage destination = images_[idx];
  barrier(cb, origin, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_MEMORY_WRITE_BIT,
          VK_ACCESS_TRANSFER_READ_BIT);
  // UNDEFINED as the old layout is valid both for an image never used and for one already
  // presented. Its previous contents are given up.
  barrier(cb, destination, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
          VK_ACCESS_TRANSFER_WRITE_BIT);
  // The blit covers the common top-left area at equal scale. A 1280x720 frame on a 1024x768
  // surface copies 1024x720 pixels, and reading or writing outside either image is avoided.
  const uint32_t w = std::min(width, config_.width);
  const uint32_t h = std::min(height, config_.height);
  VkImageBlit blit{};
  blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.srcOffsets[1] = {static_cast<int32_t>(w), static_cast<int32_t>(h), 1};
  blit.dstOffsets[1] = {static_cast<int32_t>(w), static_cast<int32_t>(h), 1};
  // A blit converts between formats, so an RGBA frame keeps its colours on a BGRA surface, where a
  // plain image copy would move the raw bytes. With equal sizes the nearest filter loses nothing.
  vkCmdBlitImage(cb, origin, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
  // No destination access is needed: the semaphore signalled by this batch makes the writes
  // visible to the present.
  barrier(cb, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
          VK_ACCESS_TRANSFER_WRITE_BIT, 0);
  // The source goes back to the layout it came in, so the caller's record of it remains true.
  // UNDEFINED cannot be the target of a transition, and in that case the image stays in the
  // transfer source layout.
  if (layout != VK_IMAGE_LAYOUT_UNDEFINED)
    barrier(cb, origin, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout, VK_ACCESS_TRANSFER_READ_BIT,
            VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
  vkEndCommandBuffer(cb);
  // The copy waits on the GPU for the image to be free, and tells the present when it is
  // done: the CPU waits for neither.
  const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  // An image held over from a discard has had its acquire signal consumed by the earlier copy;
  // waiting for it a second time would never finish.
  if (wait_acquire_) {
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &acquire_semaphores_[f];
    si.pWaitDstStageMask = &stage;
  }
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  si.signalSemaphoreCount = 1;
  si.pSignalSemaphores = &lists_[idx];
  // The local f is kept because flight_ changes here, alternating 0, 1, 0. Setting copy_ is what
  // allows show or discard to act, as both wait on a signal that only a submitted copy gives.
  if (vkQueueSubmit(ctx_.queue, 1, &si, fences_[f]) == VK_SUCCESS) {
    copy_ = f;
    wait_acquire_ = false;
    flight_ = (flight_ + 1) % 2;
  }
}

// With no copied image there is nothing to present, and a dropped frame returns Success; its cause
// comes out of the next acquire.
SurfaceStatus SwapchainX11::show() {
  if (!acquired_ || !copy_ || swapchain_ == VK_NULL_HANDLE) return SurfaceStatus::Success;
  uint32_t idx = *acquired_;
  // The image is given up before the result is known, so it is never presented twice. The next
  // frame has to acquire another.
  acquired_.reset();
  copy_.reset();
  VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &lists_[idx];
  pi.swapchainCount = 1;
  pi.pSwapchains = &swapchain_;
  pi.pImageIndices = &idx;
  return state_of(vkQueuePresentKHR(ctx_.queue, &pi));
}

void SwapchainX11::discard() {
  if (!acquired_ || !copy_ || swapchain_ == VK_NULL_HANDLE) return;
  // Nothing shows the copy: an empty batch takes its signal, so the image's semaphore is
  // free for its next copy. The image stays acquired for the next frame.
  const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.waitSemaphoreCount = 1;
  si.pWaitSemaphores = &lists_[*acquired_];
  si.pWaitDstStageMask = &stage;
  (void)vkQueueSubmit(ctx_.queue, 1, &si, VK_NULL_HANDLE);
  // From here show does nothing until another copy is submitted.
  copy_.reset();
}

// Shared by configure and release, and does nothing if no swapchain exists. The slots' command
// buffers and fences survive it. The idle wait comes first because copies still running may use
// the images and semaphores destroyed below.
void SwapchainX11::destroy_swapchain() {
  if (swapchain_ == VK_NULL_HANDLE || ctx_.device == VK_NULL_HANDLE) return;
  // A lost device still lets us destroy; its error is of no interest here.
  (void)vkDeviceWaitIdle(ctx_.device);
  images_.clear();
  vkDestroySwapchainKHR(ctx_.device, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
  acquired_.reset();
  promised_.reset();
  pending_.reset();
  copy_.reset();
  if (wait_acquire_) {
    // Acquired and never copied: its semaphore stays signalled; a fresh one replaces it.
    vkDestroySemaphore(ctx_.device, acquire_semaphores_[flight_], nullptr);
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    vkCreateSemaphore(ctx_.device, &si, nullptr, &acquire_semaphores_[flight_]);
    wait_acquire_ = false;
  }
  for (auto sem : lists_) vkDestroySemaphore(ctx_.device, sem, nullptr);
  lists_.clear();
}

// Destroys in the order of dependence: the swapchain before its surface, and the device's objects
// before the caller lets go of the device. Afterwards configure refuses to run, because surface_
// is null.
void SwapchainX11::release() {
  destroy_swapchain();
  if (pool_ != VK_NULL_HANDLE) {
    (void)vkDeviceWaitIdle(ctx_.device);
    for (auto f : fences_) vkDestroyFence(ctx_.device, f, nullptr);
    fences_.clear();
    for (auto sem : acquire_semaphores_) vkDestroySemaphore(ctx_.device, sem, nullptr);
    acquire_semaphores_.clear();
    // Destroying the pool frees its command buffers, so cmds_ only needs clearing.
    vkDestroyCommandPool(ctx_.device, pool_, nullptr);
    pool_ = VK_NULL_HANDLE;
    cmds_.clear();
  }
  // Kept apart from the pool's block because the surface exists from create on, even when
  // configure never made a pool.
  if (surface_ != VK_NULL_HANDLE) {
    vkDestroySurfaceKHR(ctx_.instance, surface_, nullptr);
    surface_ = VK_NULL_HANDLE;
  }
}

}  // namespace platform::gpu
