// The pad's copies as pictures and as a PDF, and the PDF handed to a drag: one rendering at a
// time, the notices, the re-use of the last PDF only while text, font and look are unchanged,
// and keeping when the setting says "always".
#include "app/pad/pad_copies.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/preview/picture_services.h"
#include "app/store/store.h"
#include "compose/interface_text.h"
#include "picture_test_services.h"
#include "platform/text/text.h"
#include "support/pinned_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

// Initialising a constant at namespace scope makes the call run before any test body, so the fonts
// are already pinned when the first picture is rendered.
const std::string pinnedFonts = PinnedFonts::pin();
namespace fs = std::filesystem;
using testing::PictureTestServices;

std::string words(Interface::Text t) { return Interface::string(t, Interface::Language::en); }

// Repeats the four words in order and puts a full stop after every ninth, so the length depends on
// count alone: sentence(1400) holds 1400 words and 155 full stops. The text ends with a space.
std::u16string sentence(size_t count) {
  const std::u16string pieces[] = {u"ᠮᠣᠩᠭᠣᠯ", u"ᠪᠢᠴᠢᠭ", u"ᠲᠦᠷᠪᠡᠯᠵᠢᠨ", u"ᠲᠡᠯᠡ"};
  std::u16string text;
  for (size_t i = 0; i < count; ++i) {
    text += pieces[i % 4];
    text += (i % 9 == 8) ? u"᠃ " : u" ";
  }
  return text;
}

class PadCopiesTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the temporary home already stands when the
  // store is reset. The destructor's body likewise resets the store before that home goes.
  PadCopiesTest() {
    Store::resetForTesting();
    Store::setLanguage(Interface::Language::en);
  }
  ~PadCopiesTest() override { Store::resetForTesting(); }

  // Builds the chain from the text up: the editor works on the document and the copies on the
  // editor, so neither can be made earlier. Notices are only recorded, each with the button it
  // belongs to, for the tests to compare in order.
  PadCopies& make(std::u16string text, std::optional<Utf16Range> selection = std::nullopt) {
    document = std::make_unique<PadDocument>(std::move(text), selection);
    editor = std::make_unique<PadEditor>(*document, nullptr);
    copies = std::make_unique<PadCopies>(*editor, pictures.services, [this](const std::string& t, PadCopies::Button b) {
      notices.emplace_back(t, b);
    });
    return *copies;
  }

  // Must stay above pictures, whose folder path is taken from it. Members are destroyed in reverse
  // order, so the copies go before the editor, the document and the picture services.
  TempHome home;
  PictureTestServices pictures{home.path() / "tmp-pictures"};
  std::unique_ptr<PadDocument> document;
  std::unique_ptr<PadEditor> editor;
  std::unique_ptr<PadCopies> copies;
  std::vector<std::pair<std::string, PadCopies::Button>> notices;
};

TEST_F(PadCopiesTest, CopyAsPictureTwiceQuicklyRendersOnceWithOneNotice) {
  auto& c = make(u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ");
  c.copyPicture();
  EXPECT_TRUE(c.isCopying());
  c.copyPicture();
  // Checked before the drain, while the first rendering still waits: the second call has added no
  // job of its own.
  EXPECT_EQ(pictures.rendering.size(), 1u);
  pictures.drain();
  EXPECT_FALSE(c.isCopying());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, words(Interface::Text::pictureCopied));
  EXPECT_EQ(notices[0].second, PadCopies::Button::picture);
  auto items = pictures.pasteboard->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].find(Pasteboard::png), nullptr);
}

TEST_F(PadCopiesTest, PicturesShowOnlyTheSelectionWhileThePdfShowsTheWholeText) {
  const std::u16string text = u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ ᠲᠡᠯᠡ";
  auto& c = make(text, Utf16Range(0, 6));
  c.copyPicture();
  pictures.drain();
  // The expected picture is made from the selected six UTF-16 units, the first word, with the same
  // page and paging. The PNGs are then compared byte for byte, so a picture of the whole text
  // would not match.
  auto expected = PictureCopy::pictures(text.substr(0, 6), pictures.services.page(PictureFont::noto()),
                                        PagedPicture::Paging::pictures());
  ASSERT_TRUE(expected);
  auto items = pictures.pasteboard->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(*items[0].find(Pasteboard::png), expected->pngs[0]);

  c.copyPDF();
  pictures.drain();
  ASSERT_TRUE(c.lastPDF());
  // The selection still stands here, so this shows that the PDF passes over it.
  EXPECT_EQ(c.lastPDFText(), text);
}

