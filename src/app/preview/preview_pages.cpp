/*
 * Draws one preview page and answers the mouse over it. The constructor turns each finding into
 * mark rectangles in page coordinates, and drawing, tool tips and hit tests all read that one list
 * by index. A mark's position in it therefore ties its shapes, its area and its message together.
 */
#include "app/preview/preview_pages.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/pad/pad_view.h"

namespace kavor {

PageView::PageView(Bitmap image, PagedPicture::Sheet sheet, const std::vector<PadMark>& findings, Size size)
    : image_(std::move(image)), sheet_(std::move(sheet)), size_(size) {
  const double sheetWidth = sheet_.size().width;
  // The width ratio serves both axes, so marks line up when the size keeps the sheet's
  // proportions. A sheet 600 wide shown at 300 gives 0.5, and a rectangle at x 100 lands at 50. A
  // sheet without width is left unscaled.
  const double s = sheetWidth > 0 ? size_.width / sheetWidth : 1;
  for (const PadMark& finding : findings) {
    // A finding that covers several rectangles gets one mark for each, all with the same message.
    for (const Rect& r : sheet_.rects(finding.range)) {
      marks_.push_back(Mark{Rect{Point{r.origin.x * s, r.origin.y * s}, Size{r.size.width * s, r.size.height * s}},
                            finding});
    }
  }
}

// The pages mark findings in the pad's colours.
Colour PageView::colour(PadMark::Kind kind, bool fixed) {
  const PadColour c = PadView::colour(kind, fixed);
  return Colour{c.red, c.green, c.blue};
}

std::vector<PageView::Shape> PageView::shapes(size_t index) const {
  std::vector<Shape> out;
  if (index >= marks_.size()) return out;
  const Rect& r = marks_[index].rect;
  const double x = r.origin.x - 3;
  const double top = r.origin.y, bottom = r.origin.y + r.size.height;
  // With top 0 and bottom 12 the dots start at 0, 4 and 8; one at 12 would end at 14, past the
  // bottom.
  if (marks_[index].finding.kind == PadMark::Kind::spelling) {
    // The first dot always; then every 4 points while the dot stays inside the stretch.
    for (double y = top; out.empty() || y + 2 <= bottom; y += 4) {
      out.push_back(Shape{Shape::Kind::dot, Rect{Point{x, y}, Size{2, 2}}});
    }
  } else {
    out.push_back(Shape{Shape::Kind::bar, Rect{Point{x, top}, Size{2, std::max(4.0, r.size.height)}}});
  }
  return out;
}

void PageView::draw(cairo_t* cr) const {
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size_.width, size_.height);
  cairo_clip(cr);
  if (image_.width() > 0 && image_.height() > 0) {
    cairo_save(cr);
    // The inner save and restore confine this scale to the image; the marks are already in page
    // units.
    cairo_scale(cr, size_.width / image_.width(), size_.height / image_.height());
    cairo_set_source_surface(cr, image_.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  for (size_t i = 0; i < marks_.size(); ++i) {
    const Colour c = colour(marks_[i].finding.kind, marks_[i].finding.fix.has_value());
    cairo_set_source_rgb(cr, c.red, c.green, c.blue);
    for (const Shape& shape : shapes(i)) {
      const Rect& r = shape.rect;
      if (shape.kind == Shape::Kind::dot) {
        // Without a new sub-path cairo would join this dot to the previous one with a line, as all
        // the mark's shapes share one fill.
        cairo_new_sub_path(cr);
        cairo_arc(cr, r.origin.x + 1, r.origin.y + 1, 1, 0, 2 * M_PI);
      } else {
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
      }
    }
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

std::vector<Rect> PageView::toolTipAreas() const {
  std::vector<Rect> areas;
  for (const Mark& m : marks_) {
    areas.push_back(Rect{Point{m.rect.origin.x - 4, m.rect.origin.y}, Size{m.rect.size.width + 8, m.rect.size.height}});
  }
  return areas;
}

std::string PageView::toolTip(int64_t k) const {
  // Tags count from 1, so 0 is outside the marks.
  if (k < 1 || k > static_cast<int64_t>(marks_.size())) return {};
  return marks_[static_cast<size_t>(k - 1)].finding.message;
}

std::optional<std::string> PageView::toolTipAt(const Point& point) const {
  const auto areas = toolTipAreas();
  for (size_t i = 0; i < areas.size(); ++i) {
    const Rect& a = areas[i];
    if (point.x >= a.origin.x && point.x <= a.origin.x + a.size.width && point.y >= a.origin.y &&
        point.y <= a.origin.y + a.size.height) {
      // Edges count as inside, and where areas overlap the earlier mark wins.
      return toolTip(static_cast<int64_t>(i) + 1);
    }
  }
  return std::nullopt;
}

bool PageView::startsDrag(const Point& from, const Point& to) {
  // The distance is straight-line: a move of 3 across and 4 down is 5 and drags, while exactly 4
  // does not.
  return std::hypot(to.x - from.x, to.y - from.y) > dragDistance;
}

std::optional<std::filesystem::path> PageView::dragFile() const {
  if (!onDrag) return std::nullopt;
  return onDrag();
}

}  // namespace kavor
