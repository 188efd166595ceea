/*
 * Draws a text into sheets, encodes them as PNG, and delivers the result through the pasteboard or
 * as files. Every file goes through `newBatch`, which first clears out old batches and then makes
 * a private folder, and through `writeFile`, which leaves either a whole file or none. The
 * lifetime of old batches comes from the process-wide keeping mode, guarded by its own lock. The
 * `write` operations throw `Failure`, while the file forms of `put` and `pdf` turn it into false
 * or nothing.
 */
#include "pictures/picture_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "platform/files/paths.h"
#include "platform/text/text.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

// Guards `keepingNow`, which `newBatch` reads on whatever thread writes files.
std::mutex keepingLock;
PictureCopy::Keeping keepingNow = PictureCopy::Keeping::day;

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw PictureCopy::Failure(what, path, std::error_code(error, std::generic_category()));
}

// Writes the bytes to a new file; a file that could not be written whole is removed.
void writeFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
  // O_EXCL refuses a name that already exists, so the clean-up below can only unlink a file this
  // call made. Mode 0600 lets the owner alone read and write it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) fail("cannot make the file", file, errno);
  size_t done = 0;
  // A write may take fewer bytes than asked, so each turn resumes at `done`: of 10 bytes, a write
  // that takes 4 leaves 6 for the next one.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal interrupted the call before anything was written; the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error is saved before close and unlink can overwrite errno. A return of 0 sets no
      // errno, so EIO stands in.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(file.c_str());
      fail("cannot write the file", file, error);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the file counts as written only
  // after this succeeds.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(file.c_str());
    fail("cannot write the file", file, error);
  }
}

