/*
 * Follows copied pictures from text to pasteboard: text is drawn as sheets, a single sheet goes on
 * the pasteboard as PNG bytes with a promised TIFF, and several sheets go as numbered files in a
 * new batch folder. The tests also cover when the TIFF is made, what a failed write or a refusing
 * pasteboard leaves behind, and how old batches are removed by age. Each test of the fixture
 * starts with a known item on an in-memory pasteboard and with the keeping mode set to day. Ages
 * and dates are tested by passing in a time instead of waiting.
 */
#include "pictures/picture_copy.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "picture/png_reading.h"
#include "pictures/picture_font.h"
#include "pictures/test_fonts.h"
#include "pictures/tiff_reading.h"
#include "support/pinned_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

// Runs during static initialisation, before a test body resolves a typeface.
const std::string pinned = PinnedFonts::pin();
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::u16string shortText = u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ";

// `words` counts the pieces added, not the words: a piece is two words, but each ninth is one word
// with a full stop and a line break. So 400 pieces give 356 * 2 + 44 = 756 words with 44 line
// breaks.
std::u16string longText(size_t words) {
  std::u16string text;
  for (size_t i = 0; i < words; ++i) text += (i % 9 == 8) ? u"ᠪᠢᠴᠢᠭ᠃\n" : u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ ";
  return text;
}

ColumnPicture::Page notoPage() { return PictureTypeface::resolve(PictureFont::noto(), ViroraFaces{}).page(); }

// The item on the pasteboard before each fixture test, by which a test can tell that a failed copy
// left it alone.
PasteboardItem previous() {
  PasteboardItem item;
  item.set("text/plain;charset=utf-8", {'o', 'l', 'd'});
  return item;
}

// fromStored falls back to day for a missing or unknown value, while fromRawValue is strict, also
// about case, and gives nothing. Ages are in seconds: a day is 86400 and a week 7 * 86400 =
// 604800. The mode always ages batches as day does and is the one that also keeps in Pictures.
TEST(PictureCopyKeeping, Values) {
  using K = PictureCopy::Keeping;
  EXPECT_EQ(K::fromStored(std::nullopt), K(K::day));
  EXPECT_EQ(K::fromStored("forever"), K(K::day));
  EXPECT_EQ(K::fromStored("week"), K(K::week));
  EXPECT_FALSE(K::fromRawValue("forever"));
  EXPECT_FALSE(K::fromRawValue("Week"));
  EXPECT_EQ(K::fromRawValue("always"), K(K::always));
  EXPECT_EQ(K(K::day).age(), 86400);
  EXPECT_EQ(K(K::week).age(), 604800);
  EXPECT_EQ(K(K::always).age(), 86400);
  EXPECT_TRUE(K(K::always).inPictures());
  EXPECT_FALSE(K(K::week).inPictures());
}

class PictureCopyTest : public ::testing::Test {
 protected:
  TempHome home;
  // Members are initialised in the order they are declared, so the folder is looked up after the
  // temporary home has been made. Keep `home` first.
  fs::path folder = *PictureCopy::folder();
  MemoryPasteboard pasteboard;
  void SetUp() override {
    // The mode outlives a fixture object, so it is put back here in case an earlier test left it
    // at week.
    PictureCopy::setKeeping(PictureCopy::Keeping::day);
    pasteboard.writeObjects({previous()});
  }
  size_t batches() const {
    // directory_iterator throws on a missing folder, and a folder that was never made holds no
    // batches. Hidden entries and links are counted too.
    if (!fs::exists(folder)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
};

TEST_F(PictureCopyTest, OneSheetIsOnePictureItemWithoutFiles) {
  fs::create_directories(folder / "OLD-BATCH");  // would be deleted if a batch were made
  auto pictures = PictureCopy::pictures(shortText, notoPage(), PagedPicture::Paging::pictures());
  ASSERT_TRUE(pictures);
  ASSERT_EQ(pictures->count(), 1u);
  ASSERT_TRUE(PictureCopy::put(*pictures, pasteboard, folder));
  const auto items = pasteboard.items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].types(), (std::vector<std::string>{"image/png", "image/tiff"}));
  EXPECT_FALSE(items[0].file);
  const auto* png = items[0].find(Pasteboard::png);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(*png, pictures->pngs[0]);
  EXPECT_EQ(batches(), 1u);  // only the old one: nothing written, nothing deleted
  keepForLooking("pictures-one-sheet.png", *png);
}

