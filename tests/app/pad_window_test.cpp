// The writing pad's window over the headless window layer: showing and placing it, its kept
// frame, typing through the window, the button row with the file-drag button, the context
// menu, the caret's blink, closing (by the title bar and by the close key), the text read by
// assistive technology, a picture of the pad, and bad input (a 10 MB pad file, a stored
// selection past the text, no screen at all).
#include "app/front_end/front_end_services.h"
#include "app/pad/pad_panel.h"

#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/startup/app_services.h"
#include "app/front_end/hot_keys.h"
#include "app/panels/notice_panel.h"
#include "app/preview/picture_preview.h"
#include "app/store/store.h"
#include "picture_test_services.h"
#include "platform/windows/headless_document_window.h"
#include "platform/windows/headless_windows.h"
#include "platform/text/text.h"
#include "support/pinned_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

// Where a pad file set aside is kept, as the pad's notice names it.
const std::string keptAs = "~/.local/share/Application Support/zz.tesk.inputmethod.kavor/pad.txt.bad";

const std::string pinnedFonts = PinnedFonts::pin();

namespace code {
constexpr uint16_t a = 0, s = 1, z = 6, e = 14, w = 13, y = 16, space = 49, del = 51;
}

using Flags = KeyEvent::ModifierFlags;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path buildFolder() {
  const char* d = std::getenv("KAVOR_BUILD_DIR");
  return d ? std::filesystem::path(d) : std::filesystem::current_path();
}

KeyEvent keyDown(uint16_t code, uint64_t flags = 0) {
  KeyEvent e;
  e.keyCode = code;
  e.modifierFlags.rawValue = flags;
  return e;
}

// Whether a column of pixels of a PNG holds anything darker than the paper.
bool inkBetween(const std::string& png, int fromX, int toX) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  bool ink = false;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    const int h = cairo_image_surface_get_height(s), stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h && !ink; ++y)
      for (int x = fromX; x < toX && x < cairo_image_surface_get_width(s) && !ink; ++x) {
        const auto* px = data + y * stride + x * 4;
        ink = px[0] < 128 && px[1] < 128 && px[2] < 128;
      }
  }
  cairo_surface_destroy(s);
  return ink;
}

class PadWindowTest : public ::testing::Test {
 protected:
  PadWindowTest() {
    Store::resetForTesting();
    Store::setLanguage(Interface::Language::en);
    WindowLayer::setCurrent(layer);
  }
  ~PadWindowTest() override {
    panel.reset();
    pad.reset();
    WindowLayer::setCurrent(std::make_shared<HeadlessWindowLayer>());
    Store::resetForTesting();
  }
  // With a checker, over the bundled checker program or the one given.
  PadPanel& open(bool withChecker = false, std::optional<std::filesystem::path> program = std::nullopt) {
    panel.reset();
    pad.reset();
    PadController::Services s;
    if (withChecker) {
      const auto script = program.value_or(buildFolder() / "Kavor.app/Contents/Resources/tesk-linter.js");
      s.makeChecker = [script] {
        return std::make_unique<PadChecker>(nullptr, script,
                                            LintSession::Limits{std::chrono::seconds(60), std::chrono::seconds(60)});
      };
    }
    s.pasteboard = pasteboard;
    s.beep = [this] { ++beeps; };
    s.notice = [this](const std::string& n, PadCopies::Button at) {
      notices.push_back(n);
      noticedAt.push_back(at);
    };
    s.pictures = &pictures.services;
    s.closeWindow = [this] { panel->close(); };
    pad = std::make_unique<PadController>(s);
    panel = std::make_unique<PadPanel>(*pad, layer->makeDocumentWindow());
    return *panel;
  }
  HeadlessDocumentWindow& window() { return static_cast<HeadlessDocumentWindow&>(panel->window()); }
  void type(std::initializer_list<uint16_t> keys) {
    for (auto k : keys) window().key(keyDown(k));
  }
  // Runs the item of the context menu with this title, as the user chooses it.
  void choose(const std::string& title, const Point& at = {10, 10}) {
    for (const auto& item : window().rightClick(at)) {
      if (!item.separator && item.title == title) return window().choose(item);
    }
    ADD_FAILURE() << "no menu item " << title;
  }
  // Waits for the checker's marks.
  void settleMarks() {
    layer->advance(0);
    for (int i = 0; i < 6000 && pad->shownMarks().empty(); ++i) {
      pad->deliverArrived();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pad->view().refresh();
  }
  std::u16string text() { return pad->document().text(); }

  TempHome home;
  std::shared_ptr<HeadlessWindowLayer> layer = std::make_shared<HeadlessWindowLayer>();
  std::shared_ptr<MemoryTextPasteboard> pasteboard = std::make_shared<MemoryTextPasteboard>();
  std::unique_ptr<PadController> pad;
  std::unique_ptr<PadPanel> panel;
  int beeps = 0;
  std::vector<std::string> notices;
  std::vector<PadCopies::Button> noticedAt;
  testing::PictureTestServices pictures{home.path() / "tmp-pictures"};
};

TEST_F(PadWindowTest, FirstShowingIsCentredOnTheScreenUnderTheMouseAtItsStartingSize) {
  Screen left{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)};
  Screen right{Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080)};
  layer->setScreens({left, right}, 0);
  layer->setMouseLocation({2000, 500});
  auto& p = open();
  p.show();
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(window().isKey());
  EXPECT_TRUE(pad->isVisible());
  EXPECT_EQ(window().title(), "Writing Pad");
  EXPECT_EQ(window().viewLabel(), "Text");
  EXPECT_EQ(window().minimumSize(), PadPanel::minimumSize);
  EXPECT_EQ(window().frame(), Rect(1440 + 960 - 280, 540 - 170, 560, 340));
  // The view fills the window above the button row.
  EXPECT_EQ(pad->view().visibleSize(), window().viewSize());
}