std::string uuidText() {
  static std::mutex lock;
  static std::random_device device;
  uint8_t b[16];
  {
    // The random device is one object shared by all callers, so its draws are serialised. Four
    // 32-bit draws fill the 16 bytes.
    std::lock_guard guard(lock);
    for (int i = 0; i < 16; i += 4) {
      const uint32_t r = device();
      for (int k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
  }
  // Marks the UUID as version 4 with the standard variant while keeping the other bits random:
  // 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte 8.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the closing NUL make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// The creation time of an entry (not following links), else its modification time.
std::optional<PictureCopy::Clock::time_point> madeAt(const fs::path& entry) {
  struct statx s {};
  if (::statx(AT_FDCWD, entry.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &s) != 0) return std::nullopt;
  // Not every file system records a creation time; the returned mask tells whether the field was
  // filled.
  const statx_timestamp t = (s.stx_mask & STATX_BTIME) ? s.stx_btime : s.stx_mtime;
  return PictureCopy::Clock::time_point(std::chrono::duration_cast<PictureCopy::Clock::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

}  // namespace

PictureCopy::Keeping PictureCopy::Keeping::fromStored(const std::optional<std::string>& stored) {
  if (!stored) return day;
  return fromRawValue(*stored).value_or(day);
}

std::optional<PictureCopy::Keeping> PictureCopy::Keeping::fromRawValue(std::string_view raw) {
  for (Case c : allCases) {
    if (Keeping(c).rawValue() == raw) return Keeping(c);
  }
  return std::nullopt;
}

std::string_view PictureCopy::Keeping::rawValue() const {
  switch (case_) {
    case day: return "day";
    case week: return "week";
    case always: return "always";
  }
  return {};
}

std::optional<fs::path> PictureCopy::folder() {
  auto temporary = Paths::temporary();
  if (!temporary) return std::nullopt;
  return *temporary / "Pictures";
}

PictureCopy::Keeping PictureCopy::keeping() {
  std::lock_guard guard(keepingLock);
  return keepingNow;
}

void PictureCopy::setKeeping(Keeping mode) {
  std::lock_guard guard(keepingLock);
  keepingNow = mode;
}

std::optional<PictureCopy::Pictures> PictureCopy::pictures(std::u16string_view text, const ColumnPicture::Page& page,
                                                           const PagedPicture::Paging& paging) {
  auto paged = std::make_shared<const PagedPicture>(std::u16string(text), page, paging, 3);
  const auto& sheets = paged->sheets();
  if (sheets.empty()) return std::nullopt;
  // Each sheet is drawn and encoded on its own surface, so the sheets share nothing but the
  // typesetting, which drawing only reads: a few threads take the sheets in turn.
  const size_t count = sheets.size();
  // The slots exist before any thread starts, and each thread writes only the slots of the indexes
  // it took, so the vectors need no lock.
  std::vector<std::optional<Bitmap>> images(count);
  std::vector<std::optional<std::vector<uint8_t>>> pngs(count);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto drawSheets = [&] {
    // The flag only stops threads from taking further sheets, so relaxed order is enough here; the
    // decisive read comes after the joins.
    while (!failed.load(std::memory_order_relaxed)) {
      // Hands each index to exactly one thread. The counter may run past `count`, which tells a
      // thread that no sheet is left.
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      images[i] = sheets[i].image();
      if (images[i]) pngs[i] = images[i]->png();
      // The slot is empty both when drawing failed and when encoding failed, so one test covers
      // the two.
      if (!pngs[i]) failed = true;
    }
  };
  // At most four threads and no more than there are sheets: 3 sheets on 8 cores give 3.
  // `hardware_concurrency` may answer 0 when unknown, which the inner maximum turns into 1.
  const size_t threads = std::min<size_t>(count, std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
  std::vector<std::thread> helpers;
  // Counts from 1 because the calling thread is itself one of the workers.
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(drawSheets);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the calling thread draws the rest
    }
  }
  drawSheets();
  // The helpers use this function's locals by reference, so they must all end before the results
  // are read or the function returns.
  for (auto& helper : helpers) helper.join();
  if (failed) return std::nullopt;
  Pictures result;
  result.paged = paged;
  // Without a failure every index was taken and both its slots filled, so the optionals can be
  // opened unchecked.
  for (size_t i = 0; i < count; ++i) {
    result.images.push_back(std::move(*images[i]));
    result.pngs.push_back(std::move(*pngs[i]));
  }
  return result;
}

namespace {

// The bitmap's TIFF, encoded when first asked for; the copy of the bitmap shares its pixels
// and keeps them alive until then.
std::shared_ptr<const PromisedBytes> promisedTiff(const Bitmap& image) {
  return std::make_shared<const PromisedBytes>([image] { return image.tiff(); });
}

}  // namespace

PictureCopy::Picture PictureCopy::picture(size_t index, const Pictures& pictures) {
  // `at` throws std::out_of_range for an index past the last sheet.
  const Bitmap& image = pictures.images.at(index);
  return Picture{pictures.pngs.at(index), promisedTiff(image), image.width(), image.height()};
}

std::optional<PictureCopy::Picture> PictureCopy::picture(std::u16string_view text, const ColumnPicture::Page& page) {
  ColumnPicture column(std::u16string(text), page, 3);
  auto image = column.image();
  if (!image) return std::nullopt;
  auto png = image->png();
  if (!png) return std::nullopt;
  return Picture{std::move(*png), promisedTiff(*image), image->width(), image->height()};
}

std::optional<PictureCopy::Picture> PictureCopy::picture(std::u16string_view text, const std::string& fontName) {
  ColumnPicture::Page page = ColumnPicture::Page::copied(fontName);
  // Only this form sets the pixel budget; the overload taking a page uses that page's own limit.
  page.maximumPixels = maximumPixels;
  return picture(text, page);
}

bool PictureCopy::put(const Picture& picture, Pasteboard& pasteboard) {
  PasteboardItem item;
  item.set(Pasteboard::png, picture.png);
  item.promise(Pasteboard::tiff, picture.tiff);  // nothing promised without one
  pasteboard.clearContents();
  return pasteboard.writeObjects({std::move(item)});
}

bool PictureCopy::put(const Pictures& pictures, Pasteboard& pasteboard, const fs::path& folder) {
  if (pictures.count() == 1) return put(picture(0, pictures), pasteboard);
  std::vector<PasteboardItem> files;
  try {
    // The files are written before the pasteboard is touched, so a failure leaves its present
    // contents in place. Files already written stay in the batch until `removeOld` takes it.
    const fs::path batch = newBatch(folder);
    for (size_t i = 0; i < pictures.pngs.size(); ++i) {
      const fs::path file = batch / ("kavor-" + std::to_string(i + 1) + ".png");
      writeFile(file, pictures.pngs[i]);
      files.push_back(PasteboardItem{{}, file});
    }
  } catch (const fs::filesystem_error&) {
    return false;
  }
  pasteboard.clearContents();
  return pasteboard.writeObjects(std::move(files));
}

bool PictureCopy::putFile(const fs::path& file, Pasteboard& pasteboard) {
  pasteboard.clearContents();
  return pasteboard.writeObjects({PasteboardItem{{}, file}});
}

std::optional<fs::path> PictureCopy::pdf(std::u16string_view text, const ColumnPicture::Page& page,
                                         const fs::path& folder, Clock::time_point now) {
  PagedPicture paged(std::u16string(text), page, PagedPicture::Paging::document(), 3);
  // The PDF is made before any batch, so a text that gives no PDF leaves no empty folder behind.
  auto bytes = paged.pdf(595.28, std::string("Кавор"));
  if (!bytes) return std::nullopt;
  const std::time_t t = Clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char date[48];
  // `tm_year` counts from 1900 and `tm_mon` from 0, so 130, 0 and 9 print as 2030-01-09.
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  try {
    // `now` only dates the name; `newBatch` ages old batches by its own reading of the clock.
    const fs::path file = newBatch(folder) / (std::string("kavor-") + date + ".pdf");
    writeFile(file, *bytes);
    return file;
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
}

std::vector<fs::path> PictureCopy::write(const Pictures& pictures, const fs::path& folder) {
  const fs::path batch = newBatch(folder);
  std::vector<fs::path> files;
  for (size_t i = 0; i < pictures.pngs.size(); ++i) {
    files.push_back(batch / ("kavor-" + std::to_string(i + 1) + ".png"));
    writeFile(files.back(), pictures.pngs[i]);
  }
  return files;
}

bool PictureCopy::isPlainName(std::string_view name) {
  // The empty test must come first, since `front` needs a character. Refusing a leading dot also
  // refuses "." and "..".
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

fs::path PictureCopy::write(const std::vector<uint8_t>& bytes, const std::string& name, const fs::path& folder) {
  // Checked before `newBatch`, so a refused name neither deletes old batches nor makes a new one.
  if (!isPlainName(name)) fail("not a plain file name", fs::path(name), EINVAL);
  const fs::path file = newBatch(folder) / name;
  writeFile(file, bytes);
  return file;
}

void PictureCopy::removeOld(const fs::path& folder, int64_t age, Clock::time_point now) {
  std::error_code error;
  // A folder that does not exist yet is reported through `error`, and there is then nothing to
  // delete.
  fs::directory_iterator it(folder, error);
  if (error) return;
  // Entries are collected first and deleted after the walk, because changing a directory while
  // iterating over it may or may not show in the iteration.
  std::vector<fs::path> old;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path entry = it->path();
    if (entry.filename().string().starts_with(".")) continue;
    const auto made = madeAt(entry);
    // An entry whose times cannot be read at all is older than any age.
    if (!made || now - *made > std::chrono::seconds(age)) old.push_back(entry);
  }
  for (const auto& entry : old) fs::remove_all(entry, error);  // removes links, never their targets
}

fs::path PictureCopy::newBatch(const fs::path& folder) {
  // Under `always` the age is one day, as under `day`; only `week` keeps batches longer.
  removeOld(folder, keeping().age(), Clock::now());
  std::error_code error;
  // A folder that is already there is no error.
  fs::create_directories(folder, error);
  if (error) throw Failure("cannot make the pictures folder", folder, error);
  const fs::path batch = folder / uuidText();
  // mkdir fails on an existing name, so a returned batch is always new and empty. Mode 0700 closes
  // it to other users.
  if (::mkdir(batch.c_str(), 0700) != 0) fail("cannot make the batch folder", batch, errno);
  return batch;
}

}  // namespace kavor
