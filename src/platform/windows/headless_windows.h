#pragma once
// The headless window layer of the tests: panels keep what they show (frame, level,
// alpha, border, accessible record, announcements) and render their drawing to PNG with
// the same Cairo code as the desktop windows. Time is a clock the test advances.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/window_layer.h"

namespace kavor {

class HeadlessWindowLayer;

class HeadlessPanel final : public PanelWindow {
 public:
  explicit HeadlessPanel(HeadlessWindowLayer& layer);
  ~HeadlessPanel() override;

  void setContentSize(const Size& size) override;
  void setOrigin(const Point& origin) override;
  Rect frame() const override { return frame_; }
  void setLevel(int64_t level) override { level_ = level; }
  int64_t level() const override { return level_; }
  void setAlpha(double alpha) override;
  double alpha() const override { return alpha_; }
  void fadeOut(double seconds, std::function<void()> done) override;
  void orderFront() override;
  void orderOut() override;
  bool isVisible() const override { return visible_; }
  void setBorder(bool on) override { border_ = on; }
  bool hasBorder() const override { return border_; }
  void setDrawing(PanelDrawing drawing) override { drawing_ = std::move(drawing); }
  void setNeedsDisplay() override { ++displayRequests_; }
  void setClickHandler(std::function<void(const Point&)> handler) override { click_ = std::move(handler); }
  void setAccessible(const Accessible& accessible) override { accessible_ = accessible; }
  Accessible accessible() const override { return accessible_; }
  void announce(const std::string& text) override;
  void setKeyHandler(std::function<bool(const KeyEvent&)> handler) override { key_ = std::move(handler); }
  void makeKey() override;
  bool isKey() const override { return key_window_ && visible_; }
  void setDragSource(std::function<std::optional<std::string>(const Point&)> fileAt) override {
    drag_ = std::move(fileAt);
  }

  // What the test reads back.
  bool fading() const { return fading_; }
  int displayRequests() const { return displayRequests_; }
  int timesOrderedFront() const { return ordersFront_; }
  const std::vector<std::string>& announcements() const { return announcements_; }
  bool ignoresMouse() const { return !click_; }

  // A mouse-down at a point in content coordinates; false when the panel is hidden or
  // ignores the mouse (the click goes to what lies below).
  bool click(const Point& point);
  // A mouse-down at a point in screen coordinates: the same, when the point is in the frame.
  bool clickOnScreen(const Point& point);
  // A key-down while the panel has the keyboard; false when it does not or the key is unused.
  bool key(const KeyEvent& event);
  // A press at `from` moved to `to` with the button down: the file dragged, when a drag
  // started and the panel gave a file.
  std::optional<std::string> drag(const Point& from, const Point& to);

  // Renders background and drawing at `scale` pixels per point into an ARGB image; writes
  // it as PNG to `path`. Throws std::runtime_error when the file cannot be written.
  void writePNG(const std::string& path, double scale = 2) const;
  // Renders into a Cairo context the caller made (for benchmarks and checks of pixels).
  void render(cairo_t* cr) const;

 private:
  HeadlessWindowLayer& layer_;
  Rect frame_;
  int64_t level_ = WindowLevel::normal;
  double alpha_ = 1;
  bool visible_ = false;
  bool border_ = false;
  bool fading_ = false;
  int displayRequests_ = 0;
  int ordersFront_ = 0;
  PanelDrawing drawing_;
  std::function<void(const Point&)> click_;
  Accessible accessible_;
  std::vector<std::string> announcements_;
  WindowLayer::TimerId fade_ = 0;
  std::function<bool(const KeyEvent&)> key_;
  std::function<std::optional<std::string>(const Point&)> drag_;
  bool key_window_ = false;
};

class HeadlessWindowLayer final : public WindowLayer {
 public:
  // One 1440 × 900 screen whose visible frame leaves out a 25-point bar at the top.
  HeadlessWindowLayer();

  std::unique_ptr<PanelWindow> makePanel() override;
  std::vector<Screen> screens() const override { return screens_; }
  std::optional<Screen> mainScreen() const override;
  Point mouseLocation() const override { return mouse_; }
  bool increasesContrast() const override { return contrast_; }
  ObserverId observeContrast(std::function<void()> changed) override;
  void removeObserver(ObserverId id) override;
  ObserverId observeScreens(std::function<void()> changed) override;
  bool screenReaderRunning() const override { return screenReader_; }
  TimerId after(double seconds, std::function<void()> work) override;
  void cancel(TimerId id) override;
  // Records the alert and answers with the next answer the test queued (none when none is).
  std::optional<size_t> runAlert(const Alert& alert) override;

  // The test's side.
  // Queues the answer of the next alert: a button index, or none for closing it.
  void answerNextAlert(std::optional<size_t> button) { alertAnswers_.push_back(button); }
  // Every alert run so far, in order.
  const std::vector<Alert>& alerts() const { return alerts_; }
  // Replaces the screens (and tells the screen observers).
  void setScreens(std::vector<Screen> screens, std::optional<size_t> main = 0);
  void setMouseLocation(const Point& point) { mouse_ = point; }
  void setIncreasesContrast(bool on);
  void setScreenReaderRunning(bool on) { screenReader_ = on; }
  // Moves the clock on, running every timer that falls due, in time order.
  void advance(double seconds);
  double now() const { return now_; }
  size_t pendingTimers() const { return timers_.size(); }
  // The panels alive, in the order they were made.
  const std::vector<HeadlessPanel*>& panels() const { return panels_; }

 private:
  friend class HeadlessPanel;
  struct Timer {
    double due;
    std::function<void()> work;
  };
  std::vector<Screen> screens_;
  std::optional<size_t> main_;
  Point mouse_;
  bool contrast_ = false;
  bool screenReader_ = false;
  double now_ = 0;
  TimerId nextTimer_ = 1;
  std::map<TimerId, Timer> timers_;
  ObserverId nextObserver_ = 1;
  std::map<ObserverId, std::function<void()>> observers_;
  std::map<ObserverId, std::function<void()>> screenObservers_;
  std::vector<HeadlessPanel*> panels_;
  std::vector<Alert> alerts_;
  std::deque<std::optional<size_t>> alertAnswers_;
};

}  // namespace kavor
