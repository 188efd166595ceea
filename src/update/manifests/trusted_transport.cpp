/*
 * Fetches through an inner transport and, when the URL names a manifest, hands back the verified
 * payload in place of the signed envelope. The body is fetched before the URL is classified, so an
 * exception from the inner transport leaves before any manifest check or log line.
 */
#include "update/manifests/trusted_transport.h"

#include "platform/system/log.h"
#include "update/transport/url.h"

namespace kavor {

TrustedTransport::TrustedTransport(std::shared_ptr<DataTransport> inner, std::filesystem::path folder,
                                   std::map<SignedManifest::Kind, KeyTable> keys)
    : inner_(std::move(inner)), folder_(std::move(folder)), keys_(std::move(keys)) {}

std::optional<SignedManifest::Kind> TrustedTransport::manifestKind(const std::string& url) {
  const std::optional<Url> parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  const std::optional<std::string> path = parsed->decodedPath();
  if (!path) return std::nullopt;
  return SignedManifest::kindOfPath(*path);
}

std::string TrustedTransport::get(const std::string& url, int64_t limit) {
  std::string body = inner_->get(url, limit);
  const std::optional<SignedManifest::Kind> kind = manifestKind(url);
  if (!kind) return body;
  // Stays empty for a kind without an entry, which makes `trust` use the built-in keys.
  std::optional<KeyTable> table;
  if (const auto entry = keys_.find(*kind); entry != keys_.end()) table = entry->second;
  try {
    return SignedManifest::trust(body, *kind, folder_, table).payload;
  } catch (const SignedManifest::Refused& refused) {
    logLine(SignedManifest::path(*kind) + " refused: " + SignedManifest::name(refused.failure()));
    // The new exception carries only the status; the reason for the refusal is kept in the log
    // line.
    throw Refused(SignedManifest::untrusted);
  }
}

}  // namespace kavor
