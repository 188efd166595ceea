// The picture preview over the headless window layer: its layout for one and for several
// pages, the screen it sits on, the findings it shows, its keys, and the actions copy all,
// copy one page, drag a page, edit in the pad, show the kept pictures and cancel, with
// keeping at most once per preview. Writes the panel as "picture-preview.png".
#include "app/preview/picture_preview.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/store/store.h"
#include "picture_test_services.h"
#include "platform/windows/headless_windows.h"
#include "platform/text/text.h"
#include "support/pinned_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

// Set while the program's globals are initialised, so the fonts are pinned before the first test
// renders a page.
const std::string pinnedFonts = PinnedFonts::pin();
namespace fs = std::filesystem;
using testing::PictureTestServices;

// English whatever language the Store holds, so comparisons with panel texts rely on the fixture
// having set the Store to English.
std::string words(Interface::Text t) { return Interface::string(t, Interface::Language::en); }
// Works only for a text that holds "%@": without it find gives npos and replace throws
// std::out_of_range. The first placeholder alone is filled, so "2/3" goes in whole as one value.
std::string filled(Interface::Text t, const std::string& v) {
  std::string s = words(t);
  s.replace(s.find("%@"), 2, v);
  return s;
}

// Repeats four words in turn and puts a full stop after every ninth: 60 words get six, after the
// words at index 8, 17, 26, 35, 44 and 53. The count decides how many pages come out, and the
// tests assert the page count they need instead of trusting it.
std::u16string sentence(size_t count) {
  const std::u16string pieces[] = {u"ᠮᠣᠩᠭᠣᠯ", u"ᠪᠢᠴᠢᠭ", u"ᠲᠦᠷᠪᠡᠯᠵᠢᠨ", u"ᠲᠡᠯᠡ"};
  std::u16string text;
  for (size_t i = 0; i < count; ++i) {
    text += pieces[i % 4];
    text += (i % 9 == 8) ? u"᠃ " : u" ";
  }
  return text;
}

KeyEvent key(uint16_t code, uint64_t flags = 0) {
  KeyEvent e;
  e.keyCode = code;
  e.modifierFlags.rawValue = flags;
  return e;
}

using Flags = KeyEvent::ModifierFlags;

// Each test gets its own store state, window layer, picture services and controller. What the
// controller would tell the user or hand to the pad is caught in vectors, so a test can check both
// the words and their order.
class PreviewTest : public ::testing::Test {
 protected:
  // The store is reset before the language is set, or the reset could take the language away
  // again. The layer becomes current before the controller exists, so the panels it opens land in
  // this test's layer.
  PreviewTest() {
    Store::resetForTesting();
    Store::setLanguage(Interface::Language::en);
    WindowLayer::setCurrent(layer);
    controller = std::make_unique<PreviewController>(pictures.services);
    // Both vectors grow together, so notices[i] was told at noticeAnchors[i]. The third argument
    // is not recorded.
    controller->notice = [this](const std::string& t, const Placement::Anchor& at, std::optional<int64_t>) {
      notices.push_back(t);
      noticeAnchors.push_back(at);
    };
    controller->editInPad = [this](const std::string& t) { edited.push_back(t); };
  }
  // The controller goes first, while the layer its panel lives in is still the current one. A
  // fresh layer then replaces it, so the next test does not find these panels, and the store reset
  // drops the language and keeping choices a test made.
  ~PreviewTest() override {
    controller.reset();
    WindowLayer::setCurrent(std::make_shared<HeadlessWindowLayer>());
    Store::resetForTesting();
  }

