#pragma once
// The picture preview: when previewing is on, copied pictures are first shown in a floating
// panel in the middle of the screen that holds the caret. The panel shows every page side by
// side with the findings of the checks marked on them and listed below, and offers: copy
// all pages (or the one picture), copy one page, drag a page out as a PNG file, edit the
// text in the writing pad, show the kept pictures in the file viewer, and cancel.
//
// `PreviewController` is the one object of the process that holds the pictures being
// previewed and carries out every action; `PreviewPanel` is made afresh for each preview and
// lays out the pages, buttons and findings and turns clicks and keys into actions.
// Main thread only; the only asynchronous step is keeping, whose answer comes back on the
// main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/panels/floating_panel.h"
#include "app/preview/picture_services.h"
#include "app/preview/preview_pages.h"
#include "compose/interface_text.h"
#include "compose/placement.h"
#include "pad/pad_mark.h"
#include "pictures/picture_copy.h"
#include "platform/input/key_event.h"

namespace kavor {

class PreviewPanel;

class PreviewController {
 public:
  // The process's controller over the shared picture services, made on first use.
  static PreviewController& shared();

  explicit PreviewController(PictureServices& services);
  ~PreviewController();
  PreviewController(const PreviewController&) = delete;
  PreviewController& operator=(const PreviewController&) = delete;

  // Shows a new preview (closing the one before): the rendered pictures, the sorted marks,
  // which notice to give after copying, the caret's anchor and the client window's level.
  void show(PictureCopy::Pictures pictures, const std::vector<PadMark>& marks, Interface::Text copied,
            const Placement::Anchor& caret, std::optional<int64_t> clientLevel);

  void copyAll();
  void copyPage(size_t index);
  // Page `index` (from 0) written as "kavor-N.png" into a new batch, for a drag.
  std::optional<std::filesystem::path> file(size_t index);
  void reveal();
  void edit();
  void cancel() { close(); }
  void close();

  // The notice after copying: the copied text's wording for one picture, a count for more,
  // after the left-out sentence when part of the text did not fit.
  static std::string copiedWords(const PictureCopy::Pictures& pictures, Interface::Text copied);
  // The system beep.
  void beep();

  PreviewPanel* panel() { return panel_.get(); }
  const std::optional<PictureCopy::Pictures>& pictures() const { return pictures_; }
  Interface::Text copied() const { return copied_; }
  const Placement::Anchor& caret() const { return caret_; }
  const std::optional<std::vector<std::string>>& keptNames() const { return keptNames_; }
  bool keepingUnderWay() const { return keeping_.has_value(); }
  int64_t shown() const { return shown_; }

  // Shows a notice; the standard one is the shared notice panel.
  std::function<void(const std::string&, const Placement::Anchor&, std::optional<int64_t>)> notice;
  // Hands a text to the writing pad (shown, the whole text replaced as one undo step).
  std::function<void(const std::string&)> editInPad;

 private:
  using Kept = std::function<void(KeptPictures::Names)>;
  void keep(std::optional<Interface::Text> failing, Kept then);
  void say(const std::string& text);

  PictureServices& services_;
  std::unique_ptr<PreviewPanel> panel_;
  std::optional<PictureCopy::Pictures> pictures_;
  Interface::Text copied_ = Interface::Text::pictureCopied;
  Placement::Anchor caret_{Rect()};
  std::optional<int64_t> clientLevel_;
  std::optional<std::vector<std::string>> keptNames_;
  std::optional<std::vector<Kept>> keeping_;
  int64_t shown_ = 0;
  std::shared_ptr<PreviewController*> self_;
};

class PreviewPanel : public FloatingPanel {
 public:
  // Layout constants, in points.
  static constexpr double pageSpacing = 16;
  static constexpr double rowHeight = 24;
  static constexpr double columnSpacing = 12;
  static constexpr double buttonHeight = 26;
  static constexpr double smallFont = 12;
  static constexpr double buttonFont = 13;

  enum class Action : uint8_t { edit, reveal, cancel, copyAll, copyPage };
  struct Button {
    Action action;
    std::string title;
    Rect frame;  // content coordinates
    size_t page = 0;  // copyPage only
  };

  // Everything the panel lays out, in content coordinates (origin top left, y down).
  struct Layout {
    Rect visible;
    double scale = 1;
    double tallest = 0;
    double stripWidth = 0;
    double widest = 0;
    double contentWidth = 0;
    bool scroller = false;
    Rect strip;                // the scroll view
    std::vector<Rect> pages;   // each page's frame
    std::vector<Rect> numbers;  // "i/n" labels (several pages only)
    std::string note;
    std::optional<Rect> noteFrame;
    std::vector<PadMark> findings;  // those shown
    std::vector<std::string> findingLines;
    std::optional<Rect> findingsFrame;
    double findingsListHeight = 0;
    std::vector<Button> buttons;  // the page buttons, then the bottom row in order
    Size size;
    Point origin;  // bottom-left corner in screen coordinates
    int64_t level = 0;
  };

  PreviewPanel(std::weak_ptr<PreviewController*> controller, WindowLayer& layer = WindowLayer::current());
  ~PreviewPanel() override;

  // Lays the panel out and places it; does not show it.
  void build(const PictureCopy::Pictures& pictures, const std::vector<PadMark>& findings,
             const Placement::Anchor& anchor, std::optional<int64_t> level);
  // Shows it in front and takes the keyboard.
  void makeKeyAndOrderFront();

  const Layout& layout() const { return layout_; }
  const std::vector<std::unique_ptr<PageView>>& pages() const { return pages_; }

  // A key pressed while the panel has the keyboard; true when used.
  bool keyDown(const KeyEvent& event);
  // A click at a point of the content.
  void click(const Point& point);
  // The file a drag that starts at a point takes; none outside the pages or without a file
  // (the panel beeps then).
  std::optional<std::string> dragFile(const Point& point);
  // The tool tip at a point, over a mark of a page.
  std::optional<std::string> toolTipAt(const Point& point) const;

  // The findings block's line for one finding: bullet, page prefix, message.
  static std::string findingLine(const PadMark& finding, const std::vector<PagedPicture::Sheet>& sheets);
  // The screen area a caret's anchor puts the preview on.
  static Rect visibleArea(const Placement::Anchor& anchor, WindowLayer& layer);

 private:
  void draw(cairo_t* cr, const Size& size) const;
  void run(const Button& button);
  std::optional<size_t> pageAt(const Point& point) const;

  std::weak_ptr<PreviewController*> controller_;
  Layout layout_;
  std::vector<std::unique_ptr<PageView>> pages_;
  std::shared_ptr<PreviewPanel*> alive_;
};

namespace PreviewEdit {
// The standard hand-over of a previewed text to the writing pad.
void openInPad(const std::string& text);
}  // namespace PreviewEdit

}  // namespace kavor