TEST_F(PadWindowTest, TheFrameIsKeptAndComesBackAndAFrameOffEveryScreenIsCentredAgain) {
  open().show();
  window().resize({400, 250});
  window().move({100, 200});
  const std::string saved = Store::defaults().string(PadPanel::frameKey).value_or("");
  EXPECT_EQ(saved, "100 200 400 250 0 0 1440 900 ");
  EXPECT_EQ(pad->view().visibleSize().height, 250 - HeadlessDocumentWindow::buttonRowHeight);

  open().show();  // after a restart
  EXPECT_EQ(window().frame(), Rect(100, 200, 400, 250));

  Store::defaults().set(PadPanel::frameKey, std::string("5000 5000 400 250 3000 0 1440 900 "));
  layer->setMouseLocation({10, 10});
  open().show();
  EXPECT_EQ(window().frame(), Rect(720 - 200, 437.5 - 125 + 0.5, 400, 250));
}

// A saved frame that the screens no longer hold whole (a screen gone, another scale: the same
// pixels are half the points at a scale of 2) comes back whole onto the screen that holds the
// most of it, made smaller when it must be; one held whole stays.
TEST_F(PadWindowTest, ASavedFrameComesBackWholeOnTheScreenThatHoldsTheMostOfIt) {
  const Screen left{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)};
  const Screen halved{Rect(1440, 0, 960, 540), Rect(1440, 0, 960, 515)};
  layer->setScreens({left, halved}, 0);
  struct Case {
    const char* saved;
    Rect frame;
  };
  const Case cases[] = {
      {"100 200 400 250 ", Rect(100, 200, 400, 250)},      // whole on the left screen
      {"1200 700 560 340 ", Rect(880, 535, 560, 340)},     // over the left screen's right and top edges
      {"1300 100 560 340 ", Rect(1440, 100, 560, 340)},    // mostly on the right screen
      {"1500 -100 1200 900 ", Rect(1440, 0, 960, 515)},    // larger than the right screen
      {"-300 -300 400 400 ", Rect(0, 0, 400, 400)},        // below and left of every screen, partly on one
  };
  for (const Case& c : cases) {
    Store::defaults().set(PadPanel::frameKey, std::string(c.saved));
    open().show();
    EXPECT_EQ(window().frame(), c.frame) << c.saved;
  }
}

