// Sends WM_DELETE_WINDOW to a window, as a window manager's close button does, or destroys it.
#include <X11/Xlib.h>

bool enviar_cierre_x11(unsigned long ventana) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = ventana;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const bool ok = XSendEvent(d, ventana, False, NoEventMask, &e) != 0;
  XFlush(d);
  XCloseDisplay(d);
  return ok;
}

// Destroys a window from a client of its own, as a misbehaving window manager or tool may.
bool destruir_ventana_x11(unsigned long ventana) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XDestroyWindow(d, ventana);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}
