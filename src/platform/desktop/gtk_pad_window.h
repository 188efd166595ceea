#pragma once
// The document window on GTK 3 (the writing pad's): a top-level utility window kept above
// others, whose view is a drawing area of our own. Keys go straight from the window to the
// view as virtual key codes (the evdev code of the key, so the layout of the desktop does not
// matter) with their modifier flags; no widget of the window has an input-method context, so
// keys never travel through the input-method framework back into our own process. The view
// is a text area for assistive technology (ATK's text interface). Its undo manager groups by
// event: the process's GDK events pass through one handler of ours, which ends the event of
// every pad window's undo manager once GTK has handled the event.
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/gtk_windows.h"
#include "platform/input/evdev_keys.h"
#include "platform/windows/window_layer.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _AtkObject AtkObject;

namespace kavor {

class GtkPadWindow final : public DocumentWindow {
 public:
  explicit GtkPadWindow(GtkWindowLayer& layer);
  ~GtkPadWindow() override;

  void setView(View view) override { view_ = std::move(view); }
  void setTitle(const std::string& title) override;
  std::string title() const override;
  void setViewLabel(const std::string& label) override;
  void setButtons(std::vector<WindowButton> buttons) override;
  void setMinimumSize(const Size& size) override;
  void setFrame(const Rect& frame) override;
  Rect frame() const override;
  Size viewSize() const override;
  std::optional<Rect> buttonFrame(size_t index) const override;
  Point viewOrigin() const override;
  int64_t level() const override { return WindowLevel::floating; }
  void makeKeyAndOrderFront() override;
  void orderOut() override;
  bool isVisible() const override;
  bool isKey() const override;
  void setNeedsDisplay() override;
  void setNeedsDisplay(const Rect& rect) override;
  void textChanged() override;
  void beep() override;
  UndoManager& undoManager() override { return undo_; }

  // For tests: the window, the view and the view's accessible object.
  GtkWidget* window() const { return window_; }
  GtkWidget* area() const { return area_; }
  AtkObject* accessibleView() const;
  // The context menu last popped up (none before the first).
  GtkWidget* contextMenu() const { return menu_; }

  // What the accessible text interface reads (UTF-8 text, selection in UTF-16 units).
  const View& view() const { return view_; }

 private:
  struct Button;
  static int onDraw(GtkWidget*, void* cr, void* self);
  static int onKey(GtkWidget*, void* event, void* self);
  static int onPress(GtkWidget*, void* event, void* self);
  static int onMotion(GtkWidget*, void* event, void* self);
  static int onScroll(GtkWidget*, void* event, void* self);
  static int onTooltip(GtkWidget*, int x, int y, int keyboard, void* tooltip, void* self);
  static int onFocus(GtkWidget*, void* event, void* self);
  static int onDelete(GtkWidget*, void* event, void* self);
  static int onConfigure(GtkWidget*, void* event, void* self);
  static void onAllocate(GtkWidget*, void* allocation, void* self);
  void popUpMenu(const Point& point, void* event);

  GtkWindowLayer& layer_;
  View view_;
  // Grouped by event: the process's GDK event handler ends its event after every event.
  UndoManager undo_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* row_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<Button*> buttons_;
  std::string label_;
  Rect frame_{0, 0, 560, 340};
  Size viewSize_;
  bool key_ = false;
  bool pressed_ = false;
  EvdevKeys::AltKeys alts_;
  int64_t lastCaret_ = -1;
};

}  // namespace kavor