// The TIFF a paster gets is the sheet itself: the same bytes as the sheet encoded at once, and
// every pixel as in the PNG.
TEST_F(PictureCopyTest, ThePromisedTiffIsTheSheetsTiff) {
  auto pictures = PictureCopy::pictures(shortText, notoPage(), PagedPicture::Paging::pictures());
  ASSERT_TRUE(pictures);
  ASSERT_TRUE(PictureCopy::put(*pictures, pasteboard, folder));
  const auto items = pasteboard.items();
  ASSERT_EQ(items.size(), 1u);
  // Asking for the type is what runs the promise, so the TIFF is encoded here.
  const auto* tiff = items[0].find(Pasteboard::tiff);
  ASSERT_NE(tiff, nullptr);
  EXPECT_EQ(*tiff, *pictures->images[0].tiff());
  auto decoded = decodeTiff(*tiff);
  ASSERT_TRUE(decoded);
  // LZW loses nothing, which is why the pixels can be compared with the PNG's for exact equality.
  EXPECT_EQ(decoded->compression, COMPRESSION_LZW);
  auto png = decodePng(*items[0].find(Pasteboard::png));
  ASSERT_TRUE(png);
  EXPECT_EQ(decoded->pixels.width, png->width);
  EXPECT_EQ(decoded->pixels.height, png->height);
  EXPECT_EQ(decoded->pixels.rgb, png->rgb);
}

// The TIFF is encoded when first asked for, once however often it is asked for, and never
// when nobody asks; the promise keeps the sheet's pixels after the pictures are gone.
TEST_F(PictureCopyTest, TheTiffIsMadeOnlyWhenAskedFor) {
  auto pictures = PictureCopy::pictures(shortText, notoPage(), PagedPicture::Paging::pictures());
  ASSERT_TRUE(pictures);
  const auto expected = pictures->images[0].tiff();
  PictureCopy::Picture picture = PictureCopy::picture(0, *pictures);
  ASSERT_TRUE(picture.tiff);
  // The sheets are released before the TIFF is first asked for, so the promise has to hold what it
  // needs by itself. `expected` was encoded above for the same reason.
  pictures.reset();
  ASSERT_TRUE(PictureCopy::put(picture, pasteboard));
  const auto items = pasteboard.items();
  EXPECT_NE(items[0].find(Pasteboard::png), nullptr);
  EXPECT_FALSE(picture.tiff->made());
  const auto* first = items[0].find(Pasteboard::tiff);
  EXPECT_TRUE(picture.tiff->made());
  // `items` is a copy of the pasteboard's items, yet both finds give the same address: copies of
  // an item share one promise and the bytes it made.
  const auto* second = pasteboard.items()[0].find(Pasteboard::tiff);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);  // kept, not made again
  EXPECT_EQ(*first, *expected);

  auto unasked = PictureCopy::picture(shortText, std::string("NotoSansMongolian-Regular"));
  ASSERT_TRUE(unasked && unasked->tiff);
  ASSERT_TRUE(PictureCopy::put(*unasked, pasteboard));
  EXPECT_EQ(pasteboard.items()[0].find(Pasteboard::png)->size(), unasked->png.size());
  pasteboard.clearContents();
  EXPECT_FALSE(unasked->tiff->made());
}

TEST_F(PictureCopyTest, APictureWithoutTiffGoesAsPngOnly) {
  auto picture = PictureCopy::picture(shortText, std::string("NotoSansMongolian-Regular"));
  ASSERT_TRUE(picture);
  ASSERT_TRUE(picture->tiff);
  EXPECT_GT(picture->pixelsWide, 0);
  struct Case {
    const char* name;
    std::shared_ptr<const PromisedBytes> tiff;
  };
  const Case cases[] = {
      {"none offered", nullptr},
      {"encoding fails", std::make_shared<const PromisedBytes>([] { return std::optional<std::vector<uint8_t>>(); })},
  };
  for (const auto& c : cases) {
    // An absent promise and one that yields nothing look the same to a reader, who finds no TIFF
    // but still gets the PNG.
    picture->tiff = c.tiff;
    ASSERT_TRUE(PictureCopy::put(*picture, pasteboard)) << c.name;
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u) << c.name;
    EXPECT_NE(items[0].find(Pasteboard::png), nullptr) << c.name;
    EXPECT_EQ(items[0].find(Pasteboard::tiff), nullptr) << c.name;
  }
  // The last case is the failing promise. The type is listed because it was offered; that it
  // cannot be made shows only when it is asked for.
  EXPECT_EQ(pasteboard.items()[0].types(), (std::vector<std::string>{"image/png", "image/tiff"}));  // promised
}

