// Fuzzes the opening of signed manifests. The first byte chooses what the rest is:
//   even: an envelope, opened as each kind against the target's own key;
//   odd:  a payload, which the target signs with its own key (made when it starts, never
//         written down) so that the payload's header checks are reached, then opens.
// The readers of the neighbouring texts (dates, URLs, update times) get the same bytes.
// links: kavor_update
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/manifests/crypto.h"
#include "update/transport/dates.h"
#include "update/manifests/signed_manifest.h"
#include "update/transport/update_times.h"
#include "update/transport/url.h"

namespace {

struct Key {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  kavor::KeyTable table;
  Key() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(publicKey, secretKey);
    table = {{"manifests-1", kavor::Crypto::base64Encode(std::string_view(reinterpret_cast<char*>(publicKey), 32))},
             {"fonts-1", kavor::Crypto::base64Encode(std::string_view(reinterpret_cast<char*>(publicKey), 32))}};
  }
  std::string envelope(std::string_view payload) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         secretKey);
    return std::string("{\"signed\":\"") + kavor::Crypto::base64Encode(payload) + "\",\"signature\":\"" +
           kavor::Crypto::base64Encode(std::string_view(reinterpret_cast<char*>(signature), sizeof signature)) +
           "\",\"key\":\"manifests-1\"}";
  }
};

void openAll(std::string_view envelope, const kavor::KeyTable& table) {
  for (kavor::SignedManifest::Kind kind : kavor::SignedManifest::allCases) {
    try {
      const auto opened = kavor::SignedManifest::open(envelope, kind, table);
      if (opened.sequence < 1 || opened.digest().size() != 64) std::abort();
    } catch (const kavor::SignedManifest::Refused&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Key key;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    openAll(rest, key.table);
  } else {
    openAll(key.envelope(rest), key.table);
  }
  kavor::Dates::parseInternetDateTime(rest);
  if (const auto url = kavor::Url::parse(rest)) {
    url->decodedPath();
    url->resolvingAbsolutePath("/data/files/x");
    if (kavor::Url::parse(url->text()) != url) std::abort();
  }
  kavor::UpdateTimes::decode(rest).isDue(std::chrono::system_clock::now());
  return 0;
}
