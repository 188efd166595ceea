#pragma once
// The general pasteboard: a list of items, each with data for one or more types, or a file.
// The desktop implementation (desktop/gtk_pasteboard.h) serves the contents on request as the
// clipboard's owner; the in-memory one keeps them for tests.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavor {

struct PasteboardItem {
  // Type (a MIME type such as "image/png") and its bytes, in the order they were set.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> data;
  // A file the item stands for.
  std::optional<std::filesystem::path> file;

  void set(std::string type, std::vector<uint8_t> bytes) { data.emplace_back(std::move(type), std::move(bytes)); }
  const std::vector<uint8_t>* find(std::string_view type) const;
  friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;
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
