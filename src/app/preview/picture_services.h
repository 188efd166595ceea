#pragma once
// What copying pictures reaches outside itself: the general pasteboard, the temporary
// pictures folder, the chosen picture font's pages, keeping copies through the install
// service, the background queue for rendering and the main queue for its answer. The copy
// command, the preview and the pad's copies share one set, made at start-up (`shared()`);
// tests make their own over an in-memory pasteboard and synchronous queues.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/column_picture.h"
#include "pictures/kept_pictures.h"
#include "pictures/picture_font.h"
#include "platform/windows/pasteboard.h"

namespace kavor {

struct PictureServices {
  // The general pasteboard (pictures and files).
  std::shared_ptr<Pasteboard> pasteboard;
  // "Pictures" in the temporary folder; none without a temporary folder.
  std::function<std::optional<std::filesystem::path>()> folder = [] { return PictureCopy::folder(); };
  // The chosen picture font as stored.
  std::function<PictureFont()> font;
  // The font resolved among the known faces: its page of pictures.
  std::function<ColumnPicture::Page(const PictureFont&)> page;
  // The PDF page of the font (Noto stands in for a font that may not be embedded).
  std::function<PictureTypeface::Document(const PictureFont&)> document;
  // Sends files to the install service to keep; `done` runs on the main thread with the
  // stored names, or with nothing on failure.
  std::function<void(std::vector<KeptPictures::File>, std::function<void(KeptPictures::Names)>)> keep;
  // Asks the install service to show kept files; `failed` runs on the main thread.
  std::function<void(std::vector<std::string>, std::function<void()>)> reveal;
  // The system beep.
  std::function<void()> beep;
  // Runs work off the main thread (rendering), and back on the main thread.
  std::function<void(std::function<void()>)> background;
  std::function<void(std::function<void()>)> toMain;

  // The process's set; its defaults render on a thread of their own and answer through the
  // window layer's timers.
  static PictureServices& shared();
  // Fills the unset members with the standard ones (all but the beep, which needs the
  // display start-up finds).
  void completeWithStandard();
  // The names of the members still empty.
  std::vector<std::string> unconnected() const;
};

}  // namespace kavor
