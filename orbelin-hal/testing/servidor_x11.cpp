// Test support over Xlib, apart from the tests: its macros clash with the test framework's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <optional>

namespace orbelin::hal::testing {

// Resizes the window on the X server, behind the window layer's back, and waits until the
// server has done it.
void redimensionar_en_servidor(void* display, unsigned long ventana, unsigned ancho,
                               unsigned alto) {
  auto* dpy = static_cast<Display*>(display);
  XResizeWindow(dpy, ventana, ancho, alto);
  XSync(dpy, False);
}

// The window's pixel at (x, y) as 0xRRGGBB, read back from the X server.
std::optional<uint32_t> pixel_en_servidor(void* display, unsigned long ventana, int x, int y) {
  auto* dpy = static_cast<Display*>(display);
  XSync(dpy, False);
  XImage* xi = XGetImage(dpy, ventana, x, y, 1, 1, AllPlanes, ZPixmap);
  if (xi == nullptr) return std::nullopt;
  const unsigned long p = XGetPixel(xi, 0, 0);
  XDestroyImage(xi);
  return static_cast<uint32_t>(p & 0xffffff);
}

}  // namespace orbelin::hal::testing
