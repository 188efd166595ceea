#pragma once
// Absolute URLs of the update system ("scheme://host[:port]/path?query#fragment"), parsed
// strictly: ASCII only, the characters RFC 3986 allows, no user information.
#include <optional>
#include <string>
#include <string_view>

namespace kavor {

struct Url {
  // Lower case.
  std::string scheme;
  // Lower case; an IPv6 literal keeps its brackets.
  std::string host;
  std::optional<int> port;
  // As written (percent-encoded); empty or beginning with "/".
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool operator==(const Url&) const = default;

  static std::optional<Url> parse(std::string_view text);

  // The path with its percent escapes decoded; absent when an escape is malformed.
  std::optional<std::string> decodedPath() const;
  // "scheme://host[:port]".
  std::string origin() const;
  std::string text() const;
  // The path is empty or "/" and there is neither query nor fragment.
  bool isOrigin() const;
  // This URL with `component` ("data/manifest") as its path below the origin's root;
  // meant for origins.
  Url appendingPath(std::string_view component) const;
  // An absolute-path reference ("/data/files/…", optionally with a query) resolved against
  // this URL; absent when it does not begin with exactly one "/" or does not parse.
  std::optional<Url> resolvingAbsolutePath(std::string_view reference) const;
};

}  // namespace kavor
