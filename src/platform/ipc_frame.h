#pragma once
// Frames of our inter-process layer. On the wire a frame is a 32-bit big-endian length of
// what follows, then a kind, a call id, the method name and a list of tagged plain values.
// A frame longer than `IpcFrame::ceiling`, or one that does not decode exactly, ends the
// connection that carried it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kavor {

// The plain values that cross between processes.
struct IpcAbsent {
  friend bool operator==(const IpcAbsent&, const IpcAbsent&) = default;
};
struct IpcBytes {
  std::vector<uint8_t> bytes;
  friend bool operator==(const IpcBytes&, const IpcBytes&) = default;
};
using IpcTexts = std::vector<std::string>;
using IpcValue = std::variant<IpcAbsent, bool, int64_t, IpcBytes, std::string, IpcTexts>;
using IpcValues = std::vector<IpcValue>;

struct IpcFrame {
  enum class Kind : uint8_t { call = 1, reply = 2, error = 3 };

  // The largest frame body: the largest kept picture (64 MiB) plus room for the rest.
  static constexpr uint32_t ceiling = 64u * 1024 * 1024 + 4096;
  // Bytes before the body: the length field.
  static constexpr size_t headerSize = 4;

  Kind kind = Kind::call;
  uint64_t id = 0;
  std::string method;
  IpcValues values;

  friend bool operator==(const IpcFrame&, const IpcFrame&) = default;

  // The whole frame, length field included. Throws std::length_error when the body would
  // pass the ceiling.
  std::vector<uint8_t> encoded() const;
  // Decodes a body (the bytes after the length field); absent when it is malformed:
  // an unknown kind or tag, a count or length past the end, or bytes left over.
  static std::optional<IpcFrame> decode(std::span<const uint8_t> body);
  // The body length announced by a 4-byte length field.
  static uint32_t bodyLength(const uint8_t header[headerSize]);
};

// Typed reading of a received value; absent when the value holds another type.
std::optional<bool> ipcBool(const IpcValue& v);
std::optional<int64_t> ipcInteger(const IpcValue& v);
const std::vector<uint8_t>* ipcBytes(const IpcValue& v);
const std::string* ipcText(const IpcValue& v);
const IpcTexts* ipcTexts(const IpcValue& v);
inline bool ipcIsAbsent(const IpcValue& v) { return std::holds_alternative<IpcAbsent>(v); }

}  // namespace kavor
