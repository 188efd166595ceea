#pragma once
// Immutable byte buffers shared by std::shared_ptr: a copy held in memory, or a whole
// file mapped read-only (never rewritten in place: new content arrives under a new name).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kavor {

class ByteBuffer {
 public:
  virtual ~ByteBuffer() = default;
  virtual std::span<const uint8_t> bytes() const = 0;
  const uint8_t* data() const { return bytes().data(); }
  size_t size() const { return bytes().size(); }

  static std::shared_ptr<const ByteBuffer> copy(std::span<const uint8_t> bytes);
  static std::shared_ptr<const ByteBuffer> take(std::vector<uint8_t> bytes);
  static std::shared_ptr<const ByteBuffer> take(std::string bytes);
  // Maps the whole file read-only. Throws std::system_error when it cannot be opened or mapped.
  static std::shared_ptr<const ByteBuffer> map(const std::filesystem::path& path);
};

// Reads a whole (small) file; absent when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace kavor
