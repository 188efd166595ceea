/*
 * Provides the two storages behind a shared byte buffer, a vector in memory and a private
 * read-only file mapping, plus a plain whole-file read into a string. Callers hold either storage
 * through the same base pointer, and the last shared owner frees the memory or removes the
 * mapping.
 */
#include "platform/ipc/byte_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kavor {

namespace {

class VectorBuffer final : public ByteBuffer {
 public:
  explicit VectorBuffer(std::vector<uint8_t> v) : bytes_(std::move(v)) {}
  std::span<const uint8_t> bytes() const override { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class MappedBuffer final : public ByteBuffer {
 public:
  MappedBuffer(void* base, size_t size) : base_(base), size_(size) {}
  ~MappedBuffer() override {
    if (base_ != nullptr) munmap(base_, size_);
  }
  // A copy would unmap the same pages a second time.
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;
  std::span<const uint8_t> bytes() const override {
    // An empty file has no mapping, so the span points at a static byte with size 0 and its data
    // pointer is still not null.
    return {static_cast<const uint8_t*>(base_ ? base_ : static_cast<const void*>(&empty_)), size_};
  }

 private:
  void* base_;
  size_t size_;
  static inline const uint8_t empty_ = 0;
};

}  // namespace

std::shared_ptr<const ByteBuffer> ByteBuffer::copy(std::span<const uint8_t> bytes) {
  return std::make_shared<VectorBuffer>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::shared_ptr<const ByteBuffer> ByteBuffer::take(std::vector<uint8_t> bytes) {
  return std::make_shared<VectorBuffer>(std::move(bytes));
}

std::shared_ptr<const ByteBuffer> ByteBuffer::take(std::string bytes) {
  // A vector cannot adopt a string's storage, so this overload copies the bytes, unlike the vector
  // one.
  return std::make_shared<VectorBuffer>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::shared_ptr<const ByteBuffer> ByteBuffer::map(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Closing may overwrite errno, so it is saved first.
    int e = errno;
    ::close(fd);
    throw std::system_error(e, std::generic_category(), path.string());
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::system_error(EISDIR, std::generic_category(), path.string());
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* base = nullptr;
  // mmap rejects a length of 0, so an empty file keeps the null base.
  if (size > 0) {
    base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED) {
      int e = errno;
      ::close(fd);
      throw std::system_error(e, std::generic_category(), path.string());
    }
  }
  ::close(fd);
  // The mapping stays valid after its descriptor is closed.
  return std::make_shared<MappedBuffer>(base, size);
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file sets the fail bit on the string stream, not on the input, so it yields an empty
  // string rather than an absent one.
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

}  // namespace kavor
