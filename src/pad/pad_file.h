#pragma once
// The pad file: the whole pad text as UTF-8, nothing else (no header, no byte-order mark,
// no line end added). An empty pad has no file.
//
// The file is the user's writing and is never lost. A file that cannot be opened as the pad's
// text (not valid UTF-8, or larger than `sizeBound`) is moved aside whole by `read` under the
// next numbered name ("<name>.bad", "<name>.bad.2", …), before the pad can write over it, and
// the pad opens empty. A file that could not be read at all (no permission, too many open
// files, …) is left where it is: `read` gives no text and says why, and the next write of the
// same PadFile moves it aside before it writes, so that it is never written over unread; the
// caller reads it again first when the failure was a passing one (`readPending`). `takeSetAside` says once where a
// file went, so that the pad can tell the user. A folder at the file's place (or a link to
// one) is never moved, removed or written over. Writes are atomic (a temporary file in the
// same folder, fsync, rename), under the file's lock, always valid UTF-8 and readable by the
// user alone. A link at the file's place is followed: the text is read at its target and
// written beside it. Nothing is made behind a loop of links, in another user's folder, through
// a link into a folder that is not there, or where the lock cannot be had
// (StateFile::prepare): the write fails and says why.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavor {

class PadFile {
 public:
  // No pad of the user's holds more: a larger file is not read (it goes aside whole).
  static constexpr uint64_t sizeBound = uint64_t{64} << 20;

  // A write that failed: the platform's error for the file.
  class WriteFailure : public std::runtime_error {
   public:
    WriteFailure(const std::filesystem::path& path, const std::string& reason)
        : std::runtime_error("cannot write " + path.string() + ": " + reason) {}
  };
  explicit PadFile(std::filesystem::path url) : url_(std::move(url)) {}

  const std::filesystem::path& url() const { return url_; }
  // Where the first file that did not decode is kept: the same name with ".bad" added (the
  // next ones add ".bad.2", ".bad.3", …).
  std::filesystem::path badUrl() const;

  // The file's text as UTF-16; empty when there is no file, when it could not be read (it stays
  // where it is; `readFailure` says why, and so does one log line), and when it could not be
  // opened as text (it is then moved aside, one log line says where). Also removes temporary
  // files that killed writes left beside the file. Never throws.
  std::u16string read();
  // The platform's error of the last read when it failed (EISDIR for a folder at the file's
  // place); 0 when it did not.
  int readFailure() const { return readFailure_; }
  // Writes the text: an empty text removes the file (nothing to do when there is none).
  // Lone surrogates are written as U+FFFD. After a read that failed, a file at the place is
  // moved aside first, and an empty text leaves it alone. Throws WriteFailure, also for a
  // folder at the file's place, which stays as it is.
  void write(std::u16string_view text);

  // The last read failed for a passing reason: the file is where it was, unread, and should be
  // read again before the pad's text is written (a write would move it aside first).
  bool readPending() const { return pending_; }
  // Where the last reads and writes moved a file they could not open as text; once.
  std::optional<std::filesystem::path> takeSetAside();

 private:
  // Moves the file at `target` aside under its lock and notes where; `why` goes in the log.
  // False when it is still there.
  bool setAside(const std::filesystem::path& target, const std::string& why);
  // The same while the caller holds the lock.
  bool setAsideLocked(const std::filesystem::path& target, const std::string& why);

  std::filesystem::path url_;
  // The last read failed: what is at the place was never read.
  bool unread_ = false;
  // ... for a reason that may pass.
  bool pending_ = false;
  int readFailure_ = 0;
  std::optional<std::filesystem::path> setAside_;
};

}  // namespace kavor
