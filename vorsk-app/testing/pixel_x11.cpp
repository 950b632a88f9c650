// Reads one pixel of a window straight from the X server, in about a millisecond: tests
// that must act as soon as something is drawn cannot wait for an image tool to start.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <optional>

std::optional<std::array<int, 3>> pixel_x11(unsigned long ventana, int x, int y) {
  // One connection for the test process, leaked on purpose.
  static Display* d = [] {
    // A window that has just gone is an error to report, not a reason to exit.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(nullptr);
  }();
  if (d == nullptr) return std::nullopt;
  XImage* im = XGetImage(d, ventana, x, y, 1, 1, AllPlanes, ZPixmap);
  if (im == nullptr) return std::nullopt;
  const unsigned long p = XGetPixel(im, 0, 0);
  XDestroyImage(im);
  return std::array<int, 3>{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}
