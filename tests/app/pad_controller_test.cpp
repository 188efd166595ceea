// The writing pad's controller and view over the headless window layer: the pad file and
// selection across a restart, the debounced save, the check generations, the mark menu,
// the copy commands, and the view's clicks, menu, caret, marks and accessibility.
#include "app/pad/pad_controller.h"

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/store/store.h"
#include "pad/pad_file.h"
#include "platform/system/log.h"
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
constexpr uint16_t a = 0, c = 8, v = 9, x = 7, e = 14, space = 49, del = 51, escape = 53;
}
const KeyState none{}, cmd = KeyState::command;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path program() {
  const char* d = std::getenv("KAVOR_BUILD_DIR");
  return (d ? std::filesystem::path(d) : std::filesystem::current_path()) / "Kavor.app/Contents/Resources/tesk-linter.js";
}

class PadControllerTest : public ::testing::Test {
 protected:
  PadControllerTest() {
    Store::resetForTesting();
    WindowLayer::setCurrent(layer);
  }
  ~PadControllerTest() override {
    pad.reset();
    WindowLayer::setCurrent(std::make_shared<HeadlessWindowLayer>());
    Store::resetForTesting();
  }
  PadController& open(bool withChecker = false) {
    PadController::Services s;
    s.pasteboard = pasteboard;
    s.beep = [this] { ++beeps; };
    s.notice = [this](const std::string& n, PadCopies::Button) { notices.push_back(n); };
    if (withChecker) {
      s.makeChecker = [] {
        return std::make_unique<PadChecker>(nullptr, program(), LintSession::Limits{std::chrono::seconds(60), std::chrono::seconds(60)});
      };
    }
    pad = std::make_unique<PadController>(s);
    pad->view().setVisibleSize(Size{400, 300});
    return *pad;
  }
  void type(std::initializer_list<uint16_t> keys) {
    for (auto k : keys) pad->view().keyDown(k, none);
  }
  std::u16string text() { return pad->document().text(); }
  // Waits for the checker's answer to arrive and takes it on the main thread.
  void settleChecks(int64_t generation) {
    for (int i = 0; i < 6000 && pad->shownMarks().empty(); ++i) {
      pad->deliverArrived();
      if (!pad->shownMarks().empty() || pad->checks() != generation) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  TempHome home;
  std::shared_ptr<HeadlessWindowLayer> layer = std::make_shared<HeadlessWindowLayer>();
  std::shared_ptr<MemoryTextPasteboard> pasteboard = std::make_shared<MemoryTextPasteboard>();
  std::unique_ptr<PadController> pad;
  int beeps = 0;
  std::vector<std::string> notices;
};

TEST_F(PadControllerTest, ANewUserStartsEmptyWithTheCaretAtZero) {
  auto& p = open();
  EXPECT_EQ(text(), u"");
  EXPECT_EQ(p.document().selection(), Utf16Range(0, 0));
  EXPECT_FALSE(std::filesystem::exists(*Store::padFile()));
}

TEST_F(PadControllerTest, SavesThreeTenthsAfterTheLastKeyAndOpensWithTextAndSelection) {
  open().show();
  type({code::a, code::e, code::a});
  const auto typed = text();
  ASSERT_FALSE(typed.empty());
  layer->advance(0.2);
  type({code::e});
  layer->advance(0.2);
  // Keys faster than the delay keep pushing the save back.
  EXPECT_FALSE(std::filesystem::exists(*Store::padFile()));
  layer->advance(0.11);
  EXPECT_EQ(slurp(*Store::padFile()), fromUtf16(text()));  // exactly the text, no line end added
  EXPECT_EQ(Store::padSelection(), Utf16Range(static_cast<int64_t>(text().size()), 0));
  pad->editor().select(Utf16Range(1, 2));
  pad->saveNow();
  const auto saved = text();
  pad.reset();
  auto& again = open();
  EXPECT_EQ(text(), saved);
  EXPECT_EQ(again.document().selection(), Utf16Range(1, 2));
}

TEST_F(PadControllerTest, EndingBeforeThePendingSaveStillWritesTheLastKeys) {
  open().show();
  type({code::a, code::e});
  EXPECT_TRUE(pad->savePending());
  const auto typed = fromUtf16(text());
  pad.reset();  // quit or SIGTERM between a key and its save
  EXPECT_EQ(slurp(*Store::padFile()), typed);
}

TEST_F(PadControllerTest, ClearingRemovesThePadFileAtTheNextSave) {
  open().show();
  type({code::a});
  layer->advance(0.31);
  ASSERT_TRUE(std::filesystem::exists(*Store::padFile()));
  pad->clear();
  layer->advance(0.31);
  EXPECT_FALSE(std::filesystem::exists(*Store::padFile()));
}

// A pad file that cannot be opened as text is kept aside, and the pad says where, once, when it
// is first shown.
TEST_F(PadControllerTest, APadFileThatIsNotUtf8OpensEmptyIsKeptAsideAndThePadSaysWhere) {
  std::filesystem::create_directories(Store::padFile()->parent_path());
  std::ofstream(*Store::padFile(), std::ios::binary) << "\xff\xfe broken";
  open();
  EXPECT_EQ(text(), u"");
  const std::filesystem::path aside = PadFile(*Store::padFile()).badUrl();
  EXPECT_EQ(slurp(aside), "\xff\xfe broken");
  EXPECT_TRUE(notices.empty());  // not while the pad is not up
  pad->show();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], Interface::string(Interface::Text::padSetAside, Store::language(), keptAs));
  pad->show();
  pad->saveNow();
  EXPECT_EQ(notices.size(), 1u);
}

