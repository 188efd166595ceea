#pragma once
// The loopback HTTP(S) server of the update tests (loopback_server.py) as a child process:
// started on 127.0.0.1 and an ephemeral port, waited for until it listens, ended by its
// process id. It serves a folder, answers paths by rules the test sets (any status, extra
// headers such as a cookie or a redirect target, a false Content-Length, an endless or a
// stalled body, a slow drip) and records every request.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavor {

class LoopbackServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
  };

  // Serves `root`. With `tls`, speaks HTTPS with a self-signed certificate for 127.0.0.1
  // made for this server (`certificate()` is its file, to be trusted by the client).
  explicit LoopbackServer(std::filesystem::path root, bool tls = false);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://…".
  std::string origin() const;
  std::string url(const std::string& path) const { return origin() + path; }
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& certificate() const { return certificate_; }

  // Makes `path` (as requested, or without its query) answer by `rule`; see the script.
  void setRule(const std::string& path, nlohmann::json rule);
  void clearRules();
  // Every request so far, in order.
  std::vector<Request> requests() const;
  // The requests for one path (as requested, query included).
  std::vector<Request> requestsFor(const std::string& path) const;

 private:
  void writeRules() const;

  std::filesystem::path root_;
  std::filesystem::path work_;
  std::filesystem::path certificate_;
  nlohmann::json rules_ = nlohmann::json::object();
  int pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace kavor
