/*
 * Reads a whole small file through one descriptor, so the type and size checks apply to the very
 * file whose bytes are returned.
 */
#include "update/files/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavor {

std::optional<std::string> readStateFile(const std::filesystem::path& path, size_t limit) {
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= limit) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[16384];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        out = std::move(bytes);
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
      // The file may have grown since fstat, so the bound is checked again.
      if (bytes.size() > limit) break;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace kavor
