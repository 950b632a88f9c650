// Test support over Xlib for the tests of a window resized as it appears, apart from them:
// Xlib's macros clash with the test framework's. One connection per display, that sees the
// top-level windows map, resizes them behind the program's back and reads them back.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <optional>
#include <utility>

namespace vorsk::testing {

// A connection to `nombre` that hears of every top-level window mapped from now on; null
// when the display cannot be opened.
void* abrir_servidor(const char* nombre) {
  // A window that has just gone is an error to report, not a reason to exit.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* d = XOpenDisplay(nombre);
  if (d == nullptr) return nullptr;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  return d;
}

void cerrar_servidor(void* servidor) {
  if (servidor != nullptr) XCloseDisplay(static_cast<Display*>(servidor));
}

namespace {

std::optional<long> pid_de(Display* d, Window w) {
  Atom tipo = 0;
  int formato = 0;
  unsigned long n = 0, resto = 0;
  unsigned char* datos = nullptr;
  const Atom pid = XInternAtom(d, "_NET_WM_PID", False);
  if (XGetWindowProperty(d, w, pid, 0, 1, False, XA_CARDINAL, &tipo, &formato, &n, &resto,
                         &datos) != 0 ||
      datos == nullptr)
    return std::nullopt;
  std::optional<long> r;
  if (n == 1 && formato == 32) r = *reinterpret_cast<long*>(datos);
  XFree(datos);
  return r;
}

}  // namespace

// The first top-level window of process `pid` that maps, waited for up to `limite`; 0 when
// none does. The window is taken from the map notice itself, the instant it maps.
unsigned long esperar_mapa(void* servidor, long pid, std::chrono::milliseconds limite) {
  auto* d = static_cast<Display*>(servidor);
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fin) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && pid_de(d, e.xmap.window) == pid) return e.xmap.window;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    (void)poll(&p, 1, 50);
  }
  return 0;
}

// Places the window at the screen's corner with the given size, as a tiling window manager
// does, so that all of it can be read back.
void redimensionar(void* servidor, unsigned long ventana, unsigned ancho, unsigned alto) {
  auto* d = static_cast<Display*>(servidor);
  XMoveResizeWindow(d, ventana, 0, 0, ancho, alto);
  XFlush(d);
}

// The window's size on the server.
std::optional<std::pair<unsigned, unsigned>> medida(void* servidor, unsigned long ventana) {
  auto* d = static_cast<Display*>(servidor);
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, ventana, &a) == 0) return std::nullopt;
  return std::pair{unsigned(a.width), unsigned(a.height)};
}

std::optional<std::array<int, 3>> pixel(void* servidor, unsigned long ventana, int x, int y) {
  auto* d = static_cast<Display*>(servidor);
  XImage* im = XGetImage(d, ventana, x, y, 1, 1, AllPlanes, ZPixmap);
  if (im == nullptr) return std::nullopt;
  const unsigned long p = XGetPixel(im, 0, 0);
  XDestroyImage(im);
  return std::array<int, 3>{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

}  // namespace vorsk::testing