// Another process's write lease on a file: while it is held, every open of the file that may
// not wait fails with "resource temporarily unavailable", a failure that passes.
class LeasedFile {
 public:
  explicit LeasedFile(const std::filesystem::path& file) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::signal(SIGIO, SIG_IGN);  // told of each open that breaks the lease
      const int fd = ::open(file.c_str(), O_RDWR);
      const char held = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
      if (::write(ready[1], &held, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held;
    ::close(ready[0]);
  }
  ~LeasedFile() { release(); }
  bool held() const { return held_; }
  void release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  bool held_ = false;
};

// The pad file could not be opened for a passing reason (a real one: another process's lease)
// when the pad was made: the file stays as it is, and is read again at the next showing, key or
// save, before anything is written over it. Its text comes back; text typed meanwhile follows it.
// Only a save that may be the last (quitting) while it still cannot be read moves it aside, and
// the pad says where.
TEST_F(PadControllerTest, APadFileThatCouldNotBeOpenedForNowIsReadAgainAndKeepsEveryText) {
  const std::filesystem::path file = *Store::padFile();
  std::filesystem::create_directories(file.parent_path());
  const std::string yesterday = "\u182E\u1823\u1829\u182D\u1823\u182F";
  enum class Then { show, typeAndSave, quit };
  for (Then then : {Then::show, Then::typeAndSave, Then::quit}) {
    const char* what = then == Then::show ? "shown after" : then == Then::typeAndSave ? "typed meanwhile" : "quit";
    pad.reset();
    notices.clear();
    std::filesystem::remove(PadFile(file).badUrl());
    std::ofstream(file, std::ios::binary) << yesterday;
    Store::setPadSelection(Utf16Range(2, 0));
    // Looked at without opening it while it is leased (an open that waits would break the lease).
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    LeasedFile lease(file);
    ASSERT_TRUE(lease.held()) << what;
    open();
    EXPECT_EQ(text(), u"") << what;
    if (then != Then::show) {
      pad->show();
      type({code::a, code::space});
      layer->advance(PadController::saveDelay + 0.01);  // the save after typing, while it cannot be read
      pad->windowWillClose();
      struct stat now {};
      ASSERT_EQ(::stat(file.c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, before.st_ino) << what;
      EXPECT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << what;
      EXPECT_FALSE(std::filesystem::exists(PadFile(file).badUrl())) << what;
    }
    const std::u16string typed = text();
    if (then == Then::quit) {
      pad->show();
      pad->saveNow();
      lease.release();
      EXPECT_EQ(slurp(file), fromUtf16(typed)) << what;
      EXPECT_EQ(slurp(PadFile(file).badUrl()), yesterday) << what;
      ASSERT_EQ(notices.size(), 1u) << what;
      EXPECT_EQ(notices[0],
                Interface::string(Interface::Text::padSetAside, Store::language(), keptAs));
      continue;
    }
    lease.release();
    if (then == Then::show) {
      pad->show();
      EXPECT_EQ(fromUtf16(text()), yesterday) << what;
      EXPECT_EQ(pad->document().selection(), Utf16Range(2, 0)) << what;
    } else {
      ASSERT_FALSE(typed.empty()) << what;
      pad->saveNow();
      EXPECT_EQ(text(), toUtf16(yesterday) + u"\n" + typed) << what;
      EXPECT_EQ(pad->document().selection(), Utf16Range(int64_t(text().size()), 0)) << what;
    }
    pad->saveNow();
    EXPECT_EQ(slurp(file), fromUtf16(text())) << what;
    EXPECT_FALSE(std::filesystem::exists(PadFile(file).badUrl())) << what;
    EXPECT_TRUE(notices.empty()) << what;
  }
}

// A folder at the pad file's place is the user's: it is never moved, and the pad keeps its text.
TEST_F(PadControllerTest, AFolderAtThePadFilesPlaceIsNeverMoved) {
  const std::filesystem::path file = *Store::padFile();
  std::filesystem::create_directories(file / "inside");
  open().show();
  EXPECT_EQ(text(), u"");
  type({code::a});
  pad->saveNow();
  EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
  EXPECT_FALSE(std::filesystem::exists(PadFile(file).badUrl()));
  EXPECT_FALSE(text().empty());
}

// The pad file behind a link to a drive that is not mounted: no save makes its folders, one log
// line says why however often the pad saves, and the text stays in the pad until the drive is
// there, when the next save writes it.
TEST_F(PadControllerTest, ASaveThatCannotBeMadeIsLoggedOnceAndTheTextWaitsInThePad) {
  const std::filesystem::path file = *Store::padFile();
  const std::filesystem::path drive = home.path() / "media" / "drive";
  std::filesystem::create_directories(drive);
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::create_symlink(drive / "Kavor" / "pad.txt", file);
  std::vector<std::string> lines;
  setLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
  open().show();
  type({code::a});
  layer->advance(0.31);
  type({code::e});
  layer->advance(0.31);
  pad->saveNow();
  EXPECT_TRUE(std::filesystem::is_empty(drive));
  const auto failures = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("the pad could not be saved") != std::string::npos;
  });
  EXPECT_EQ(failures, 1) << ::testing::PrintToString(lines);
  ASSERT_FALSE(text().empty());