TEST_F(PictureCopyTest, SeveralSheetsAreNumberedFilesInOneNewBatch) {
  auto pictures = PictureCopy::pictures(longText(400), notoPage(), PagedPicture::Paging::pictures());
  ASSERT_TRUE(pictures);
  ASSERT_GE(pictures->count(), 3u);
  ASSERT_TRUE(PictureCopy::put(*pictures, pasteboard, folder));
  const auto items = pasteboard.items();
  ASSERT_EQ(items.size(), pictures->count());
  ASSERT_EQ(batches(), 1u);
  // Taking the first entry is enough, as exactly one batch was just asserted; on an empty folder
  // this would dereference an end iterator.
  const fs::path batch = fs::directory_iterator(folder)->path();
  EXPECT_EQ(batch.filename().string().size(), 36u);
  for (size_t i = 0; i < items.size(); ++i) {
    ASSERT_TRUE(items[i].file);
    EXPECT_EQ(*items[i].file, batch / ("kavor-" + std::to_string(i + 1) + ".png"));
    auto png = decodePng(fileBytes(*items[i].file));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 1080);
    EXPECT_EQ(png->height, 1350);
  }
  keepForLooking("pictures-sheet-2.png", pictures->pngs[1]);
}

// The sheets are drawn side by side on several threads: each comes out as it does drawn alone,
// in sheet order.
TEST_F(PictureCopyTest, ConcurrentSheetsAreTheSheetsDrawnOneByOne) {
  const auto text = longText(700);
  auto pictures = PictureCopy::pictures(text, notoPage(), PagedPicture::Paging::pictures());
  ASSERT_TRUE(pictures);
  ASSERT_GE(pictures->count(), 4u);
  ASSERT_EQ(pictures->pngs.size(), pictures->count());
  const auto& sheets = pictures->paged->sheets();
  for (size_t i = 0; i < sheets.size(); ++i) {
    // Drawn again here one after another and compared byte for byte, so a sheet stored in the
    // wrong slot fails as well as one drawn differently.
    EXPECT_EQ(sheets[i].png(), pictures->pngs[i]) << "sheet " << i + 1;
    EXPECT_EQ(pictures->images[i].width(), 1080);
  }
}

TEST_F(PictureCopyTest, AFailedWriteLeavesThePasteboardAndNoHalfFile) {
  auto pictures = PictureCopy::pictures(longText(400), notoPage(), PagedPicture::Paging::pictures());
  ASSERT_TRUE(pictures);
  ASSERT_GE(pictures->count(), 3u);
  // A file-size limit smaller than any sheet: every write ends short, as on a full disk.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // Going over the limit raises SIGXFSZ, whose default action ends the process. Ignored, it lets
  // the write fail with an error that the code under test can report.
  auto handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again without privileges.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool put = PictureCopy::put(*pictures, pasteboard, folder);
  const auto pdf = PictureCopy::pdf(longText(50), notoPage(), folder, PictureCopy::Clock::now());
  // Restored before the checks, because the limit holds for the whole process and would also cut
  // short a test report written to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, handler);
  EXPECT_FALSE(put);
  EXPECT_FALSE(pdf);
  // The files are written before the pasteboard is touched, so the earlier item is still there.
  // When the pasteboard itself refuses, as in ARefusedWriteFails, it has already been cleared.
  EXPECT_EQ(pasteboard.items(), std::vector<PasteboardItem>{previous()});
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();  // no half-written file stays
  }
}

TEST_F(PictureCopyTest, ARefusedWriteFails) {
  pasteboard.refuseWrites(true);
  auto picture = PictureCopy::picture(shortText, notoPage());
  ASSERT_TRUE(picture);
  EXPECT_FALSE(PictureCopy::put(*picture, pasteboard));
  EXPECT_TRUE(pasteboard.items().empty());  // cleared before the write
}

