/*
 * Keeps window state in plain fields and passes simulated input to the handlers a panel was given.
 * The layer holds the screens, observers, timers and queued alert answers; a panel's fade is one
 * of its timers, so it ends only when advance() reaches its due time. Panels keep a reference to
 * the layer and enter and remove themselves in its list, so the layer must outlive them.
 */
#include "platform/windows/headless_windows.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/windows/panel_look.h"

namespace kavor {

HeadlessPanel::HeadlessPanel(HeadlessWindowLayer& layer) : layer_(layer) { layer_.panels_.push_back(this); }

HeadlessPanel::~HeadlessPanel() {
  // The timer's work captures this panel, so it must not stay behind.
  if (fade_) layer_.cancel(fade_);
  std::erase(layer_.panels_, this);
}

void HeadlessPanel::setContentSize(const Size& size) { frame_.size = size; }

void HeadlessPanel::setOrigin(const Point& origin) { frame_.origin = origin; }

void HeadlessPanel::setAlpha(double alpha) {
  // Setting the alpha ends a running fade, and the fade's done callback is then not called.
  if (fade_) layer_.cancel(fade_);
  fade_ = 0;
  fading_ = false;
  alpha_ = alpha;
}

void HeadlessPanel::fadeOut(double seconds, std::function<void()> done) {
  if (fade_) layer_.cancel(fade_);
  fading_ = true;
  // The alpha keeps its old value until the timer fires; there are no steps in between.
  fade_ = layer_.after(seconds, [this, done = std::move(done)] {
    fade_ = 0;
    fading_ = false;
    alpha_ = 0;
    // Called last, with the fade's state already settled, so done may start a new fade without
    // having it overwritten.
    if (done) done();
  });
}

void HeadlessPanel::orderFront() {
  visible_ = true;
  ++ordersFront_;
}

void HeadlessPanel::orderOut() {
  visible_ = false;
  // A later orderFront() then shows the panel without giving it the keyboard.
  key_window_ = false;
}

void HeadlessPanel::makeKey() {
  orderFront();
  key_window_ = true;
}

bool HeadlessPanel::key(const KeyEvent& event) {
  if (!isKey() || !key_) return false;
  return key_(event);
}

std::optional<std::string> HeadlessPanel::drag(const Point& from, const Point& to) {
  if (!visible_ || !drag_) return std::nullopt;
  // Exactly 4 points is still no drag: (0, 0) to (0, 4) gives nothing, while (0, 0) to (3, 3),
  // about 4.24 points, asks the handler about the start.
  if (std::hypot(to.x - from.x, to.y - from.y) <= 4) return std::nullopt;
  return drag_(from);
}

void HeadlessPanel::announce(const std::string& text) {
  accessible_.name = text;
  announcements_.push_back(text);
}

bool HeadlessPanel::click(const Point& point) {
  if (!visible_ || !click_) return false;
  click_(point);
  return true;
}

bool HeadlessPanel::clickOnScreen(const Point& point) {
  const Rect f = frame_.standardized();
  // The right and top edges lie outside. With a 50 × 30 frame at (100, 200), screen point (110,
  // 225) becomes content point (10, 5).
  if (point.x < f.minX() || point.x >= f.maxX() || point.y < f.minY() || point.y >= f.maxY()) return false;
  // Screen y grows upwards, content y downwards from the panel's top edge.
  return click({point.x - f.minX(), f.maxY() - point.y});
}

void HeadlessPanel::render(cairo_t* cr) const {
  const Size size{frame_.width(), frame_.height()};
  PanelLook::paintBackground(cr, size, border_);
  if (drawing_) {
    cairo_save(cr);
    drawing_(cr, size);
    cairo_restore(cr);
  }
}

void HeadlessPanel::writePNG(const std::string& path, double scale) const {
  // Rounds up to keep a partly covered last pixel, and makes at least 1 so that an empty panel
  // still gives an image: 100.3 points at scale 2 become 201 pixels.
  const int width = std::max(1, static_cast<int>(std::ceil(frame_.width() * scale)));
  const int height = std::max(1, static_cast<int>(std::ceil(frame_.height() * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  render(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // The status is kept so that the surface is freed before the throw.
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("could not write " + path);
}

HeadlessWindowLayer::HeadlessWindowLayer() {
  screens_ = {Screen{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)}};
  main_ = 0;
}

std::unique_ptr<PanelWindow> HeadlessWindowLayer::makePanel() { return std::make_unique<HeadlessPanel>(*this); }

std::optional<Screen> HeadlessWindowLayer::mainScreen() const {
  // The index may point past the list, as when setScreens() gets no screens and the default index
  // 0.
  if (!main_ || *main_ >= screens_.size()) return std::nullopt;
  return screens_[*main_];
}

WindowLayer::ObserverId HeadlessWindowLayer::observeContrast(std::function<void()> changed) {
  // Both kinds of observer draw from one counter, so removeObserver() can erase an id from both
  // maps without hitting another observer.
  const ObserverId id = nextObserver_++;
  observers_.emplace(id, std::move(changed));
  return id;
}

void HeadlessWindowLayer::removeObserver(ObserverId id) {
  observers_.erase(id);
  screenObservers_.erase(id);
}

WindowLayer::ObserverId HeadlessWindowLayer::observeScreens(std::function<void()> changed) {
  const ObserverId id = nextObserver_++;
  screenObservers_.emplace(id, std::move(changed));
  return id;
}

namespace {
// Calls each observer still registered when its turn comes (one may remove another).
void notify(std::map<WindowLayer::ObserverId, std::function<void()>>& observers) {
  // Callbacks may change the live map, so the loop walks a copy; an observer added meanwhile waits
  // for the next notice.
  auto copy = observers;
  for (auto& [id, changed] : copy)
    if (observers.count(id)) changed();
}
}  // namespace

WindowLayer::TimerId HeadlessWindowLayer::after(double seconds, std::function<void()> work) {
  const TimerId id = nextTimer_++;
  // Work with a zero or negative delay still waits for the next advance(), even advance(0).
  timers_.emplace(id, Timer{now_ + std::max(0.0, seconds), std::move(work)});
  return id;
}

void HeadlessWindowLayer::cancel(TimerId id) { timers_.erase(id); }

void HeadlessWindowLayer::setScreens(std::vector<Screen> screens, std::optional<size_t> main) {
  screens_ = std::move(screens);
  main_ = main;
  notify(screenObservers_);
}

void HeadlessWindowLayer::setIncreasesContrast(bool on) {
  contrast_ = on;
  notify(observers_);
}

void HeadlessWindowLayer::advance(double seconds) {
  const double end = now_ + seconds;
  for (;;) {
    // The earliest due timer, the first made among equals.
    auto next = timers_.end();
    // Searched afresh each round because work may add or cancel timers. In advance(10) from 0,
    // work due at 3 that calls after(4) adds a timer due at 7, which runs in the same call.
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) next = it;
    if (next == timers_.end()) break;
    now_ = std::max(now_, next->second.due);
    // The entry goes before the work runs, so the work can change the map freely and is no longer
    // counted as pending.
    auto work = std::move(next->second.work);
    timers_.erase(next);
    work();
  }
  now_ = end;
}

std::optional<size_t> HeadlessWindowLayer::runAlert(const Alert& alert) {
  alerts_.push_back(alert);
  if (alertAnswers_.empty()) return std::nullopt;
  auto answer = alertAnswers_.front();
  alertAnswers_.pop_front();
  // An alert without buttons counts as having one, so answer 0 is valid. An index out of range
  // uses up its queue entry and gives none.
  const size_t buttons = alert.buttons.empty() ? 1 : alert.buttons.size();
  if (answer && *answer >= buttons) return std::nullopt;
  return answer;
}

}  // namespace kavor