  std::filesystem::create_directories(drive / "Kavor");  // the drive is mounted
  type({code::a});
  layer->advance(0.31);
  EXPECT_EQ(slurp(drive / "Kavor" / "pad.txt"), fromUtf16(text()));
  setLogSinkForTesting({});
}

TEST_F(PadControllerTest, CopyCutPasteAndTheirRefusals) {
  auto& p = open();
  p.show();
  // Nothing to copy, nothing to cut, nothing to paste: a beep each, no notice.
  p.copyText();
  p.cut();
  p.paste();
  EXPECT_EQ(beeps, 3);
  EXPECT_TRUE(notices.empty());
  type({code::a, code::e, code::a});
  const auto all = fromUtf16(text());
  pad->view().keyDown(code::c, cmd);  // nothing selected: the whole text
  EXPECT_EQ(pasteboard->string(), all);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], Interface::string(Interface::Text::textCopied, Store::language()));
  p.editor().select(Utf16Range(0, 1));
  const auto first = fromUtf16(text().substr(0, 1));
  pad->view().keyDown(code::x, cmd);
  EXPECT_EQ(pasteboard->string(), first);
  EXPECT_EQ(fromUtf16(text()), all.substr(first.size()));
  p.editor().select(Utf16Range(0, 0));
  pad->view().keyDown(code::v, cmd);
  EXPECT_EQ(fromUtf16(text()), all);
  p.selectAll();
  EXPECT_EQ(p.document().selection(), Utf16Range(0, static_cast<int64_t>(text().size())));
  // Notices are not shown while the pad is hidden.
  p.windowWillClose();
  p.copyText();
  EXPECT_EQ(notices.size(), 1u);
}

// Repeats one character (a few UTF-16 units) `n` times.
std::string times(const std::string& character, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += character;
  return out;
}

