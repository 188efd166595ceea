#pragma once
// One page of the picture preview: a rendered sheet drawn scaled into its place, with the
// check findings drawn as thin coloured marks down the left side of the columns they
// concern, a tool tip over each mark that gives its message, and a drag that hands the page
// over as a PNG file. Mark rectangles are computed once, when the page is made, so drawing
// does no layout work; the image is drawn scaled rather than rendered again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pad/pad_mark.h"
#include "picture/bitmap.h"
#include "picture/paged_picture.h"
#include "platform/windows/geometry.h"

typedef struct _cairo cairo_t;

namespace kavor {

// A stored operation that a button or menu item built in code runs.
class PageAction {
 public:
  explicit PageAction(std::function<void()> action) : action_(std::move(action)) {}
  void run() const {
    if (action_) action_();
  }

 private:
  std::function<void()> action_;
};

class PageView {
 public:
  // How far the mouse must move, in points, before a press becomes a drag (more than this).
  static constexpr double dragDistance = 4;

  struct Mark {
    Rect rect;  // in the page's own coordinates: origin at its top left, y down
    PadMark finding;
  };
  // One filled shape of a drawn mark.
  struct Shape {
    enum class Kind : uint8_t { dot, bar };
    Kind kind;
    Rect rect;
  };

  PageView(Bitmap image, PagedPicture::Sheet sheet, const std::vector<PadMark>& findings, Size size);

  const Size& size() const { return size_; }
  const PagedPicture::Sheet& sheet() const { return sheet_; }
  const std::vector<Mark>& marks() const { return marks_; }
  const Bitmap& image() const { return image_; }

  // Supplies the file to drag; set by the panel.
  std::function<std::optional<std::filesystem::path>()> onDrag;
  // Keeps alive the operations of this page's buttons.
  std::vector<std::shared_ptr<PageAction>> actions;
  // The page's accessible label, set by the panel.
  std::string label;

  // Draws the image into (0, 0, size) of `cr`, then the marks.
  void draw(cairo_t* cr) const;
  // The shapes drawn for mark `index`: dots every 4 points for spelling, one bar otherwise.
  std::vector<Shape> shapes(size_t index) const;
  // The tool-tip areas: each mark's rectangle widened by 4 points on both sides; the user
  // data of area k (from 1) is k.
  std::vector<Rect> toolTipAreas() const;
  // The tip of user data `k`; empty outside the marks.
  std::string toolTip(int64_t k) const;
  // The tip at a point of the page, when a tool-tip area holds it.
  std::optional<std::string> toolTipAt(const Point& point) const;
  // Whether a press at `from` moved to `to` starts a drag.
  static bool startsDrag(const Point& from, const Point& to);
  // The file of a drag; none (and the caller beeps) without `onDrag` or a file.
  std::optional<std::filesystem::path> dragFile() const;

  // The mark colour of a kind; spelling marks are orange with a fix and red without.
  static Colour colour(PadMark::Kind kind, bool fixed);

 private:
  Bitmap image_;
  PagedPicture::Sheet sheet_;
  Size size_;
  std::vector<Mark> marks_;
};

}  // namespace kavor
