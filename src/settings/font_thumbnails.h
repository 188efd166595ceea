#pragma once
// The picture-font tiles' thumbnails: each offered font's sample drawn by the picture engine
// in the face that draws its pictures, rendered one at a time on a serial worker thread and cached per font
// by the face and scale they were drawn for. The cache is emptied when the settings window
// closes or the scale changes. The cache's fields are touched on the main thread only.
#include <condition_variable>
#include <deque>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "picture/bitmap.h"
#include "pictures/picture_font.h"

namespace kavor {

// One worker thread that runs its work items in order.
class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  void post(std::function<void()> work);

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool ending_ = false;
  std::thread thread_;
};

// Picture fonts in a fixed order, for the cache's maps: Noto first, then by family name.
struct PictureFontOrder {
  bool operator()(const PictureFont& a, const PictureFont& b) const { return a.family() < b.family(); }
};

class FontThumbnails {
 public:
  using Draw = std::function<std::optional<Bitmap>(const PictureTypeface& face, std::string_view text, double width,
                                                   double scale)>;
  // The sample: "ᠡᠨᠳᠡ" and "ᠪᠢᠴᠢᠭᠡᠷᠡᠢ" on two lines.
  static const std::string sample;
  static constexpr double width = 88;

  static FontThumbnails& shared();
  FontThumbnails();

  // Asks for the font's thumbnail at the current scale; nothing happens when one for the
  // same face and scale is drawn or on its way.
  void request(const PictureFont& font);
  // Sets the scale and makes every shown picker ask again (empties the cache when the
  // scale changed).
  void show(double scale);
  // Drops every image and every record of what was asked (the window closed).
  void clear();

  const std::map<PictureFont, Bitmap, PictureFontOrder>& images() const { return images_; }
  int64_t generation() const { return generation_; }
  double scale() const { return scale_; }
  // How many thumbnails were drawn so far (tests and benchmarks).
  int64_t rendered() const { return *rendered_; }

  // Told on the main thread when `images` or `generation` changed.
  std::function<void()> changed;
  // Draws one thumbnail on the worker: the face's own drawing with the picture engine,
  // unless a test sets another. It touches no shared state.
  Draw draw = [](const PictureTypeface& face, std::string_view text, double width, double scale) {
    return face.thumbnail(text, width, scale);
  };

  // The cache key of a face at a scale: "<face key>@<scale with a fraction>".
  static std::string key(const std::string& faceKey, double scale);

 private:
  std::map<PictureFont, Bitmap, PictureFontOrder> images_;
  std::map<PictureFont, std::string, PictureFontOrder> drawn_;
  int64_t generation_ = 0;
  double scale_ = 2;
  std::shared_ptr<std::atomic<int64_t>> rendered_ = std::make_shared<std::atomic<int64_t>>(0);
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  SerialWorker worker_;
};

}  // namespace kavor
