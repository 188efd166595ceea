// The pad's candidate list over the headless window layer: typing shows the composer's
// candidates in the candidate panel beside the caret's column, above the pad's window; a
// click on a column puts that candidate into the pad; clearing, closing, losing the
// keyboard, resizing, moving and a key that leaves no candidates hide the panel; nothing is
// shown while the pad is hidden; a picture of the pad with its candidates.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>

#include "app/panels/candidate_panel.h"
#include "app/pad/pad_panel.h"
#include "app/store/store.h"
#include "platform/windows/headless_document_window.h"
#include "platform/windows/headless_windows.h"
#include "platform/text/text.h"
#include "support/pinned_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

const std::string pinnedFonts = PinnedFonts::pin();

namespace code {
constexpr uint16_t a = 0, s = 1, d = 2, n = 45, e = 14, i = 34, space = 49, escape = 53, backspace = 51, returnKey = 36;
}

std::filesystem::path buildFolder() {
  const char* d = std::getenv("KAVOR_BUILD_DIR");
  return d ? std::filesystem::path(d) : std::filesystem::current_path();
}

KeyEvent keyDown(uint16_t code) {
  KeyEvent e;
  e.keyCode = code;
  return e;
}

class PadCandidatesTest : public ::testing::Test {
 public:
  PadCandidatesTest() {
    Store::resetForTesting();
    Store::setLanguage(Interface::Language::en);
    WindowLayer::setCurrent(layer);
    layer->setScreens({Screen{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)}}, 0);
    layer->setMouseLocation({700, 450});
  }
  ~PadCandidatesTest() override {
    panel.reset();
    pad.reset();
    candidates.reset();
    WindowLayer::setCurrent(std::make_shared<HeadlessWindowLayer>());
    Store::resetForTesting();
  }
  PadPanel& open() {
    PadController::Services s;
    s.pasteboard = std::make_shared<MemoryTextPasteboard>();
    s.closeWindow = [this] { panel->close(); };
    s.candidates = [this](bool make) -> CandidatePanel* {
      if (make) ++shows;
      return candidates.get();
    };
    pad = std::make_unique<PadController>(s);
    panel = std::make_unique<PadPanel>(*pad, layer->makeDocumentWindow());
    panel->show();
    return *panel;
  }
  HeadlessDocumentWindow& window() { return static_cast<HeadlessDocumentWindow&>(panel->window()); }
  HeadlessPanel& list() { return static_cast<HeadlessPanel&>(candidates->window()); }
  void type(std::initializer_list<uint16_t> keys) {
    for (auto k : keys) window().key(keyDown(k));
  }
  std::u16string text() { return pad->document().text(); }

  TempHome home;
  std::shared_ptr<HeadlessWindowLayer> layer = std::make_shared<HeadlessWindowLayer>();
  std::unique_ptr<CandidatePanel> candidates = std::make_unique<CandidatePanel>(*layer);
  std::unique_ptr<PadController> pad;
  std::unique_ptr<PadPanel> panel;
  int shows = 0;
};

// Where a point of the screen (y up) falls in a picture of `area` (y down).
Point inPicture(const Rect& area, const Point& screen) { return {screen.x - area.minX(), area.maxY() - screen.y}; }

// Whether a part of a picture (in points) holds anything darker than the paper.
bool inkIn(cairo_surface_t* s, const Rect& r, double scale) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = std::max(0, static_cast<int>(r.minY() * scale)); y < std::min(h, static_cast<int>(r.maxY() * scale)); ++y)
    for (int x = std::max(0, static_cast<int>(r.minX() * scale)); x < std::min(w, static_cast<int>(r.maxX() * scale)); ++x) {
      const auto* px = data + y * stride + x * 4;
      if (px[0] < 128 && px[1] < 128 && px[2] < 128) return true;
    }
  return false;
}

Rect unite(const Rect& a, const Rect& b) {
  const double x = std::min(a.minX(), b.minX()), y = std::min(a.minY(), b.minY());
  return Rect(x, y, std::max(a.maxX(), b.maxX()) - x, std::max(a.maxY(), b.maxY()) - y);
}

bool holds(const Rect& r, const Point& p) { return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY(); }

TEST_F(PadCandidatesTest, TypingShowsTheCandidatesBesideTheCaretsColumnAboveThePad) {
  open();
  type({code::s, code::a});
  ASSERT_TRUE(candidates->isVisible());
  const auto& texts = candidates->list().texts;
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front().rfind(fromUtf16(text()), 0), 0u) << "the first candidate completes the word typed";
  EXPECT_FALSE(candidates->list().highlighted);
  // Beside the column: right of the caret's column (or the word being composed), the text's
  // start level with the top of the column.
  const Placement::Anchor anchor = pad->view().anchor();
  EXPECT_EQ(anchor.orientation, Placement::Orientation::vertical);
  const Rect reference = anchor.word.value_or(anchor.line);
  const Rect frame = candidates->window().frame();
  EXPECT_DOUBLE_EQ(frame.minX(), reference.maxX() + Placement::gap);
  EXPECT_DOUBLE_EQ(frame.maxY(), reference.maxY() + CandidateList::textTop);
  EXPECT_TRUE(holds(window().frame(), Point{reference.midX(), reference.midY()}));
  EXPECT_EQ(candidates->window().level(), FloatingPanel::levelAbove(window().level()));
  // Each key shows the list again, beside the column that moved down.
  type({code::n});
  EXPECT_TRUE(candidates->isVisible());
  EXPECT_EQ(shows, 3);
  EXPECT_LT(candidates->window().frame().maxY(), frame.maxY() + 1);
}