// Without a saved frame the pad opens centred on the screen of the caret typed at last, the
// mouse pointer being elsewhere (beside a Wayland desktop the pointer GTK knows of may be one
// the X display saw long ago); without a caret, on the mouse pointer's screen.
TEST_F(PadWindowTest, TheFirstShowingIsOnTheScreenOfTheCaret) {
  const Screen left{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)};
  const Screen right{Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080)};
  layer->setScreens({left, right}, 0);
  layer->setMouseLocation({100, 100});
  std::optional<Rect> caret = Rect(2000, 500, 1, 20);
  PadPanel::setCaretSource([&] { return caret; });
  open().show();
  EXPECT_EQ(window().frame(), Rect(1440 + 960 - 280, 540 - 170, 560, 340));
  caret.reset();
  Store::defaults().remove(PadPanel::frameKey);
  open().show();
  EXPECT_EQ(window().frame(), Rect(720 - 280, 438 - 170, 560, 340));
  PadPanel::setCaretSource(nullptr);
}

TEST_F(PadWindowTest, FrameTextsThatDoNotHoldAFrameAreIgnored) {
  struct Case {
    const char* text;
    std::optional<Rect> frame;
  };
  const Case cases[] = {
      {"10 20 300 200 0 0 1440 900 ", Rect(10, 20, 300, 200)},
      {"10 20 300 200", Rect(10, 20, 300, 200)},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"1 2 0 5", std::nullopt},
      {"1 2 -3 5", std::nullopt},
      {"nan 2 3 5", std::nullopt},
      {"1 2 3", std::nullopt},
      {"1e300 2 3 4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PadPanel::frameOf(c.text), c.frame) << c.text;
  EXPECT_EQ(PadPanel::frameText(Rect(1.4, 2.6, 300, 200), Rect(0, 0, 1440, 900)), "1 3 300 200 0 0 1440 900 ");
  // A saved text that holds no frame leaves the starting frame, placed as for a new user.
  Store::defaults().set(PadPanel::frameKey, std::string("not a frame"));
  open().show();
  EXPECT_EQ(window().frame().size, PadPanel::contentSize);
}

TEST_F(PadWindowTest, KeysTypedIntoTheWindowReachThePadAndAreSaved) {
  open().show();
  type({code::s, code::a, code::space, code::e});
  ASSERT_FALSE(text().empty());
  EXPECT_EQ(window().accessibleText(), fromUtf16(text()));
  EXPECT_EQ(window().accessibleSelection(), Utf16Range(static_cast<int64_t>(text().size()), 0));
  EXPECT_GT(window().textChanges(), 0);
  layer->advance(0.31);
  EXPECT_EQ(slurp(*Store::padFile()), fromUtf16(text()));
  // A hidden window takes no keys.
  window().close();
  const auto before = text();
  EXPECT_FALSE(window().key(keyDown(code::a)));
  EXPECT_EQ(text(), before);
}

TEST_F(PadWindowTest, ClosingByTheTitleBarOrTheCloseKeySavesAtOnce) {
  open().show();
  type({code::a});
  EXPECT_TRUE(pad->savePending());
  window().close();
  EXPECT_FALSE(pad->isVisible());
  EXPECT_FALSE(pad->savePending());
  EXPECT_EQ(slurp(*Store::padFile()), fromUtf16(text()));

  panel->show();
  type({code::e});
  window().key(keyDown(code::w, KeyEvent::ModifierFlags::command));
  EXPECT_FALSE(window().isVisible());
  EXPECT_FALSE(pad->isVisible());
  EXPECT_EQ(slurp(*Store::padFile()), fromUtf16(text()));
}

TEST_F(PadWindowTest, TheButtonRowClearsCopiesAndDragsThePdf) {
  auto& p = open();
  p.show();
  const auto& row = window().buttons();
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[PadPanel::clearButton].label, "Clear");
  EXPECT_EQ(row[PadPanel::copyButton].toolTip, "Copy Text (Ctrl+C)");
  EXPECT_EQ(row[PadPanel::pictureButton].label, "Copy as a Picture");
  EXPECT_EQ(row[PadPanel::pdfButton].label, "Copy as PDF");
  EXPECT_TRUE(window().buttonFrame(PadPanel::pdfButton).has_value());

  type({code::s, code::a});
  window().pressButton(PadPanel::copyButton);
  EXPECT_EQ(pasteboard->string(), fromUtf16(text()));
  EXPECT_EQ(notices, std::vector<std::string>{"Text copied."});

  // Without the picture side the picture and PDF buttons beep, and a drag gives no file.
  window().pressButton(PadPanel::pictureButton);
  window().pressButton(PadPanel::pdfButton);
  EXPECT_EQ(window().beeps(), 2);
  EXPECT_EQ(window().dragButton(PadPanel::pdfButton), std::nullopt);
  EXPECT_EQ(window().beeps(), 3);

  int pictures = 0, pdfs = 0;
  std::optional<std::filesystem::path> file = home.path() / "pad.pdf";
  p.setCopies({[&] { ++pictures; }, [&] { ++pdfs; }, [&] { return file; }});
  window().pressButton(PadPanel::pictureButton);
  window().pressButton(PadPanel::pdfButton);
  EXPECT_EQ(pictures, 1);
  EXPECT_EQ(pdfs, 1);
  EXPECT_EQ(window().dragButton(PadPanel::pdfButton), file);
  file.reset();  // nothing to drag: the beep
  EXPECT_EQ(window().dragButton(PadPanel::pdfButton), std::nullopt);
  EXPECT_EQ(window().beeps(), 4);

  window().pressButton(PadPanel::clearButton);
  EXPECT_EQ(text(), u"");
}