TEST_F(PictureCopyTest, RemovesOldBatchesByAge) {
  fs::create_directories(folder / "BATCH");
  fs::create_directories(folder / ".hidden");
  const fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  { std::ofstream(outside / "keep.png") << "x"; }
  fs::create_directory_symlink(outside, folder / "LINK");
  const auto now = PictureCopy::Clock::now();
  struct Case {
    PictureCopy::Keeping keeping;
    std::chrono::seconds later;
    bool survives;
  };
  using K = PictureCopy::Keeping;
  // Each time lies within its age: 6 days is 518400 of 604800 s, and 23 hours is 82800 of 86400 s.
  // As nothing is removed, the cases can share one BATCH.
  const Case cases[] = {{K::week, 6 * 24h, true}, {K::day, 23h, true}, {K::always, 23h, true}};
  for (const auto& c : cases) {
    PictureCopy::removeOld(folder, c.keeping.age(), now + c.later);
    EXPECT_EQ(fs::exists(folder / "BATCH"), c.survives) << c.keeping.rawValue();
  }
  // A batch exactly as old as the age survives; strictly older goes, links with it.
  PictureCopy::removeOld(folder, 86400, now - 2s + 86400s);
  // `now` was read after the folders were made, so BATCH counts as 86398 s old plus the set-up
  // time, against an age of 86400. The 25 hours below are 90000 s, and it goes.
  EXPECT_TRUE(fs::exists(folder / "BATCH"));
  PictureCopy::removeOld(folder, K(K::day).age(), now + 25h);
  EXPECT_FALSE(fs::exists(folder / "BATCH"));
  // symlink_status looks at the link itself. A plain exists() follows it, and a link left dangling
  // would look removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "LINK")));
  EXPECT_TRUE(fs::exists(outside / "keep.png"));  // the link's target is left alone
  EXPECT_TRUE(fs::exists(folder / ".hidden"));
  PictureCopy::removeOld(home.path() / "missing", 0, now);  // nothing to list: nothing happens
}

TEST_F(PictureCopyTest, ANewBatchDeletesOldOnesByTheCurrentMode) {
  PictureCopy::setKeeping(PictureCopy::Keeping::week);
  fs::create_directories(folder / "BATCH");
  PictureCopy::write({1, 2, 3}, "drag.png", folder);
  EXPECT_TRUE(fs::exists(folder / "BATCH"));
  // The earlier BATCH and the one that write() made for drag.png.
  EXPECT_EQ(batches(), 2u);
}

TEST_F(PictureCopyTest, WritesANamedFileAndRefusesNamesThatAreNotOneComponent) {
  const fs::path file = PictureCopy::write({1, 2, 3}, "kavor-page.png", folder);
  EXPECT_EQ(file.filename(), "kavor-page.png");
  EXPECT_EQ(fileBytes(file), (std::vector<uint8_t>{1, 2, 3}));
  // The last name is given its length, 3, so that the NUL stays inside it; from the bare literal
  // it would be just "a", an ordinary name.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", ".hidden", "a/b", "../x.png", std::string("a\0b", 3)}) {
    EXPECT_THROW(PictureCopy::write({1}, name, folder), PictureCopy::Failure) << name;
  }
}

TEST_F(PictureCopyTest, PdfIsNamedByTheLocalDate) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Ulaanbaatar", 1);  // UTC+8
  tzset();
  // 1 March 2026, 23:30 local time, is 1 March 15:30 UTC; 2 March 07:30 local is still 1 March in UTC.
  const auto at = PictureCopy::Clock::from_time_t(1772379000);  // 2026-03-01 15:30:00 UTC
  const auto morning = at + 8h;
  auto file = PictureCopy::pdf(shortText, PictureTypeface::document(PictureFont::noto(), ViroraFaces{}).page, folder, at);
  auto next = PictureCopy::pdf(shortText, notoPage(), folder, morning);
  // TZ is put back once both files are named and before the assertions, since a failed ASSERT
  // returns from the test and would leave the zone changed for later ones.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  ASSERT_TRUE(file);
  ASSERT_TRUE(next);
  EXPECT_EQ(file->filename(), "kavor-2026-03-01.pdf");
  EXPECT_EQ(next->filename(), "kavor-2026-03-02.pdf");
  const auto bytes = fileBytes(*file);
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5), (std::vector<uint8_t>{'%', 'P', 'D', 'F', '-'}));
  // Each call makes a batch of its own, so a later PDF cannot overwrite an earlier one of the same
  // date.
  EXPECT_NE(file->parent_path(), next->parent_path());
  ASSERT_TRUE(PictureCopy::putFile(*file, pasteboard));
  ASSERT_EQ(pasteboard.items().size(), 1u);
  EXPECT_EQ(pasteboard.items()[0].file, *file);
}

}  // namespace
}  // namespace kavor
