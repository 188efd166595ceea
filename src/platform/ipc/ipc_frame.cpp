/*
 * Turns call frames into bytes and back, and bounds the memory that half-received ones hold. One
 * writing routine serves both the flat encoding and the one that leaves large runs in place. On
 * the receiving side the caller fills the span from `room`, reports the count to `took`, and after
 * `Step::frame` collects the result with `take`. The reader draws each growth of its buffer from a
 * shared budget, which may end another process's connection to find the room.
 */
#include "platform/ipc/ipc_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <thread>

namespace kavor {

namespace {

// These numbers travel on the wire as the byte before each value, so `write` and `decode` must
// agree on them, and so must the processes at both ends.
enum Tag : uint8_t { tagAbsent = 0, tagBool = 1, tagInteger = 2, tagBytes = 3, tagText = 4, tagTexts = 5 };

// The largest method name; every method of ours is far shorter.
constexpr size_t methodCeiling = 255;

// Byte runs at least this long are sent from where they lie instead of being copied.
constexpr size_t runInPlace = 4096;

// The reader's first room for a body, and the most room it keeps between frames.
constexpr size_t firstRoom = 64 * 1024;
constexpr size_t keptRoom = 1024 * 1024;

// The items of a frame: its values and the texts of its lists.
size_t itemsOf(const IpcValues& values) {
  size_t items = values.size();
  for (const IpcValue& v : values) {
    if (auto list = std::get_if<IpcTexts>(&v)) items += list->size();
  }
  return items;
}

// Appends big-endian fields to `out`. Given `runs`, it only notes where a large run belongs, so
// `out` alone is then not the whole frame.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out, std::vector<IpcFrame::Pieces::Run>* runs = nullptr)
      : out_(out), runs_(runs) {}
  // Bytes written so far, runs left in place included.
  size_t size() const { return out_.size() + inPlace_; }
  void u8(uint8_t v) { out_.push_back(v); }
  void u32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<uint8_t>(v >> shift));
  }
  void u64(uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out_.push_back(static_cast<uint8_t>(v >> shift));
  }
  void raw(const void* data, size_t size) {
    if (size > IpcFrame::ceiling) throw std::length_error("frame over the ceiling");
    auto p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  void sized(const void* data, size_t size) {
    // Checked before the cast below, which would cut a size over 32 bits to a wrong length.
    if (size > IpcFrame::ceiling) throw std::length_error("frame over the ceiling");
    u32(static_cast<uint32_t>(size));
    if (runs_ && size >= runInPlace) {
      // `at` counts bytes of `out` only, not earlier runs left in place. The length field is
      // already written, so the run follows it directly.
      runs_->push_back({out_.size(), {static_cast<const uint8_t*>(data), size}});
      inPlace_ += size;
      return;
    }
    raw(data, size);
  }

 private:
  std::vector<uint8_t>& out_;
  std::vector<IpcFrame::Pieces::Run>* runs_;
  size_t inPlace_ = 0;
};

