#include "pad/pad_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/files/file_lock.h"
#include "platform/system/log.h"
#include "platform/text/text.h"

namespace kavor {

std::filesystem::path PadFile::badUrl() const { return StateFile::setAsideName(url_, 1); }

std::u16string PadFile::read() {
  const std::filesystem::path target = StateFile::target(url_);
  // Under the file's lock no write is at work: a temporary file beside it was left by a
  // write that was killed.
  StateFile::removeStaleTemporariesLocked(target);
  StateFile::Read read = StateFile::read(target);
  switch (read.outcome) {
    case StateFile::Read::Outcome::missing:
      unread_ = false;
      return {};
    case StateFile::Read::Outcome::failed:
      unread_ = true;
      throw ReadFailure(read.error, std::generic_category(), "cannot read " + target.string());
    case StateFile::Read::Outcome::text:
      break;
  }
  unread_ = false;
  if (isValidUtf8(read.text)) return toUtf16(read.text);
  FileLock lock(StateFile::lockFileOf(target));
  const StateFile::SetAside aside = StateFile::setAside(target);
  if (aside.outcome == StateFile::SetAside::Outcome::failed) {
    // Still there: the next write must not replace it.
    unread_ = true;
    logLine("the pad file " + target.string() + " is not valid UTF-8 and could not be moved aside: " +
            std::strerror(aside.error));
  } else if (aside.outcome == StateFile::SetAside::Outcome::moved) {
    logLine("the pad file " + target.string() + " is not valid UTF-8; it was moved to " + aside.to.string() +
            " and the pad opens empty");
  }
  return {};
}

void PadFile::write(std::u16string_view text) {
  const std::filesystem::path target = StateFile::target(url_);
  std::error_code ec;
  if (text.empty() && unread_) return;  // what is there was never read: it stays
  if (text.empty()) {
    if (!std::filesystem::remove(target, ec) && ec) throw WriteFailure(target, ec.message());
    return;
  }
  const auto folder = target.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) throw WriteFailure(target, ec.message());
  }
  FileLock lock(StateFile::lockFileOf(target));
  if (unread_) {
    const StateFile::SetAside aside = StateFile::setAside(target);
    if (aside.outcome == StateFile::SetAside::Outcome::failed)
      throw WriteFailure(target, std::string("the file there was never read and could not be moved aside: ") +
                                     std::strerror(aside.error));
    if (aside.outcome == StateFile::SetAside::Outcome::moved)
      logLine("the pad file " + target.string() + " could not be read when the pad opened; it was moved to " +
              aside.to.string() + " before the pad was saved");
    unread_ = false;
  }
  if (!writeFileAtomically(target, fromUtf16(text), 0600)) {
    throw WriteFailure(target, std::strerror(errno));
  }
}

}  // namespace kavor
