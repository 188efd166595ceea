#pragma once
// The pad file: the whole pad text as UTF-8, nothing else (no header, no byte-order mark,
// no line end added). An empty pad has no file.
//
// The file is the user's writing and is never lost. A file read whole that is not valid UTF-8
// is moved aside by `read` to the first free numbered name ("<name>.bad", "<name>.bad.2", …),
// before the pad can write over it, and the pad opens empty. A file that could not be read at
// all (no permission, too many open files, …) is left where it is: `read` throws, and the
// next write of the same PadFile moves it aside before it writes, so that it is never written
// over unread. Writes are atomic (a temporary file in the same folder, fsync, rename), under
// the file's lock, always valid UTF-8 and readable by the user alone. A link at the file's
// place is followed: the text is read at its target and written beside it.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kavor {

class PadFile {
 public:
  // A write that failed: the platform's error for the file.
  class WriteFailure : public std::runtime_error {
   public:
    WriteFailure(const std::filesystem::path& path, const std::string& reason)
        : std::runtime_error("cannot write " + path.string() + ": " + reason) {}
  };
  // A read that failed (its code is the platform's error): the file is where it was.
  class ReadFailure : public std::system_error {
   public:
    using std::system_error::system_error;
  };

  explicit PadFile(std::filesystem::path url) : url_(std::move(url)) {}

  const std::filesystem::path& url() const { return url_; }
  // Where the first file that did not decode is kept: the same name with ".bad" added (the
  // next ones add ".bad.2", ".bad.3", …).
  std::filesystem::path badUrl() const;

  // The file's text as UTF-16; empty when there is no file, or when it did not decode (it is
  // then moved aside, one log line says where). Throws ReadFailure when the file could not
  // be read. Also removes temporary files that killed writes left beside the file.
  std::u16string read();
  // Writes the text: an empty text removes the file (nothing to do when there is none).
  // Lone surrogates are written as U+FFFD. After a read that failed, a file at the place is
  // moved aside first, and an empty text leaves it alone. Throws WriteFailure.
  void write(std::u16string_view text);

 private:
  std::filesystem::path url_;
  // The last read failed: what is at the place was never read.
  bool unread_ = false;
};

}  // namespace kavor
