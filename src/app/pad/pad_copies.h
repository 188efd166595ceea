#pragma once
// The pad's text copied as pictures (PNG and TIFF, or numbered PNG files) and as a PDF file,
// and the pad's PDF handed to a drag from the PDF button. One copy renders at a time; a
// request made meanwhile is dropped without a sound. The last PDF is used again while the
// text, the picture font and the page's look are unchanged and its file still exists.
// Main thread only; rendering runs through the services' background queue.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pad/pad_editor.h"

namespace kavor {

struct PictureServices;

// This header stays free of the picture headers, so the pad's window code can include it.
class PadCopies {
 public:
  // Where a notice stands: beside the picture button or the PDF button.
  enum class Button : uint8_t { picture, pdf };
  using Notice = std::function<void(const std::string& text, Button at)>;

  PadCopies(PadEditor& editor, PictureServices& services, Notice notice);
  // Over the process's picture services.
  PadCopies(PadEditor& editor, Notice notice);
  ~PadCopies();
  PadCopies(const PadCopies&) = delete;
  PadCopies& operator=(const PadCopies&) = delete;

  // The selection (or the whole text) as pictures on the pasteboard.
  void copyPicture();
  // The whole text as a PDF file on the pasteboard.
  void copyPDF();
  // The pad's PDF for the PDF button's drag, made now when it cannot be used again; none for
  // an empty text or a failed rendering (the button then beeps). No notice on success.
  std::optional<std::filesystem::path> fileToDrag();

  bool isCopying() const { return copying_; }
  // The last PDF made by a copy or a drag, and the text it was made of.
  std::optional<std::filesystem::path> lastPDF() const;
  std::optional<std::u16string> lastPDFText() const;

 private:
  struct Last;
  // The last PDF's file when it was made of this text in this font and look and still exists.
  std::optional<std::filesystem::path> madeBefore(const Last& now) const;
  void say(const std::string& text, Button at);
  void keepPDF(const std::filesystem::path& file, bool afterDrag);

  PadEditor& editor_;
  PictureServices& services_;
  Notice notice_;
  bool copying_ = false;
  std::unique_ptr<Last> lastPDF_;
  std::shared_ptr<PadCopies*> self_;
};

}  // namespace kavor
