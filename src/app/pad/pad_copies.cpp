/*
 * Renders the pad's text to picture or PDF files, puts them on the pasteboard and hands the PDF to
 * a drag. Both copy methods commit the editor, refuse blank text, set copying_ and render through
 * services_.background; the result comes back through toMain, where the pasteboard is filled, a
 * notice shown and the files passed on to be kept. fileToDrag does the same work within the call,
 * because its caller needs the path back, and takes no part in copying_. copyPDF and fileToDrag
 * share lastPDF_, which madeBefore compares with the text, font and look wanted now.
 */
#include "app/pad/pad_copies.h"

#include "app/preview/picture_services.h"

#include <ctime>
#include <system_error>

#include "app/store/store.h"
#include "compose/interface_text.h"
#include "compose/picture_text.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

std::string words(Interface::Text t) { return Interface::string(t, Store::language()); }

std::string filled(Interface::Text t, const std::string& value) { return Interface::string(t, Store::language(), value); }

// An empty text is blank too, since the loop then finds nothing to stop at. A space followed by
// U+3000 is blank, while " a" fails at the letter.
bool blank(std::u16string_view text) {
  for (char16_t u : text) {
    if (!(u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == 0x00A0 || u == 0x2028 || u == 0x2029 ||
          u == 0x3000 || u == 0x202F || (u >= 0x2000 && u <= 0x200A) || u == 0x0B || u == 0x0C ||
          u == 0x85)) {
      return false;
    }
  }
  return true;
}

// The error_code form keeps a file system error from throwing; such an error, like a folder at
// that path, counts as no file.
bool fileExists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}


// Everything of a page that changes how a PDF looks, compared as values.
struct Look {
  std::string fontName;
  // Compared by address only, so an equal face loaded again elsewhere counts as different and the
  // PDF is rendered anew.
  const void* face = nullptr;  // the resolved face's identity, when the page has one
  Colour foreground, background, markColour;
  bool framed = false;
  double aspect = 1, textShare = 1, marginAcross = 0, marginDown = 0;
  bool mark = true;
  bool grid = false;
  int64_t maximumPixels = 0;
  friend bool operator==(const Look&, const Look&) = default;
};

// A page property missing here could change without madeBefore noticing, and the old PDF would be
// handed out again. A new one needs a field in Look and a line here.
Look lookOf(const ColumnPicture::Page& page) {
  Look look;
  look.fontName = page.fontName;
  look.face = page.fontFace.get();
  look.foreground = page.foreground;
  look.background = page.background;
  look.markColour = page.markColour;
  look.framed = page.framed;
  look.aspect = page.aspect;
  look.textShare = page.textShare;
  look.marginAcross = page.marginAcross;
  look.marginDown = page.marginDown;
  look.mark = page.mark;
  look.grid = static_cast<bool>(page.grid);
  look.maximumPixels = page.maximumPixels;
  return look;
}

}  // namespace

// The last PDF: the text, font and look it was made of, and its file.
struct PadCopies::Last {
  std::u16string text;
  PictureFont font;
  Look look;
  // Empty while the struct only describes the PDF wanted; filled in once the rendering has
  // succeeded.
  std::filesystem::path file;
};

// self_ owns just a pointer to this object, not the object. Work that is still queued holds it
// weakly and finds it gone once the object is destroyed.
PadCopies::PadCopies(PadEditor& editor, PictureServices& services, Notice notice)
    : editor_(editor), services_(services), notice_(std::move(notice)), self_(std::make_shared<PadCopies*>(this)) {}

PadCopies::PadCopies(PadEditor& editor, Notice notice) : PadCopies(editor, PictureServices::shared(), std::move(notice)) {}

// Defined here because the unique_ptr to Last can only be destroyed where Last is complete.
PadCopies::~PadCopies() = default;

// Gives the path without looking at the disk; madeBefore is where the file's existence is checked.
std::optional<std::filesystem::path> PadCopies::lastPDF() const {
  return lastPDF_ ? std::optional<std::filesystem::path>(lastPDF_->file) : std::nullopt;
}

std::optional<std::u16string> PadCopies::lastPDFText() const {
  return lastPDF_ ? std::optional<std::u16string>(lastPDF_->text) : std::nullopt;
}

void PadCopies::say(const std::string& text, Button at) {
  if (notice_) notice_(text, at);
}

void PadCopies::copyPicture() {
  editor_.commit();
  // Limited before the blank test, so the test sees exactly the text that would be rendered.
  const std::string text = PictureText::limited(editor_.textToCopy());
  if (blank(toUtf16(text))) {
    say(words(Interface::Text::pictureNothing), Button::picture);
    return;
  }
  // Stands after the blank test, so an empty pad still gets its notice while another copy runs.
  if (copying_) return;
  copying_ = true;
  // Page and text are captured by value here, so the background work reads neither the editor nor
  // the services.
  const ColumnPicture::Page page = services_.page(services_.font());
  std::weak_ptr<PadCopies*> weak = self_;
  // Copied out so that the background work can hand its result back without going through this
  // object, which may be gone by then.
  auto toMain = services_.toMain;
  services_.background([weak, toMain, text, page] {
    auto pictures = PictureCopy::pictures(toUtf16(text), page, PagedPicture::Paging::pictures());
    toMain([weak, pictures = std::move(pictures)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      PadCopies& c = **self;
      // Cleared before the result is looked at, so a failed copy does not block the next one.
      c.copying_ = false;
      auto folder = c.services_.folder();
      // The order matters: put dereferences all three, so it may run only after each has been
      // tested.
      if (!pictures || !folder || !c.services_.pasteboard || !PictureCopy::put(*pictures, *c.services_.pasteboard, *folder)) {
        c.say(words(Interface::Text::pictureFailed), Button::picture);
        return;
      }
      const size_t n = pictures->count();
      std::string message =
          n == 1 ? words(Interface::Text::pictureCopied) : filled(Interface::Text::picturesCopied, std::to_string(n));
      // The number filled in is the count of pictures copied, not of those left out. With 3 copied
      // and some left out, both sentences carry 3, the one about the rest first.
      if (pictures->leftOut() > 0) {
        message = filled(Interface::Text::padPicturesLeftOut, std::to_string(n)) + " " + message;
      }
      c.say(message, Button::picture);
      if (Store::keepsPictures() == Store::Keeping::always && c.services_.keep) {
        // The answer may come after the pad's copies are destroyed, so the weak pointer is locked
        // once more.
        c.services_.keep(KeptPictures::files(*pictures, std::chrono::system_clock::now()), [weak](KeptPictures::Names names) {
          if (names) return;
          if (auto again = weak.lock()) (*again)->say(words(Interface::Text::copiedButNotKept), Button::picture);
        });
      }
    });
  });
}