TEST_F(PadWindowTest, TheContextMenuOffersTheTextCommandsAndRunsThem) {
  open().show();
  auto items = window().rightClick({10, 10});
  std::vector<std::string> titles;
  for (const auto& i : items) titles.push_back(i.separator ? "-" : i.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Cut", "Copy", "Paste", "-", "Select All", "-", "Copy as a Picture",
                                              "Copy as PDF"}));
  EXPECT_FALSE(items[1].action);  // an empty pad has nothing to copy
  type({code::s, code::a, code::space, code::s, code::a});
  items = window().rightClick({10, 10});
  ASSERT_TRUE(items[4].action);
  items[4].action();
  EXPECT_EQ(pad->document().selection(), Utf16Range(0, static_cast<int64_t>(text().size())));
  EXPECT_EQ(window().accessibleSelection(), Utf16Range(0, static_cast<int64_t>(text().size())));
  // No tooltip where there is no mark.
  EXPECT_EQ(window().toolTip({10, 10}).value_or(""), "");

  // The copies as a picture and as a PDF, each telling beside its own button.
  choose("Copy as a Picture");
  pictures.drain();
  choose("Copy as PDF");
  pictures.drain();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], "Picture copied. Paste it wherever you like.");
  EXPECT_EQ(noticedAt[0], PadCopies::Button::picture);
  EXPECT_EQ(notices[1], Interface::string(Interface::Text::pdfCopied, Interface::Language::en));
  EXPECT_EQ(noticedAt[1], PadCopies::Button::pdf);
  ASSERT_TRUE(pad->copies().lastPDF());
  EXPECT_EQ(pictures.pasteboard->items().size(), 1u);
}

// The script checker over the real checker program: its mark has a tooltip in the window and
// leads the window's context menu.
TEST_F(PadWindowTest, AMarkHasItsTooltipAndLeadsTheContextMenu) {
  auto& p = open(true);
  pasteboard->setString("\u182D\u1821r");
  pad->paste();
  p.show();
  layer->advance(0);
  for (int i = 0; i < 6000 && pad->shownMarks().empty(); ++i) {
    pad->deliverArrived();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(pad->shownMarks().empty()) << "the checker found nothing in a word with a Latin letter";
  pad->view().refresh();
  ASSERT_FALSE(pad->view().shown().empty());
  const PadMark mark = pad->view().shown()[0].mark;
  const Rect box = pad->view().shown()[0].boxes.at(0);
  const Point at{box.midX() - pad->view().scrollX(), box.midY()};
  EXPECT_EQ(window().toolTip(at), mark.message);
  const auto items = window().rightClick(at);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0].title, PadController::wrapped(mark.message, PadController::messageWidth));
  EXPECT_FALSE(items[0].action);
  EXPECT_EQ(items.back().title, "Copy as PDF");
  p.close();
}

TEST_F(PadWindowTest, TheCaretBlinksOnTimersAndStopsWhenTheWindowLosesTheKeyboard) {
  open().show();
  EXPECT_TRUE(pad->view().focused());
  const bool on = pad->view().caretOn();
  const int parts = window().partRequests();
  layer->advance(PadView::blinkSeconds + 0.01);
  EXPECT_NE(pad->view().caretOn(), on);
  EXPECT_EQ(window().partRequests(), parts + 1);
  window().setKey(false);
  EXPECT_FALSE(pad->view().focused());
  layer->advance(2);
  EXPECT_EQ(window().partRequests(), parts + 1);
  window().click({5, 5});  // the first click gives the keyboard back and places the caret
  EXPECT_TRUE(pad->view().focused());
}

