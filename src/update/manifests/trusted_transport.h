#pragma once
// A transport that checks signed manifests on their way through. For a URL whose path is
// one of the three manifest paths it accepts the fetched body only as a signed manifest of
// the matching kind that passes the replay record in its folder, and answers the verified
// payload instead of the envelope; every other URL (the downloads the manifests list)
// passes through untouched.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "update/transport/data_transport.h"
#include "update/manifests/signed_manifest.h"

namespace kavor {

class TrustedTransport : public DataTransport {
 public:
  // `keys`: per-kind key tables; a kind without an entry uses its built-in keys.
  TrustedTransport(std::shared_ptr<DataTransport> inner, std::filesystem::path folder,
                   std::map<SignedManifest::Kind, KeyTable> keys = {});

  // A refused manifest is logged as "<path> refused: <case>" and thrown as
  // Refused(SignedManifest::untrusted); the inner transport's errors pass through unchanged.
  std::string get(const std::string& url, int64_t limit) override;

  const std::shared_ptr<DataTransport>& inner() const { return inner_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::map<SignedManifest::Kind, KeyTable>& keys() const { return keys_; }

  // The manifest kind a URL's path (percent-decoded, without query or fragment) names
  // exactly; absent for every other URL, and for a text that is no URL.
  static std::optional<SignedManifest::Kind> manifestKind(const std::string& url);

 private:
  std::shared_ptr<DataTransport> inner_;
  std::filesystem::path folder_;
  std::map<SignedManifest::Kind, KeyTable> keys_;
};

}  // namespace kavor
