/*
 * Draws font thumbnails on a worker thread and caches them on the main thread. A request records
 * the key it wants before posting the drawing; the result comes back through the main thread and
 * is kept only if that record still stands, so emptying the cache also discards drawings under
 * way.
 */
#include "settings/font_thumbnails.h"

#include <glib.h>

#include <cmath>
#include <cstdio>

#include "settings/settings_hooks.h"
#include "settings/settings_model.h"

namespace kavor {

SerialWorker::SerialWorker() {
  thread_ = std::thread([this] {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return ending_ || !queue_.empty(); });
      // An empty queue gets past the wait only when ending, so work already posted is still
      // finished before the thread exits.
      if (queue_.empty()) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      // Released while the item runs, so posting never waits for a drawing.
      guard.unlock();
      work();
      guard.lock();
    }
  });
}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard guard(lock_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialWorker::post(std::function<void()> work) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

const std::string FontThumbnails::sample = "\u1821\u1828\u1833\u1821\n\u182A\u1822\u1834\u1822\u182D\u1821\u1837\u1821\u1822";

FontThumbnails& FontThumbnails::shared() {
  // Never destroyed, so process exit does not wait to join the worker.
  static FontThumbnails* thumbnails = new FontThumbnails();
  return *thumbnails;
}

FontThumbnails::FontThumbnails() = default;

std::string FontThumbnails::key(const std::string& faceKey, double scale) {
  char number[64];
  std::snprintf(number, sizeof number, "%g", scale);
  std::string text = number;
  // A scale of 2 prints as "2" and becomes "2.0".
  if (std::isfinite(scale) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return faceKey + "@" + text;
}

void FontThumbnails::request(const PictureFont& font) {
  PictureTypeface face = PictureTypeface::resolve(font, SettingsHooks::currentFaces());
  const double scale = scale_;
  std::string k = key(face.key, scale);
  if (auto it = drawn_.find(font); it != drawn_.end() && it->second == k) return;
  // The record stays even if the drawing fails, so the same face and scale are not tried again
  // until the cache is emptied.
  drawn_[font] = k;
  std::weak_ptr<int> life = life_;
  auto rendered = rendered_;
  worker_.post([this, life, rendered, draw = draw, face = std::move(face), scale, font, k = std::move(k)] {
    std::optional<Bitmap> image = draw ? draw(face, sample, width, scale) : std::nullopt;
    ++*rendered;
    onMainThread([this, life, font, k, image = std::move(image)] {
      // This may run after the object is gone; `this` must not be used before the check.
      if (!life.lock()) return;
      auto it = drawn_.find(font);
      if (it == drawn_.end() || it->second != k) return;  // asked again since, or emptied
      if (image)
        images_.insert_or_assign(font, *image);
      else
        images_.erase(font);
      if (changed) changed();
    });
  });
}

void FontThumbnails::show(double scale) {
  if (!(scale == scale_)) {
    images_.clear();
    drawn_.clear();
  }
  scale_ = scale;
  ++generation_;
  if (changed) changed();
}

void FontThumbnails::clear() {
  images_.clear();
  drawn_.clear();
  if (changed) changed();
}

}  // namespace kavor
