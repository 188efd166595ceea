#pragma once
// The gatekeeper of the fetch service: the three manifest paths are always fetched; a
// download path (one of the three download folders followed by 64 lower-case hexadecimal
// digits) only once a manifest fetched by this fetcher has listed it. Everything else is
// refused with status -1 and no network access. Counted application-manifest requests carry
// the running build and the system's version.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "update/manifests/app_release.h"
#include "update/transport/data_transport.h"
#include "update/link/service_interfaces.h"
#include "update/transport/url.h"

namespace kavor {

class Fetcher {
 public:
  static constexpr std::array<const char*, 3> manifests = {"/data/manifest", "/ime/mac/fonts", "/ime/mac/manifest"};
  static constexpr std::array<const char*, 3> downloadFolders = {"/data/files/", "/ime/mac/files/", "/ime/mac/fonts/files/"};
  static constexpr int64_t manifestCeiling = 1'048'576;
  static constexpr int64_t downloadCeiling = 67'108'864;

  Fetcher(Url api, std::shared_ptr<DataTransport> transport, std::optional<int64_t> build, SystemVersion system);

  // Never fails; blocks while it fetches. Several calls may run at once.
  FetchAnswer get(const std::string& path, bool counted, int64_t limit);

  std::string manifestURL(const std::string& path, bool counted) const;
  static bool isFilePath(std::string_view path);
  // The download paths under "path" keys anywhere in the JSON. A signed envelope lists its
  // paths in its payload (base64 under "signed"): the payload is decoded and walked too,
  // without being trusted (its receivers check the signature).
  static std::set<std::string> paths(std::string_view json);

  bool listed(const std::string& path) const;

 private:
  FetchAnswer fetch(const std::string& url, int64_t limit, bool learn);
  std::string urlOf(const std::string& path) const;

  Url api_;
  std::shared_ptr<DataTransport> transport_;
  std::optional<int64_t> build_;
  SystemVersion system_;
  mutable std::mutex lock_;  // guards listed_ only; never held while fetching
  std::set<std::string> listed_;
};

}  // namespace kavor
