#pragma once
// The application build the update server offers (AppRelease), the feed read from an opened
// application manifest (AppFeed), and the two small parsers every part of the update code uses
// for build numbers and system versions.
#include "platform/text/json.h"
#include "platform/system/operating_system_version.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavor {

// Build numbers: decimal ASCII digits only, at least 1, fitting a signed 64-bit integer.
namespace BuildNumber {
std::optional<int64_t> parse(std::optional<std::string_view> text);
}

// A system version of one to three numbers; missing numbers count as 0 when compared.
struct SystemVersion {
  std::vector<int64_t> parts;

  // "14", "14.4", "14.4.1"; none for empty pieces, signs, blanks, more than three pieces or
  // numbers beyond 64 bits.
  static std::optional<SystemVersion> parse(std::string_view text);
  // The running system's version as three parts.
  static SystemVersion running(const OperatingSystemVersion& version);
  // The major and minor numbers joined by a point ("14.0" for [14]).
  std::string majorMinor() const;

  friend bool operator<(const SystemVersion& a, const SystemVersion& b);
  friend bool operator==(const SystemVersion& a, const SystemVersion& b) { return !(a < b) && !(b < a); }
  friend bool operator>(const SystemVersion& a, const SystemVersion& b) { return b < a; }
  friend bool operator<=(const SystemVersion& a, const SystemVersion& b) { return !(b < a); }
  friend bool operator>=(const SystemVersion& a, const SystemVersion& b) { return !(a < b); }
};

struct AppRelease {
  // The largest archive a release may have: 64 MiB.
  static constexpr int64_t sizeLimit = 67'108'864;

  std::string version;
  int64_t build = 0;
  std::string minimumSystemVersion;
  int64_t size = 0;
  std::string sha256;
  std::string path;

  // Absent when the bytes are no JSON object with the six members of the right types, or when
  // any rule of a release does not hold. Other members are ignored.
  static std::optional<AppRelease> parse(std::string_view json);
  // The same rules over an already parsed object.
  static std::optional<AppRelease> fromJson(const json::Value& object);
  // The six members and no others.
  json::Value toJson() const;
  // "2.1 (57)".
  std::string name() const;

  friend bool operator==(const AppRelease&, const AppRelease&) = default;
};

// What an application manifest says: the release, the builds that must be replaced, and the
// manifest's sequence.
struct AppFeed {
  // The most entries "blockedBuilds" may hold.
  static constexpr size_t blockedLimit = 1000;

  AppRelease release;
  std::set<int64_t> blockedBuilds;
  int64_t minimumBuild = 0;
  int64_t sequence = 0;

  // The feed of an opened application manifest's payload; absent when the release or the
  // switches break their rules.
  static std::optional<AppFeed> parse(std::string_view payload, int64_t sequence);

  // The running build is blocked or below the minimum build.
  bool isCritical(int64_t build) const;
  // The release is newer than `build`, not blocked and not below the minimum build.
  bool offers(int64_t build) const;

  friend bool operator==(const AppFeed&, const AppFeed&) = default;
};

}  // namespace kavor
