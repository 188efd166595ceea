/*
 * Reads and checks what the update server says about an application build, and compares builds and
 * system versions. Numbers pass through two strict readers, one for text and one for JSON, and a
 * broken rule makes the whole result absent instead of being patched with a default.
 * AppFeed::parse applies AppRelease::fromJson to the payload's object and then reads the switches
 * from that same object; isCritical and offers judge a build by them.
 */
#include "update/manifests/app_release.h"

#include "platform/text/graphemes.h"

#include <charconv>

namespace kavor {

namespace {

// A run of ASCII digits as a non-negative 64-bit value; none for anything else or an overflow.
std::optional<int64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Digits are checked first because from_chars would accept a leading minus. Leading zeros pass,
  // so "007" gives 7, while "9223372036854775808" is refused below as an overflow.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A JSON integer that fits a signed 64-bit value; floats, booleans and larger numbers are not.
std::optional<int64_t> jsonInteger(const json::Value& v) {
  // Tested before the signed case so that a number above INT64_MAX, such as 9223372036854775808,
  // is refused instead of turning negative.
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

// True for empty text as well, so the caller must check the length itself.
bool isLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<int64_t> BuildNumber::parse(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto value = decimal(*text);
  if (!value || *value < 1) return std::nullopt;
  return value;
}

std::optional<SystemVersion> SystemVersion::parse(std::string_view text) {
  SystemVersion version;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    // "14.4" yields the pieces "14" and "4". After a trailing point, as in "14.", `start` equals
    // the length and the last piece is empty, which decimal refuses.
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    auto value = decimal(piece);
    if (!value) return std::nullopt;
    version.parts.push_back(*value);
    if (version.parts.size() > 3) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return version;
}

SystemVersion SystemVersion::running(const OperatingSystemVersion& v) {
  return SystemVersion{{v.majorVersion, v.minorVersion, v.patchVersion}};
}

std::string SystemVersion::majorMinor() const {
  int64_t major = parts.empty() ? 0 : parts[0];
  int64_t minor = parts.size() > 1 ? parts[1] : 0;
  return std::to_string(major) + "." + std::to_string(minor);
}

// The first differing number decides, compared as a number: 14.4 is below 14.10. Equality is
// derived from this order, so [14] equals [14, 0, 0].
bool operator<(const SystemVersion& a, const SystemVersion& b) {
  for (size_t i = 0; i < 3; ++i) {
    int64_t x = i < a.parts.size() ? a.parts[i] : 0;
    int64_t y = i < b.parts.size() ? b.parts[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

std::optional<AppRelease> AppRelease::fromJson(const json::Value& object) {
  if (!object.is_object()) return std::nullopt;
  AppRelease release;
  auto text = [&](const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  auto integer = [&](const char* key, int64_t& out) {
    auto it = object.find(key);
    if (it == object.end()) return false;
    auto value = jsonInteger(*it);
    if (!value) return false;
    out = *value;
    return true;
  };
  if (!text("version", release.version) || !integer("build", release.build) ||
      !text("minimumSystemVersion", release.minimumSystemVersion) || !integer("size", release.size) ||
      !text("sha256", release.sha256) || !text("path", release.path)) {
    return std::nullopt;
  }
  if (release.build < 1) return std::nullopt;
  if (release.size < 1 || release.size > sizeLimit) return std::nullopt;
  if (release.sha256.size() != 64 || !isLowerHex(release.sha256)) return std::nullopt;
  // A leading "//" is refused because a URL reference of that form names a host, not a path.
  if (release.path.empty() || release.path[0] != '/' || release.path.starts_with("//")) return std::nullopt;
  // Parsed only to check it; the release keeps the text as it was sent.
  if (!SystemVersion::parse(release.minimumSystemVersion)) return std::nullopt;
  // The limit counts characters and not bytes, so a version with multi-byte characters may be
  // longer than 32 bytes.
  int64_t characters = characterCount(release.version);
  if (characters < 1 || characters > 32) return std::nullopt;
  return release;
}

std::optional<AppRelease> AppRelease::parse(std::string_view bytes) {
  // The false turns parse exceptions off; malformed input comes back as a discarded value instead.
  auto object = json::Value::parse(bytes, nullptr, false);
  if (object.is_discarded()) return std::nullopt;
  return fromJson(object);
}

// Uses the keys that fromJson reads, which CheckReply relies on to carry a release between
// processes.
json::Value AppRelease::toJson() const {
  return json::Value{{"version", version}, {"build", build}, {"minimumSystemVersion", minimumSystemVersion},
                     {"size", size},       {"sha256", sha256}, {"path", path}};
}

std::string AppRelease::name() const { return version + " (" + std::to_string(build) + ")"; }

std::optional<AppFeed> AppFeed::parse(std::string_view payload, int64_t sequence) {
  auto object = json::Value::parse(payload, nullptr, false);
  if (object.is_discarded()) return std::nullopt;
  auto release = AppRelease::fromJson(object);
  if (!release) return std::nullopt;
  AppFeed feed;
  feed.release = *release;
  feed.sequence = sequence;
  // A missing member and null both mean that no build is blocked. One bad entry rejects the whole
  // feed, since skipping it could leave a blocked build unnoticed. The limit counts entries before
  // the set merges duplicates.
  if (auto it = object.find("blockedBuilds"); it != object.end() && !it->is_null()) {
    if (!it->is_array() || it->size() > blockedLimit) return std::nullopt;
    for (const auto& entry : *it) {
      auto build = jsonInteger(entry);
      if (!build || *build < 1) return std::nullopt;
      feed.blockedBuilds.insert(*build);
    }
  }
  if (auto it = object.find("minimumBuild"); it != object.end() && !it->is_null()) {
    auto minimum = jsonInteger(*it);
    // Unlike a build number the minimum may be 0, which no valid build is below.
    if (!minimum || *minimum < 0) return std::nullopt;
    feed.minimumBuild = *minimum;
  }
  return feed;
}

// With minimumBuild 50 and build 57 blocked, 49 and 57 are critical but 50 is not.
bool AppFeed::isCritical(int64_t build) const { return blockedBuilds.contains(build) || build < minimumBuild; }

// With release 60, build 57 gets the offer and build 60 does not. If minimumBuild were 61, nobody
// would, because the new build would itself be critical at once.
bool AppFeed::offers(int64_t build) const {
  return release.build > build && !blockedBuilds.contains(release.build) && release.build >= minimumBuild;
}

}  // namespace kavor
