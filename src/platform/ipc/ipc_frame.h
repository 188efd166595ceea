#pragma once
// Frames of our inter-process layer. On the wire a frame is a 32-bit big-endian length of
// what follows, then a kind, a call id, the method name and a list of tagged plain values.
// A frame longer than `IpcFrame::ceiling`, one with more than `IpcFrame::itemCeiling` items,
// or one that does not decode exactly, ends the connection that carried it.
//
// What a frame costs its receiver grows with the bytes that arrived, never with what a length
// or count announces: the reader's room doubles as it fills, and the decoder makes no room
// for values it has not read.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
// The room is shared among the peer processes: where it is full, a connection of a process
// that holds less (with what it asks for) than another ends a connection of that other's to
// make room, so no process keeps another out by what its frames hold.
class IpcFrameBudget {
 public:
  // What one connection holds, the process at its other end and how to end it.
  struct Holder {
    pid_t process = 0;
    std::atomic<size_t> held{0};
    std::atomic<bool> ended{false};
    std::function<void()> end;
  };

  explicit IpcFrameBudget(size_t bound) : bound_(bound) {}
  IpcFrameBudget(const IpcFrameBudget&) = delete;
  IpcFrameBudget& operator=(const IpcFrameBudget&) = delete;
  // A holder for a connection of `process`; `end` ends that connection (its room comes back
  // once its reader has stopped). The budget keeps the holder only as long as its owner does.
  std::shared_ptr<Holder> holder(pid_t process, std::function<void()> end);
  // Takes `bytes`; false (and nothing taken) when that would pass the bound. For a holder,
  // where the room is full, the connections of the process that holds the most are ended, its
  // fullest first, while it holds more than the holder's process would with `bytes`, and the
  // room they give back is taken (waited for a moment).
  bool take(size_t bytes, Holder* holder = nullptr);
  void give(size_t bytes, Holder* holder = nullptr) {
    if (holder != nullptr) holder->held.fetch_sub(bytes, std::memory_order_relaxed);
    held_.fetch_sub(bytes, std::memory_order_relaxed);
  }
  size_t held() const { return held_.load(std::memory_order_relaxed); }
  size_t bound() const { return bound_; }

 private:
  bool takeIfFree(size_t bytes);
  // Ends the fullest connection of the process that holds the most, when it holds more than
  // `holder`'s process would with `bytes`; false when there is none to end.
  bool endAnother(const Holder& holder, size_t bytes);

  const size_t bound_;
  std::atomic<size_t> held_{0};
  std::mutex lock_;  // guards holders_
  std::vector<std::weak_ptr<Holder>> holders_;
};

// Takes a stream of bytes and hands out the frames in it. Its room for a body starts small
// and doubles as bytes fill it, up to the announced length, so a peer that announces a large
// frame and sends little costs little; the room of a large frame is given back after it.
class IpcFrameReader {
 public:
  enum class Step { more, frame, malformed };

  // With a budget, the room for bodies is taken from it (which outlives the reader), for
  // `holder` when given (which outlives the reader too).
  explicit IpcFrameReader(IpcFrameBudget* budget = nullptr, IpcFrameBudget::Holder* holder = nullptr)
      : budget_(budget), holder_(holder) {}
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
  IpcFrameBudget::Holder* holder_ = nullptr;
};

// Typed reading of a received value; absent when the value holds another type.
std::optional<bool> ipcBool(const IpcValue& v);
std::optional<int64_t> ipcInteger(const IpcValue& v);
const std::vector<uint8_t>* ipcBytes(const IpcValue& v);
const std::string* ipcText(const IpcValue& v);
const IpcTexts* ipcTexts(const IpcValue& v);
inline bool ipcIsAbsent(const IpcValue& v) { return std::holds_alternative<IpcAbsent>(v); }

}  // namespace kavor
