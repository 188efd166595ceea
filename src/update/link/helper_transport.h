#pragma once
// A DataTransport that does not fetch itself: it hands the URL's path (and whether the URL
// has a query) to an inter-process fetch and turns the answer back into the body or an error.
// Only URLs of the update server's scheme and host are served.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "update/transport/data_transport.h"
#include "update/link/service_interfaces.h"
#include "update/manifests/signed_manifest.h"
#include "update/transport/url.h"

namespace kavor {

class HelperTransport : public DataTransport {
 public:
  // The inter-process fetch: path, counted, limit → answer. Blocks until the answer is in.
  using Fetch = std::function<FetchAnswer(const std::string& path, bool counted, int64_t limit)>;

  // The URL-loading errors this transport throws as "no usable answer".
  class Unsupported : public NoAnswer {
   public:
    Unsupported() : NoAnswer("unsupportedURL") {}
  };
  class CannotConnect : public NoAnswer {
   public:
    CannotConnect() : NoAnswer("cannotConnectToHost") {}
  };

  HelperTransport(Url api, Fetch fetch) : api_(std::move(api)), fetch_(std::move(fetch)) {}

  // Throws Unsupported (another scheme or host; nothing fetched), CannotConnect (status 0
  // or below) or Refused (any other status than 200 with data, 200 without data included).
  std::string get(const std::string& url, int64_t limit) override;

 private:
  Url api_;
  Fetch fetch_;
};

// The application's check of the application manifest on its way to the install service.
namespace ManifestRelay {
// Trusts a 200 answer for "/ime/mac/manifest" in `folder` (the built-in keys when `keys` is
// absent): passes it on unchanged when trusted, else logs "<path> refused: <case>" and passes
// no data with status 600. Every other answer passes unchanged.
FetchAnswer pass(const std::string& path, FetchAnswer answer, const std::filesystem::path& folder,
                 const std::optional<KeyTable>& keys = std::nullopt);
}  // namespace ManifestRelay

}  // namespace kavor
