// The copy-as-picture command over the fake client: the text it chooses (a selection, the
// text around the caret, the clipboard when the client hides its text, never a password
// manager's copy), its notices, one copy at a time, and a rendering that fails, throws or
// never answers always ending the copy.
#include "app/preview/copy_picture_command.h"

#include <gtest/gtest.h>

#include "app/store/store.h"
#include "picture_test_services.h"
#include "platform/windows/headless_windows.h"
#include "platform/text/text.h"
#include "support/fake_client.h"
#include "support/pinned_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

const std::string pinnedFonts = PinnedFonts::pin();
using testing::PictureTestServices;
using Command = CopyPictureCommand;

std::string words(Interface::Text t) { return Interface::string(t, Interface::Language::en); }

const std::string mongolian = "ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ ᠲᠡᠯᠡ";

class CopyPictureCommandTest : public ::testing::Test {
 protected:
  CopyPictureCommandTest() {
    Store::resetForTesting();
    Store::setLanguage(Interface::Language::en);
    Store::setPreviewsPicture(false);
    WindowLayer::setCurrent(layer);
    preview = std::make_unique<PreviewController>(pictures.services);
    preview->notice = [this](const std::string& t, const Placement::Anchor&, std::optional<int64_t>) { notices.push_back(t); };
    Command::System system;
    system.secureInput = [this] { return secure; };
    system.clipboard = [this] { return clipboard; };
    system.notice = [this](const std::string& t, const Placement::Anchor&, std::optional<int64_t>) { notices.push_back(t); };
    command = std::make_unique<Command>(pictures.services, *preview, system);
    auto standard = command->renderer;
    command->renderer = [this, standard](const Command::Job& job) {
      jobs.push_back(job);
      return standard(job);
    };
    client.setCaretRectangle(Rect(200, 300, 2, 18));
  }
  ~CopyPictureCommandTest() override {
    command.reset();
    preview.reset();
    WindowLayer::setCurrent(std::make_shared<HeadlessWindowLayer>());
    Store::resetForTesting();
  }
  void copy() {
    command->copy(nullptr, client);
    pictures.drain();
  }

  TempHome home;
  std::shared_ptr<HeadlessWindowLayer> layer = std::make_shared<HeadlessWindowLayer>();
  PictureTestServices pictures{home.path() / "tmp-pictures"};
  std::unique_ptr<PreviewController> preview;
  std::unique_ptr<Command> command;
  FakeClient client{mongolian};
  bool secure = false;
  Command::Clipboard clipboard;
  std::vector<std::string> notices;
  std::vector<Command::Job> jobs;
};

TEST_F(CopyPictureCommandTest, ChoosesTheSelectionElseTheTextAroundTheCaret) {
  client.select(Utf16Range(0, 6));
  copy();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].text, "ᠮᠣᠩᠭᠣᠯ");
  EXPECT_EQ(notices, std::vector<std::string>{words(Interface::Text::pictureCopied)});
  ASSERT_EQ(pictures.pasteboard->items().size(), 1u);
  EXPECT_NE(pictures.pasteboard->items()[0].find(Pasteboard::png), nullptr);

  client.select(Utf16Range(3, 0));
  copy();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].text, mongolian);
  EXPECT_FALSE(command->isCopying());
}

