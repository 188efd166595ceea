#pragma once
// The application updater the install service runs: it checks the signed application
// manifest, downloads and verifies the build it offers, unpacks and checks the bundle and
// stages it in its working folder as "ready-<build>"; it installs a staged build by swapping it
// with the installed bundle (keeping the replaced one for a restore), marks builds that fail at
// launch as bad, and puts the kept bundle back.
//
// Working folder: "checked.json" (check times), "last-manifest.signed", the replay record of
// the application manifest, "bad.json", "ready-<build>/{Kavor.app, manifest.signed}",
// ".incoming-<UUID>/{Kavor.zip, ready/}" while a download is worked on, "previous/Kavor.keep",
// and "update.lock": every operation that stages, installs, restores, marks or prunes holds an
// exclusive flock on it, so operations of any thread or process take turns and an overlapping
// check never removes a folder another operation is working in.
#include "update/manifests/app_release.h"
#include "update/seal/code_seal.h"
#include "update/transport/data_transport.h"
#include "update/transport/dates.h"
#include "update/manifests/signed_manifest.h"
#include "update/transport/update_times.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavor {

// When the updater last reached the server and last tried to: "checked.json", the record and
// due rule every updater shares.
using CheckTimes = UpdateTimes;

class AppUpdater {
 public:
  static constexpr const char* bundleIdentifier = "zz.tesk.inputmethod.kavor";
  static constexpr const char* appName = "Kavor.app";
  static constexpr const char* manifestPath = "ime/mac/manifest";
  static constexpr int64_t manifestLimit = 65'536;

  // Why a check, an install or a restore stopped.
  struct Failure {
    enum class Kind { status, untrusted, signature, network, manifest, hash, unzip, bundle, disk, blocked };
    Kind kind;
    int status = 0;                                                               // for `status`
    SignedManifest::Failure manifestFailure = SignedManifest::Failure::notSigned;  // for `untrusted`
    Signature::Failure signatureFailure{Signature::Failure::Kind::invalid, 0};    // for `signature`

    static Failure of(Kind kind) { return Failure{kind}; }
    static Failure ofStatus(int status) { return Failure{Kind::status, status}; }
    static Failure ofUntrusted(SignedManifest::Failure f) { return Failure{Kind::untrusted, 0, f}; }
    static Failure ofSignature(Signature::Failure f) {
      return Failure{Kind::signature, 0, SignedManifest::Failure::notSigned, f};
    }
    // "status(404)", "untrusted(badSignature)", "signature(notOurs(-67050))", "bundle", …
    std::string describe() const;
    friend bool operator==(const Failure& a, const Failure& b);
  };

  // A failure thrown by install and restore.
  struct Error : std::runtime_error {
    explicit Error(Failure failure) : std::runtime_error(failure.describe()), failure(failure) {}
    Failure failure;
  };

  // A checked build staged in the working folder.
  struct Ready {
    AppRelease release;
    std::filesystem::path app;  // "Kavor.app" in its "ready-<build>" folder
    bool critical = false;      // the running build is blocked or below the minimum build
    friend bool operator==(const Ready&, const Ready&) = default;
  };

  struct Outcome {
    enum class Kind { ready, failed, notDue, upToDate };
    Kind kind;
    std::optional<Ready> ready;
    std::optional<Failure> failure;

    static Outcome ofReady(Ready r) { return Outcome{Kind::ready, std::move(r), std::nullopt}; }
    static Outcome ofFailure(Failure f) { return Outcome{Kind::failed, std::nullopt, f}; }
    static Outcome notDue() { return Outcome{Kind::notDue, std::nullopt, std::nullopt}; }
    static Outcome upToDate() { return Outcome{Kind::upToDate, std::nullopt, std::nullopt}; }
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  // The code-signature check of a bundle: no value when it passes.
  using Verify = std::function<std::optional<Signature::Failure>(const std::filesystem::path& bundle)>;
  // Unpacks an archive into an existing empty folder; throws when it cannot.
  using Unzip = std::function<void(const std::filesystem::path& archive, const std::filesystem::path& target)>;
  using Clock = std::function<Date()>;

  // The standard steps: the seal check against this build's requirement, the zip unpacker,
  // the system clock.
  static Verify standardVerify();
  static Unzip standardUnzip();
  static Clock standardClock();

  AppUpdater(std::filesystem::path directory, int64_t build, std::string api, SystemVersion system,
             std::shared_ptr<DataTransport> transport, Verify verify = standardVerify(),
             Unzip unzip = standardUnzip(), Clock now = standardClock(), std::optional<KeyTable> keys = std::nullopt);

  const std::filesystem::path& directory() const { return directory_; }
  int64_t build() const { return build_; }

  // The whole check: the due rule (skipped when forced; a forced request is not counted), the
  // manifest, the release, the download and its checks, the bundle, the staging. Never throws.
  Outcome check(bool force) const;
  // The highest valid staged build above the running one; prunes every other staging folder.
  std::optional<Ready> staged() const;
  // The bundle check of an unpacked or staged bundle against a release; no value when it passes.
  std::optional<Failure> check(const std::filesystem::path& bundle, const AppRelease& release) const;
  // Where the manifest is asked for; counted requests carry "build" and "os".
  std::string manifestURL(bool counted) const;
  // The builds in "bad.json".
  std::set<int64_t> badBuilds() const;
  // Lower-case hexadecimal SHA-256.
  static std::string sha256(std::string_view bytes);

  // Puts the staged build in the place of `installed` and keeps the replaced bundle. The staging
  // folder is removed whatever happens. Throws Error (untrusted(badSignature) when the staged
  // manifest no longer vouches for the build; bundle or signature(f) from the bundle check),
  // AppSwap::Failure, or std::filesystem::filesystem_error.
  void install(const Ready& ready, const std::filesystem::path& installed) const;
  // Puts the kept bundle back in the place of `installed` and answers its build; the running
  // build is marked bad first. Throws Error (bundle: nothing kept; blocked: the last manifest
  // calls the kept build critical) or AppSwap::Failure.
  int64_t restorePrevious(const std::filesystem::path& installed) const;
  // Adds a build to "bad.json". Never fails.
  void markBad(int64_t build) const;
  // The kept bundle's build when it may be restored: below the running build, ours, valid.
  std::optional<int64_t> previousBuild() const;

 private:
  class Lock;
  Outcome update(bool counted, const std::function<void()>& reached) const;
  std::optional<Ready> stagedLocked() const;
  void markBadLocked(int64_t build) const;
  std::optional<int64_t> previousBuildLocked() const;
  void keepPrevious(const std::filesystem::path& place) const;
  bool bundleIsOurs(const std::filesystem::path& bundle) const;
  void drop(std::optional<int64_t> keeping) const;
  std::optional<std::string> url(const std::string& path) const;
  std::filesystem::path keptBundle() const;

  std::filesystem::path directory_;
  int64_t build_;
  std::string api_;
  SystemVersion system_;
  std::shared_ptr<DataTransport> transport_;
  Verify verify_;
  Unzip unzip_;
  Clock now_;
  std::optional<KeyTable> keys_;
};

}  // namespace kavor
