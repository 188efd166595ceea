#pragma once
// The writing pad's window: a document window of our own process that holds the pad view
// above a row of four buttons (clear, copy text, copy as a picture, copy as PDF), its
// context menu, the tooltips of the marks, the window's frame kept in the settings under
// "NSWindow Frame KavorPad", and its placement. Main thread only.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/pad/pad_controller.h"
#include "platform/windows/window_layer.h"

namespace kavor {

class PadPanel {
 public:
  static constexpr Size contentSize{560, 340};
  static constexpr Size minimumSize{260, 180};
  static constexpr const char* frameKey = "NSWindow Frame KavorPad";
  // The buttons from left to right.
  enum Button : size_t { clearButton = 0, copyButton = 1, pictureButton = 2, pdfButton = 3 };

  // What the picture side of the pad does; each may be left empty (the button then beeps).
  struct Copies {
    std::function<void()> copyPicture;
    std::function<void()> copyPDF;
    // The pad's PDF file to drag from the PDF button; none: the beep, no drag.
    std::function<std::optional<std::filesystem::path>()> pdfForDrag;
  };

  PadPanel(PadController& controller, std::unique_ptr<DocumentWindow> window);
  ~PadPanel();
  PadPanel(const PadPanel&) = delete;
  PadPanel& operator=(const PadPanel&) = delete;

  PadController& controller() { return controller_; }
  DocumentWindow& window() { return *window_; }
  void setCopies(Copies copies);

  // Brings the pad up, ready for typing: placed when it was hidden, checked, key and in front.
  void show();
  // Hides the pad; the controller commits, saves and ends its checks.
  void close();
  bool isVisible() const { return window_->isVisible(); }
  bool isKey() const { return window_->isKey(); }
  // The picture and PDF buttons' commands (the beep when the picture side is not there).
  void copyPicture();
  void copyPDF();
  // Applies the interface texts again (title, labels, tooltips) and checks again.
  void relabel();
  // Shows a notice beside one of the buttons (only while the pad is visible).
  void notice(const std::string& words, Button under = pictureButton);

  // The frame's text as kept in the settings: "x y w h sx sy sw sh " with the window's frame
  // and the frame of the screen that holds it, in whole points.
  static std::string frameText(const Rect& frame, const Rect& screen);
  // The window frame of such a text; none when it does not hold four numbers and a positive size.
  static std::optional<Rect> frameOf(const std::string& text);

  // Where the caret of the program typed into last stands (screen coordinates), when known:
  // the pad opens on that caret's screen (else on the mouse's). The running program's is the
  // input method's (install()); none by default.
  static void setCaretSource(std::function<std::optional<Rect>()> source);

  // The one panel of the process, over the shared pad controller, made on first use.
  static PadPanel& shared();
  static bool isLoaded();
  // Ends the shared panel and the shared controller, saving first.
  static void unloadShared();
  // Hands the pad to the rest of the application: the menu command and the pad hot key open
  // it, quitting and the update gate save it, and the shared controller gets the pasteboard,
  // the checker, notices and the beep of the desktop.
  static void install();
  // The desktop's clipboard as plain text when there is a display, else one in memory.
  static std::shared_ptr<TextPasteboard> makeTextPasteboard();

 private:
  void place();
  void saveFrame();
  void wireView();
  std::vector<WindowButton> buttons();
  Point toView(const Point& p) const;

  PadController& controller_;
  std::unique_ptr<DocumentWindow> window_;
  Copies copies_;
  std::shared_ptr<PadPanel*> self_;
};

}  // namespace kavor