TEST_F(PadCopiesTest, ATextTooLongForThePicturesSaysSoBeforeTheCopiedSentence) {
  auto& c = make(sentence(1400));
  c.copyPicture();
  pictures.drain();
  ASSERT_EQ(notices.size(), 1u);
  // The number of pictures is taken from the pasteboard, not fixed here, and both sentences of the
  // notice must name that same number.
  const size_t n = pictures.pasteboard->items().size();
  ASSERT_GT(n, 1u);
  std::string leftOut = words(Interface::Text::padPicturesLeftOut);
  // If the text had no placeholder, find would give npos and replace would throw, so a lost
  // placeholder fails the test.
  leftOut.replace(leftOut.find("%@"), 2, std::to_string(n));
  std::string copied = words(Interface::Text::picturesCopied);
  copied.replace(copied.find("%@"), 2, std::to_string(n));
  EXPECT_EQ(notices[0].first, leftOut + " " + copied);
}

TEST_F(PadCopiesTest, TheLastPdfIsUsedAgainOnlyWhileTextFontAndLookAreUnchanged) {
  Store::setKeepsPictures(Store::Keeping::always);
  auto& c = make(u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ");
  c.copyPDF();
  pictures.drain();
  ASSERT_TRUE(c.lastPDF());
  const fs::path first = *c.lastPDF();
  EXPECT_EQ(pictures.kept.size(), 1u);
  EXPECT_EQ(notices.back().first, words(Interface::Text::pdfCopied));
  EXPECT_EQ(notices.back().second, PadCopies::Button::pdf);

  // The same text in the same font and look: the same file, the notice again, no second keep.
  c.copyPDF();
  EXPECT_EQ(pictures.rendering.size(), 1u);
  pictures.drain();
  EXPECT_EQ(*c.lastPDF(), first);
  EXPECT_EQ(notices.size(), 2u);
  EXPECT_EQ(pictures.kept.size(), 1u);
  ASSERT_EQ(pictures.pasteboard->items().size(), 1u);
  EXPECT_EQ(pictures.pasteboard->items()[0].file, first);

  // A drag of the same text drags the same file, without a notice.
  EXPECT_EQ(c.fileToDrag(), first);
  EXPECT_EQ(notices.size(), 2u);

  // Another look of the same font (another page colour): a new PDF.
  auto standard = pictures.services.document;
  // The standard function is captured by value because this lambda takes its place: calling the
  // service from inside would call the lambda itself without end.
  pictures.services.document = [standard](const PictureFont& f) {
    auto d = standard(f);
    d.page.background = Colour::bytes(0, 0, 0);
    return d;
  };
  EXPECT_NE(c.fileToDrag(), first);
  pictures.services.document = standard;

  // Another font, another text, a deleted file: a new PDF each time.
  const fs::path plain = *c.fileToDrag();
  pictures.font = PictureFont::installed("DejaVu Sans");
  const fs::path inOtherFont = *c.fileToDrag();
  EXPECT_NE(inOtherFont, plain);
  editor->replaceAll("ᠲᠡᠯᠡ");
  const fs::path ofOtherText = *c.fileToDrag();
  EXPECT_NE(ofOtherText, inOtherFont);
  fs::remove(ofOtherText);
  // Text, font and look are unchanged, so only the missing file can force a new PDF. Its path may
  // equal the old one, so the test asks whether it exists, not whether it differs.
  const auto again = c.fileToDrag();
  ASSERT_TRUE(again);
  EXPECT_TRUE(fs::exists(*again));
}

TEST_F(PadCopiesTest, AFontThatMayNotBeEmbeddedGivesANotoPdfAndSaysSo) {
  pictures.font = PictureFont::installed("QVX Sample");
  auto& c = make(u"ᠮᠣᠩᠭᠣᠯ");
  c.copyPDF();
  pictures.drain();
  ASSERT_EQ(notices.size(), 1u);
  std::string inNoto = words(Interface::Text::pdfInNoto);
  // The notice names the font that was asked for, ahead of the usual copied sentence.
  inNoto.replace(inNoto.find("%@"), 2, "QVX Sample");
  EXPECT_EQ(notices[0].first, inNoto + " " + words(Interface::Text::pdfCopied));
}

TEST_F(PadCopiesTest, AWhitespaceOnlyPadHasNothingToCopyOrDrag) {
  auto& c = make(u"  \n\u3000 ");
  c.copyPicture();
  c.copyPDF();
  // No drain is needed: the empty pad is answered within the call, before any rendering is queued.
  // The ideographic space U+3000 counts as whitespace too.
  EXPECT_TRUE(pictures.rendering.empty());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], std::make_pair(words(Interface::Text::pictureNothing), PadCopies::Button::picture));
  EXPECT_EQ(notices[1], std::make_pair(words(Interface::Text::pictureNothing), PadCopies::Button::pdf));
  EXPECT_FALSE(c.fileToDrag());
}

