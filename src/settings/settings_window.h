#pragma once
// The application's one settings window: a GTK 3 window whose header bar shows the title (the
// tab in front) over the tabs' buttons, each with its symbol and label, over a stack of three
// tabs (general, shortcuts, picture), each a grouped form of controls over the shared
// settings model. Made on the first show and hidden, not destroyed,
// when closed. Main thread only.
#include <array>
#include <optional>
#include <string>

#include "compose/interface_text.h"

typedef struct _GtkWidget GtkWidget;

namespace kavor {

class SettingsTab {
 public:
  enum Value : uint8_t { general, shortcuts, picture };
  static constexpr std::array<Value, 3> allCases{general, shortcuts, picture};
  constexpr SettingsTab(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }
  // The tab's label text and its icon name (a freedesktop symbolic icon).
  Interface::Text label() const;
  const char* symbol() const;
  // The stack child's name.
  const char* name() const;

 private:
  Value value_;
};

namespace SettingsWindow {

// Refreshes the model, starts a family search, makes the window when needed and presents it.
void show();
// Whether the window exists and is visible.
bool isShown();
// Puts the tab labels and the window title into the stored interface language.
void relabel();

// What tests and the screenshot command reach: the window (none before the first show),
// the selected tab and selecting one, the widget of a named control.
GtkWidget* window();
SettingsTab selected();
void select(SettingsTab tab);
// Controls by name: "language", "startAtLogin", "checksCode", "checksSpelling", "installsUpdates",
// "version", "licence:<id>", "recorder:<role>", "standard:<role>", "clear:<role>", "padNote",
// "pictureNote", "tile:<font name>", "fontNote", "previewsPicture", "keepsPictures"; the
// header bar's "title" and the tab buttons "tab:<tab name>".
GtkWidget* control(const std::string& name);
// The licence dialog while one is shown.
GtkWidget* licenceDialog();
// Hides the window as its close button does.
void close();

}  // namespace SettingsWindow
}  // namespace kavor