// Writes the whole frame, length field included, into `out` (and `runs`, see Writer).
void write(const IpcFrame& f, std::vector<uint8_t>& out, std::vector<IpcFrame::Pieces::Run>* runs) {
  if (f.method.size() > methodCeiling) throw std::length_error("method name too long");
  if (itemsOf(f.values) > IpcFrame::itemCeiling) throw std::length_error("frame with too many items");
  // 14 is the fixed part of a body: kind 1, id 8, method length 1, value count 4. Below, 5 is a
  // tag and a length, and 9 a tag and an integer. Lists are counted as 9 whatever they hold, so
  // this only guides the reservation and is no limit.
  size_t estimate = IpcFrame::headerSize + 14 + f.method.size();
  for (const IpcValue& v : f.values) {
    if (auto bytes = std::get_if<IpcBytes>(&v)) estimate += 5 + (runs && bytes->bytes.size() >= runInPlace ? 0 : bytes->bytes.size());
    else if (auto t = std::get_if<std::string>(&v)) estimate += 5 + (runs && t->size() >= runInPlace ? 0 : t->size());
    else estimate += 9;
  }
  out.clear();
  out.reserve(std::min<size_t>(estimate, IpcFrame::headerSize + IpcFrame::ceiling + 16));
  // Holds the place of the length field, which is filled in at the end, once the body's size is
  // known.
  out.resize(IpcFrame::headerSize, 0);
  Writer w(out, runs);
  w.u8(static_cast<uint8_t>(f.kind));
  w.u64(f.id);
  w.u8(static_cast<uint8_t>(f.method.size()));
  w.raw(f.method.data(), f.method.size());
  w.u32(static_cast<uint32_t>(f.values.size()));
  for (const IpcValue& v : f.values) {
    if (std::holds_alternative<IpcAbsent>(v)) {
      w.u8(tagAbsent);
    } else if (auto b = std::get_if<bool>(&v)) {
      w.u8(tagBool);
      w.u8(*b ? 1 : 0);
    } else if (auto i = std::get_if<int64_t>(&v)) {
      w.u8(tagInteger);
      w.u64(static_cast<uint64_t>(*i));
    } else if (auto bytes = std::get_if<IpcBytes>(&v)) {
      w.u8(tagBytes);
      w.sized(bytes->bytes.data(), bytes->bytes.size());
    } else if (auto t = std::get_if<std::string>(&v)) {
      w.u8(tagText);
      w.sized(t->data(), t->size());
    } else if (auto list = std::get_if<IpcTexts>(&v)) {
      w.u8(tagTexts);
      w.u32(static_cast<uint32_t>(list->size()));
      for (const std::string& s : *list) w.sized(s.data(), s.size());
    }
    // Tested after each value, so writing stops at the value that passes the ceiling instead of
    // going on through the rest.
    if (w.size() - IpcFrame::headerSize > IpcFrame::ceiling) throw std::length_error("frame over the ceiling");
  }
  size_t body = w.size() - IpcFrame::headerSize;
  if (body > IpcFrame::ceiling) throw std::length_error("frame over the ceiling");
  // Most significant byte first: a body of 300 bytes gives 0, 0, 1, 44.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(body >> (24 - 8 * i));
}

