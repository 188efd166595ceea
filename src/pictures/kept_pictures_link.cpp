// Kept pictures in the running program: the install service through the helper link, the
// completions on the GLib main loop.
#include <glib.h>

#include "pictures/kept_pictures.h"
#include "update/link/helper_link.h"

namespace kavor {

namespace {

using Installer = std::function<std::shared_ptr<KavorInstalling>(std::function<void()>)>;

// Runs the queued work but does not free it: the heap copy belongs to the GLib source, which hands
// it to `dropWork` when it is destroyed.
gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Takes the source off the loop; otherwise the same completion would run again on later turns.
  return G_SOURCE_REMOVE;
}

void dropWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

Installer linkInstaller() { return [](std::function<void()> failed) { return KeptPictures::serviceInstaller(std::move(failed)); }; }

}  // namespace

std::shared_ptr<KavorInstalling> KeptPictures::serviceInstaller(std::function<void()> failed) {
  return HelperLink::shared().installer(std::move(failed));
}

KeptPictures::Road KeptPictures::mainRoad() {
  Road road;
  road.toMain = [](std::function<void()> work) {
    // Adding an idle source is allowed from any thread, so service replies may call this directly.
    // The default priority, above the usual idle one, keeps completions from waiting behind idle
    // work.
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(work)), dropWork);
  };
  return road;
}

void KeptPictures::keep(const std::vector<File>& files, std::function<void(Names)> done) {
  keep<KavorInstalling>(files, linkInstaller(), mainRoad(), std::move(done));
}

void KeptPictures::keepIfOn(const PictureCopy::Pictures& pictures, std::function<void()> failed) {
  // The mode is read once, here; a change made while the request runs does not touch it.
  keepIfOn<KavorInstalling>(pictures, PictureCopy::keeping(), linkInstaller(), mainRoad(), std::move(failed));
}

void KeptPictures::keepIfOn(const std::filesystem::path& pdf, std::function<void()> failed) {
  keepIfOn<KavorInstalling>(pdf, PictureCopy::keeping(), linkInstaller(), mainRoad(), std::move(failed));
}

void KeptPictures::reveal(const std::vector<std::string>& names, std::function<void()> failed) {
  reveal<KavorInstalling>(names, linkInstaller(), mainRoad(), std::move(failed));
}

}  // namespace kavor
