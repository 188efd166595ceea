/* Presses keys on the X display by their X key codes, as a person's fingers press them:
 * kavor_press_keys 37 108 33 holds Ctrl, the right Alt key and P down in that order and lets
 * them go in the opposite order. xdotool presses keys by the symbols the layout gives them and
 * adds the first key of every modifier a symbol is bound to (for Alt_R it presses the left Alt
 * key as well), so a test that must press one physical key alone presses it here. Each key
 * code is a number; several groups are separated by ",". A code written "+N" is pressed and
 * left down when the program ends (a finger that stays on the key), "-N" lets such a key go:
 * "+37 +50 33" holds Ctrl and Shift and types P, "-50 -37" then lets both go. Exits 0 when
 * every event was sent. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "kavor_press_keys: no display\n");
    return 1;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    fprintf(stderr, "kavor_press_keys: no XTest\n");
    return 1;
  }
  unsigned held[32];
  int count = 0;
  for (int i = 1; i <= argc; ++i) {
    const int end = i == argc || strcmp(argv[i], ",") == 0;
    if (end) {
      while (count > 0) XTestFakeKeyEvent(display, held[--count], False, CurrentTime);
      XSync(display, False);
      continue;
    }
    const char mark = argv[i][0] == '+' || argv[i][0] == '-' ? argv[i][0] : 0;
    char* rest = NULL;
    const long code = strtol(argv[i] + (mark ? 1 : 0), &rest, 10);
    if (*rest != '\0' || code < 8 || code > 255 || count == 32) {
      fprintf(stderr, "kavor_press_keys: not a key code: %s\n", argv[i]);
      return 2;
    }
    if (mark == 0) held[count++] = (unsigned)code;
    XTestFakeKeyEvent(display, (unsigned)code, mark != '-', CurrentTime);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return 0;
}
