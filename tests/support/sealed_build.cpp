/*
 * Turns a built bundle into an update on offer: lay copies, alters and seals it, pack zips it and
 * describes the archive, and publish writes the archive and a signed manifest under a server root.
 * The same keys and signer make the signatures and supply the public keys in environment(), so one
 * object has to serve a whole test. Stripped programs are cached in a temporary folder that is
 * removed with the object.
 */
#include "support/sealed_build.h"

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "platform/files/atomic_file.h"
#include "platform/system/info_plist.h"
#include "update/updaters/app_updater.h"

extern char** environ;

namespace kavor::testing {

namespace fs = std::filesystem;

namespace {

// Writes the program without its debug sections; false when strip failed.
bool strip(const fs::path& from, const fs::path& to) {
  // These strings must live until the spawn, because argv points into them.
  const std::string source = from.string();
  const std::string target = to.string();
  const char* argv[] = {"/usr/bin/strip", "--strip-debug", "-o", target.c_str(), source.c_str(), nullptr};
  pid_t pid = 0;
  int status = 0;
  // The order matters: waitpid runs only once a child exists. A strip ended by a signal fails
  // WIFEXITED and counts as failure.
  return ::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0 &&
         ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

SealedBuilds::SealedBuilds() {
  // mkdtemp replaces the X characters in place, so pattern then holds the real folder.
  std::string pattern = (fs::temp_directory_path() / "kavor-builds-XXXXXX").native();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the stripped programs");
  cache_ = pattern;
}

SealedBuilds::~SealedBuilds() {
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  fs::remove_all(cache_, error);
}

// The sanitizers' builds are large, and an archive must cross the services' link.
fs::path SealedBuilds::stripped(const fs::path& program) const {
  auto found = strippedPrograms_.find(program);
  if (found != strippedPrograms_.end()) return found->second;
  // Numbered names keep programs with the same file name apart. Every program adds an entry, so
  // the size is a number not used before.
  fs::path copy = cache_ / std::to_string(strippedPrograms_.size());
  // When strip fails the original path is remembered instead, so lay copies the full program and
  // strip is not tried again.
  if (!strip(program, copy)) copy = program;
  strippedPrograms_[program] = copy;
  return copy;
}

fs::path SealedBuilds::lay(const fs::path& from, const fs::path& to, int64_t build, const std::string& version,
                           const std::map<std::string, fs::path>& programs,
                           const std::function<void(const fs::path&)>& change) const {
  // Leftovers of an earlier build would otherwise be sealed in, and copy_file throws on a file
  // that exists.
  fs::remove_all(to);
  fs::create_directories(to.parent_path());
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path relative = fs::relative(entry.path(), from);
    // A key must equal the relative path exactly, such as Contents/MacOS/Kavor. A key that matches
    // no entry adds a file.
    if (programs.count(relative.string())) continue;
    const fs::path target = to / relative;
    // Links are tested first because the other two tests follow them: a link to a folder would
    // become a real folder.
    if (entry.is_symlink()) {
      fs::create_directories(target.parent_path());
      fs::copy_symlink(entry.path(), target);
    } else if (entry.is_directory()) {
      fs::create_directories(target);
    } else if (entry.is_regular_file()) {
      fs::create_directories(target.parent_path());
      fs::copy_file(entry.path(), target);
    }
  }
  for (const auto& [relative, program] : programs) {
    fs::create_directories((to / relative).parent_path());
    fs::copy_file(stripped(program), to / relative, fs::copy_options::overwrite_existing);
    fs::permissions(to / relative, fs::perms(0755));
  }
  auto plist = InfoPlist::ofBundle(to);
  if (!plist) plist = InfoPlist();
  plist->set("CFBundleIdentifier", AppUpdater::bundleIdentifier);
  plist->set("CFBundleVersion", std::to_string(build));
  plist->set("CFBundleShortVersionString", version);
  if (!plist->write(to / "Contents/Info.plist")) throw std::runtime_error("cannot write the Info.plist of " + to.string());
  if (change) change(to);
  // Sealing comes last so that it covers the programs, the Info.plist and whatever change altered.
  sealBundle(to, keys, team);
  return to;
}

SealedBuilds::Offered SealedBuilds::pack(const fs::path& app, const std::string& minimumSystem) const {
  auto plist = InfoPlist::ofBundle(app);
  const fs::path zip = app.parent_path() / (app.filename().string() + ".zip");
  // The entries start with Kavor.app whatever the folder on disk is called.
  writeZip(zip, itemsOf(app, "Kavor.app"));
  Offered offered;
  offered.archive = readAll(zip);
  fs::remove(zip);
  offered.release.version = plist ? plist->string("CFBundleShortVersionString").value_or("1.0") : "1.0";
  // A missing version counts as build 0. Text that does not begin with a number makes stoll throw.
  offered.release.build = plist ? std::stoll(plist->string("CFBundleVersion").value_or("0")) : 0;
  offered.release.minimumSystemVersion = minimumSystem;
  offered.release.size = static_cast<int64_t>(offered.archive.size());
  offered.release.sha256 = AppUpdater::sha256(offered.archive);
  offered.release.path = "/ime/mac/files/" + offered.release.sha256;
  return offered;
}

std::string SealedBuilds::manifest(const AppRelease& release, nlohmann::json extra) {
  auto object = release.toJson();
  // A member of extra replaces the release's own member of the same name.
  for (auto& [key, value] : extra.items()) object[key] = value;
  // The number rises before use, so the first manifest carries 1 and each later one a higher
  // number.
  return signer.envelope(ManifestSigner::payload("kavor.mac.app", ++sequence, object));
}

void SealedBuilds::publish(const fs::path& root, const Offered& offered, nlohmann::json extra) {
  fs::create_directories(root / "ime/mac/files");
  // The leading slash is cut off because joining an absolute path would discard root. The archive
  // goes first: if it fails, the manifest is not touched and never names an absent file.
  if (!writeFileAtomically(root / offered.release.path.substr(1), offered.archive) ||
      !writeFileAtomically(root / "ime/mac/manifest", manifest(offered.release, std::move(extra)))) {
    throw std::runtime_error("cannot publish build " + std::to_string(offered.release.build));
  }
}

std::map<std::string, std::string> SealedBuilds::environment() const {
  return {{"KAVOR_TEST_MANIFESTS_KEY", signer.publicKeyText()},
          {"KAVOR_TEST_RELEASE_KEY", keys.release.publicKey()},
          {"KAVOR_TEST_NOTARIZATION_KEY", keys.notarization.publicKey()},
          {"KAVOR_TEST_TEAM", team}};
}

}  // namespace kavor::testing