TEST_F(PadControllerTest, WrappedBreaksAtSpacesOnly) {
  const std::string longWord(60, 'x');
  // Characters of two UTF-16 units each count once: a letter with its variation selector,
  // an emoji (a surrogate pair), a letter with a combining mark.
  const std::string a = "\u1820\u180B", smile = "\U0001F600", e = "e\u0301";
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"one  two", "one two"},
      {std::string(50, 'a') + " bbbbb", std::string(50, 'a') + " bbbbb"},  // 56 fits
      {std::string(50, 'a') + " bbbbbb", std::string(50, 'a') + "\nbbbbbb"},
      {"a " + longWord + " b", "a\n" + longWord + "\nb"},
      {times(a, 28) + " " + times(a, 27), times(a, 28) + " " + times(a, 27)},  // 56 characters fit
      {times(a, 28) + " " + times(a, 28), times(a, 28) + "\n" + times(a, 28)},
      {times(smile, 30) + " " + times(smile, 25), times(smile, 30) + " " + times(smile, 25)},
      {times(e, 20) + " " + times(e, 20) + " " + times(e, 20), times(e, 20) + " " + times(e, 20) + "\n" + times(e, 20)},
  };
  for (const auto& c : cases) EXPECT_EQ(PadController::wrapped(c.in, 56), c.out) << c.in;
}

// The script checker over the real checker program; the pad is checked only while shown.
TEST_F(PadControllerTest, ChecksRunWhileShownAndClosingDropsEverything) {
  auto& p = open(true);
  pasteboard->setString("ᠭᠡr");
  p.paste();
  layer->advance(1);
  EXPECT_EQ(p.checks(), 0);  // never shown: never checked
  p.show();
  layer->advance(0);
  EXPECT_EQ(p.checks(), 1);
  settleChecks(1);
  auto marks = p.shownMarks();
  ASSERT_FALSE(marks.empty()) << "the checker found nothing in a word with a Latin letter";
  // The mark's menu: its message as disabled lines, then the text items.
  p.view().refresh();
  ASSERT_FALSE(p.view().shown().empty());
  const Rect box = p.view().shown()[0].boxes.at(0);
  auto items = p.view().menu(Point{box.minX() - 1.5, box.midY()});  // within 2 pt of the box
  ASSERT_GE(items.size(), 2u);
  EXPECT_FALSE(items[0].enabled());
  EXPECT_EQ(items[0].title, PadController::wrapped(p.view().shown()[0].mark.message, 56));
  EXPECT_EQ(p.view().toolTip(1), p.view().shown()[0].mark.message);
  EXPECT_EQ(p.view().toolTip(99), "");
  // Closing while a check runs: the result is dropped and the marks are gone.
  p.checkSoon(0);
  layer->advance(0);
  p.windowWillClose();
  p.deliverArrived();
  EXPECT_TRUE(p.shownMarks().empty());
  EXPECT_FALSE(p.hasChecker());
}

TEST_F(PadControllerTest, ASpellingMarkOffersLearnAndIgnoreAndAStaleFixBeeps) {
  auto& p = open();
  pasteboard->setString("ᠭᠡ ᠭᠡ");
  p.paste();
  PadMark mark{Utf16Range(0, 2), PadMark::Kind::spelling, "", "ᠭᠠ"};
  auto items = p.items(mark);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_FALSE(items[0].enabled());
  EXPECT_EQ(items[1].title, Interface::string(Interface::Text::fix, Store::language()) + ": ᠭᠠ");
  EXPECT_TRUE(items[2].separator);
  // Ignore remembers the word's key until the window closes.
  items[4].action();
  EXPECT_EQ(p.ignored().size(), 1u);
  // The fix after the text under the mark changed: a beep and no change.
  p.editor().replaceAll("ᠠᠠ ᠭᠡ");
  items[1].action();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(fromUtf16(text()), "ᠠᠠ ᠭᠡ");
  // A mark past the end of the text offers nothing.
  EXPECT_TRUE(p.items(PadMark{Utf16Range(4, 9), PadMark::Kind::error, "m", {}}).empty());
  // Without a fix or a spell checker: unknown word, no suggestion, learn, ignore.
  auto unknown = p.items(PadMark{Utf16Range(3, 2), PadMark::Kind::spelling, "", {}});
  ASSERT_EQ(unknown.size(), 5u);
  EXPECT_EQ(unknown[1].title, Interface::string(Interface::Text::spellNone, Store::language()));
  EXPECT_FALSE(unknown[1].enabled());
  p.windowWillClose();
  EXPECT_TRUE(p.ignored().empty());
}

