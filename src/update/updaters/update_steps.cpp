/*
 * Carries an update from the server to the disk in separate steps: resolve an address, fetch bytes
 * under a limit, check them, and write them under a fresh name. The two fetching functions turn
 * transport exceptions into Failure values, so their callers branch on the variant; `origin`
 * throws instead. No state is kept between calls, so the order of the steps, and the renaming of a
 * written file, belong to the caller.
 */
#include "update/updaters/update_steps.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "update/manifests/crypto.h"

namespace kavor::UpdateSteps {

Url origin(const std::string& api) {
  const std::optional<Url> parsed = Url::parse(api);
  if (!parsed || !parsed->isOrigin() || parsed->host.empty())
    throw std::invalid_argument("the update server's address must be an origin without a path: " + api);
  Url url = *parsed;
  url.path.clear();
  return url;
}

Fetched manifest(DataTransport& transport, const Url& url, int64_t limit, const std::function<void()>& reached) {
  std::string body;
  try {
    body = transport.get(url.text(), limit);
  } catch (const DataTransport::Refused& refused) {
    reached();
    return Failure::ofStatus(refused.status());
  } catch (const std::exception&) {
    return Failure::network();
  }
  // This comes before the size test because an oversized body is still an answer: the check is
  // recorded even though the manifest is then refused.
  reached();
  if (static_cast<int64_t>(body.size()) > limit) return Failure::manifest();
  return body;
}

std::optional<Url> source(const Url& api, std::string_view path) {
  std::optional<Url> resolved = api.resolvingAbsolutePath(path);
  if (!resolved || resolved->host != api.host || resolved->scheme != api.scheme) return std::nullopt;
  return resolved;
}

Fetched download(DataTransport& transport, const Url& url, int64_t size, const std::string& sha256,
                 const std::string& name) {
  std::string bytes;
  try {
    bytes = transport.get(url.text(), size);
  } catch (const DataTransport::Refused& refused) {
    return Failure::ofStatus(refused.status());
  } catch (const std::exception&) {
    return Failure::network();
  }
  if (!matches(bytes, size, sha256)) return Failure::hash(name);
  return bytes;
}

bool matches(std::string_view bytes, int64_t size, const std::string& sha256) {
  // The length is compared first, so bytes of the wrong size are never hashed.
  return static_cast<int64_t>(bytes.size()) == size && Crypto::sha256Hex(bytes) == sha256;
}

std::string uuid() {
  Crypto::ready();
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  // These two lines set the version 4 and variant bits of a random UUID and leave the other 122
  // bits random: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

std::string incomingName() { return ".incoming-" + uuid(); }

bool writeNewFile(const std::filesystem::path& path, std::string_view data) {
  // O_EXCL makes the call fail when the name is taken, even by a dangling link, so existing
  // content is never truncated or overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // An interrupted write is repeated from the same position; a short one moves `p` on, and the
    // loop sends the rest. Empty data skips the loop and leaves an empty file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  // `close` stands on the left so that it runs even after a failed sync; the other way round, the
  // descriptor would leak.
  return ::close(fd) == 0 && synced;
}

}  // namespace kavor::UpdateSteps
