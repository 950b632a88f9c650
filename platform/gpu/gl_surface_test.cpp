// The OpenGL window surface on llvmpipe under Xvfb: what it offers (one format, FIFO and
// immediate as swap intervals, no mailbox), the configurations it refuses, and a frame that
// reaches the window the right way up (read back from the X server).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/surface.hpp"
#include "platform/window/window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Success
#undef None

namespace platform::gpu {
namespace {

// Adapts an SDL window to the handle the GPU layer asks for. One object serves as both the
// instance's display and the surface's window, because create_gl_surface refuses a window whose
// X11 display differs from the instance's.
struct Window final : WindowHandle {
  std::shared_ptr<window::SdlWindow> sdl;
  RawWindow raw() const override {
    auto h = sdl->x11_handles();
    return {RawWindow::Type::Xlib, h.display, static_cast<uint64_t>(h.window)};
  }
  std::pair<uint32_t, uint32_t> physical_size() const override {
    auto s = sdl->physical_size();
    return {s.width, s.height};
  }
};

TEST(GlSurface, OffersRejectsAndPresentsUpright) {
  if (std::getenv("DISPLAY") == nullptr || !window::init_video()) GTEST_SKIP() << "sin display";
  // Away from the corner where the windows of other tests open: nothing may cover it.
  auto v = window::SdlWindow::create("superficie-gl", 64, 48, std::pair{680, 40});
  ASSERT_TRUE(v) << v.error();
  auto window = std::make_shared<Window>();
  // Must be set before Instance::create gets the handle: raw() and physical_size() dereference it
  // unchecked.
  window->sdl = *v;
  auto inst = Instance::create({.backends = Backends::gl(), .display = window});
  auto adapter = inst->request_adapter({});
  if (!adapter) GTEST_SKIP() << "sin OpenGL";
  auto dq = adapter->request_device({});
  ASSERT_TRUE(dq) << dq.error();
  auto& device = *dq->device;
  std::vector<std::string> errors;
  device.on_uncaptured_error([&](const Error& e) { errors.push_back(e.text()); });

  auto s = create_surface(*inst, window);
  ASSERT_TRUE(s) << s.error();
  auto& surface = **s;
  const auto caps = surface.get_capabilities(*adapter);
  EXPECT_EQ(caps.formats, std::vector<TextureFormat>{TextureFormat::Bgra8Unorm});
  EXPECT_NE(std::find(caps.present_modes.begin(), caps.present_modes.end(), PresentMode::Fifo),
            caps.present_modes.end());
  EXPECT_EQ(std::find(caps.present_modes.begin(), caps.present_modes.end(), PresentMode::Mailbox),
            caps.present_modes.end());
  EXPECT_EQ(caps.alpha_modes, std::vector<CompositeAlphaMode>{CompositeAlphaMode::Opaque});
  EXPECT_EQ(surface.get_current_texture(), SurfaceStatus::Validation) << "not configured";

  SurfaceConfiguration c{.format = TextureFormat::Bgra8Unorm, .width = 64, .height = 48};
  // Runs configure inside its own validation scope and returns the message, or "" when the
  // configuration is accepted. Without the scope an expected refusal would reach `errors` and fail
  // the last check.
  auto rejection = [&](SurfaceConfiguration x) -> std::string {
    device.push_error_scope(ErrorFilter::Validation);
    surface.configure(device, x);
    auto e = device.pop_error_scope();
    return e ? e->message : "";
  };
  // Each refused copy differs from `c` in one field, since configure stops at its first failed
  // check (size, then format, then present mode). A refusal returns before anything is stored.
  auto mailbox = c;
  mailbox.present_mode = PresentMode::Mailbox;
  EXPECT_EQ(rejection(mailbox), "configure: present mode Mailbox no ofrecido por la superficie");
  auto hdr = c;
  hdr.format = TextureFormat::Rgba16Float;
  EXPECT_EQ(rejection(hdr), "configure: formato Rgba16Float no ofrecido por la superficie");
  auto large = c;
  large.width = 20000;
  // Only the fixed part is matched: the maximum in the message depends on the device's limits.
  EXPECT_NE(rejection(large).find("fuera de lo que admite la superficie"), std::string::npos);
  // The accepted configuration comes last; the frames below are drawn with it.
  EXPECT_EQ(rejection(c), "");

  // Top half red, bottom half blue: row 0 of the frame is the window's top row.
  auto t =
      device.create_texture({.size = {64, 48, 1},
                             .usage = TextureUsage::COPY_DST | TextureUsage::TEXTURE_BINDING |
                                      TextureUsage::RENDER_ATTACHMENT | TextureUsage::COPY_SRC});
  std::vector<uint8_t> px(64 * 48 * 4);
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      // Rows are packed with no padding, 64 * 4 = 256 bytes each: pixel (32, 4) starts at (4 * 64
      // + 32) * 4 = 1152.
      uint8_t* p = &px[(y * 64 + x) * 4];
      p[0] = y < 24 ? 255 : 0;
      p[2] = y < 24 ? 0 : 255;
      p[3] = 255;
    }
  dq->queue->write_texture({.texture = t}, px, {.bytes_per_row = 64 * 4}, {64, 48, 1});
  // Acquire, copy, show, in that order: copy_from does nothing without an acquired frame, and show
  // swaps only after a copy. The first copy after configure also swaps once itself, so three
  // rounds make four swaps.
  for (int i = 0; i < 3; ++i) {
    const auto st = surface.get_current_texture();
    ASSERT_TRUE(st == SurfaceStatus::Success || st == SurfaceStatus::Suboptimal) << name(st);
    surface.copy_from(*dq->queue, *t);
    surface.show();
  }
  device.wait_idle();
  auto h = (*v)->x11_handles();
  auto* dpy = static_cast<Display*>(h.display);
  // Waits until the X server has handled the requests sent so far, before the window is read.
  XSync(dpy, False);
  XImage* xi = XGetImage(dpy, h.window, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(xi, nullptr);
  // Rows 4 and 44 lie well inside the halves, which meet at row 24; a frame presented without the
  // flip would exchange the two colours.
  const unsigned long up = XGetPixel(xi, 32, 4), down = XGetPixel(xi, 32, 44);
  XDestroyImage(xi);
  EXPECT_EQ(up & 0xffffff, 0xff0000u) << std::hex << up;
  EXPECT_EQ(down & 0xffffff, 0x0000ffu) << std::hex << down;

  surface.release();
  // Lost wins over the configuration still stored, because the surface is checked first.
  EXPECT_EQ(surface.get_current_texture(), SurfaceStatus::Lost);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace platform::gpu
