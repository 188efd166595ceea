/*
 * Supplies the replaceable functions that picture copying calls, with standard ones put in where
 * none was set. The shared set is made on first use and completed at once. Completion touches only
 * empty members, so whatever a caller set beforehand stays, and the beep remains empty until
 * someone else connects it.
 */
#include "app/preview/picture_services.h"

#include <glib.h>

#include <thread>

#include "app/store/store.h"
#include "app/store/store_faces.h"

namespace kavor {

namespace {

// GLib drops the source after this one run and then calls deleteWork, which is why the function is
// not freed here.
gboolean runWork(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

PictureServices& PictureServices::shared() {
  static PictureServices* services = [] {
    auto* s = new PictureServices();
    s->completeWithStandard();
    return s;
  }();
  return *services;
}

std::vector<std::string> PictureServices::unconnected() const {
  std::vector<std::string> names;
  if (!pasteboard) names.emplace_back("pasteboard");
  if (!folder) names.emplace_back("folder");
  if (!font) names.emplace_back("font");
  if (!page) names.emplace_back("page");
  if (!document) names.emplace_back("document");
  if (!keep) names.emplace_back("keep");
  if (!reveal) names.emplace_back("reveal");
  if (!beep) names.emplace_back("beep");
  if (!background) names.emplace_back("background");
  if (!toMain) names.emplace_back("toMain");
  return names;
}

void PictureServices::completeWithStandard() {
  if (!pasteboard) pasteboard = std::make_shared<MemoryPasteboard>();
  // The faces are asked for on each call, not captured when the set is made.
  if (!page) page = [](const PictureFont& f) { return PictureTypeface::resolve(f, Store::faces()).page(); };
  if (!document) document = [](const PictureFont& f) { return PictureTypeface::document(f, Store::faces()); };
  if (!font) font = [] { return PictureFont::fromStored(Store::pictureFontText()); };
  if (!background) {
    // Nobody joins this thread, so the work must own or outlive everything it uses.
    background = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  }
  if (!toMain) {
    toMain = [](std::function<void()> work) {
      // GLib accepts this call from any thread.
      g_idle_add_full(G_PRIORITY_DEFAULT, runWork, new std::function<void()>(std::move(work)), deleteWork);
    };
  }
  if (!keep) {
    keep = [](std::vector<KeptPictures::File> files, std::function<void(KeptPictures::Names)> done) {
      KeptPictures::keep(files, std::move(done));
    };
  }
  if (!reveal) {
    reveal = [](std::vector<std::string> names, std::function<void()> failed) {
      KeptPictures::reveal(names, std::move(failed));
    };
  }
}

}  // namespace kavor