// Reads fields from the front of a span it does not own. A failed read may already have consumed
// the length before it, so the caller must give up the whole body.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  bool u8(uint8_t& v) {
    if (left() < 1) return false;
    v = in_[pos_++];
    return true;
  }
  bool u32(uint32_t& v) {
    if (left() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | in_[pos_++];
    return true;
  }
  bool u64(uint64_t& v) {
    if (left() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | in_[pos_++];
    return true;
  }
  // A length-prefixed run of bytes, checked against what is left before anything is copied.
  bool sized(std::span<const uint8_t>& run) {
    uint32_t n = 0;
    if (!u32(n) || n > left()) return false;
    // A view into the input, not a copy; it must be copied out before the input buffer is reused
    // or freed.
    run = in_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  size_t left() const { return in_.size() - pos_; }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

std::string text(std::span<const uint8_t> run) { return std::string(run.begin(), run.end()); }

}  // namespace

std::vector<uint8_t> IpcFrame::encoded() const {
  std::vector<uint8_t> out;
  write(*this, out, nullptr);
  return out;
}

// For a three-letter method and one value of 5000 bytes, `head` gets 4 + 14 + 3 + 5 = 26 bytes,
// the run has `at` 26, and `size` is 5026.
IpcFrame::Pieces IpcFrame::pieces() const {
  Pieces p;
  write(*this, p.head, &p.runs);
  p.size = p.head.size();
  for (const auto& r : p.runs) p.size += r.run.size();
  return p;
}

uint32_t IpcFrame::bodyLength(const uint8_t header[headerSize]) {
  return (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) |
         uint32_t(header[3]);
}

std::optional<IpcFrame> IpcFrame::decode(std::span<const uint8_t> body) {
  if (body.size() > ceiling) return std::nullopt;
  Reader r(body);
  IpcFrame f;
  uint8_t kind = 0;
  if (!r.u8(kind) || kind < 1 || kind > 3) return std::nullopt;
  f.kind = static_cast<Kind>(kind);
  if (!r.u64(f.id)) return std::nullopt;
  uint8_t methodLength = 0;
  if (!r.u8(methodLength) || methodLength > r.left()) return std::nullopt;
  // The method name is the only run with a one-byte length.
  for (uint8_t k = 0; k < methodLength; ++k) {
    uint8_t c = 0;
    // Cannot fail, since the length was checked against what is left.
    r.u8(c);
    f.method.push_back(static_cast<char>(c));
  }
  std::span<const uint8_t> run;
  uint32_t count = 0;
  // Every value takes at least one byte, so a count past what is left is malformed. Room is
  // made as values are read, never for the count itself.
  if (!r.u32(count) || count > r.left() || count > itemCeiling) return std::nullopt;
  size_t items = count;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t tag = 0;
    if (!r.u8(tag)) return std::nullopt;
    switch (tag) {
      case tagAbsent:
        f.values.emplace_back(IpcAbsent{});
        break;
      case tagBool: {
        uint8_t b = 0;
        // Bytes other than 0 and 1 are refused, so a bool has a single encoding.
        if (!r.u8(b) || b > 1) return std::nullopt;
        f.values.emplace_back(b == 1);
        break;
      }
      case tagInteger: {
        uint64_t u = 0;
        if (!r.u64(u)) return std::nullopt;
        f.values.emplace_back(static_cast<int64_t>(u));
        break;
      }
      case tagBytes:
        if (!r.sized(run)) return std::nullopt;
        f.values.emplace_back(IpcBytes{std::vector<uint8_t>(run.begin(), run.end())});
        break;
      case tagText:
        if (!r.sized(run)) return std::nullopt;
        f.values.emplace_back(text(run));
        break;
      case tagTexts: {
        uint32_t n = 0;
        // Each text takes at least its 4-byte length.
        if (!r.u32(n) || n > r.left() / 4) return std::nullopt;
        // The sum is 64 bits wide on common 64-bit platforms and is tested before the list is
        // read, so many lists cannot pass the ceiling together.
        items += n;
        if (items > itemCeiling) return std::nullopt;
        IpcTexts list;
        for (uint32_t k = 0; k < n; ++k) {
          if (!r.sized(run)) return std::nullopt;
          list.push_back(text(run));
        }
        f.values.emplace_back(std::move(list));
        break;
      }
      default:
        return std::nullopt;
    }
  }
  if (r.left() != 0) return std::nullopt;
  return f;
}

bool IpcFrameBudget::takeIfFree(size_t bytes) {
  size_t held = held_.load(std::memory_order_relaxed);
  do {
    // The first test keeps the subtraction from wrapping. With a bound of 100 and 70 held, asking
    // for 40 fails because 70 > 60. A failed exchange reloads `held`, so the test is repeated on
    // the new value.
    if (bytes > bound_ || held > bound_ - bytes) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

std::shared_ptr<IpcFrameBudget::Holder> IpcFrameBudget::holder(pid_t process, std::function<void()> end) {
  auto h = std::make_shared<Holder>();
  h->process = process;
  h->end = std::move(end);
  std::lock_guard guard(lock_);
  // Dropping expired entries here keeps the list from growing with connections long gone.
  std::erase_if(holders_, [](const std::weak_ptr<Holder>& w) { return w.expired(); });
  holders_.push_back(h);
  return h;
}

bool IpcFrameBudget::endAnother(const Holder& holder, size_t bytes) {
  std::shared_ptr<Holder> fullest;
  {
    std::lock_guard guard(lock_);
    std::map<pid_t, size_t> byProcess;
    std::map<pid_t, std::shared_ptr<Holder>> fullestOf;
    for (const auto& weak : holders_) {
      auto h = weak.lock();
      if (!h) continue;
      const size_t held = h->held.load(std::memory_order_relaxed);
      // Connections already ended still count, because their room is not back yet; they are only
      // passed over as the next one to end.
      byProcess[h->process] += held;
      auto& f = fullestOf[h->process];
      if (!h->ended.load() && (!f || held > f->held.load(std::memory_order_relaxed))) f = h;
    }
    const size_t own = byProcess[holder.process] + bytes;
    size_t most = 0;
    for (const auto& [process, held] : byProcess) {
      // If this process holds 10 and asks for 20, its mark is 30: another holding 30 is left
      // alone, one holding 50 is chosen. The strict comparison keeps two equal processes from
      // ending each other's connections in turn.
      if (process == holder.process || held <= std::max(most, own)) continue;
      most = held;
      fullest = fullestOf[process];
    }
    // The process holding the most holds no more than this one would: nothing is ended.
    if (most == 0) return false;
  }
  // Its connections already ended give their room back as their readers stop.
  if (!fullest) return true;
  // Marked first, so a later round picks another connection. `end` runs after the lock is
  // released, and the shared pointer keeps the holder alive meanwhile.
  fullest->ended.store(true);
  if (fullest->end) fullest->end();
  return true;
}

bool IpcFrameBudget::take(size_t bytes, Holder* holder) {
  if (!takeIfFree(bytes)) {
    // Without a holder there is no process to compare with, so a full budget refuses at once.
    if (holder == nullptr) return false;
    // A reader that ends stops within moments; the wait is bounded all the same.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      if (!endAnother(*holder, bytes) || std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (takeIfFree(bytes)) break;
    }
  }
  if (holder != nullptr) holder->held.fetch_add(bytes, std::memory_order_relaxed);
  return true;
}

// `capacity_` equals what this reader has taken from the budget, so giving it back settles the
// account even in the middle of a frame.
IpcFrameReader::~IpcFrameReader() {
  std::free(body_);
  if (budget_) budget_->give(capacity_, holder_);
}

std::span<uint8_t> IpcFrameReader::room() {
  if (headerGot_ < IpcFrame::headerSize) return {header_ + headerGot_, IpcFrame::headerSize - headerGot_};
  if (bodyGot_ == capacity_) {
    // Full: double the room, never past the announced length. realloc moves a large block's
    // pages without copying them.
    size_t grown = std::min<size_t>(bodyLength_, std::max(firstRoom, capacity_ * 2));
    if (budget_ && !budget_->take(grown - capacity_, holder_)) return {};
    void* more = std::realloc(body_, grown);
    // On failure the old block stays valid and owned by `body_`, so just the growth is given back
    // and the destructor frees the rest.
    if (more == nullptr) {
      if (budget_) budget_->give(grown - capacity_, holder_);
      throw std::bad_alloc();
    }
    body_ = static_cast<uint8_t*>(more);
    capacity_ = grown;
  }
  // Kept room may exceed this body; the smaller of the two stops the caller from reading into the
  // next frame.
  return {body_ + bodyGot_, std::min<size_t>(capacity_, bodyLength_) - bodyGot_};
}

// `n` must not exceed the span `room` returned. The length field may arrive in parts, so its bytes
// are counted too.
IpcFrameReader::Step IpcFrameReader::took(size_t n) {
  if (headerGot_ < IpcFrame::headerSize) {
    headerGot_ += n;
    if (headerGot_ < IpcFrame::headerSize) return Step::more;
    bodyLength_ = IpcFrame::bodyLength(header_);
    if (bodyLength_ == 0 || bodyLength_ > IpcFrame::ceiling) return Step::malformed;
    bodyGot_ = 0;
    return Step::more;
  }
  bodyGot_ += n;
  if (bodyGot_ < bodyLength_) return Step::more;
  // Decoding copies the values out, so the buffer may be reused or freed below. A frame not yet
  // taken is overwritten here.
  frame_ = IpcFrame::decode({body_, bodyLength_});
  takenLength_ = bodyLength_;
  headerGot_ = 0;
  bodyGot_ = 0;
  if (capacity_ > keptRoom) {
    std::free(body_);
    body_ = nullptr;
    if (budget_) budget_->give(capacity_, holder_);
    capacity_ = 0;
  }
  return frame_ ? Step::frame : Step::malformed;
}

// Call once after each `Step::frame`; the optional is read without a check.
IpcFrame IpcFrameReader::take() {
  IpcFrame f = std::move(*frame_);
  // Moving from the value leaves the optional engaged, so it is cleared explicitly.
  frame_.reset();
  return f;
}

// A stored false comes back as a present value, so callers must test for presence apart from the
// value itself.
std::optional<bool> ipcBool(const IpcValue& v) {
  if (auto b = std::get_if<bool>(&v)) return *b;
  return std::nullopt;
}
std::optional<int64_t> ipcInteger(const IpcValue& v) {
  if (auto i = std::get_if<int64_t>(&v)) return *i;
  return std::nullopt;
}
// The pointer leads into `v` and is valid only while that value lives unchanged; the two readers
// below work alike.
const std::vector<uint8_t>* ipcBytes(const IpcValue& v) {
  if (auto b = std::get_if<IpcBytes>(&v)) return &b->bytes;
  return nullptr;
}
const std::string* ipcText(const IpcValue& v) { return std::get_if<std::string>(&v); }
const IpcTexts* ipcTexts(const IpcValue& v) { return std::get_if<IpcTexts>(&v); }

}  // namespace kavor
