#pragma once
// What the application and its two services agree on: the service names, the fetch statuses,
// the two service interfaces with their operations in order, the answer to an update check,
// and the bundle functions all three processes use to find the application.
//
// The interfaces are abstract classes whose operations answer through a reply function,
// exactly once. Over our inter-process layer each operation is one method named by its
// selector; `ServiceWire` (service_wire.h) turns an implementation into handlers and a
// connection into an implementation.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/manifests/app_release.h"
#include "update/updaters/app_updater.h"

namespace kavor {

namespace Helpers {
inline constexpr const char* fetchService = "zz.tesk.inputmethod.kavor.fetch";
inline constexpr const char* installService = "zz.tesk.inputmethod.kavor.install";
// The status of a fetch that got no answer.
inline constexpr int64_t noAnswer = 0;
// The status of a path the fetch service does not allow.
inline constexpr int64_t refused = -1;
// The status of a request the fetch service did not take because it had as many requests
// waiting or running as it may (for the connection, or in all). Like no answer, it refuses
// nothing: the caller may ask again later.
inline constexpr int64_t busy = -2;

// The user's home folder from the password database, else $HOME.
std::filesystem::path userHome();
// The application bundle that holds a service bundle (three folders up).
std::filesystem::path enclosingApp(const std::filesystem::path& serviceBundle);
// The bundle identifier and build number from the bundle's Contents/Info.plist.
std::optional<std::string> identifier(const std::filesystem::path& bundle);
std::optional<int64_t> build(const std::filesystem::path& bundle);

// Where the programs lie in an application bundle.
std::filesystem::path appExecutable(const std::filesystem::path& app);
std::filesystem::path serviceBundle(const std::filesystem::path& app, const std::string& program);
std::filesystem::path serviceExecutable(const std::filesystem::path& app, const std::string& program);
// The running system's version: the kernel release's leading numbers ("6.1.0-18-amd64").
SystemVersion runningSystem();
// The bundle of the running program: three folders above its executable
// (Contents/MacOS/<program>).
std::filesystem::path ownBundle();
// The services' check of the program a caller runs (given open): the application's executable
// as the seal of `app` names it, the seal meeting this build's requirement under its keys. A
// build that trusts no release key (a development build) has no seal to check by and admits
// the program the path check found, saying so once in the log.
std::function<bool(int)> sealedProgram(const std::filesystem::path& app);
}  // namespace Helpers

// The answer of the install service to an update check.
struct CheckReply {
  enum class Kind { notDue, upToDate, ready, failed };

  Kind kind = Kind::failed;
  std::optional<AppRelease> release;
  std::optional<bool> critical;

  friend bool operator==(const CheckReply&, const CheckReply&) = default;

  // The reply for an updater's outcome; a failure's reason does not travel.
  static CheckReply of(const AppUpdater::Outcome& outcome);
  static std::string rawValue(Kind kind);
  // Its JSON: "kind", then "release" and "critical" only when present.
  std::string encoded() const;
  // Never fails: anything unreadable, and "ready" without a release, is `failed`.
  static CheckReply decode(std::string_view bytes);
};

// One fetch answer: data comes with status 200 only.
struct FetchAnswer {
  std::optional<std::string> data;
  int64_t status = Helpers::noAnswer;
  friend bool operator==(const FetchAnswer&, const FetchAnswer&) = default;
};

// Served by the fetch service, and by the application towards the install service.
class KavorFetching {
 public:
  virtual ~KavorFetching() = default;
  virtual void get(const std::string& path, bool counted, int64_t limit, std::function<void(FetchAnswer)> reply) = 0;
};

// Served by the install service.
class KavorInstalling {
 public:
  virtual ~KavorInstalling() = default;
  // The JSON of a CheckReply.
  virtual void checkWithForce(bool force, std::function<void(std::string)> reply) = 0;
  virtual void installWithBuild(int64_t build, bool relaunch, std::function<void(bool)> reply) = 0;
  virtual void removeOldFont(std::function<void(bool)> reply) = 0;
  virtual void restorePrevious(std::function<void(int64_t)> reply) = 0;
  virtual void reconcileOldFolder(std::function<void(bool)> reply) = 0;
  virtual void keepPicture(std::string data, const std::string& name,
                           std::function<void(std::optional<std::string>)> reply) = 0;
  virtual void revealPictures(const std::vector<std::string>& names, std::function<void(bool)> reply) = 0;
};

}  // namespace kavor