// The values are compared first and the disk is asked last. now.file plays no part, as it is still
// empty at both calls.
std::optional<std::filesystem::path> PadCopies::madeBefore(const Last& now) const {
  if (!lastPDF_ || lastPDF_->text != now.text || !(lastPDF_->font == now.font) || !(lastPDF_->look == now.look)) {
    return std::nullopt;
  }
  if (!fileExists(lastPDF_->file)) return std::nullopt;
  return lastPDF_->file;
}

void PadCopies::keepPDF(const std::filesystem::path& file, bool afterDrag) {
  // A drag puts nothing on the pasteboard, so its failure must not be told in words that say
  // "copied".
  const Interface::Text failing = afterDrag ? Interface::Text::keepFailed : Interface::Text::copiedButNotKept;
  if (Store::keepsPictures() != Store::Keeping::always || !services_.keep) return;
  std::weak_ptr<PadCopies*> weak = self_;
  auto fail = [weak, failing] {
    if (auto self = weak.lock()) (*self)->say(words(failing), Button::pdf);
  };
  auto data = KeptPictures::readWhole(file);
  if (!data) {
    fail();
    return;
  }
  // The kept copy gets a name of its own from the present time and zone, whatever the source file
  // is called.
  services_.keep({KeptPictures::File{PicturesFolder::pdfName(std::chrono::system_clock::now(), PicturesFolder::currentZone()), std::move(*data)}},
                 [fail](KeptPictures::Names names) {
                   if (!names) fail();
                 });
}

void PadCopies::copyPDF() {
  editor_.commit();
  const std::u16string text = editor_.document().text();
  if (blank(text)) {
    say(words(Interface::Text::pictureNothing), Button::pdf);
    return;
  }
  if (copying_) return;
  copying_ = true;
  const PictureFont font = services_.font();
  const PictureTypeface::Document document = services_.document(font);
  // Shared rather than captured by value, so the inner lambda, whose captures are const, can still
  // fill in the file.
  auto made = std::make_shared<Last>(Last{text, font, lookOf(document.page), {}});
  // Decided before the work is queued, because lastPDF_ belongs to the main thread; the background
  // gets only the answer.
  const std::optional<std::filesystem::path> reuse = madeBefore(*made);
  const std::optional<std::filesystem::path> folder = services_.folder();
  std::weak_ptr<PadCopies*> weak = self_;
  auto toMain = services_.toMain;
  const bool replaced = document.replaced;
  const auto page = document.page;
  // Neither lambda names a member directly, so [=] does not capture this. Using a member here
  // would bring in a raw pointer that can outlive the object.
  services_.background([=] {
    std::optional<std::filesystem::path> file = reuse;
    if (!file && folder) file = PictureCopy::pdf(text, page, *folder, PictureCopy::Clock::now());
    toMain([=] {
      auto self = weak.lock();
      if (!self) return;
      PadCopies& c = **self;
      c.copying_ = false;
      if (!file || !c.services_.pasteboard || !PictureCopy::putFile(*file, *c.services_.pasteboard)) {
        c.say(words(Interface::Text::pdfFailed), Button::pdf);
        return;
      }
      std::string message = words(Interface::Text::pdfCopied);
      if (replaced) message = filled(Interface::Text::pdfInNoto, font.name()) + " " + message;
      c.say(message, Button::pdf);
      // A reused file was already remembered and passed to keepPDF when it was made; doing so
      // again would keep it twice.
      if (!reuse) {
        made->file = *file;
        c.lastPDF_ = std::make_unique<Last>(*made);
        c.keepPDF(*file, false);
      }
    });
  });
}

// Renders on the calling thread, which waits for the file. A reused file returns early and is not
// kept a second time.
std::optional<std::filesystem::path> PadCopies::fileToDrag() {
  editor_.commit();
  const std::u16string text = editor_.document().text();
  if (blank(text)) return std::nullopt;
  const PictureFont font = services_.font();
  const PictureTypeface::Document document = services_.document(font);
  Last made{text, font, lookOf(document.page), {}};
  if (auto reuse = madeBefore(made)) return reuse;
  const auto folder = services_.folder();
  if (!folder) return std::nullopt;
  auto file = PictureCopy::pdf(text, document.page, *folder, PictureCopy::Clock::now());
  if (!file) return std::nullopt;
  made.file = *file;
  lastPDF_ = std::make_unique<Last>(std::move(made));
  keepPDF(*file, true);
  return file;
}

}  // namespace kavor
