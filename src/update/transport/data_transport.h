#pragma once
// The one fetch operation every updater uses: the body of a URL whose answer is 200, cut
// one byte past a byte limit (so an over-long body shows as limit + 1 bytes), or an error.
//
// `get` blocks the calling thread until the body is in or the request has failed; callers
// run it on a background thread, never on the main loop. Implementations may be called from
// several threads at once.
//
// Errors: `DataTransport::Refused` when the server (or a guard in front of it) answered with
// anything but 200 (the status; 0 for an answer that is not HTTP; 600 for a refused signed
// manifest). Any other exception means no usable answer (no connection, time-out, broken
// transfer); transports throw `DataTransport::NoAnswer` for those. Callers tell the two
// apart by the type `Refused` alone.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavor {

class DataTransport {
 public:
  class Refused : public std::runtime_error {
   public:
    explicit Refused(int status) : std::runtime_error("refused with status " + std::to_string(status)), status_(status) {}
    int status() const { return status_; }

   private:
    int status_;
  };

  class NoAnswer : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  virtual ~DataTransport() = default;

  // The body of a 200 answer to a GET of `url`, at most limit + 1 bytes (a negative limit
  // counts as 0). Throws Refused or another error as above.
  virtual std::string get(const std::string& url, int64_t limit) = 0;

  // limit + 1 without overflow: the most bytes a transport hands back for `limit`.
  static int64_t cap(int64_t limit) {
    if (limit < 0) return 1;
    return limit == INT64_MAX ? INT64_MAX : limit + 1;
  }
};

}  // namespace kavor
