/*
 * Lays the editor's text out in columns, draws it with selection, marks and caret, and turns mouse
 * points back into text positions. refresh() is the centre: it lays out again only when the text
 * or the height differs, then updates the width, the mark boxes and the scroll offset, and tells
 * the window through onRefresh. Drawing, tooltips and the menu read the mark boxes kept by the
 * last refresh, so changed marks need another one to appear. Keys go to the controller, while the
 * mouse handlers change the selection themselves.
 */
#include "app/pad/pad_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/pad/pad_controller.h"
#include "app/store/store.h"
#include "compose/interface_text.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

// The comparisons are strict: rectangles that only share an edge, such as x 0 to 10 and x 10 to
// 20, do not meet.
bool meets(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

Rect widened(const Rect& r, double dx) { return Rect(r.minX() - dx, r.minY(), r.width() + 2 * dx, r.height()); }

bool holds(const Rect& r, Point p) { return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY(); }

void fill(cairo_t* cr, const PadColour& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

const PadColour textBackground{1, 1, 1, 1};
const PadColour textColour{0, 0, 0, 1};
const PadColour selectedBackground{0.70, 0.84, 1.0, 1};
const PadColour unemphasizedBackground{0.86, 0.86, 0.86, 1};
const PadColour accent{0.0, 0.48, 1.0, 1};

std::string text(Interface::Text t) { return Interface::string(t, Store::language()); }

}  // namespace

PadView::PadView(PadEditor& editor) : PadView(editor, Font::standard(fontSize)) {}

// The view draws from the same layout object that it hands to the editor. The editor is held by
// reference and must outlive the view.
PadView::PadView(PadEditor& editor, Font font) : editor_(editor), layout_(std::make_shared<PadLayout>(std::move(font))) {
  layout_->follow(&editor_.document());
  editor_.columns = layout_;
}

PadView::~PadView() {
  *alive_ = false;
  // The pending tick is cancelled, and the layout, which the editor was given too, stops following
  // the document.
  stopBlink();
  layout_->follow(nullptr);
}

void PadView::setVisibleSize(Size size) {
  visible_ = size;
  refresh();
}

void PadView::setFocused(bool focused) {
  // A repeated report must not restart the blink. mouseDown() sets the flag itself, so a later
  // report of focus ends here.
  if (focused == focused_) return;
  focused_ = focused;
  if (focused) {
    becomeFirstResponder();
  } else {
    resignFirstResponder();
  }
}

// With a frame 900 wide and 560 visible the offset stays within 0 to 340. The inner max keeps the
// upper bound from going below zero, which std::clamp does not allow.
void PadView::setScrollX(double x) { scrollX_ = std::clamp(x, 0.0, std::max(0.0, frame_.width - visible_.width)); }

void PadView::refresh() {
  if (visible_.height <= 0) return;
  const double h = visible_.height;
  const auto& text = editor_.document().text();
  // The height belongs to the key because the layout is computed for it; a moved caret or a new
  // width alone reuses the columns.
  if (!laidOut_ || laidOut_->first != text || laidOut_->second != h) {
    layout_->layout(text, h);
    laidOut_ = std::make_pair(text, h);
    ++layouts_;
  }
  const double width = std::max(std::ceil(layout_->contentWidth()), visible_.width);
  // Set before the caret is scrolled into view, since setScrollX() clamps against this width.
  frame_ = Size{width, h};
  showMarks();
  scrollCaretIntoView();
  if (onRefresh) onRefresh();
}

// Keeps one column advance free on either side of the caret. With an advance of 30, 560 visible
// and no scroll, a caret at 550 needs 580, so the offset becomes 20.
void PadView::scrollCaretIntoView() {
  auto& doc = editor_.document();
  const double x = layout_->point(doc.head(), doc.anchor() < doc.head()).x;
  const double a = layout_->columnAdvance();
  const double left = x - a;
  const double right = x + a;
  if (left < scrollX_) {
    setScrollX(left);
  } else if (right > scrollX_ + visible_.width) {
    setScrollX(right - visible_.width);
  }
}

// Must run after the layout, which supplies the boxes. Clearing first leaves no old marks behind
// when there is no controller.
void PadView::showMarks() {
  shown_.clear();
  if (controller == nullptr) return;
  for (auto& mark : controller->shownMarks()) shown_.push_back(Shown{mark, layout_->rects(mark.range)});
}

// Where marks overlap, the first in the list wins. The 2 points added on each side make a narrow
// box easier to hit.
std::optional<size_t> PadView::toolTipAt(Point point) const {
  for (size_t i = 0; i < shown_.size(); ++i) {
    for (const auto& box : shown_[i].boxes) {
      if (holds(widened(box, 2), point)) return i + 1;
    }
  }
  return std::nullopt;
}

std::string PadView::toolTip(size_t entry) const {
  // Entries count from 1 into the current list, so a number kept across a refresh may name another
  // mark or none.
  if (entry == 0 || entry > shown_.size()) return {};
  const PadMark& mark = shown_[entry - 1].mark;
  if (mark.kind == PadMark::Kind::spelling) {
    return text(mark.fix ? Interface::Text::spellLookAlikeHelp : Interface::Text::spellUnknownHelp);
  }
  return mark.message;
}

// Only spelling marks look at `fixed`: orange with a suggested fix, red without.
PadColour PadView::colour(PadMark::Kind kind, bool fixed) {
  const PadColour red{1.0, 0.23, 0.19, 1}, orange{1.0, 0.58, 0.0, 1}, blue{0.0, 0.48, 1.0, 1};
  switch (kind) {
    case PadMark::Kind::error: return red;
    case PadMark::Kind::warning: return orange;
    case PadMark::Kind::info: return blue;
    case PadMark::Kind::spelling: return fixed ? orange : red;
  }
  return red;
}

// Paints from back to front: background, selection, composition line, marks, text, caret. The
// marks therefore lie under the letters and the caret over them.
void PadView::draw(cairo_t* cr, Rect dirty) {
  if (cr == nullptr) return;
  auto& doc = editor_.document();
  cairo_save(cr);
  fill(cr, textBackground);
  cairo_rectangle(cr, dirty.minX(), dirty.minY(), dirty.width(), dirty.height());
  cairo_fill(cr);
  if (doc.anchor() != doc.head()) {
    fill(cr, focused_ ? selectedBackground : unemphasizedBackground);
    for (const auto& r : layout_->rects(doc.selection())) {
      if (!meets(r, dirty)) continue;
      cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
      cairo_fill(cr);
    }
  }
  if (doc.marked()) {
    fill(cr, PadColour{textColour.red, textColour.green, textColour.blue, 0.6});
    for (const auto& r : layout_->rects(*doc.marked())) {
      cairo_rectangle(cr, r.minX() + 2, r.minY(), 1.5, r.height());
      cairo_fill(cr);
    }
  }
  for (const auto& entry : shown_) {
    // A stroke ends 3.5 points right of its box's left edge, so widening by 4 also catches the
    // stroke of a very narrow box.
    const bool visible = std::any_of(entry.boxes.begin(), entry.boxes.end(),
                                     [&](const Rect& b) { return meets(widened(b, 4), dirty); });
    if (!visible) continue;
    fill(cr, colour(entry.mark.kind, entry.mark.fix.has_value()));
    for (const auto& box : entry.boxes) {
      const double x = box.minX() + 1.5;
      if (entry.mark.kind == PadMark::Kind::spelling) {
        // Dots 2 points across start every 4 points while they fit: a box 10 high gets them at 0,
        // 4 and 8. The first is drawn even in a shorter box.
        for (double y = box.minY(); y == box.minY() || y + 2 <= box.maxY(); y += 4) {
          // Without a new sub-path, cairo_arc would join each dot to the one before by a line.
          cairo_new_sub_path(cr);
          cairo_arc(cr, x + 1, y + 1, 1, 0, 2 * M_PI);
        }
      } else {
        // At least 4 points long, so the mark of an empty box still shows.
        cairo_rectangle(cr, x, box.minY(), 2, std::max(4.0, box.height()));
      }
      cairo_fill(cr);
    }
  }
  fill(cr, textColour);
  layout_->draw(cr, dirty);
  if (focused_ && doc.anchor() == doc.head() && caretOn_) {
    const Rect c = layout_->caret(doc.head());
    fill(cr, accent);
    cairo_rectangle(cr, c.minX(), c.minY(), c.width(), c.height());
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void PadView::restartBlink() {
  caretOn_ = true;
  // The old timer goes first; armBlink() overwrites its id, and two chains of ticks would then run
  // side by side.
  stopBlink();
  armBlink();
  if (onRefresh) onRefresh();
}

// A repeating tick made of one-shot timers: each tick flips the caret and sets up the next.
void PadView::armBlink() {
  std::weak_ptr<bool> alive = alive_;
  blink_ = WindowLayer::current().after(blinkSeconds, [this, alive] {
    // This test must come before any use of `this`: the weak pointer expires with the view.
    if (alive.expired()) return;
    caretOn_ = !caretOn_;
    armBlink();
    const Rect c = layout_->caret(editor_.document().head());
    if (onNeedsDisplay) onNeedsDisplay(Rect(c.minX() - 2, c.minY() - 2, c.width() + 4, c.height() + 4));
  });
}

void PadView::stopBlink() {
  if (blink_) WindowLayer::current().cancel(*blink_);
  blink_.reset();
}

void PadView::becomeFirstResponder() {
  // Set before the blink restarts, because that calls onRefresh and the redraw reads the flag.
  focused_ = true;
  restartBlink();
}

void PadView::resignFirstResponder() {
  focused_ = false;
  stopBlink();
  if (onRefresh) onRefresh();
}

bool PadView::keyDown(uint16_t keyCode, KeyState state) {
  restartBlink();
  if (controller == nullptr) return false;
  return controller->key(keyCode, state);
}

void PadView::mouseDown(Point point, int64_t clickCount, bool shift) {
  if (controller != nullptr) {
    // The composition is committed and the view laid out again before the point is looked up, so
    // that the index refers to the text as it now stands.
    editor_.commit();
    controller->hideList();
    refresh();
  }
  focused_ = true;
  auto& doc = editor_.document();
  const int64_t index = layout_->index(point);
  if (clickCount == 3) {
    editor_.select(doc.paragraph(index));
  } else if (clickCount == 2) {
    // A click past the end gives an index equal to the length, so it is pulled back to the last
    // unit: 5 becomes 4 in a text of 5. In an empty text the -1 is raised to 0.
    const int64_t at = std::max<int64_t>(0, std::min(index, doc.length() - 1));
    if (auto word = doc.word(at)) {
      editor_.select(*word);
    } else {
      editor_.select(Utf16Range(index, 0));
    }
  } else if (shift) {
    doc.moveHead(index, true);
  } else {
    editor_.select(Utf16Range(index, 0));
  }
  restartBlink();
  refresh();
}

void PadView::mouseDragged(Point point) {
  // Dragging beyond an edge scrolls just far enough to reach the point: at offset 100 with 560
  // visible, x = 700 gives 140.
  if (point.x < scrollX_) setScrollX(point.x);
  if (point.x > scrollX_ + visible_.width) setScrollX(point.x - visible_.width);
  editor_.document().moveHead(layout_->index(point), true);
  refresh();
}

std::vector<PadMenuItem> PadView::menu(Point point) {
  std::vector<PadMenuItem> items;
  if (controller == nullptr) return items;
  for (const auto& entry : shown_) {
    const bool under = std::any_of(entry.boxes.begin(), entry.boxes.end(),
                                   [&](const Rect& b) { return holds(widened(b, 2), point); });
    if (!under) continue;
    auto more = controller->items(entry.mark);
    // A mark without commands adds no separator either.
    if (more.empty()) continue;
    items.insert(items.end(), more.begin(), more.end());
    items.push_back(PadMenuItem::line());
  }
  // The actions keep this bare pointer, so the controller must outlive the menu's items.
  PadController* c = controller;
  auto& doc = editor_.document();
  // A null action makes the item a disabled line. Copy needs only some text, not a selection.
  items.push_back({text(Interface::Text::cut), doc.anchor() != doc.head() ? std::function<void()>([c] { c->cut(); }) : nullptr});
  items.push_back({text(Interface::Text::copy), doc.length() > 0 ? std::function<void()>([c] { c->copyText(); }) : nullptr});
  items.push_back({text(Interface::Text::paste), c->canPaste() ? std::function<void()>([c] { c->paste(); }) : nullptr});
  items.push_back(PadMenuItem::line());
  items.push_back({text(Interface::Text::selectAll), [c] { c->selectAll(); }});
  items.push_back(PadMenuItem::line());
  items.push_back({text(Interface::Text::copyPicture), [c] { c->copyPicture(); }});
  items.push_back({text(Interface::Text::copyPDF), [c] { c->copyPDF(); }});
  return items;
}

Placement::Anchor PadView::anchor() {
  auto& doc = editor_.document();
  std::optional<Rect> word;
  if (doc.marked()) {
    auto rects = layout_->rects(*doc.marked());
    if (!rects.empty()) word = rects.front();
  }
  const Rect caret = layout_->caret(doc.head());
  const double a = layout_->columnAdvance();
  // A strip one column advance wide, centred on the caret: a middle of 100 and an advance of 30
  // give 85 to 115. During a composition it starts at the top of the first composed box and is at
  // least as tall.
  Rect line(caret.midX() - a / 2, word ? word->minY() : caret.minY(), a,
            std::max(caret.height(), word ? word->height() : 0.0));
  if (!screenOrigin) return Placement::Anchor(Rect(), std::nullopt, Placement::Orientation::vertical);
  // View coordinates (y down, scrolled) to screen coordinates (y up).
  auto toScreen = [&](const Rect& r) {
    // The lower edge in the view becomes the smaller y on screen: with the origin at 800, a box
    // from 20 to 50 starts at 750.
    return Rect(screenOrigin->x + r.minX() - scrollX_, screenOrigin->y - r.maxY(), r.width(), r.height());
  };
  std::optional<Rect> wordOnScreen;
  if (word) wordOnScreen = toScreen(*word);
  return Placement::Anchor(toScreen(line), wordOnScreen, Placement::Orientation::vertical);
}

std::string PadView::accessibilityValue() const { return fromUtf16(editor_.document().text()); }

// Counted in UTF-16 units, so it does not index the bytes of accessibilityValue().
Utf16Range PadView::accessibilitySelectedTextRange() const { return editor_.document().selection(); }

std::string PadView::accessibilityLabel() const { return text(Interface::Text::padText); }

}  // namespace kavor
