/*
 * Builds a table of ways to make a state file's place unusable, each as a pair of functions
 * working on real folders and links below the test's home. `block` runs first and answers the
 * folders to watch; `putRight` then undoes the obstacle for the same `home` and `file` and answers
 * the path where the bytes must land, which is the link's target when a link stays in place.
 * `contentsOf` takes a picture of the watched folders, so that two pictures taken around a failed
 * save can be compared.
 */
#include "support/blocked_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace kavor::testing {

namespace fs = std::filesystem;

namespace {

// The lock file a store takes beside `file`.
fs::path lockOf(const fs::path& file) { return file.parent_path() / ("." + file.filename().string() + ".lock"); }

// Puts a link that leads somewhere unsafe right: it leads into a folder of the user's own.
fs::path linkIntoOwnFolder(const fs::path& home, const fs::path& file) {
  // Removes the link itself, not what it leads to. It has to go first, since `create_symlink`
  // fails where something already exists.
  fs::remove(file);
  fs::create_directories(home / "mine");
  fs::create_symlink(home / "mine" / file.filename(), file);
  return home / "mine" / file.filename();
}

}  // namespace

std::vector<BlockedPlace> blockedPlaces() {
  std::vector<BlockedPlace> cases = {
      {"a folder at the lock file's place", "lock",
       [](const fs::path&, const fs::path& file) {
         // For a file named `state` this makes `.state.lock/inside`. The inner folder keeps the
         // lock's place from being cleared by a plain remove, which fails on a folder that is not
         // empty; the file's own folder is made on the way.
         fs::create_directories(lockOf(file) / "inside");
         return std::vector<fs::path>{file.parent_path()};
       },
       [](const fs::path&, const fs::path& file) {
         // The whole tree has to go, because the folder has another one inside.
         fs::remove_all(lockOf(file));
         return file;
       }},
      {"links that lead round in a loop", "loop",
       [](const fs::path&, const fs::path& file) {
         fs::create_directories(file.parent_path());
         // For a file named `state` the links are `state` to `state.loop` and `state.loop` to
         // `state`. Both targets are bare names, which resolve from the folder the links lie in.
         fs::path other = file;
         other += ".loop";
         fs::create_symlink(other.filename(), file);
         fs::create_symlink(file.filename(), other);
         return std::vector<fs::path>{file.parent_path()};
       },
       [](const fs::path&, const fs::path& file) {
         fs::path other = file;
         other += ".loop";
         // `remove` works on the link without following it, so the loop does not get in the way.
         fs::remove(other);
         fs::remove(file);
         return file;
       }},
      {"a link into a folder every user may write in", "other users",
       [](const fs::path& home, const fs::path& file) {
         const fs::path shared = home / "shared";
         // The mode is set by a separate `chmod` afterwards, because the umask takes bits away
         // from a folder as it is created.
         fs::create_directories(shared);
         ::chmod(shared.c_str(), 01777);
         fs::create_directories(file.parent_path());
         fs::create_symlink(shared / file.filename(), file);
         // Both ends are watched: the folder the link leads to and the one the link lies in.
         return std::vector<fs::path>{shared, file.parent_path()};
       },
       linkIntoOwnFolder},
      {"a link into another user's folder in a shared sticky folder", "another user",
       [](const fs::path& home, const fs::path& file) {
         const fs::path shared = home / "shared";
         const fs::path theirs = shared / "theirs";
         // The inner folder is open to all as well, so its permissions would let the write
         // through; what sets this case apart is the owner. Changing the owner takes root, hence
         // the flag at the end of the entry.
         fs::create_directories(theirs);
         ::chmod(shared.c_str(), 01777);
         ::chmod(theirs.c_str(), 01777);
         ::chown(theirs.c_str(), 65534, 65534);  // nobody's
         fs::create_directories(file.parent_path());
         fs::create_symlink(theirs / file.filename(), file);
         return std::vector<fs::path>{theirs, file.parent_path()};
       },
       linkIntoOwnFolder,
       true},
      {"a link to a drive that is not mounted", "does not exist",
       [](const fs::path& home, const fs::path& file) {
         const fs::path mountPoint = home / "media" / "drive";
         // The mount point exists but `Kavor` below it does not, just as when the drive is away.
         fs::create_directories(mountPoint);
         fs::create_directories(file.parent_path());
         fs::create_symlink(mountPoint / "Kavor" / file.filename(), file);
         // Watching the mount point catches a store that creates the missing `Kavor` folder there,
         // which would put the file on the wrong disk.
         return std::vector<fs::path>{mountPoint, file.parent_path()};
       },
       [](const fs::path& home, const fs::path& file) {
         // The drive is mounted: its folders are there.
         fs::create_directories(home / "media" / "drive" / "Kavor");
         // The link is left as it was; making the folder is enough for it to lead somewhere.
         return home / "media" / "drive" / "Kavor" / file.filename();
       }},
  };
  // The effective user decides whether `chown` may give a folder away, so that is the one asked.
  if (::geteuid() != 0)
    cases.erase(std::remove_if(cases.begin(), cases.end(), [](const BlockedPlace& c) { return c.needsRoot; }),
                cases.end());
  return cases;
}

std::map<fs::path, std::vector<fs::path>> contentsOf(const std::vector<fs::path>& folders) {
  std::map<fs::path, std::vector<fs::path>> contents;
  for (const fs::path& folder : folders) {
    // Creates the entry even if the folder cannot be read, so every folder asked for is in the
    // result, if need be with an empty list.
    std::vector<fs::path>& entries = contents[folder];
    std::error_code ec;
    // Errors go into `ec` and end the walk instead of throwing. Links to folders are listed but
    // not entered, which is the iterator's default, so looping links are harmless here.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path());
    // The order of a directory walk is unspecified; sorting makes two pictures of the same
    // contents equal.
    std::sort(entries.begin(), entries.end());
  }
  return contents;
}

}  // namespace kavor::testing