TEST_F(PadControllerTest, ViewClicksMenuAndAccessibility) {
  auto& p = open();
  p.show();
  pasteboard->setString("ᠭᠡᠷ ᠠᠪᠤ\nᠮᠣᠷᠢ");
  p.paste();
  pasteboard->clear();
  auto& v = p.view();
  EXPECT_EQ(v.accessibilityValue(), "ᠭᠡᠷ ᠠᠪᠤ\nᠮᠣᠷᠢ");
  // A double click on the first word selects it; a triple click the paragraph with its line end.
  const Point onFirst = v.layout().point(1, false);
  v.mouseDown(onFirst, 2, false);
  EXPECT_EQ(v.accessibilitySelectedTextRange(), Utf16Range(0, 3));
  v.mouseDown(onFirst, 3, false);
  EXPECT_EQ(p.document().selection(), Utf16Range(0, 8));
  // A single click puts the caret there; shift-click extends from the anchor.
  const int64_t clicked = v.layout().index(onFirst);
  v.mouseDown(onFirst, 1, false);
  EXPECT_EQ(p.document().selection(), Utf16Range(clicked, 0));
  const int64_t later = v.layout().index(v.layout().point(6, false));
  v.mouseDown(v.layout().point(6, false), 1, true);
  EXPECT_EQ(p.document().selection(), Utf16Range(clicked, later - clicked));
  EXPECT_GT(later, clicked);
  // The text items: Cut with a selection, Copy with text, Paste only with a string on the
  // pasteboard; then the copies as a picture and as a PDF.
  auto items = v.menu(Point{1, 1});
  ASSERT_EQ(items.size(), 8u);
  EXPECT_TRUE(items[0].enabled());
  EXPECT_TRUE(items[1].enabled());
  EXPECT_FALSE(items[2].enabled());
  EXPECT_TRUE(items[3].separator);
  EXPECT_TRUE(items[4].enabled());
  EXPECT_TRUE(items[5].separator);
  EXPECT_TRUE(items[6].enabled());
  EXPECT_TRUE(items[7].enabled());
  p.clear();
  items = v.menu(Point{1, 1});
  EXPECT_FALSE(items[0].enabled());
  EXPECT_FALSE(items[1].enabled());
  // A double click in an empty pad places the caret at 0.
  v.mouseDown(Point{200, 200}, 2, false);
  EXPECT_EQ(p.document().selection(), Utf16Range(0, 0));
}

TEST_F(PadControllerTest, TheCaretBlinksAndIsSteadyWhileTyping) {
  auto& p = open();
  p.show();
  EXPECT_TRUE(p.view().caretOn());
  layer->advance(PadView::blinkSeconds + 0.01);
  EXPECT_FALSE(p.view().caretOn());
  type({code::a});
  EXPECT_TRUE(p.view().caretOn());
  layer->advance(PadView::blinkSeconds * 2 + 0.01);
  EXPECT_TRUE(p.view().caretOn());
  p.windowDidResignKey();
  EXPECT_FALSE(p.view().focused());
}

TEST_F(PadControllerTest, OnlyANewHeightLaysTheTextOutAgain) {
  auto& p = open();
  auto& v = p.view();
  const auto before = v.layouts();
  v.setVisibleSize(Size{600, 300});
  EXPECT_EQ(v.layouts(), before);
  EXPECT_GE(v.frameSize().width, 600);
  v.setVisibleSize(Size{600, 200});
  EXPECT_EQ(v.layouts(), before + 1);
}

TEST_F(PadControllerTest, DrawsInkInTheFirstColumnAndWritesAPng) {
  auto& p = open();
  p.show();
  pasteboard->setString("ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ");
  p.paste();
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 300);
  auto* cr = cairo_create(surface);
  p.view().draw(cr, Rect(0, 0, 400, 300));
  cairo_surface_flush(surface);
  const char* build = std::getenv("KAVOR_BUILD_DIR");
  const auto png = (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "pad_view.png";
  cairo_surface_write_to_png(surface, png.c_str());
  const double a = p.view().layout().columnAdvance();
  int ink = 0;
  const auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < 300; ++y) {
    for (int x = static_cast<int>(PadLayout::inset); x < static_cast<int>(PadLayout::inset + a); ++x) {
      if (data[y * stride + x * 4 + 1] < 128) ++ink;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  EXPECT_GT(ink, 50);
}

}  // namespace
}  // namespace kavor
