#pragma once
// The pad file: the whole pad text as UTF-8, nothing else (no header, no byte-order mark,
// no line end added). An empty pad has no file.
//
// The file is the user's writing and is never lost: a file that cannot be read or is not
// valid UTF-8 is moved aside to "<name>.bad" (replacing an older one) by `read`, before the
// pad can write over it, and the pad opens empty. Writes are atomic (a temporary file in
// the same folder, fsync, rename), always valid UTF-8 and readable by the user alone.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavor {

class PadFile {
 public:
  // A write that failed: the platform's error for the file.
  class WriteFailure : public std::runtime_error {
   public:
    WriteFailure(const std::filesystem::path& path, const std::string& reason)
        : std::runtime_error("cannot write " + path.string() + ": " + reason) {}
  };

  explicit PadFile(std::filesystem::path url) : url_(std::move(url)) {}

  const std::filesystem::path& url() const { return url_; }
  // Where an unreadable file is kept: the same name with ".bad" added.
  std::filesystem::path badUrl() const;

  // The file's text as UTF-16; empty when there is no file. A file that cannot be read or
  // decoded is moved aside (one log line says so) and reads as empty.
  std::u16string read() const;
  // Writes the text: an empty text removes the file (nothing to do when there is none).
  // Lone surrogates are written as U+FFFD. Throws WriteFailure.
  void write(std::u16string_view text) const;

 private:
  void moveAside(const std::string& why) const;

  std::filesystem::path url_;
};

}  // namespace kavor