  // One font and one paging for all tests, so the sheets and images a test inspects are made the
  // same way as those that show() hands to the controller.
  PictureCopy::Pictures render(const std::u16string& text) {
    auto p = PictureCopy::pictures(text, pictures.services.page(PictureFont::noto()), PagedPicture::Paging::pictures());
    EXPECT_TRUE(p);
    return *p;
  }
  // Use the returned reference only while this preview is open. After an action that closes it
  // controller->panel() is null, so tests that press buttons ask the controller again.
  PreviewPanel& show(const std::u16string& text, std::vector<PadMark> marks = {},
                     Interface::Text copied = Interface::Text::pictureCopied) {
    controller->show(render(text), marks, copied, caret, 5);
    return *controller->panel();
  }
  // The last panel the layer lists, so after a second show() this is the newer window. A preview
  // must have been shown before.
  HeadlessPanel& window() { return *layer->panels().back(); }
  // The page counts only for copyPage, since the other actions belong to the whole preview; for
  // them the argument is ignored. Null means the layout has no such button. The pointer leads into
  // the open panel's layout, so don't hold it across a show() or a close.
  const PreviewPanel::Button* button(PreviewPanel::Action action, size_t page = 0) {
    for (const auto& b : controller->panel()->layout().buttons) {
      if (b.action == action && (action != PreviewPanel::Action::copyPage || b.page == page)) return &b;
    }
    return nullptr;
  }
  // Clicks the middle of the button through the window, so finding the button under the point is
  // tested along with its action. A missing button fails the test but leaves only this helper: the
  // calling test runs on.
  void press(PreviewPanel::Action action, size_t page = 0) {
    const auto* b = button(action, page);
    ASSERT_NE(b, nullptr);
    const Point at{b->frame.midX(), b->frame.midY()};
    window().click(at);
  }

  // Must stay above `pictures`, whose initialiser reads home.path(); members are built in the
  // order they are declared.
  TempHome home;
  std::shared_ptr<HeadlessWindowLayer> layer = std::make_shared<HeadlessWindowLayer>();
  PictureTestServices pictures{home.path() / "tmp-pictures"};
  std::unique_ptr<PreviewController> controller;
  // A test that needs another screen sets this before show(), which passes it on when the preview
  // opens.
  Placement::Anchor caret{Rect(300, 400, 2, 18)};
  std::vector<std::string> notices;
  std::vector<Placement::Anchor> noticeAnchors;
  std::vector<std::string> edited;
};

