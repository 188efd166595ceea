#pragma once
// The headless document window of the tests: it keeps what it was told (title, frame,
// buttons, visibility, the keyboard) and lets the test play the user: keys, clicks, drags,
// right clicks, tooltips, the buttons, resizing and closing. Its view renders to PNG with
// the same drawing as the desktop window.
#include <string>
#include <vector>

#include "platform/windows/window_layer.h"

namespace kavor {

class HeadlessDocumentWindow final : public DocumentWindow {
 public:
  HeadlessDocumentWindow() { undo_.setGroupsByEvent(true); }

  // The height of the button row below the view.
  static constexpr double buttonRowHeight = 32;

  void setView(View view) override { view_ = std::move(view); }
  void setTitle(const std::string& title) override { title_ = title; }
  std::string title() const override { return title_; }
  void setViewLabel(const std::string& label) override { label_ = label; }
  void setButtons(std::vector<WindowButton> buttons) override { buttons_ = std::move(buttons); }
  void setMinimumSize(const Size& size) override { minimum_ = size; }
  void setFrame(const Rect& frame) override;
  Rect frame() const override { return frame_; }
  Size viewSize() const override;
  std::optional<Rect> buttonFrame(size_t index) const override;
  Point viewOrigin() const override { return {frame_.minX(), frame_.maxY()}; }
  int64_t level() const override { return WindowLevel::floating; }
  void makeKeyAndOrderFront() override;
  void orderOut() override;
  bool isVisible() const override { return visible_; }
  bool isKey() const override { return visible_ && key_; }
  void setNeedsDisplay() override { ++displayRequests_; }
  void setNeedsDisplay(const Rect&) override { ++partRequests_; }
  void textChanged() override { ++textChanges_; }
  void beep() override { ++beeps_; }
  UndoManager& undoManager() override { return undo_; }

  // ---- The test's side ----
  const std::string& viewLabel() const { return label_; }
  const std::vector<WindowButton>& buttons() const { return buttons_; }
  Size minimumSize() const { return minimum_; }
  int displayRequests() const { return displayRequests_; }
  int partRequests() const { return partRequests_; }
  int textChanges() const { return textChanges_; }
  int beeps() const { return beeps_; }
  // What assistive technology reads of the view.
  std::string accessibleText() const { return view_.text ? view_.text() : std::string(); }
  Utf16Range accessibleSelection() const { return view_.selection ? view_.selection() : Utf16Range(); }

  // The user's acts; each does nothing while the window is hidden. Each act is one event: it
  // closes the undo step that something before it left open, and its own when it is done.
  bool key(const KeyEvent& event);
  void click(const Point& point, int64_t clickCount = 1, bool shift = false);
  void drag(const Point& point);
  void scroll(double dx);
  std::vector<WindowMenuItem> rightClick(const Point& point);
  // Chooses an item of the context menu (runs its action, when it has one).
  void choose(const WindowMenuItem& item);
  std::optional<std::string> toolTip(const Point& point) const;
  // Clicks a button (runs its action).
  void pressButton(size_t index);
  // Drags a button further than 4 points: the file it drags, or none after a beep.
  std::optional<std::filesystem::path> dragButton(size_t index);
  // The user resizes the window (kept at its minimum size) or moves it.
  void resize(const Size& content);
  void move(const Point& origin);
  // Another window takes the keyboard, or this one takes it back.
  void setKey(bool key);
  // The close button of the title bar.
  void close();

  // Renders the view (white background, then its drawing) at `scale` into a PNG.
  void writePNG(const std::string& path, double scale = 2) const;
  void render(cairo_t* cr) const;

 private:
  // Ends the undo manager's event at the start and at the end of an act.
  struct Event;

  View view_;
  UndoManager undo_;
  std::string title_;
  std::string label_;
  std::vector<WindowButton> buttons_;
  Size minimum_;
  Rect frame_{0, 0, 560, 340};
  bool visible_ = false;
  bool key_ = false;
  int displayRequests_ = 0;
  int partRequests_ = 0;
  int textChanges_ = 0;
  int beeps_ = 0;
};

}  // namespace kavor
