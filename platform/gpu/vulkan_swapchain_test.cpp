// The X11 swapchain on lavapipe under Xvfb: capabilities, configuration refusals, and
// frames that reach the window (read back from the X server).
#include "platform/gpu/vulkan_swapchain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gpu/testing/vulkan_minimal.hpp"
#include "platform/window/window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Success
#undef None

namespace platform::gpu {
namespace {

struct Environment {
  std::shared_ptr<window::SdlWindow> window;
  std::unique_ptr<testing::MinimalVulkan> vk;
};

Environment open_window(uint32_t w, uint32_t h) {
  Environment e;
  if (std::getenv("DISPLAY") == nullptr || !window::init_video()) return e;
  // Away from the corner where the windows of other tests open: the pixels are read back
  // from the X server, so nothing may cover this window.
  auto v = window::SdlWindow::create("swapchain", w, h, std::pair{600, 40});
  if (!v) return e;
  e.window = *v;
  e.vk = std::make_unique<testing::MinimalVulkan>();
  if (!e.vk->ok) e.vk.reset();
  return e;
}

// A 64 x 48 BGRA configuration in FIFO with the surface's first alpha mode.
SurfaceConfiguration fifo_64x48(const SwapchainCapabilities& caps) {
  SurfaceConfiguration c;
  c.format = TextureFormat::Bgra8Unorm;
  c.width = 64;
  c.height = 48;
  c.present_mode = PresentMode::Fifo;
  c.alpha_mode = caps.alphas[0];
  return c;
}

TEST(SwapchainX11, StateMapping) {
  EXPECT_EQ(state_of(VK_SUCCESS), SurfaceStatus::Success);
  EXPECT_EQ(state_of(VK_SUBOPTIMAL_KHR), SurfaceStatus::Suboptimal);
  EXPECT_EQ(state_of(VK_TIMEOUT), SurfaceStatus::Timeout);
  EXPECT_EQ(state_of(VK_NOT_READY), SurfaceStatus::Timeout);
  EXPECT_EQ(state_of(VK_ERROR_OUT_OF_DATE_KHR), SurfaceStatus::Outdated);
  EXPECT_EQ(state_of(VK_ERROR_SURFACE_LOST_KHR), SurfaceStatus::Lost);
  EXPECT_EQ(state_of(VK_ERROR_OUT_OF_HOST_MEMORY), SurfaceStatus::Validation);
}

TEST(SwapchainX11, PresentsAColorThatReachesTheWindow) {
  auto e = open_window(64, 48);
  if (!e.vk) GTEST_SKIP() << "sin display o sin Vulkan";
  auto h = e.window->x11_handles();
  auto sc = SwapchainX11::create(e.vk->ctx.instance, h.display, h.window);
  ASSERT_TRUE(sc) << sc.error();
  auto caps = (*sc)->capabilities(e.vk->ctx.physical);
  EXPECT_NE(std::find(caps.formats.begin(), caps.formats.end(), VK_FORMAT_B8G8R8A8_UNORM),
            caps.formats.end());
  EXPECT_NE(std::find(caps.modes.begin(), caps.modes.end(), PresentMode::Fifo), caps.modes.end());
  ASSERT_FALSE(caps.alphas.empty());

  SurfaceConfiguration c = fifo_64x48(caps);
  // Sizes outside the surface's extents, and empty ones, are refused before Vulkan sees them.
  auto large = c, empty = c;
  large.width = 20000;
  empty.height = 0;
  for (const auto& refused : {large, empty})
    EXPECT_NE((*sc)
                  ->configure(e.vk->ctx, refused)
                  .value_or("")
                  .find("fuera de lo que admite la superficie"),
              std::string::npos)
        << refused.width << "x" << refused.height;
  auto without_format = c;
  without_format.format = TextureFormat::Rgba16Float;
  EXPECT_EQ((*sc)->configure(e.vk->ctx, without_format),
            "formato Rgba16Float no ofrecido por la superficie");
  EXPECT_EQ((*sc)->acquire(), SurfaceStatus::Validation) << "sin configurar";
  ASSERT_EQ((*sc)->configure(e.vk->ctx, c), std::nullopt);

  auto img = e.vk->color_image(64, 48, 1.0f, 0.5f, 0.0f, 1.0f);
  for (int i = 0; i < 5; ++i) {
    auto s = (*sc)->acquire();
    ASSERT_TRUE(s == SurfaceStatus::Success || s == SurfaceStatus::Suboptimal) << name(s);
    (*sc)->copy(img.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 64, 48);
    if (i == 2) continue;  // a frame not shown: its image comes back at the next acquisition
    auto m = (*sc)->show();
    EXPECT_TRUE(m == SurfaceStatus::Success || m == SurfaceStatus::Suboptimal) << name(m);
  }
  vkDeviceWaitIdle(e.vk->ctx.device);
  (void)window::pump_events();

  auto* dpy = static_cast<Display*>(h.display);
  XSync(dpy, False);
  XImage* xi = XGetImage(dpy, h.window, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(xi, nullptr);
  const unsigned long p = XGetPixel(xi, 32, 24);
  XDestroyImage(xi);
  EXPECT_EQ((p >> 16) & 0xff, 255u);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xff), 128, 1);
  EXPECT_EQ(p & 0xff, 0u);

