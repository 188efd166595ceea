#pragma once
// The general pasteboard over GTK 3's clipboard (CLIPBOARD selection). The process owns the
// clipboard and serves the data when a program asks: the types of a single item ("image/png",
// "image/tiff"), or for files "text/uri-list" and "x-special/gnome-copied-files". A promised
// type is offered like the others and made only when a program asks for it. Call it on the
// main thread, whose GLib main loop must run for other programs to get the data.
#include <memory>

#include "platform/windows/pasteboard.h"

namespace kavor {

class GtkPasteboard : public Pasteboard {
 public:
  // The clipboard of the default display; GTK must be initialised.
  GtkPasteboard();
  ~GtkPasteboard() override;
  void clearContents() override;
  bool writeObjects(std::vector<PasteboardItem> items) override;
  // What this process last put there while it still owns the clipboard.
  std::vector<PasteboardItem> items() const override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kavor