TEST_F(PadWindowTest, APictureOfThePadShowsInkInTheFirstColumn) {
  open().show();
  type({code::s, code::a, code::space, code::s, code::a, code::e});
  const std::string png = (buildFolder() / "pad-window-headless.png").string();
  window().writePNG(png, 2);
  EXPECT_TRUE(inkBetween(png, 0, 80));
  EXPECT_FALSE(inkBetween(png, 400, 1100));
}

TEST_F(PadWindowTest, SavingAtQuitGoesThroughTheApplicationsHooks) {
  FrontEndServices::install();  // the pad key's hook, as start-up installs it
  PadPanel::install();
  auto& app = AppServices::shared();
  EXPECT_FALSE(app.padIsLoaded());
  app.openPad();
  EXPECT_TRUE(app.padIsLoaded());
  EXPECT_TRUE(PadPanel::shared().isVisible());
  EXPECT_TRUE(HotKeyHooks::current().padIsKey());
  auto& window = static_cast<HeadlessDocumentWindow&>(PadPanel::shared().window());
  window.key(keyDown(code::s));
  window.key(keyDown(code::a));
  const auto typed = fromUtf16(PadController::shared().document().text());
  EXPECT_TRUE(PadController::shared().savePending());
  app.savePad();  // what quitting, SIGTERM and the session's end call
  EXPECT_EQ(slurp(*Store::padFile()), typed);
  HotKeyHooks::current().closePad();
  EXPECT_FALSE(PadPanel::shared().isVisible());
  PadKey::press();  // the pad key shows it again
  EXPECT_TRUE(PadPanel::shared().isVisible());
  PadPanel::unloadShared();
  EXPECT_FALSE(app.padIsLoaded());
  AppServices::shared() = AppServices();
  HotKeyHooks::current() = HotKeyHooks();
  PadController::useServices({});
}

TEST_F(PadWindowTest, ATenMegabytePadFileOpensWhole) {
  std::filesystem::create_directories(Store::padFile()->parent_path());
  std::string big;
  const std::string word = "\u1830\u1820\u1822\u1828 ";  // four letters and a space
  // Paragraphs of a few hundred characters: a key lays out its own paragraph again only.
  for (int i = 1; big.size() < (size_t{10} << 20); ++i) big += i % 50 == 0 ? "\u1830\u1820\u1822\u1828\n" : word;
  std::ofstream(*Store::padFile(), std::ios::binary) << big;
  open().show();
  EXPECT_EQ(text().size(), big.size() / word.size() * 5);
  type({code::a});
  layer->advance(0.31);
  EXPECT_EQ(std::filesystem::file_size(*Store::padFile()), big.size() + 3);  // one more letter
}

TEST_F(PadWindowTest, AStoredSelectionPastTheTextAndNoScreenAtAllAreHarmless) {
  std::filesystem::create_directories(Store::padFile()->parent_path());
  std::ofstream(*Store::padFile(), std::ios::binary) << "\u1830\u1820";
  Store::setPadSelection(Utf16Range(50, 1000));
  layer->setScreens({}, std::nullopt);
  auto& p = open();
  p.show();
  EXPECT_TRUE(window().isVisible());
  const auto sel = pad->document().selection();
  EXPECT_LE(sel.end(), 2);
  type({code::a});
  EXPECT_EQ(text().size(), 3u);
  p.notice("Text copied.");  // a notice with no screen to show it on
}

