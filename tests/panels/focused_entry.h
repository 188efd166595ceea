#pragma once
// A GTK 3 window holding one entry, shown and given the keyboard, as the client program of
// the real-display tests: it stands for whatever application the user types in.
#include <gtk/gtk.h>

#include <string>

namespace kavor {

class FocusedEntry {
 public:
  // Shows the window at (x, y) of the screen and waits until it has the keyboard.
  FocusedEntry(int x, int y);
  ~FocusedEntry();
  FocusedEntry(const FocusedEntry&) = delete;
  FocusedEntry& operator=(const FocusedEntry&) = delete;

  bool hasKeyboard() const;
  std::string text() const;
  // The caret's rectangle in screen coordinates of GDK (origin top left, y down).
  GdkRectangle caret() const;

 private:
  GtkWidget* window_;
  GtkWidget* entry_;
};

// Runs the main loop until `done` or until a generous bound has passed; never a fixed sleep.
template <typename F>
bool iterateUntil(F done) {
  const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
  return done();
}

}  // namespace kavor