TEST_F(CopyPictureCommandTest, NothingToCopyOrSecureInputShowsTheNothingNotice) {
  struct Case {
    const char* name;
    std::string text;
    bool secure;
  };
  const Case cases[] = {{"empty field", "", false}, {"blank field", "  \n ", false}, {"secure input", mongolian, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    client.setText(c.text);
    client.select(Utf16Range(0, static_cast<int64_t>(client.document().size())));
    secure = c.secure;
    copy();
    EXPECT_EQ(notices, std::vector<std::string>{words(Interface::Text::pictureNothing)});
  }
  EXPECT_TRUE(jobs.empty());
}

TEST_F(CopyPictureCommandTest, AClientThatHidesItsTextFallsBackToTheClipboard) {
  client.setReportsText(false);
  std::string unreadable = words(Interface::Text::pictureUnreadable);
  unreadable.replace(unreadable.find("%@"), 2, "Ctrl+Shift+P");
  struct Case {
    const char* name;
    Command::Clipboard clipboard;
    std::optional<std::string> used;  // the text drawn, or none (the unreadable notice)
  };
  const Case cases[] = {
      {"Mongolian text", {mongolian, {"UTF8_STRING", "text/plain;charset=utf-8"}, std::nullopt}, mongolian},
      {"empty clipboard", {}, std::nullopt},
      {"only an image", {std::nullopt, {"image/png"}, std::nullopt}, std::nullopt},
      {"no Mongolian letter", {std::string("plain words"), {"UTF8_STRING"}, std::nullopt}, std::nullopt},
      {"password manager", {mongolian, {"UTF8_STRING", "x-kde-passwordManagerHint"}, std::string("secret")}, std::nullopt},
      {"concealed type", {mongolian, {"UTF8_STRING", "org.nspasteboard.ConcealedType"}, std::nullopt}, std::nullopt},
      {"transient type", {mongolian, {"org.nspasteboard.TransientType"}, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    jobs.clear();
    clipboard = c.clipboard;
    copy();
    if (c.used) {
      ASSERT_EQ(jobs.size(), 1u);
      EXPECT_EQ(jobs[0].text, *c.used);
      EXPECT_EQ(notices, std::vector<std::string>{words(Interface::Text::pictureFromClipboard)});
    } else {
      EXPECT_TRUE(jobs.empty());
      EXPECT_EQ(notices, std::vector<std::string>{unreadable});
    }
  }
}

TEST_F(CopyPictureCommandTest, AMegabyteOfClipboardTextIsCutToWhatAPictureHolds) {
  client.setReportsText(false);
  std::string big;
  while (big.size() < 1'000'000) big += mongolian + " ";
  clipboard = {big, {"UTF8_STRING"}, std::nullopt};
  command->renderer = [this](const Command::Job& job) {
    jobs.push_back(job);
    return Command::Rendered{};
  };
  copy();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_LE(toUtf16(jobs[0].text).size(), 6000u * 2);
  EXPECT_FALSE(command->isCopying());
}

TEST_F(CopyPictureCommandTest, WithThePictureShortcutsOffTheNoticePointsToTheMenu) {
  Store::setShortcut(Shortcut::picture, std::nullopt);
  Store::setShortcut(Shortcut::secondPicture, std::nullopt);
  client.setReportsText(false);
  copy();
  EXPECT_EQ(notices, std::vector<std::string>{words(Interface::Text::pictureUnreadableMenu)});
}

TEST_F(CopyPictureCommandTest, ASecondCopyWhileOneRendersIsDroppedWithoutAMessage) {
  command->copy(nullptr, client);
  EXPECT_TRUE(command->isCopying());
  command->copy(nullptr, client);
  EXPECT_EQ(pictures.rendering.size(), 1u);
  pictures.drain();
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_FALSE(command->isCopying());
}

TEST_F(CopyPictureCommandTest, ARenderingThatFailsThrowsOrNeverAnswersEndsTheCopy) {
  struct Case {
    const char* name;
    std::function<Command::Rendered(const Command::Job&)> renderer;
  };
  const Case cases[] = {
      {"no pictures", [](const Command::Job&) { return Command::Rendered{}; }},
      {"throws", [](const Command::Job&) -> Command::Rendered { throw std::runtime_error("broken"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    command->renderer = c.renderer;
    copy();
    EXPECT_FALSE(command->isCopying());
    EXPECT_EQ(notices, std::vector<std::string>{words(Interface::Text::pictureFailed)});
  }

  // Never answers: after the patience the copy ends; the late answer changes nothing.
  notices.clear();
  command->renderer = Command::render;
  command->copy(nullptr, client);
  EXPECT_TRUE(command->isCopying());
  layer->advance(31);
  EXPECT_FALSE(command->isCopying());
  EXPECT_EQ(notices, std::vector<std::string>{words(Interface::Text::pictureFailed)});
  pictures.drain();
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_TRUE(pictures.pasteboard->items().empty());
  // The next copy runs.
  copy();
  EXPECT_EQ(notices.back(), words(Interface::Text::pictureCopied));
}

TEST_F(CopyPictureCommandTest, ARefusingPasteboardGivesTheFailureNotice) {
  pictures.pasteboard->refuseWrites(true);
  copy();
  EXPECT_EQ(notices, std::vector<std::string>{words(Interface::Text::pictureFailed)});
}

TEST_F(CopyPictureCommandTest, PreviewingShowsThePreviewAndOnlyThenChecks) {
  copy();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(jobs[0].previews);
  EXPECT_EQ(preview->panel(), nullptr);

  Store::setPreviewsPicture(true);
  notices.clear();
  pictures.pasteboard->clearContents();
  copy();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[1].previews);
  ASSERT_NE(preview->panel(), nullptr);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(preview->shown(), 1);
  EXPECT_TRUE(pictures.pasteboard->items().empty());
  preview->copyAll();
  EXPECT_EQ(notices, std::vector<std::string>{words(Interface::Text::pictureCopied)});
}

TEST_F(CopyPictureCommandTest, AClientReportingRangesPastItsTextGivesABoundedResult) {
  client.setReportedRanges(Utf16Range(500, 40), std::nullopt);
  copy();
  client.setReportedRanges(Utf16Range(Utf16Range::notFound, 0), std::nullopt);
  copy();
  client.setReportedRanges(Utf16Range(-7, 3), std::nullopt);
  copy();
  EXPECT_FALSE(command->isCopying());
  for (const auto& job : jobs) EXPECT_LE(job.text.size(), mongolian.size());
  EXPECT_EQ(notices.size(), 3u);
}

TEST_F(CopyPictureCommandTest, PasswordHintsCountAsConcealed) {
  EXPECT_EQ(Command::markedTypes({std::nullopt, {"a"}, std::string("secret")}),
            (std::vector<std::string>{"a", "org.nspasteboard.ConcealedType"}));
  EXPECT_EQ(Command::markedTypes({std::nullopt, {}, std::string("transient")}),
            (std::vector<std::string>{"org.nspasteboard.TransientType"}));
  EXPECT_EQ(Command::markedTypes({std::nullopt, {"a"}, std::nullopt}), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace kavor
