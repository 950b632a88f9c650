// Reads pixels of a window straight from the X server, one in about a millisecond: tests
// that must act as soon as something is drawn cannot wait for an image tool to start.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <optional>
#include <vector>

namespace {

// One connection for the test process, leaked on purpose.
Display* conexion() {
  static Display* d = [] {
    // A window that has just gone is an error to report, not a reason to exit.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(nullptr);
  }();
  return d;
}

}  // namespace

std::vector<std::array<int, 3>> pixeles_x11(unsigned long ventana, int x, int y, int w, int h) {
  std::vector<std::array<int, 3>> r;
  Display* d = conexion();
  if (d == nullptr || w <= 0 || h <= 0) return r;
  XImage* im = XGetImage(d, ventana, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (im == nullptr) return r;
  r.reserve(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const unsigned long p = XGetPixel(im, i, j);
      r.push_back({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
    }
  }
  XDestroyImage(im);
  return r;
}

std::optional<std::array<int, 3>> pixel_x11(unsigned long ventana, int x, int y) {
  const auto p = pixeles_x11(ventana, x, y, 1, 1);
  if (p.empty()) return std::nullopt;
  return p[0];
}
