/*
 * Locates the bundles and programs of the application and its services by adding or stripping
 * fixed path steps, and reads their Info.plist. It also carries the result of an update check
 * between processes: CheckReply::of condenses the outcome, encoded writes it as JSON and decode
 * reads it back. A problem on that way ends as a `failed` reply and not as an exception from
 * encoded or decode.
 */
#include "update/link/service_interfaces.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <memory>

#include "platform/system/info_plist.h"
#include "platform/text/json.h"
#include "platform/system/log.h"
#include "update/seal/code_seal.h"

namespace kavor {

namespace fs = std::filesystem;

namespace Helpers {

// The password database wins, so a changed HOME has no effect while the entry names a folder.
// Without such an entry and with HOME unset the result is "/".
fs::path userHome() {
  if (struct passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0]) {
    return fs::path(entry->pw_dir);
  }
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/");
}

fs::path enclosingApp(const fs::path& serviceBundle) {
  fs::path p = serviceBundle;
  // A trailing separator is no component of its own.
  if (!p.has_filename()) p = p.parent_path();
  // For "K.app/Contents/XPCServices/f.xpc" the three steps give XPCServices, then Contents, then
  // K.app. This undoes serviceBundle, so the two must change together.
  return p.parent_path().parent_path().parent_path();
}

std::optional<std::string> identifier(const fs::path& bundle) {
  auto list = InfoPlist::ofBundle(bundle);
  if (!list) return std::nullopt;
  return list->string("CFBundleIdentifier");
}

std::optional<int64_t> build(const fs::path& bundle) {
  auto list = InfoPlist::ofBundle(bundle);
  if (!list) return std::nullopt;
  auto text = list->string("CFBundleVersion");
  if (!text) return std::nullopt;
  // CFBundleVersion must be plain digits: "57" gives 57, while "5.7" gives none.
  return BuildNumber::parse(*text);
}

fs::path appExecutable(const fs::path& app) { return app / "Contents" / "MacOS" / "Kavor"; }

std::function<bool(int)> sealedProgram(const fs::path& app) {
  auto trust = Signature::builtIn();
  if (trust.releaseKeys.empty()) {
    // The flag is shared because copying a std::function copies its captures; with a plain bool
    // each copy would log the message once more.
    return [logged = std::make_shared<bool>(false)](int) {
      if (!*logged) logLine("this build trusts no release key: callers are checked by user and program path only");
      *logged = true;
      return true;
    };
  }
  // The keys are taken once, when the check is made, but the seal is examined again for each
  // caller.
  return [app, trust = std::move(trust)](int program) {
    auto failure = Signature::checkProgram(app, "Contents/MacOS/Kavor", program, Signature::requirement(), trust);
    if (failure) logLine("the caller's program is not the sealed application: " + Signature::describe(*failure));
    return !failure;
  };
}

fs::path serviceBundle(const fs::path& app, const std::string& program) {
  return app / "Contents" / "XPCServices" / (program + ".xpc");
}

fs::path serviceExecutable(const fs::path& app, const std::string& program) {
  return serviceBundle(app, program) / "Contents" / "MacOS" / program;
}

SystemVersion runningSystem() {
  struct utsname u {};
  OperatingSystemVersion v;
  if (::uname(&u) == 0) {
    // Numbers that sscanf does not reach stay 0: "6.1.0-18-amd64" gives 6, 1, 0 and "6.1-rc" gives
    // 6, 1, 0 too.
    long long parts[3] = {0, 0, 0};
    std::sscanf(u.release, "%lld.%lld.%lld", &parts[0], &parts[1], &parts[2]);
    v = {parts[0], parts[1], parts[2]};
  }
  return SystemVersion::running(v);
}

fs::path ownBundle() {
  std::error_code error;
  // With the error code overload a failed read gives an empty path, and its parents are empty as
  // well, so callers get an empty path instead of an exception.
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return exe.parent_path().parent_path().parent_path();
}

}  // namespace Helpers

CheckReply CheckReply::of(const AppUpdater::Outcome& outcome) {
  switch (outcome.kind) {
    case AppUpdater::Outcome::Kind::ready:
      if (!outcome.ready) break;
      // A release that is not critical leaves `critical` absent instead of false, so readers must
      // take absent as not critical.
      return {Kind::ready, outcome.ready->release, outcome.ready->critical ? std::optional<bool>(true) : std::nullopt};
    case AppUpdater::Outcome::Kind::notDue: return {Kind::notDue, std::nullopt, std::nullopt};
    case AppUpdater::Outcome::Kind::upToDate: return {Kind::upToDate, std::nullopt, std::nullopt};
    case AppUpdater::Outcome::Kind::failed: break;
  }
  return {Kind::failed, std::nullopt, std::nullopt};
}

std::string CheckReply::rawValue(Kind kind) {
  switch (kind) {
    case Kind::notDue: return "notDue";
    case Kind::upToDate: return "upToDate";
    case Kind::ready: return "ready";
    case Kind::failed: return "failed";
  }
  return "failed";
}

std::string CheckReply::encoded() const {
  // Whatever is thrown while the JSON is built becomes an empty string, which is no JSON object
  // and so decodes as `failed`.
  try {
    json::Value j = json::Value::object();
    j["kind"] = rawValue(kind);
    if (release) j["release"] = release->toJson();
    if (critical) j["critical"] = *critical;
    return j.dump();
  } catch (...) {
    return {};
  }
}

CheckReply CheckReply::decode(std::string_view bytes) {
  CheckReply failed;
  try {
    json::Value j = json::Value::parse(bytes);
    if (!j.is_object()) return failed;
    auto kindIt = j.find("kind");
    if (kindIt == j.end() || !kindIt->is_string()) return failed;
    CheckReply reply;
    std::string kind = kindIt->get<std::string>();
    if (kind == "notDue") reply.kind = Kind::notDue;
    else if (kind == "upToDate") reply.kind = Kind::upToDate;
    else if (kind == "ready") reply.kind = Kind::ready;
    else if (kind == "failed") reply.kind = Kind::failed;
    else return failed;
    // Leaving out "release" or "critical" passes here, but a present one must be valid: null in
    // either makes the whole reply `failed`.
    if (auto r = j.find("release"); r != j.end()) {
      auto release = AppRelease::fromJson(*r);
      if (!release) return failed;
      reply.release = std::move(*release);
    }
    if (auto c = j.find("critical"); c != j.end()) {
      if (!c->is_boolean()) return failed;
      reply.critical = c->get<bool>();
    }
    if (reply.kind == Kind::ready && !reply.release) return failed;
    return reply;
  } catch (...) {
    return failed;
  }
}

}  // namespace kavor
