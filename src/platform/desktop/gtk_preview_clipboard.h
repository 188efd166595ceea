#pragma once
// Reads what the desktop clipboard offers as text, for the picture copy's fallback: its
// plain text and the names of every type it offers (a password manager marks its copies
// with a type of its own, so such text is never used). Main thread; GTK must be initialised.
#include <optional>
#include <string>
#include <vector>

namespace kavor::GtkClipboardText {

struct Offer {
  std::optional<std::string> text;
  std::vector<std::string> types;
  // The content of "x-kde-passwordManagerHint" when offered ("secret" for a password).
  std::optional<std::string> passwordHint;
};

// What the CLIPBOARD selection offers now; nothing when no program owns it.
Offer read();

}  // namespace kavor::GtkClipboardText
