#pragma once
// Frames of our inter-process layer. On the wire a frame is a 32-bit big-endian length of
// what follows, then a kind, a call id, the method name and a list of tagged plain values.
// A frame longer than `IpcFrame::ceiling`, one with more than `IpcFrame::itemCeiling` items,
// or one that does not decode exactly, ends the connection that carried it.
//
// What a frame costs its receiver grows with the bytes that arrived, never with what a length
// or count announces: the reader's room doubles as it fills, and the decoder makes no room
// for values it has not read.
#include <atomic>
#include <cstddef>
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
  // The most items of one frame: its values and the texts of its lists together. Each item
  // takes a byte or four on the wire but some forty bytes once decoded, so without a bound a
  // frame of empty values would cost its receiver forty times its size.
  static constexpr uint32_t itemCeiling = 65536;

  Kind kind = Kind::call;
  uint64_t id = 0;
  std::string method;
  IpcValues values;

  friend bool operator==(const IpcFrame&, const IpcFrame&) = default;

  // The whole frame, length field included. Throws std::length_error when the body would
  // pass the ceiling or the frame hold more than `itemCeiling` items.
  std::vector<uint8_t> encoded() const;
  // The same frame as pieces to send in order: the frame's own fields in `head`, and byte
  // runs of the values themselves (not copied) between. Valid while the frame is unchanged.
  // Throws like `encoded`.
  struct Pieces {
    std::vector<uint8_t> head;  // every byte that is not a large run, back to back
    // Where each large run goes: after `at` bytes of `head`, `run` itself.
    struct Run {
      size_t at;
      std::span<const uint8_t> run;
    };
    std::vector<Run> runs;
    size_t size = 0;  // the whole frame's length
  };
  Pieces pieces() const;
  // Decodes a body (the bytes after the length field); absent when it is malformed:
  // an unknown kind or tag, a count or length past the end, or bytes left over.
  static std::optional<IpcFrame> decode(std::span<const uint8_t> body);
  // The body length announced by a 4-byte length field.
  static uint32_t bodyLength(const uint8_t header[headerSize]);
};

// Room for the frames of many connections together (a service's): what their readers hold and
// the calls waiting for or running in their handlers. What would pass the bound is refused.
class IpcFrameBudget {
 public:
  explicit IpcFrameBudget(size_t bound) : bound_(bound) {}
  IpcFrameBudget(const IpcFrameBudget&) = delete;
  IpcFrameBudget& operator=(const IpcFrameBudget&) = delete;
  // Takes `bytes`; false (and nothing taken) when that would pass the bound.
  bool take(size_t bytes);
  void give(size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }
  size_t held() const { return held_.load(std::memory_order_relaxed); }
  size_t bound() const { return bound_; }

 private:
  const size_t bound_;
  std::atomic<size_t> held_{0};
};

// Takes a stream of bytes and hands out the frames in it. Its room for a body starts small
// and doubles as bytes fill it, up to the announced length, so a peer that announces a large
// frame and sends little costs little; the room of a large frame is given back after it.
class IpcFrameReader {
 public:
  enum class Step { more, frame, malformed };

  // With a budget, the room for bodies is taken from it (which outlives the reader).
  explicit IpcFrameReader(IpcFrameBudget* budget = nullptr) : budget_(budget) {}
  ~IpcFrameReader();
  IpcFrameReader(const IpcFrameReader&) = delete;
  IpcFrameReader& operator=(const IpcFrameReader&) = delete;

  // Where the next bytes of the stream go; empty only when the budget refuses the room the next
  // bytes need (the stream can then carry no more frames).
  std::span<uint8_t> room();
  // Counts `n` bytes written at the start of `room()`: `frame` when they completed a frame
  // (take it with `take`), `malformed` when the stream can carry no more frames.
  Step took(size_t n);
  IpcFrame take();
  // The body length of the frame `take` hands out.
  uint32_t lengthOfTaken() const { return takenLength_; }
  // Some bytes of a frame have arrived, but not all of them.
  bool midFrame() const { return headerGot_ > 0; }
  // The bytes of room held now.
  size_t held() const { return capacity_; }

 private:
  uint8_t header_[IpcFrame::headerSize] = {};
  size_t headerGot_ = 0;
  uint32_t bodyLength_ = 0;
  uint8_t* body_ = nullptr;
  size_t capacity_ = 0;
  size_t bodyGot_ = 0;
  std::optional<IpcFrame> frame_;
  uint32_t takenLength_ = 0;
  IpcFrameBudget* budget_ = nullptr;
};

// Typed reading of a received value; absent when the value holds another type.
std::optional<bool> ipcBool(const IpcValue& v);
std::optional<int64_t> ipcInteger(const IpcValue& v);
const std::vector<uint8_t>* ipcBytes(const IpcValue& v);
const std::string* ipcText(const IpcValue& v);
const IpcTexts* ipcTexts(const IpcValue& v);
inline bool ipcIsAbsent(const IpcValue& v) { return std::holds_alternative<IpcAbsent>(v); }

}  // namespace kavor