  (*sc)->release();
  EXPECT_FALSE((*sc)->has_surface());
  EXPECT_EQ((*sc)->acquire(), SurfaceStatus::Validation);
  e.vk->free(img);
}

// The surface's size is the X server's, even when the window layer has not heard of a
// change yet: what a swapchain must be configured at.
TEST(SwapchainX11, CurrentExtentIsTheServersSize) {
  auto e = open_window(64, 48);
  if (!e.vk) GTEST_SKIP() << "sin display o sin Vulkan";
  auto h = e.window->x11_handles();
  auto sc = SwapchainX11::create(e.vk->ctx.instance, h.display, h.window);
  ASSERT_TRUE(sc) << sc.error();
  auto extent = (*sc)->current_extent(e.vk->ctx.physical);
  ASSERT_TRUE(extent);
  EXPECT_EQ(extent->width, 64u);
  EXPECT_EQ(extent->height, 48u);

  auto* dpy = static_cast<Display*>(h.display);
  XResizeWindow(dpy, h.window, 90, 70);
  XSync(dpy, False);
  EXPECT_EQ(e.window->physical_size().width, 64u) << "the window layer has not read the notice";
  extent = (*sc)->current_extent(e.vk->ctx.physical);
  ASSERT_TRUE(extent);
  EXPECT_EQ(extent->width, 90u);
  EXPECT_EQ(extent->height, 70u);
  SurfaceConfiguration c = fifo_64x48((*sc)->capabilities(e.vk->ctx.physical));
  EXPECT_NE((*sc)->configure(e.vk->ctx, c), std::nullopt) << "the old size is refused";
  c.width = extent->width;
  c.height = extent->height;
  EXPECT_EQ((*sc)->configure(e.vk->ctx, c), std::nullopt);
  (*sc)->release();
  EXPECT_FALSE((*sc)->current_extent(e.vk->ctx.physical));
}

// The image is taken when the frame is copied in. A window gone behind the swapchain's
// back is found then: that frame is not shown, and the next acquisition says what was
// found, once, so the caller can recover.
TEST(SwapchainX11, WhatTakingTheImageFindsComesAtTheNextAcquisition) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "sin display";
  auto vk = std::make_unique<testing::MinimalVulkan>();
  if (!vk->ok) GTEST_SKIP() << "sin Vulkan";
  // A connection and a window of its own, so that the window can vanish under the
  // swapchain; off the screen, so that it covers no window of a test running beside it.
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -200, -200, 64, 48, 0, 0, 0);
  XMapWindow(dpy, w);
  XSync(dpy, False);
  auto sc = SwapchainX11::create(vk->ctx.instance, dpy, w);
  ASSERT_TRUE(sc) << sc.error();
  auto caps = (*sc)->capabilities(vk->ctx.physical);
  ASSERT_FALSE(caps.alphas.empty());
  SurfaceConfiguration c = fifo_64x48(caps);
  ASSERT_EQ((*sc)->configure(vk->ctx, c), std::nullopt);
  auto img = vk->color_image(64, 48, 0.0f, 0.0f, 1.0f, 1.0f);
  ASSERT_EQ((*sc)->acquire(), SurfaceStatus::Success);
  (*sc)->copy(img.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 64, 48);
  (void)(*sc)->show();

  XDestroyWindow(dpy, w);
  XSync(dpy, False);
  EXPECT_EQ((*sc)->acquire(), SurfaceStatus::Success) << "nothing asked of the server yet";
  (*sc)->copy(img.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 64, 48);
  const auto shown = (*sc)->show();
  const auto next = (*sc)->acquire();
  EXPECT_EQ(shown, SurfaceStatus::Success) << "nothing to present, nothing failed";
  EXPECT_TRUE(next == SurfaceStatus::Lost || next == SurfaceStatus::Outdated) << name(next);
  EXPECT_EQ((*sc)->acquire(), SurfaceStatus::Success) << "said once";
  vkDeviceWaitIdle(vk->ctx.device);
  (*sc)->release();
  vk->free(img);
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace platform::gpu
