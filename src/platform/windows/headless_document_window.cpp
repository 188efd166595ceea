/*
 * Acts as a document window without a display: method calls play the part of the user's input and
 * are passed to the optional callbacks in view_. Input handlers that may edit run inside an Event,
 * which marks the boundaries for undo_. The frame is in screen coordinates and includes a button
 * row that the view's own size leaves out. The same draw callback serves render and the PNG
 * output.
 */
#include "platform/windows/headless_document_window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kavor {

// Ends the undo event on entry and again when the scope is left, even by an exception, so edits
// from separate inputs do not run together. The window must outlive it.
struct HeadlessDocumentWindow::Event {
  explicit Event(HeadlessDocumentWindow& w) : window(w) { window.undo_.endEvent(); }
  ~Event() { window.undo_.endEvent(); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HeadlessDocumentWindow& window;
};

// Sizes below the minimum are raised with the bottom-left corner fixed. The new frame is stored
// before the callback, so a handler asking for the size gets the new one.
void HeadlessDocumentWindow::setFrame(const Rect& frame) {
  Rect f = frame.standardized();
  f.size.width = std::max(f.size.width, minimum_.width);
  f.size.height = std::max(f.size.height, minimum_.height);
  const bool resized = f.size != frame_.size;
  frame_ = f;
  if (resized && view_.resized) view_.resized(viewSize());
}

Size HeadlessDocumentWindow::viewSize() const {
  return {frame_.width(), std::max(0.0, frame_.height() - buttonRowHeight)};
}

// Counts from the right edge: with three buttons and maxX 500, index 2 spans 466 to 488 and index
// 0 spans 394 to 416.
std::optional<Rect> HeadlessDocumentWindow::buttonFrame(size_t index) const {
  if (!visible_ || index >= buttons_.size()) return std::nullopt;
  // 22 × 20 buttons 14 points apart, the last 12 points from the right edge, 6 from the bottom.
  const double right = frame_.maxX() - 12 - static_cast<double>(buttons_.size() - 1 - index) * (22 + 14);
  return Rect(right - 22, frame_.minY() + 6, 22, 20);
}

void HeadlessDocumentWindow::makeKeyAndOrderFront() {
  // Read before the flags change, so a window that is already key gives no second notice.
  const bool wasKey = isKey();
  visible_ = true;
  key_ = true;
  if (!wasKey && view_.keyChanged) view_.keyChanged(true);
}

void HeadlessDocumentWindow::orderOut() {
  const bool wasKey = isKey();
  visible_ = false;
  if (wasKey && view_.keyChanged) view_.keyChanged(false);
}

bool HeadlessDocumentWindow::key(const KeyEvent& event) {
  if (!isKey() || !view_.keyDown) return false;
  Event act(*this);
  return view_.keyDown(event);
}

// Key status is reported before the mouse-down, so the view already has the keyboard when it
// handles the click.
void HeadlessDocumentWindow::click(const Point& point, int64_t clickCount, bool shift) {
  if (!visible_) return;
  Event act(*this);
  if (!key_) setKey(true);  // the first click into the window already places the caret
  if (view_.mouseDown) view_.mouseDown(point, clickCount, shift);
}

void HeadlessDocumentWindow::drag(const Point& point) {
  if (!visible_ || !view_.mouseDragged) return;
  Event act(*this);
  view_.mouseDragged(point);
}

void HeadlessDocumentWindow::scroll(double dx) {
  if (visible_ && view_.scrolled) view_.scrolled(dx);
}

std::vector<WindowMenuItem> HeadlessDocumentWindow::rightClick(const Point& point) {
  if (!visible_ || !view_.menu) return {};
  Event act(*this);
  return view_.menu(point);
}

void HeadlessDocumentWindow::choose(const WindowMenuItem& item) {
  if (!visible_ || !item.action) return;
  Event act(*this);
  item.action();
}

std::optional<std::string> HeadlessDocumentWindow::toolTip(const Point& point) const {
  if (!visible_ || !view_.toolTip) return std::nullopt;
  return view_.toolTip(point);
}

void HeadlessDocumentWindow::pressButton(size_t index) {
  if (!visible_ || index >= buttons_.size()) return;
  auto action = buttons_[index].action;  // the action may replace the buttons
  Event act(*this);
  if (action) action();
}

// Beeps only when the button offers dragging but yields no file; a hidden window, a bad index or a
// button without dragFile is silent.
std::optional<std::filesystem::path> HeadlessDocumentWindow::dragButton(size_t index) {
  if (!visible_ || index >= buttons_.size() || !buttons_[index].dragFile) return std::nullopt;
  Event act(*this);
  auto file = buttons_[index].dragFile();
  if (!file) ++beeps_;
  return file;
}

void HeadlessDocumentWindow::resize(const Size& content) {
  // Keeps the top edge in place: a frame at y 100 and 400 high, resized to 300, moves to y 200 and
  // still ends at 500.
  setFrame(Rect(frame_.minX(), frame_.maxY() - content.height, content.width, content.height));
  if (view_.frameChanged) view_.frameChanged();
}

void HeadlessDocumentWindow::move(const Point& origin) {
  frame_.origin = origin;
  if (view_.frameChanged) view_.frameChanged();
}

// A hidden window records the change but does not report it.
void HeadlessDocumentWindow::setKey(bool key) {
  if (key == key_) return;
  key_ = key;
  if (visible_ && view_.keyChanged) view_.keyChanged(key);
}

void HeadlessDocumentWindow::close() {
  if (!visible_) return;
  Event act(*this);
  // Hiding comes first, so the view hears that it lost the keyboard before it hears that it
  // closed.
  orderOut();
  if (view_.closed) view_.closed();
}

void HeadlessDocumentWindow::render(cairo_t* cr) const {
  const Size size = viewSize();
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  // The clip keeps the drawing inside the view, and the save and restore pair stops it from
  // affecting the caller's later drawing.
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (view_.draw) view_.draw(cr, Rect(0, 0, size.width, size.height));
  cairo_restore(cr);
}

void HeadlessDocumentWindow::writePNG(const std::string& path, double scale) const {
  const Size size = viewSize();
  // Rounding up keeps a partly covered last pixel: 100.2 points at scale 2 give 201 pixels. The
  // minimum of 1 covers an empty view.
  const int w = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
  const int h = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  render(cr);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + path);
}

}  // namespace kavor