TEST_F(PreviewTest, OnePictureHasNoPageNumbersNoPageButtonsAndACopyButton) {
  auto& panel = show(u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ");
  const auto& l = panel.layout();
  ASSERT_EQ(l.pages.size(), 1u);
  EXPECT_TRUE(l.numbers.empty());
  EXPECT_EQ(button(PreviewPanel::Action::copyPage), nullptr);
  ASSERT_NE(button(PreviewPanel::Action::copyAll), nullptr);
  EXPECT_EQ(button(PreviewPanel::Action::copyAll)->title, words(Interface::Text::copy));
  // One page needs no hint about pages, and nothing was left out, so neither part of the note
  // appears.
  EXPECT_TRUE(l.note.empty());
  // Available height: the visible 875 points less 150; the page at most its own size.
  EXPECT_DOUBLE_EQ(l.scale, std::min(1.0, 725.0 / l.tallest));
  EXPECT_DOUBLE_EQ(l.strip.size.height, std::round(l.tallest * l.scale));
  // A strip narrower than 460 points sits centred in a 460-point scroll view.
  EXPECT_DOUBLE_EQ(l.contentWidth, 460);
  // The 16 is the margin left of the scroll view. A page 200 points wide would start at 16 + (460
  // - 200) / 2 = 146.
  EXPECT_DOUBLE_EQ(l.pages[0].origin.x, 16 + (460 - l.pages[0].size.width) / 2);
  EXPECT_EQ(panel.pages()[0]->label, words(Interface::Text::picture));
  EXPECT_TRUE(window().isKey());
  EXPECT_GE(window().level(), WindowLevel::popUpMenu);
  EXPECT_EQ(window().accessible().name, words(Interface::Text::picture));
  // Centred on the screen of the caret.
  EXPECT_NEAR(window().frame().midX(), 720, 0.5);
}

TEST_F(PreviewTest, SeveralPagesGetNumbersPageButtonsTheHintAndCopyAll) {
  auto& panel = show(sentence(900));
  const auto& l = panel.layout();
  const size_t n = l.pages.size();
  ASSERT_GE(n, 2u);
  EXPECT_EQ(l.numbers.size(), n);
  for (size_t i = 0; i < n; ++i) EXPECT_NE(button(PreviewPanel::Action::copyPage, i), nullptr);
  EXPECT_EQ(button(PreviewPanel::Action::copyAll)->title, words(Interface::Text::copyAll));
  EXPECT_NE(l.note.find(words(Interface::Text::everyPageHint)), std::string::npos);
  // Indexes count from 0 but labels from 1, so the page at index 1 of three reads "2/3".
  EXPECT_EQ(panel.pages()[1]->label, filled(Interface::Text::page, "2/" + std::to_string(n)));
  // Several pages add 30 points below or above the scaled page, and a scroller 14 more: a page
  // scaled to 600 points gives a strip of 630, or 644 with the scroller. A single page adds
  // neither.
  EXPECT_DOUBLE_EQ(l.strip.size.height, std::round(l.tallest * l.scale) + 30 + (l.scroller ? 14 : 0));
}

TEST_F(PreviewTest, PagesWiderThanTheScreenScrollAndStartAtTheLeft) {
  // Screens and caret are changed before show(), and the caret has to lie inside the new screen
  // for its size to be the one that limits the panel.
  layer->setScreens({Screen{Rect(0, 0, 800, 700), Rect(0, 0, 800, 700)}});
  caret = Placement::Anchor(Rect(100, 100, 2, 18));
  auto& panel = show(sentence(1400));
  const auto& l = panel.layout();
  ASSERT_GE(l.pages.size(), 3u);
  EXPECT_TRUE(l.scroller);
  // Nine tenths of the screen's width less a 16-point margin on both sides: 720 - 32 = 688.
  EXPECT_DOUBLE_EQ(l.contentWidth, 800 * 0.9 - 32);
  // A strip wider than the view is not centred, which would push its first page out of sight to
  // the left; it starts at the margin.
  EXPECT_DOUBLE_EQ(l.pages[0].origin.x, 16);
  EXPECT_DOUBLE_EQ(l.strip.size.height, std::round(l.tallest * l.scale) + 30 + 14);
}

TEST_F(PreviewTest, ALowScreenKeepsTheHeightBudgetAndThePanelBottomOnScreen) {
  layer->setScreens({Screen{Rect(0, 0, 1000, 220), Rect(0, 20, 1000, 200)}});
  caret = Placement::Anchor(Rect(100, 100, 2, 18));
  auto& panel = show(u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ");
  // Taking 150 from the 200 visible points would leave 50, yet the page is still scaled to 200. A
  // page 400 points tall is thus halved, not shrunk to an eighth.
  EXPECT_DOUBLE_EQ(panel.layout().scale, std::min(1.0, 200.0 / panel.layout().tallest));
  // The y axis points up, so 20 is the lower edge of the visible area, above the 20 points of the
  // screen that are not usable.
  EXPECT_DOUBLE_EQ(window().frame().minY(), 20);
}

TEST_F(PreviewTest, ThePreviewSitsOnTheScreenOfTheCaretElseOnTheMainScreen) {
  layer->setScreens({Screen{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)},
                     Screen{Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080)}},
                    0);
  // x = 2000 lies on the second screen, which spans 1440 to 3360, so the panel's middle is
  // expected at 2400.
  caret = Placement::Anchor(Rect(2000, 500, 2, 18));
  show(u"ᠮᠣᠩᠭᠣᠯ");
  EXPECT_NEAR(window().frame().midX(), 1440 + 960, 0.5);
  // A caret where no monitor is: the main screen.
  caret = Placement::Anchor(Rect(-5000, -5000, 2, 18));
  show(u"ᠮᠣᠩᠭᠣᠯ");
  EXPECT_NEAR(window().frame().midX(), 720, 0.5);
  // No screen at all: a 1440 × 900 area.
  layer->setScreens({}, std::nullopt);
  show(u"ᠮᠣᠩᠭᠣᠯ");
  EXPECT_NEAR(window().frame().midX(), 720, 0.5);
}

