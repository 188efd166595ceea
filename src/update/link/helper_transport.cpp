/*
 * Turns an update server URL into a fetch of its path and maps the answer's status to the body or
 * an exception. On the relay side, an application manifest that fails its signature check is
 * replaced by an answer without data.
 */
#include "update/link/helper_transport.h"

#include "platform/system/log.h"
#include "update/manifests/signed_manifest.h"

namespace kavor {

std::string HelperTransport::get(const std::string& text, int64_t limit) {
  auto url = Url::parse(text);
  if (!url || url->scheme != api_.scheme || url->host != api_.host) throw Unsupported();
  auto path = url->decodedPath();
  if (!path) throw Unsupported();
  // Only the presence of a query is passed on, never its text: "/a?x=1" is fetched as "/a" with
  // true.
  FetchAnswer answer = fetch_(*path, url->query.has_value(), limit);
  if (answer.status == 200 && answer.data) return std::move(*answer.data);
  if (answer.status <= 0) throw CannotConnect();
  throw Refused(static_cast<int>(answer.status));
}

FetchAnswer ManifestRelay::pass(const std::string& path, FetchAnswer answer, const std::filesystem::path& folder,
                                const std::optional<KeyTable>& keys) {
  if (path != "/ime/mac/manifest" || answer.status != 200 || !answer.data) return answer;
  try {
    SignedManifest::trust(*answer.data, SignedManifest::Kind::app, folder, keys);
    return answer;
  } catch (const SignedManifest::Refused& refused) {
    logLine(path + " refused: " + SignedManifest::name(refused.failure()));
  } catch (const std::exception& e) {
    logLine(path + " refused: " + e.what());
  }
  return {std::nullopt, SignedManifest::untrusted};
}

}  // namespace kavor
