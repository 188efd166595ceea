#include "pad/pad_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/text.h"

namespace kavor {

std::filesystem::path PadFile::badUrl() const {
  std::filesystem::path bad = url_;
  bad += ".bad";
  return bad;
}

void PadFile::moveAside(const std::string& why) const {
  std::error_code ec;
  std::filesystem::rename(url_, badUrl(), ec);
  if (ec) {
    logLine("the pad file " + url_.string() + " " + why + " and could not be moved aside: " + ec.message());
  } else {
    logLine("the pad file " + url_.string() + " " + why + "; it was moved to " + badUrl().string() +
            " and the pad opens empty");
  }
}

std::u16string PadFile::read() const {
  const int fd = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    moveAside(std::string("cannot be read (") + std::strerror(errno) + ")");
    return {};
  }
  std::string bytes;
  struct stat st {};
  int readError = 0;
  if (::fstat(fd, &st) != 0) {
    readError = errno;
  } else if (!S_ISREG(st.st_mode)) {
    readError = EISDIR;
  } else if (st.st_size > 0) {
    bytes.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[1 << 16];
  while (readError == 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readError = errno;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (readError != 0) {
    moveAside(std::string("cannot be read (") + std::strerror(readError) + ")");
    return {};
  }
  if (!isValidUtf8(bytes)) {
    moveAside("is not valid UTF-8");
    return {};
  }
  return toUtf16(bytes);
}

void PadFile::write(std::u16string_view text) const {
  if (text.empty()) {
    std::error_code ec;
    if (!std::filesystem::remove(url_, ec) && ec) throw WriteFailure(url_, ec.message());
    return;
  }
  std::error_code ec;
  const auto folder = url_.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) throw WriteFailure(url_, ec.message());
  }
  if (!writeFileAtomically(url_, fromUtf16(text), 0600)) {
    throw WriteFailure(url_, std::strerror(errno));
  }
}

}  // namespace kavor