// Undo and redo in the window: the keys undo a run of typing, a Clear, a paste from the menu
// as one step each, put back the text and the selection, and redo what they undid; Control-Z
// and Control-Shift-Z, the desktop's own keys, do the same as Command-Z and Command-Shift-Z.
TEST_F(PadWindowTest, TheWindowsKeysUndoAndRedoTypingClearAndPaste) {
  const struct {
    const char* what;
    std::function<void()> act;
    uint64_t undo;   // the modifiers of the undo key, Z
    uint16_t redoKey;
    uint64_t redo;
  } cases[] = {
      // A word typed and ended by a click (which commits what the composer holds).
      {"typing", [&] {
         type({code::e, code::a, code::s});
         window().click({5, 5});
       },
       Flags::command, code::z, Flags::command | Flags::shift},
      {"Clear", [&] { window().pressButton(PadPanel::clearButton); }, Flags::command, code::y, Flags::command | Flags::shift},
      {"paste", [&] { choose("Paste"); }, Flags::control, code::z, Flags::control | Flags::shift},
      {"Clear, by the desktop's keys", [&] { window().pressButton(PadPanel::clearButton); }, Flags::control, code::z,
       Flags::control | Flags::shift},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(*Store::padFile());
    open().show();
    type({code::s, code::a, code::space, code::s, code::a});
    window().click({5, 5});  // the caret to the start: a selection the undo must put back
    pasteboard->setString("\u182E\u1823\u1829\u182D\u1823\u182F");
    const std::u16string before = text();
    const Utf16Range selection = pad->document().selection();
    c.act();
    const std::u16string after = text();
    ASSERT_NE(after, before);
    layer->advance(0.31);
    EXPECT_EQ(slurp(*Store::padFile()), fromUtf16(after));  // a cleared pad has no file: ""
    EXPECT_EQ(std::filesystem::exists(*Store::padFile()), !after.empty());

    EXPECT_TRUE(window().key(keyDown(code::z, c.undo)));
    EXPECT_EQ(text(), before);
    EXPECT_EQ(pad->document().selection(), selection);
    EXPECT_EQ(window().accessibleText(), fromUtf16(before));
    // The pad file follows the text put back.
    layer->advance(0.31);
    EXPECT_EQ(slurp(*Store::padFile()), fromUtf16(before));

    EXPECT_TRUE(window().key(keyDown(c.redoKey, c.redo)));
    EXPECT_EQ(text(), after);
    layer->advance(0.31);
    EXPECT_EQ(slurp(*Store::padFile()), fromUtf16(after));
    // Undo once more goes back over the whole step again, and no further than the typing.
    window().key(keyDown(code::z, c.undo));
    EXPECT_EQ(text(), before);
  }
}

// The preview's edit hands its text to the pad as one step of its own: typing right after it is
// a step apart, and undoing both gives back what the pad held before.
TEST_F(PadWindowTest, ThePreviewsEditIsOneUndoStep) {
  FrontEndServices::install();
  PadPanel::install();
  AppServices::shared().openPad();
  auto& padWindow = static_cast<HeadlessDocumentWindow&>(PadPanel::shared().window());
  padWindow.key(keyDown(code::s));
  padWindow.key(keyDown(code::a));
  PadController& shared = PadController::shared();
  const std::u16string typed = shared.document().text();

  PreviewController preview(pictures.services);  // the pad's edit as the program wires it
  const std::u16string shown = u"\u182E\u1823\u1829\u182D\u1823\u182F \u182A\u1822\u1834\u1822\u182D";
  auto made = PictureCopy::pictures(shown, pictures.services.page(PictureFont::noto()), PagedPicture::Paging::pictures());
  ASSERT_TRUE(made);
  preview.show(*made, {}, Interface::Text::pictureCopied, Placement::Anchor(Rect(300, 400, 2, 18)), 5);
  HeadlessPanel& panel = *layer->panels().back();
  const PreviewPanel::Button* edit = nullptr;
  for (const auto& b : preview.panel()->layout().buttons) {
    if (b.action == PreviewPanel::Action::edit) edit = &b;
  }
  ASSERT_NE(edit, nullptr);
  panel.click({edit->frame.midX(), edit->frame.midY()});
  EXPECT_EQ(shared.document().text(), shown);
  EXPECT_TRUE(padWindow.isKey());

  padWindow.key(keyDown(code::e));
  const std::u16string more = shared.document().text();
  ASSERT_NE(more, shown);
  padWindow.key(keyDown(code::z, Flags::command));
  EXPECT_EQ(shared.document().text(), shown);
  padWindow.key(keyDown(code::z, Flags::command));
  EXPECT_EQ(shared.document().text(), typed);
  padWindow.key(keyDown(code::z, Flags::command | Flags::shift));
  EXPECT_EQ(shared.document().text(), shown);

  PadPanel::unloadShared();
  AppServices::shared() = AppServices();
  HotKeyHooks::current() = HotKeyHooks();
  PadController::useServices({});
}

