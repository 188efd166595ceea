#pragma once
// The general pasteboard: a list of items, each with data for one or more types, or a file.
// The desktop implementation (desktop/gtk_pasteboard.h) serves the contents on request as the
// clipboard's owner; the in-memory one keeps them for tests. A type may also be promised: its
// bytes are made only when someone first asks for them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavor {

// Bytes made on first request and kept: the producer runs at most once, on whichever thread
// asks first, while later askers wait for its result. A producer that gives nothing or throws
// leaves no bytes. The producer (and what it holds) is let go once it has run.
class PromisedBytes {
 public:
  using Producer = std::function<std::optional<std::vector<uint8_t>>()>;
  explicit PromisedBytes(Producer producer) : producer_(std::move(producer)) {}
  PromisedBytes(const PromisedBytes&) = delete;
  PromisedBytes& operator=(const PromisedBytes&) = delete;

  // The bytes, made now if not yet; nullptr when the producer failed.
  const std::vector<uint8_t>* get() const;
  // Whether the producer has run.
  bool made() const;

 private:
  mutable std::mutex lock_;
  mutable Producer producer_;
  mutable std::optional<std::vector<uint8_t>> bytes_;
  mutable bool made_ = false;
};

struct PasteboardItem {
  // Type (a MIME type such as "image/png") and its bytes, in the order they were set.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> data;
  // A file the item stands for.
  std::optional<std::filesystem::path> file;
  // Types whose bytes are made on request, in the order they were promised. Copies of the
  // item share the promises, so the bytes are made once for all of them.
  std::vector<std::pair<std::string, std::shared_ptr<const PromisedBytes>>> promised{};

  void set(std::string type, std::vector<uint8_t> bytes) { data.emplace_back(std::move(type), std::move(bytes)); }
  void promise(std::string type, std::shared_ptr<const PromisedBytes> bytes);
  void promise(std::string type, PromisedBytes::Producer producer);
  // The bytes of a type, set or promised (a promise is kept then); nullptr when there are none.
  const std::vector<uint8_t>* find(std::string_view type) const;
  // The types offered: those set, then those promised, each once.
  std::vector<std::string> types() const;
  // Items are equal when they offer the same types with the same bytes (promises are made for
  // the comparison) and the same file.
  friend bool operator==(const PasteboardItem& a, const PasteboardItem& b);
};

class Pasteboard {
 public:
  static constexpr const char* png = "image/png";
  static constexpr const char* tiff = "image/tiff";

  virtual ~Pasteboard() = default;
  // Empties the pasteboard.
  virtual void clearContents() = 0;
  // Puts the items on the (cleared) pasteboard; false when it refuses them.
  virtual bool writeObjects(std::vector<PasteboardItem> items) = 0;
  // What the pasteboard holds now.
  virtual std::vector<PasteboardItem> items() const = 0;
};

// Keeps its items in memory. Tests may make it refuse writes.
class MemoryPasteboard : public Pasteboard {
 public:
  void clearContents() override;
  bool writeObjects(std::vector<PasteboardItem> items) override;
  std::vector<PasteboardItem> items() const override;
  void refuseWrites(bool refuse);
  // How many times the contents were cleared.
  int clears() const;

 private:
  mutable std::mutex lock_;
  std::vector<PasteboardItem> items_;
  bool refuses_ = false;
  int clears_ = 0;
};

}  // namespace kavor