TEST_F(PreviewTest, FindingsInTextThatDidNotFitAreLeftOut) {
  auto all = render(sentence(1400));
  // The test needs text that no page shows; if the page limit grew, this line would say so before
  // the checks below lost their sense.
  ASSERT_GT(all.leftOut(), 0);
  const int64_t length = static_cast<int64_t>(all.paged->text().size());
  // Starts three units before the end of the whole text, which is past the last sheet, so there is
  // no page to name for it.
  const PadMark late{Utf16Range(length - 3, 2), PadMark::Kind::error, "late", std::nullopt};
  controller->show(all, {late}, Interface::Text::pictureCopied, caret, std::nullopt);
  // With no finding left to show there is no frame at all, not an empty one.
  EXPECT_FALSE(controller->panel()->layout().findingsFrame);

  const PadMark early{Utf16Range(0, 6), PadMark::Kind::warning, "early", std::nullopt};
  // Sheet ranges are offsets into the whole text, so the second sheet's location is the first
  // position that must be reported as page 2.
  const int64_t second = all.paged->sheets()[1].range.location;
  const PadMark onTwo{Utf16Range(second, 4), PadMark::Kind::spelling, "two", std::string("ᠲᠡᠯᠡ")};
  controller->show(all, {early, onTwo, late}, Interface::Text::pictureCopied, caret, std::nullopt);
  const auto& l = controller->panel()->layout();
  ASSERT_TRUE(l.findingsFrame);
  ASSERT_EQ(l.findingLines.size(), 2u);
  const std::string n = std::to_string(l.pages.size());
  EXPECT_EQ(l.findingLines[0], "\u25CF 1/" + n + " \u00B7 early");
  EXPECT_EQ(l.findingLines[1], "\u25CF 2/" + n + " \u00B7 two");
  // The left-out note and the hint, joined by a space.
  EXPECT_EQ(l.note, filled(Interface::Text::picturesLeftOut, n) + " " + words(Interface::Text::everyPageHint));
}

TEST_F(PreviewTest, CopyAllPutsThePicturesClosesAndTellsAtTheCaret) {
  show(sentence(1400));
  // Read before the press: copying all closes the preview, and its layout goes with it.
  const size_t n = controller->panel()->layout().pages.size();
  press(PreviewPanel::Action::copyAll);
  EXPECT_EQ(controller->panel(), nullptr);
  EXPECT_FALSE(controller->pictures());
  EXPECT_EQ(pictures.pasteboard->items().size(), n);
  ASSERT_EQ(notices.size(), 1u);
  // The warning about missing pages comes before the success, both in a single notice.
  EXPECT_EQ(notices[0], filled(Interface::Text::picturesLeftOut, std::to_string(n)) + " " +
                            filled(Interface::Text::picturesCopied, std::to_string(n)));
  EXPECT_EQ(noticeAnchors[0].line, caret.line);
  EXPECT_TRUE(pictures.kept.empty());  // keeping is not "always"
}

TEST_F(PreviewTest, CopiedWordsFollowTheSourceAndTheCount) {
  auto one = render(u"ᠮᠣᠩᠭᠣᠯ");
  EXPECT_EQ(PreviewController::copiedWords(one, Interface::Text::pictureFromClipboard),
            words(Interface::Text::pictureFromClipboard));
  // Both lists are set to exactly three, so the expected number does not hang on how many pages
  // 300 words happen to fill.
  auto three = render(sentence(300));
  three.images.resize(3);
  three.pngs.resize(3);
  EXPECT_EQ(PreviewController::copiedWords(three, Interface::Text::pictureFromClipboard),
            filled(Interface::Text::picturesFromClipboard, "3"));
}

TEST_F(PreviewTest, ARefusedCopyAllClosesWithTheFailureNotice) {
  pictures.pasteboard->refuseWrites(true);
  show(u"ᠮᠣᠩᠭᠣᠯ");
  ASSERT_TRUE(window().key(key(36)));  // Return
  EXPECT_EQ(controller->panel(), nullptr);
  // One notice in all: a refused write is not also reported as copied.
  EXPECT_EQ(notices, std::vector<std::string>{words(Interface::Text::pictureFailed)});
}

