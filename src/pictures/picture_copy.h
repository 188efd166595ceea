#pragma once
// The delivery end of the picture road: a text drawn as one or more sheets, each encoded as
// PNG, handed out as one pasteboard item (PNG, and LZW TIFF made when a program first asks
// for it) for a single sheet, numbered PNG
// files for several, a dated PDF file or a named file. Every file goes into a fresh batch
// folder under "Pictures" in the per-user temporary folder; old batches are deleted by age.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/bitmap.h"
#include "picture/column_picture.h"
#include "picture/paged_picture.h"
#include "platform/windows/pasteboard.h"

namespace kavor {

namespace PictureCopy {

using Clock = std::chrono::system_clock;

// The pixel budget of one picture page.
inline constexpr int64_t maximumPixels = 16'000'000;

// One encoded sheet ready for the pasteboard.
struct Picture {
  std::vector<uint8_t> png;
  // The same sheet as LZW TIFF, encoded from the sheet's bitmap on first request and kept; it
  // gives nothing when encoding fails. Null when no TIFF is offered.
  std::shared_ptr<const PromisedBytes> tiff;
  int64_t pixelsWide = 0;
  int64_t pixelsHigh = 0;
};

// One text drawn: its sheets, their images and PNGs in sheet order.
struct Pictures {
  std::shared_ptr<const PagedPicture> paged;
  std::vector<Bitmap> images;
  std::vector<std::vector<uint8_t>> pngs;
  size_t count() const { return images.size(); }
  int64_t leftOut() const { return paged ? paged->leftOut() : 0; }
};

// How long temporary batches live, and whether copies also go to the kept-pictures folder.
class Keeping {
 public:
  enum Case { day, week, always };
  static constexpr const char* key = "keepsPictures";
  static constexpr Case allCases[] = {day, week, always};

  constexpr Keeping(Case c) : case_(c) {}
  static Keeping standard() { return day; }
  // Absent or unknown text gives `day`.
  static Keeping fromStored(const std::optional<std::string>& stored);
  static std::optional<Keeping> fromRawValue(std::string_view raw);
  Case value() const { return case_; }
  std::string_view rawValue() const;
  // Seconds a temporary batch lives.
  int64_t age() const { return case_ == week ? 604'800 : 86'400; }
  bool inPictures() const { return case_ == always; }
  friend bool operator==(Keeping, Keeping) = default;

 private:
  Case case_;
};

// "Pictures" in the per-user temporary folder (not made by asking); nothing without one.
std::optional<std::filesystem::path> folder();
// The current mode, readable and writable from any thread; `day` until first set.
Keeping keeping();
void setKeeping(Keeping mode);

// Draws the sheets (scale 3) and encodes each as PNG; nothing when there is no sheet or any
// sheet fails to draw or encode.
std::optional<Pictures> pictures(std::u16string_view text, const ColumnPicture::Page& page,
                                 const PagedPicture::Paging& paging);
// Sheet `index` (below count) with its TIFF promised; the promise shares the sheet's pixels.
Picture picture(size_t index, const Pictures& pictures);
// The text as one column picture at scale 3.
std::optional<Picture> picture(std::u16string_view text, const ColumnPicture::Page& page);
std::optional<Picture> picture(std::u16string_view text, const std::string& fontName);

// One item with PNG and, when present, the promised TIFF; clears the pasteboard first.
bool put(const Picture& picture, Pasteboard& pasteboard);
// One sheet goes as a picture (no file); several are written as "kavor-N.png" into a new batch
// and only then put on the pasteboard as files, in page order.
bool put(const Pictures& pictures, Pasteboard& pasteboard, const std::filesystem::path& folder);
bool putFile(const std::filesystem::path& file, Pasteboard& pasteboard);

// The text as A4 PDF pages in a new batch, named "kavor-YYYY-MM-DD.pdf" by the local date.
std::optional<std::filesystem::path> pdf(std::u16string_view text, const ColumnPicture::Page& page,
                                         const std::filesystem::path& folder, Clock::time_point now);

// Raised by the writing operations; the file system's error in `code()`.
using Failure = std::filesystem::filesystem_error;
// Every PNG as "kavor-N.png" in a new batch; throws on the first failure.
std::vector<std::filesystem::path> write(const Pictures& pictures, const std::filesystem::path& folder);
// The bytes under `name` in a new batch. The name must be one plain path component (no "/",
// no NUL, not starting with "."); anything else is refused with EINVAL.
std::filesystem::path write(const std::vector<uint8_t>& bytes, const std::string& name,
                            const std::filesystem::path& folder);
// Whether a name is one plain path component a file may be given.
bool isPlainName(std::string_view name);

// Deletes the direct entries of `folder` (not hidden ones) made strictly more than `age`
// seconds before `now`; an entry without a creation time is aged by its modification time.
// Links are removed, never followed. Nothing is reported.
void removeOld(const std::filesystem::path& folder, int64_t age, Clock::time_point now);
// Deletes old batches, then makes a new batch folder named by a random UUID.
std::filesystem::path newBatch(const std::filesystem::path& folder);

}  // namespace PictureCopy

}  // namespace kavor
