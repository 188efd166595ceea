/*
 * Probes the X server once by opening and closing a connection, and limits GTK to X11 only when
 * that succeeded.
 */
#include "platform/desktop/x_display.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <cstdlib>

namespace kavor::XDisplay {

bool reachable() {
  static const bool answer = [] {
    // An unset or empty DISPLAY answers false without a connection attempt.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    Display* display = XOpenDisplay(name);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
  }();
  return answer;
}

bool chooseForGtk() {
  if (!reachable()) return false;
  gdk_set_allowed_backends("x11");
  return true;
}

}  // namespace kavor::XDisplay
