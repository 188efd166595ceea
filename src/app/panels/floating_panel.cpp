#include "app/panels/floating_panel.h"

#include <cmath>
#include <limits>

namespace kavor {

namespace {

bool isFinite(const Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

bool contains(const Rect& frame, const Point& p) {
  return p.x >= frame.minX() && p.x < frame.maxX() && p.y >= frame.minY() && p.y < frame.maxY();
}

}  // namespace

FloatingPanel::FloatingPanel(WindowLayer& layer)
    : heldLayer_(&layer == &WindowLayer::current() ? WindowLayer::currentShared() : nullptr),
      layer_(layer),
      window_(layer.makePanel()), self_(std::make_shared<FloatingPanel*>(this)) {
  showContrast();
  std::weak_ptr<FloatingPanel*> weak = self_;
  observers_.push_back(layer_.observeContrast([weak] {
    if (auto panel = weak.lock()) (*panel)->showContrast();
  }));
  observers_.push_back(layer_.observeScreens([weak] {
    if (auto panel = weak.lock()) (*panel)->screensChanged();
  }));
}

FloatingPanel::~FloatingPanel() {
  for (auto id : observers_) layer_.removeObserver(id);
}

void FloatingPanel::showContrast() { window_->setBorder(layer_.increasesContrast()); }

int64_t FloatingPanel::levelAbove(std::optional<int64_t> level) {
  const int64_t given = level.value_or(0);
  const int64_t above = given == std::numeric_limits<int64_t>::max() ? given : given + 1;
  return std::max(WindowLevel::popUpMenu, above);
}

void FloatingPanel::place(const Size& size, const Placement::Anchor& given, const Point& inset,
                          std::optional<int64_t> level) {
  placed_ = Placed{size, given, inset, level};
  window_->setContentSize(size);

  // A caret rectangle that is missing or unusable puts the panel beside the mouse pointer.
  Placement::Anchor anchor = given;
  if (!isFinite(anchor.line) || anchor.line == Rect()) {
    anchor = Placement::Anchor(Rect(layer_.mouseLocation(), Size{}), std::nullopt, Placement::Orientation::horizontal);
  } else if (anchor.word && !isFinite(*anchor.word)) {
    anchor.word.reset();
  }

  // Without any screen nothing bounds the panel (a huge finite area: infinite edges
  // would turn the clamping arithmetic into NaN).
  Rect area(-1e15, -1e15, 2e15, 2e15);
  const auto screens = layer_.screens();
  std::optional<Screen> screen;
  for (const Screen& s : screens)
    if (contains(s.frame, anchor.line.origin)) {
      screen = s;
      break;
    }
  if (!screen) screen = layer_.mainScreen();
  if (!screen && !screens.empty()) screen = screens.front();
  if (screen) area = screen->visibleFrame;

  Point origin = Placement::origin(size, anchor, inset, area);
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) origin = screen ? screen->visibleFrame.origin : Point{};
  window_->setLevel(levelAbove(level));
  window_->setOrigin(origin);
}

void FloatingPanel::screensChanged() {
  // A panel on a screen that went away comes back onto one that is still there.
  if (placed_ && window_->isVisible()) {
    const Placed p = *placed_;
    place(p.size, p.anchor, p.inset, p.level);
  }
}

}  // namespace kavor