TEST_F(PadCandidatesTest, AClickOnAColumnPutsThatCandidateIntoThePad) {
  open();
  type({code::s, code::a});
  ASSERT_TRUE(candidates->isVisible());
  const std::string second = candidates->list().texts.at(1);
  const double column = candidates->list().columnWidth(candidates->writing());
  const int before = shows;
  ASSERT_TRUE(list().click({CandidateList::margin + 1.5 * column, 20}));
  EXPECT_NE(fromUtf16(text()).find(second), std::string::npos) << fromUtf16(text());
  EXPECT_EQ(shows, before + 1) << "the pick's own candidates follow";
  // A click in the margin picks nothing.
  const auto now = text();
  list().click({1, 20});
  EXPECT_EQ(text(), now);
}

TEST_F(PadCandidatesTest, ThePanelIsHiddenWhenThereIsNoListToShow) {
  struct Case {
    const char* what;
    std::function<void(PadCandidatesTest&)> act;
  };
  const Case cases[] = {
      {"the clear button", [](PadCandidatesTest& t) { t.window().pressButton(PadPanel::clearButton); }},
      {"a click in the text", [](PadCandidatesTest& t) { t.window().click({5, 5}); }},
      {"the title bar's close", [](PadCandidatesTest& t) { t.window().close(); }},
      {"another window takes the keyboard", [](PadCandidatesTest& t) { t.window().setKey(false); }},
      {"resizing", [](PadCandidatesTest& t) { t.window().resize({600, 400}); }},
      {"moving", [](PadCandidatesTest& t) { t.window().move({20, 30}); }},
      {"a key that leaves no candidates", [](PadCandidatesTest& t) { t.type({code::escape}); }},
      {"the close key", [](PadCandidatesTest& t) {
         KeyEvent e = keyDown(13);  // W with Command
         e.modifierFlags.rawValue = KeyEvent::ModifierFlags::command;
         t.window().key(e);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    panel.reset();
    pad.reset();
    open();
    type({code::s, code::a});
    ASSERT_TRUE(candidates->isVisible());
    c.act(*this);
    EXPECT_FALSE(candidates->isVisible());
  }
}

TEST_F(PadCandidatesTest, NothingIsShownWhileThePadIsHidden) {
  open();
  type({code::s});
  window().close();
  ASSERT_FALSE(candidates->isVisible());
  const int before = shows;
  EXPECT_TRUE(pad->key(code::a, KeyState()));  // a key reaching the controller all the same
  EXPECT_FALSE(candidates->isVisible());
  EXPECT_EQ(shows, before);
  // A controller without a window that was never shown counts as hidden too.
  panel.reset();
  pad.reset();
  PadController::Services s;
  s.candidates = [this](bool) { return candidates.get(); };
  PadController alone(s);
  alone.key(code::s, KeyState());
  EXPECT_FALSE(candidates->isVisible());
}

TEST_F(PadCandidatesTest, APickAfterThePadIsGoneDoesNothing) {
  open();
  type({code::s, code::a});
  ASSERT_TRUE(candidates->isVisible());
  panel.reset();
  pad.reset();
  EXPECT_TRUE(list().click({CandidateList::margin + 2, 20}));  // the handler finds no controller
}

TEST_F(PadCandidatesTest, APictureOfThePadWithItsCandidates) {
  open();
  type({code::s, code::a, code::n, code::space, code::s, code::a});
  ASSERT_TRUE(candidates->isVisible());
  // The screen area holding the pad's view and the panel, as a person would see them.
  const Point view = window().viewOrigin();
  const Size viewSize = window().viewSize();
  const Rect padArea(view.x, view.y - viewSize.height, viewSize.width, viewSize.height);
  const Rect list = candidates->window().frame();
  const Rect area = unite(padArea, list);
  const double scale = 2;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(area.width() * scale),
                                                        static_cast<int>(area.height() * scale));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, 0.55, 0.6, 0.65);  // the desktop behind
  cairo_paint(cr);
  cairo_save(cr);
  const Point p = inPicture(area, view);
  cairo_translate(cr, p.x, p.y);
  window().render(cr);
  cairo_restore(cr);
  cairo_save(cr);
  const Point l = inPicture(area, Point{list.minX(), list.maxY()});
  cairo_translate(cr, l.x, l.y);
  cairo_rectangle(cr, 0, 0, list.width(), list.height());  // the panel paints its own area only
  cairo_clip(cr);
  this->list().render(cr);
  cairo_restore(cr);
  cairo_destroy(cr);
  const std::string png = (buildFolder() / "pad-candidates-headless.png").string();
  EXPECT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
  // Ink of the pad's text in its first column, and of the candidates inside the panel.
  const Rect column = pad->view().layout().caret(pad->document().head());
  EXPECT_TRUE(inkIn(surface, Rect(p.x, p.y, column.maxX() + 1, viewSize.height), scale));
  EXPECT_TRUE(inkIn(surface, Rect(l.x, l.y, list.width(), list.height()), scale));
  EXPECT_FALSE(inkIn(surface, Rect(l.x + list.width() + 1, 0, area.width(), area.height()), scale));
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace kavor
