/* Looks at the whole X screen for the scenes: "windows" prints one line "x y width height"
 * for every mapped override-redirect window on the root (the input method's panels), as the
 * X server has it (device pixels), to descriptor 3 when the test opened it, else to standard
 * output; "keyboard" prints "held" when some program holds the keyboard (an active grab, or
 * a passive one whose keys are down) and "free" when it could take the keyboard itself (and
 * gave it back at once); and "shot <file>" writes the root window as a PNG,
 * "shot <file> x y width height" that part of it. */
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <string.h>

static int windows(Display *display) {
  const int out = fcntl(3, F_GETFD) != -1 ? 3 : 1;
  Window root = DefaultRootWindow(display), parent, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 1;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, children[i], &a)) continue;
    if (a.map_state != IsViewable || !a.override_redirect) continue;
    dprintf(out, "%d %d %d %d\n", a.x, a.y, a.width, a.height);
  }
  if (children) XFree(children);
  return 0;
}

static int keyboard(Display *display) {
  const int out = fcntl(3, F_GETFD) != -1 ? 3 : 1;
  const int status =
      XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
  XSync(display, False);
  dprintf(out, "%s\n", status == AlreadyGrabbed || status == GrabFrozen ? "held" : "free");
  return status == GrabSuccess || status == AlreadyGrabbed || status == GrabFrozen ? 0 : 1;
}

int main(int argc, char **argv) {
  gdk_init(&argc, &argv);
  GdkDisplay *display = gdk_display_get_default();
  if (!display || argc < 2) return 2;
  if (strcmp(argv[1], "windows") == 0) return windows(GDK_DISPLAY_XDISPLAY(display));
  if (strcmp(argv[1], "keyboard") == 0) return keyboard(GDK_DISPLAY_XDISPLAY(display));
  if (strcmp(argv[1], "shot") == 0 && argc >= 3) {
    GdkWindow *root = gdk_get_default_root_window();
    int x = 0, y = 0, width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    if (argc >= 7) {
      x = atoi(argv[3]), y = atoi(argv[4]), width = atoi(argv[5]), height = atoi(argv[6]);
    }
    GdkPixbuf *pixels = gdk_pixbuf_get_from_window(root, x, y, width, height);
    if (!pixels) return 1;
    gboolean saved = gdk_pixbuf_save(pixels, argv[2], "png", NULL, NULL);
    g_object_unref(pixels);
    return saved ? 0 : 1;
  }
  return 2;
}
