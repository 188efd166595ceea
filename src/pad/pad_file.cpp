#include "pad/pad_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/files/atomic_file.h"
#include "platform/files/file_lock.h"
#include "platform/system/log.h"
#include "platform/text/text.h"

namespace kavor {

std::filesystem::path PadFile::badUrl() const { return StateFile::setAsideName(url_, 1); }

std::optional<std::filesystem::path> PadFile::takeSetAside() { return std::exchange(setAside_, std::nullopt); }

bool PadFile::setAside(const std::filesystem::path& target, const std::string& why) {
  // Moved aside under the file's lock, and only where a save could be made: nothing is made in
  // another user's folder, not even a new name.
  std::optional<FileLock> lock;
  if (const auto blocked = StateFile::prepare(url_, target, StateFile::lockFileOf(target), lock)) {
    unread_ = true;
    logLine("the pad file " + target.string() + " " + why + " and could not be moved aside: it " + blocked->why());
    return false;
  }
  return setAsideLocked(target, why);
}

bool PadFile::setAsideLocked(const std::filesystem::path& target, const std::string& why) {
  const StateFile::SetAside aside = StateFile::setAside(target);
  if (aside.outcome == StateFile::SetAside::Outcome::failed) {
    // Still there: the next write must not replace it.
    unread_ = true;
    logLine("the pad file " + target.string() + " " + why + " and could not be moved aside: " +
            std::strerror(aside.error));
    return false;
  }
  unread_ = pending_ = false;
  if (aside.outcome == StateFile::SetAside::Outcome::moved) {
    setAside_ = aside.to;
    logLine("the pad file " + target.string() + " " + why + "; it was moved to " + aside.to.string());
  }
  return true;
}

std::u16string PadFile::read() {
  const std::filesystem::path target = StateFile::target(url_);
  // Under the file's lock no write is at work: a temporary file beside it was left by a
  // write that was killed.
  StateFile::removeStaleTemporariesLocked(target);
  StateFile::Read read = StateFile::read(target, sizeBound);
  // A read tried again after a passing failure says nothing new while it fails the same way.
  const int failedBefore = pending_ ? readFailure_ : 0;
  unread_ = pending_ = false;
  readFailure_ = 0;
  switch (read.outcome) {
    case StateFile::Read::Outcome::missing:
      return {};
    case StateFile::Read::Outcome::notAFile:
      logLine("the pad file " + target.string() + " is not a file (a folder stands there): the pad opens empty and " +
              "never writes there");
      readFailure_ = EISDIR;
      return {};
    case StateFile::Read::Outcome::failed:
      unread_ = true;
      pending_ = read.passing();
      if (read.error != failedBefore)
        logLine("the pad file " + target.string() + " could not be read (" + std::strerror(read.error) +
                "): the pad opens empty, and the file is left where it is" +
                (pending_ ? " and read again before the pad is saved" : ""));
      readFailure_ = read.error;
      return {};
    case StateFile::Read::Outcome::tooLarge:
      setAside(target, "is larger than " + StateFile::sizeText(sizeBound) + " and was not opened");
      return {};
    case StateFile::Read::Outcome::text:
      break;
  }
  if (!isValidUtf8(read.text)) {
    setAside(target, "is not valid UTF-8");
    return {};
  }
  try {
    return toUtf16(read.text);
  } catch (const std::bad_alloc&) {
    unread_ = pending_ = true;
    logLine("the pad file " + target.string() + " could not be read (" + std::strerror(ENOMEM) +
            "): the pad opens empty, and the file is left where it is and read again before the pad is saved");
    readFailure_ = ENOMEM;
    return {};
  }
}

void PadFile::write(std::u16string_view text) {
  const std::filesystem::path target = StateFile::target(url_);
  // A folder at the place (or at the end of a link) is the user's: never removed or replaced.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw WriteFailure(target, "it is not a file (a folder stands there), and it is left as it is");
  if (text.empty() && unread_) return;  // what is there was never read: it stays
  if (text.empty()) {
    if (::lstat(target.c_str(), &st) != 0) return;  // nothing there
    // Nor is a file removed from another user's folder, or one every user may write in.
    if (const auto blocked = StateFile::blocked(url_, target, StateFile::lockFileOf(target)))
      throw WriteFailure(target, "it " + blocked->why());
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) throw WriteFailure(target, std::strerror(errno));
    return;
  }
  // Nothing is made behind a loop of links, in another user's folder, through a link into a
  // folder that is not there (the text waits in the pad until it is), or without the lock.
  std::optional<FileLock> lock;
  if (const auto blocked = StateFile::prepare(url_, target, StateFile::lockFileOf(target), lock))
    throw WriteFailure(target, "it " + blocked->why());
  if (unread_ && !setAsideLocked(target, "could not be read when the pad opened"))
    throw WriteFailure(target, "the file there was never read and could not be moved aside");
  if (!writeFileAtomically(target, fromUtf16(text), 0600, false)) {
    throw WriteFailure(target, std::strerror(errno));
  }
}

}  // namespace kavor
