#pragma once
// The one transport that talks to the network itself, over libcurl; only the fetch service
// links it. A plain GET with the headers "User-Agent: Kavor" and "Accept-Language: *";
// no redirect followed (a 3xx answer is refused with its status and its target never
// asked), no cookies sent or kept, nothing stored on disk; a proxy only when the user's
// environment names one (never for loopback addresses). HTTPS, and plain HTTP only to
// 127.0.0.1 (the tests' server); any other scheme is refused with status 0.
//
// The body is streamed into memory and cut one byte past the limit: the transfer stops
// there, so a misbehaving server costs at most limit + 1 bytes.
#include <filesystem>
#include <optional>
#include <string>

#include "update/transport/data_transport.h"

namespace kavor {

class HttpsTransport : public DataTransport {
 public:
  struct Options {
    // No byte for this long (connecting included) ends the request.
    long requestTimeoutSeconds = 30;
    // The whole transfer may take this long.
    long resourceTimeoutSeconds = 120;
    // The only trusted root certificate (PEM); absent: the system's trusted roots.
    std::optional<std::filesystem::path> trustedRoot;
  };

  HttpsTransport();
  explicit HttpsTransport(Options options);

  // Refused(status) for any answer but 200 (redirects included) and for a URL that is not
  // HTTPS (or HTTP to 127.0.0.1); NoAnswer for a failure to connect, a TLS failure, a
  // time-out or a broken transfer.
  std::string get(const std::string& url, int64_t limit) override;

  const Options& options() const { return options_; }

 private:
  Options options_;
};

}  // namespace kavor
