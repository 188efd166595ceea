#pragma once
// The plain-text side of the general pasteboard, as the pad uses it: read the plain string
// on it, replace the contents with one. The desktop one serves GTK's clipboard; the
// in-memory one below serves the tests and runs without a display.
#include <optional>
#include <string>

namespace kavor {

class TextPasteboard {
 public:
  virtual ~TextPasteboard() = default;
  // The plain string on the pasteboard; absent when it offers none (nothing, or an image).
  virtual std::optional<std::string> string() const = 0;
  // Clears the pasteboard and puts `text` on it as a plain string.
  virtual void setString(const std::string& text) = 0;
};

class MemoryTextPasteboard final : public TextPasteboard {
 public:
  std::optional<std::string> string() const override { return text_; }
  void setString(const std::string& text) override { text_ = text; }
  void clear() { text_.reset(); }

 private:
  std::optional<std::string> text_;
};

}  // namespace kavor