TEST_F(PadCopiesTest, ARefusingPasteboardEndsTheCopyWithAFailureNotice) {
  pictures.pasteboard->refuseWrites(true);
  auto& c = make(u"ᠮᠣᠩᠭᠣᠯ");
  c.copyPicture();
  pictures.drain();
  // The busy state must end on failure as well, or the PDF copy below would be dropped and its
  // notice would never come.
  EXPECT_FALSE(c.isCopying());
  c.copyPDF();
  pictures.drain();
  EXPECT_FALSE(c.isCopying());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].first, words(Interface::Text::pictureFailed));
  EXPECT_EQ(notices[1].first, words(Interface::Text::pdfFailed));
  // A PDF that never reached the pasteboard is not remembered as the last one.
  EXPECT_FALSE(c.lastPDF());
}

TEST_F(PadCopiesTest, KeepingFailuresAreToldAfterACopyAndAfterADrag) {
  Store::setKeepsPictures(Store::Keeping::always);
  auto& c = make(u"ᠮᠣᠩᠭᠣᠯ");
  c.copyPicture();
  pictures.drain();
  ASSERT_EQ(pictures.kept.size(), 1u);
  EXPECT_TRUE(pictures.kept[0][0].name.ends_with(".png"));
  // An empty answer stands for a keep that failed. The picture is already on the pasteboard, so
  // the notice has to tell both things.
  pictures.answerKeep(std::nullopt);
  EXPECT_EQ(notices.back().first, words(Interface::Text::copiedButNotKept));

  // The drag gets its file before the keep is answered. A drag copies nothing, so its failure
  // notice speaks of the keeping alone.
  ASSERT_TRUE(c.fileToDrag());
  ASSERT_EQ(pictures.kept.size(), 2u);
  EXPECT_TRUE(pictures.kept[1][0].name.ends_with(".pdf"));
  EXPECT_TRUE(pictures.kept[1][0].data.starts_with("%PDF-"));
  pictures.answerKeep(std::nullopt);
  EXPECT_EQ(notices.back(), std::make_pair(words(Interface::Text::keepFailed), PadCopies::Button::pdf));
}

TEST_F(PadCopiesTest, NothingIsKeptUnlessKeepingIsAlways) {
  Store::setKeepsPictures(Store::Keeping::week);
  auto& c = make(u"ᠮᠣᠩᠭᠣᠯ");
  c.copyPicture();
  c.copyPDF();  // dropped: the picture copy still renders
  pictures.drain();
  // Asked again after the drain, when the pad is no longer busy, so that a PDF copy really runs
  // under this setting.
  c.copyPDF();
  pictures.drain();
  EXPECT_TRUE(c.fileToDrag());
  EXPECT_TRUE(pictures.kept.empty());
}

TEST_F(PadCopiesTest, AnAnswerAfterThePadWentAwayDoesNothing) {
  auto& c = make(u"ᠮᠣᠩᠭᠣᠯ");
  c.copyPicture();
  // Destroys the copies while their rendering still waits, so the drain delivers an answer whose
  // receiver is gone. It must neither give a notice nor write to the pasteboard.
  copies.reset();
  pictures.drain();
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(pictures.pasteboard->items().empty());
}

}  // namespace
}  // namespace kavor