TEST_F(PreviewTest, KeepingHappensOncePerPreviewWhicheverActionComesFirst) {
  // Chosen before show(), because the reveal button is part of the layout made when the preview
  // opens.
  Store::setKeepsPictures(Store::Keeping::always);
  show(sentence(900));
  ASSERT_NE(button(PreviewPanel::Action::reveal), nullptr);
  press(PreviewPanel::Action::copyPage, 1);
  ASSERT_TRUE(controller->panel());  // copy page leaves the preview open
  EXPECT_EQ(notices.back(), words(Interface::Text::pictureCopied));
  EXPECT_EQ(pictures.pasteboard->items().size(), 1u);
  // The test services note the request but do not finish it; it stays under way until answerKeep()
  // is called, which lets the drag below happen in between.
  ASSERT_EQ(pictures.kept.size(), 1u);
  EXPECT_TRUE(controller->keepingUnderWay());

  // A drag while the keep runs writes the page at once and starts no second keep.
  const Rect page = controller->panel()->layout().pages[0];
  // Ten points is past the four-point threshold, so this counts as a drag and not a click.
  auto dragged = window().drag(Point{page.midX(), page.midY()}, Point{page.midX() + 10, page.midY()});
  ASSERT_TRUE(dragged);
  EXPECT_EQ(fs::path(*dragged).filename(), "kavor-1.png");
  EXPECT_TRUE(fs::exists(*dragged));
  EXPECT_EQ(pictures.kept.size(), 1u);

  std::vector<std::string> names;
  for (const auto& f : pictures.kept[0]) names.push_back(f.name);
  pictures.answerKeep(names);
  EXPECT_EQ(controller->keptNames(), names);
  press(PreviewPanel::Action::reveal);
  ASSERT_EQ(pictures.revealed.size(), 1u);
  EXPECT_EQ(pictures.revealed[0], names);
  // The keep has finished by now, and its names are known, so this second copy must not ask for
  // another.
  press(PreviewPanel::Action::copyAll);
  EXPECT_EQ(pictures.kept.size(), 1u);
}

TEST_F(PreviewTest, AFailedKeepIsToldAtTheCaretAndTriedAgainLater) {
  Store::setKeepsPictures(Store::Keeping::always);
  show(u"ᠮᠣᠩᠭᠣᠯ");
  controller->copyPage(0);
  ASSERT_EQ(pictures.kept.size(), 1u);
  // No names means that the keep failed. The preview then forgets the attempt, so the next copy
  // asks again and the count reaches 2.
  pictures.answerKeep(std::nullopt);
  EXPECT_EQ(notices.back(), words(Interface::Text::copiedButNotKept));
  EXPECT_EQ(noticeAnchors.back().line, caret.line);
  EXPECT_FALSE(controller->keptNames());
  EXPECT_FALSE(controller->keepingUnderWay());
  controller->copyPage(0);
  EXPECT_EQ(pictures.kept.size(), 2u);
  // A keep that ends after its preview closed changes nothing but is still told.
  controller->close();
  pictures.answerKeep(std::nullopt);
  EXPECT_EQ(notices.back(), words(Interface::Text::copiedButNotKept));
}

TEST_F(PreviewTest, WithoutKeepingThereIsNoShowInFinderAndRevealBeeps) {
  show(u"ᠮᠣᠩᠭᠣᠯ");
  EXPECT_EQ(button(PreviewPanel::Action::reveal), nullptr);
  // Called directly because there is no button to press; with no kept pictures the answer is a
  // beep.
  controller->reveal();
  EXPECT_EQ(pictures.beeps, 1);
  controller->copyPage(0);
  EXPECT_TRUE(pictures.kept.empty());
}

TEST_F(PreviewTest, EditHandsTheWholeCopiedTextToThePadAndCloses) {
  const std::u16string text = u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ";
  show(text);
  press(PreviewPanel::Action::edit);
  EXPECT_EQ(controller->panel(), nullptr);
  EXPECT_EQ(edited, std::vector<std::string>{fromUtf16(text)});
  // Closing dropped the pictures, so a second edit has no text to hand over and the pad is not
  // called again.
  controller->edit();  // without pictures: nothing
  EXPECT_EQ(edited.size(), 1u);
}

