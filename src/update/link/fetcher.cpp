/*
 * Decides whether a path may be fetched and passes permitted ones to the transport. Manifest
 * bodies go through paths(), whose results join listed_, a set that only grows and that all calls
 * share. get() consults this set for downloads and refreshes it from the manifests before it
 * refuses an unlisted path.
 */
#include "update/link/fetcher.h"

#include <algorithm>

#include "platform/text/json.h"
#include "update/manifests/crypto.h"

namespace kavor {

namespace {

// A negative limit becomes 0, and 100,000,000 against downloadCeiling becomes 67,108,864.
int64_t clamp(int64_t limit, int64_t ceiling) { return std::clamp<int64_t>(limit, 0, ceiling); }

void walk(const json::Value& v, std::set<std::string>& found) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "path" && it->is_string()) {
        const auto& s = it->get_ref<const std::string&>();
        if (Fetcher::isFilePath(s)) found.insert(s);
      }
      // Values under every key are walked, so a "path" that holds an object or array is searched
      // as well.
      walk(*it, found);
    }
  } else if (v.is_array()) {
    for (const auto& e : v) walk(e, found);
  }
}

std::optional<json::Value> parsed(std::string_view text) {
  try {
    return json::Value::parse(text);
  } catch (...) {
    // Text that is not JSON simply lists no paths.
    return std::nullopt;
  }
}

}  // namespace

Fetcher::Fetcher(Url api, std::shared_ptr<DataTransport> transport, std::optional<int64_t> build, SystemVersion system)
    : api_(std::move(api)), transport_(std::move(transport)), build_(build), system_(std::move(system)) {}

bool Fetcher::isFilePath(std::string_view path) {
  for (std::string_view folder : downloadFolders) {
    if (!path.starts_with(folder)) continue;
    std::string_view rest = path.substr(folder.size());
    // No folder is a prefix of another, so the first match settles the answer. The fixed length
    // and alphabet leave no room for a slash, dots or a query.
    return rest.size() == 64 &&
           std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  }
  return false;
}

std::set<std::string> Fetcher::paths(std::string_view text) {
  std::set<std::string> found;
  auto value = parsed(text);
  if (!value) return found;
  walk(*value, found);
  if (value->is_object()) {
    if (auto s = value->find("signed"); s != value->end() && s->is_string()) {
      if (auto payload = Crypto::base64Decode(s->get_ref<const std::string&>())) {
        if (auto inner = parsed(*payload)) walk(*inner, found);
      }
    }
  }
  return found;
}

bool Fetcher::listed(const std::string& path) const {
  std::lock_guard guard(lock_);
  return listed_.count(path) > 0;
}

// The leading slash is dropped before appending. The path must not be empty, since substr(1) would
// throw.
std::string Fetcher::urlOf(const std::string& path) const { return api_.appendingPath(path.substr(1)).text(); }

std::string Fetcher::manifestURL(const std::string& path, bool counted) const {
  Url url = api_.appendingPath(path.substr(1));
  if (counted && path == "/ime/mac/manifest" && build_) {
    // A build of 42 gives "build=42&os=" followed by the system's version.
    url.query = "build=" + std::to_string(*build_) + "&os=" + system_.majorMinor();
  }
  return url.text();
}

FetchAnswer Fetcher::fetch(const std::string& url, int64_t limit, bool learn) {
  try {
    std::string body = transport_->get(url, limit);
    if (learn) {
      // Parsing happens before the lock is taken and before the body is moved into the answer.
      auto found = paths(body);
      std::lock_guard guard(lock_);
      listed_.insert(found.begin(), found.end());
    }
    return {std::move(body), 200};
  } catch (const DataTransport::Refused& refused) {
    return {std::nullopt, refused.status()};
  } catch (...) {
    return {std::nullopt, Helpers::noAnswer};
  }
}

FetchAnswer Fetcher::get(const std::string& path, bool counted, int64_t limit) {
  int64_t downloadLimit = clamp(limit, downloadCeiling);
  if (std::find(manifests.begin(), manifests.end(), path) != manifests.end()) {
    return fetch(manifestURL(path, counted), clamp(limit, manifestCeiling), true);
  }
  if (!isFilePath(path)) return {std::nullopt, Helpers::refused};
  if (!listed(path)) {
    // Learn from all three manifests, one after another, whatever an earlier one listed.
    for (std::string_view manifest : manifests) fetch(urlOf(std::string(manifest)), manifestCeiling, true);
    // The answers above are dropped: a manifest that failed just adds no paths.
    if (!listed(path)) return {std::nullopt, Helpers::refused};
  }
  return fetch(urlOf(path), downloadLimit, false);
}

}  // namespace kavor