// As the program wires it: the notice of a PDF copy stands beside the PDF button, that of a
// picture copy beside the picture button.
TEST_F(PadWindowTest, TheProgramsNoticesOfThePdfStandAtThePdfButton) {
  PadPanel::install();
  AppServices::shared().openPad();
  PadPanel& p = PadPanel::shared();
  auto& padWindow = static_cast<HeadlessDocumentWindow&>(p.window());
  padWindow.key(keyDown(code::s));
  padWindow.key(keyDown(code::a));
  auto noticeAfter = [&](size_t button) {
    NoticePanel::shared().window().orderOut();
    padWindow.pressButton(button);
    // The copy renders on a thread of its own and answers on the main loop.
    for (int i = 0; i < 4000 && !NoticePanel::shared().window().isVisible(); ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(NoticePanel::shared().window().isVisible());
    return std::make_pair(NoticePanel::shared().text(), NoticePanel::shared().window().frame());
  };
  // Where the same words stand beside each button.
  auto besides = [&](const std::string& words, PadPanel::Button button) {
    p.notice(words, button);
    return NoticePanel::shared().window().frame();
  };
  const auto [pdfWords, pdfFrame] = noticeAfter(PadPanel::pdfButton);
  EXPECT_EQ(pdfWords, Interface::string(Interface::Text::pdfCopied, Interface::Language::en));
  EXPECT_EQ(pdfFrame, besides(pdfWords, PadPanel::pdfButton));
  EXPECT_NE(pdfFrame, besides(pdfWords, PadPanel::pictureButton));
  const auto [pictureWords, pictureFrame] = noticeAfter(PadPanel::pictureButton);
  EXPECT_EQ(pictureWords, "Picture copied. Paste it wherever you like.");
  EXPECT_EQ(pictureFrame, besides(pictureWords, PadPanel::pictureButton));

  PadPanel::unloadShared();
  AppServices::shared() = AppServices();
  PadController::useServices({});
}

// As the program wires it: a pad file that could not be opened as text is set aside, and the
// pad's first showing names where it went, in a notice beside its buttons. The pictures of the
// pad and of the notice are written for a person to look at.
TEST_F(PadWindowTest, TheFirstShowingSaysWhereAPadFileSetAsideWent) {
  const std::filesystem::path file = *Store::padFile();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "\xff\xfe yesterday's text";
  PadPanel::install();
  AppServices::shared().openPad();
  PadPanel& p = PadPanel::shared();
  EXPECT_TRUE(NoticePanel::shared().window().isVisible());
  EXPECT_EQ(NoticePanel::shared().text(),
            Interface::string(Interface::Text::padSetAside, Interface::Language::en, keptAs));
  static_cast<HeadlessDocumentWindow&>(p.window()).writePNG((buildFolder() / "pad-set-aside.png").string(), 2);
  static_cast<HeadlessPanel&>(NoticePanel::shared().window())
      .writePNG((buildFolder() / "pad-set-aside-notice.png").string(), 2);
  // Once: the next showing says nothing more.
  NoticePanel::shared().window().orderOut();
  p.close();
  AppServices::shared().openPad();
  EXPECT_FALSE(NoticePanel::shared().window().isVisible());

  PadPanel::unloadShared();
  AppServices::shared() = AppServices();
  PadController::useServices({});
}

// A checker message is wrapped at 56 characters in the mark's menu, counting a letter with its
// variation selector (two UTF-16 units) as one character.
TEST_F(PadWindowTest, AMarksMessageIsWrappedByCharacters) {
  // Eleven letters, each with its variation selector: 11 characters, 22 UTF-16 units.
  std::string word;
  for (int i = 0; i < 11; ++i) word += "\u1820\u180B";
  const std::string message = word + " " + word + " " + word + " " + word + " " + word;
  const auto program = home.path() / "checker.js";
  std::ofstream(program) << "var TeskLint = { lint: function (t) { return [{rule: 'long', severity: 'warning', "
                            "start: 0, end: 2, message: '" + message + "'}]; } };";
  auto& p = open(true, program);
  pasteboard->setString("\u182D\u1821 \u182D\u1821");
  pad->paste();
  p.show();
  settleMarks();
  ASSERT_FALSE(pad->view().shown().empty()) << "the checker program gave no mark";
  const Rect box = pad->view().shown()[0].boxes.at(0);
  const auto items = window().rightClick({box.midX() - pad->view().scrollX(), box.midY()});
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].title, word + " " + word + " " + word + " " + word + "\n" + word);
  EXPECT_FALSE(items[0].action);
  p.close();
}

}  // namespace
}  // namespace kavor