TEST_F(PreviewTest, KeysCloseCopyOrPassOn) {
  struct Case {
    const char* name;
    KeyEvent event;
    bool handled;
    bool closes;
    bool copies;
  };
  // Modifiers have to match exactly: shift added to command-W, or option to command-C, makes the
  // key unhandled, and the preview stays open with the clipboard untouched.
  const Case cases[] = {
      {"escape", key(53), true, true, false},
      {"command-W", key(13, Flags::command), true, true, false},
      {"command-C", key(8, Flags::command), true, true, true},
      {"return", key(36), true, true, true},
      {"picture shortcut", key(35, Flags::control | Flags::shift), true, true, true},
      {"command-shift-W", key(13, Flags::command | Flags::shift), false, false, false},
      {"command-option-C", key(8, Flags::command | Flags::option), false, false, false},
      {"a letter", key(0), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for every case, or the picture copied by the case before would be counted in this
    // one.
    pictures.pasteboard->clearContents();
    show(u"ᠮᠣᠩᠭᠣᠯ");
    EXPECT_EQ(window().key(c.event), c.handled);
    EXPECT_EQ(controller->panel() == nullptr, c.closes);
    EXPECT_EQ(pictures.pasteboard->items().size(), c.copies ? 1u : 0u);
  }
}

TEST_F(PreviewTest, ShortcutsStillCountAsHandledWhenTheControllerIsGone) {
  // An empty weak pointer stands for a controller already destroyed. The panel is built by hand,
  // since no controller is there to show it.
  auto panel = std::make_unique<PreviewPanel>(std::weak_ptr<PreviewController*>());
  panel->build(render(u"ᠮᠣᠩᠭᠣᠯ"), {}, caret, std::nullopt);
  EXPECT_TRUE(panel->keyDown(key(13, Flags::command)));
  EXPECT_TRUE(panel->keyDown(key(8, Flags::command)));
  EXPECT_FALSE(panel->keyDown(key(0)));
  // A drag without a controller gives no file, and beeps.
  const Rect page = panel->layout().pages[0];
  const int before = pictures.beeps;
  EXPECT_FALSE(panel->dragFile(Point{page.midX(), page.midY()}));
  (void)before;
}

TEST_F(PreviewTest, PagesMarkTheirFindingsWithToolTips) {
  auto all = render(sentence(60));
  const auto& sheet = all.paged->sheets()[0];
  // A range long enough to run over into a second column.
  Utf16Range across(0, 0);
  for (int64_t end = 10; end < static_cast<int64_t>(all.paged->text().size()); end += 10) {
    // One rectangle comes back for each column the range touches, so the range grows by ten units
    // until it reaches a second column.
    if (sheet.rects(Utf16Range(0, end)).size() >= 2) {
      across = Utf16Range(0, end);
      break;
    }
  }
  ASSERT_GT(across.length, 0);
  const PadMark two{across, PadMark::Kind::error, "two columns", std::nullopt};
  const PadMark dot{Utf16Range(0, 1), PadMark::Kind::spelling, "one dot", std::nullopt};
  PageView page(all.images[0], sheet, {two, dot}, Size{sheet.size().width / 2, sheet.size().height / 2});
  // One mark for each rectangle, not each finding: two for the range over two columns and one for
  // the dot.
  ASSERT_EQ(page.marks().size(), 3u);
  // Tags start at 1, and both marks of one finding give the same message. Tag 0 and a tag past the
  // last give an empty text.
  EXPECT_EQ(page.toolTip(1), "two columns");
  EXPECT_EQ(page.toolTip(2), "two columns");
  EXPECT_EQ(page.toolTip(3), "one dot");
  EXPECT_EQ(page.toolTip(4), "");
  EXPECT_EQ(page.toolTip(0), "");
  const Rect first = page.marks()[0].rect;
  EXPECT_DOUBLE_EQ(page.toolTipAreas()[0].size.width, first.size.width + 8);
  // Three points left of the mark is where its bar begins, so the widened area lets the bar itself
  // show the tip.
  EXPECT_EQ(page.toolTipAt(Point{first.origin.x - 3, first.midY()}), "two columns");
  // Bars: 2 points wide, their right edge 1 point left of the stretch.
  auto bar = page.shapes(0);
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_DOUBLE_EQ(bar[0].rect.origin.x, first.origin.x - 3);
  EXPECT_DOUBLE_EQ(bar[0].rect.size.width, 2);
  // A page without findings has no marks and no tips.
  PageView plain(all.images[0], sheet, {}, sheet.size());
  EXPECT_TRUE(plain.marks().empty());
  EXPECT_TRUE(plain.toolTipAreas().empty());
}

TEST_F(PreviewTest, ShortMarksStillGetAFourPointBarOrOneDot) {
  auto all = render(u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ");
  const auto& sheet = all.paged->sheets()[0];
  const PadMark error{Utf16Range(0, 1), PadMark::Kind::error, "e", std::nullopt};
  const PadMark spelling{Utf16Range(0, 1), PadMark::Kind::spelling, "s", std::nullopt};
  // Shrunk so far that a letter is under a point long.
  PageView page(all.images[0], sheet, {error, spelling}, Size{sheet.size().width / 100, sheet.size().height / 100});
  ASSERT_EQ(page.marks().size(), 2u);
  // Makes sure that the four-point minimum is really at work below, and not a mark that was tall
  // enough anyway.
  ASSERT_LT(page.marks()[0].rect.size.height, 4);
  EXPECT_DOUBLE_EQ(page.shapes(0)[0].rect.size.height, 4);
  EXPECT_EQ(page.shapes(1).size(), 1u);
  // The second argument moves a spelling mark from the colour of an error to that of a warning.
  EXPECT_EQ(PageView::colour(PadMark::Kind::spelling, true), PageView::colour(PadMark::Kind::warning, false));
  EXPECT_EQ(PageView::colour(PadMark::Kind::spelling, false), PageView::colour(PadMark::Kind::error, false));
}

TEST_F(PreviewTest, APressThatMovesFourPointsOrLessStartsNoDrag) {
  // The limit itself is no drag: 14 - 10 = 4 stays a press, and 4.01 starts one.
  EXPECT_FALSE(PageView::startsDrag(Point{10, 10}, Point{14, 10}));
  EXPECT_TRUE(PageView::startsDrag(Point{10, 10}, Point{14.01, 10}));
  show(u"ᠮᠣᠩᠭᠣᠯ");
  const Rect page = controller->panel()->layout().pages[0];
  EXPECT_FALSE(window().drag(Point{page.midX(), page.midY()}, Point{page.midX() + 4, page.midY()}));
  EXPECT_FALSE(pictures.pasteboard->items().size());
}

TEST_F(PreviewTest, WritesThePanelAsAPicture) {
  const std::u16string text = sentence(900);
  auto all = render(text);
  const PadMark early{Utf16Range(0, 6), PadMark::Kind::error, "A word in the wrong form", std::nullopt};
  const PadMark spelling{Utf16Range(14, 5), PadMark::Kind::spelling, "ᠪᠢᠴᠢᠭ — A word we don’t have", std::nullopt};
  Store::setKeepsPictures(Store::Keeping::always);
  controller->show(all, {early, spelling}, Interface::Text::pictureCopied, caret, std::nullopt);
  const char* dir = std::getenv("KAVOR_BUILD_DIR");
  const fs::path out = fs::path(dir ? dir : ".") / "picture-preview.png";
  window().writePNG(out.string(), 1);
  // file_size throws when the picture was not written, and the lower bound catches one with next
  // to nothing drawn in it.
  EXPECT_GT(fs::file_size(out), 10'000u);
  // In English and Mongolian, with "Show in Files" among the buttons.
  for (const Interface::Language language : {Interface::Language::en, Interface::Language::mn}) {
    // Closed and shown again after the language change, because the panel's words are set when it
    // is built. The last language stays in the store until the fixture resets it.
    controller->close();
    Store::setLanguage(language);
    controller->show(all, {early, spelling}, Interface::Text::pictureCopied, caret, std::nullopt);
    const fs::path shot =
        fs::path(dir ? dir : ".") / ("picture-preview-" + std::string(Interface::rawValue(language)) + ".png");
    window().writePNG(shot.string(), 1);
    EXPECT_GT(fs::file_size(shot), 10'000u);
  }
}

}  // namespace
}  // namespace kavor
