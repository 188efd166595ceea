#pragma once
// Signed manifests for tests: a fresh Ed25519 key pair made with libsodium for each signer
// (no key is ever written down), envelopes over any payload bytes, and payloads with the
// header members. Header-only, so only test programs that link libsodium include it.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavor {

class ManifestSigner {
 public:
  explicit ManifestSigner(std::string keyId = "manifests-1") : keyId_(std::move(keyId)) {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(publicKey_, secretKey_);
  }
  ~ManifestSigner() { sodium_memzero(secretKey_, sizeof secretKey_); }

  const std::string& keyId() const { return keyId_; }
  // The public key in the 44-character base64 form of key tables.
  std::string publicKeyText() const { return base64(std::string_view(reinterpret_cast<const char*>(publicKey_), 32)); }
  // {keyId: public key text}.
  std::map<std::string, std::string> table() const { return {{keyId_, publicKeyText()}}; }

  std::string sign(std::string_view payload) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         secretKey_);
    return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
  }

  // An envelope whose "signed" is the payload in base64 and whose signature is over it.
  std::string envelope(std::string_view payload) const {
    return envelope(base64(payload), base64(sign(payload)), keyId_);
  }
  static std::string envelope(const std::string& signedText, const std::string& signatureText,
                              const std::string& key) {
    return nlohmann::json{{"signed", signedText}, {"signature", signatureText}, {"key", key}}.dump();
  }

  // A payload of a kind: the header members and `extra` (an object) merged.
  static std::string payload(const std::string& kind, int64_t sequence, nlohmann::json extra = nlohmann::json::object(),
                             const std::string& issuedAt = "2025-03-01T08:30:00Z") {
    extra["kind"] = kind;
    extra["sequence"] = sequence;
    extra["issuedAt"] = issuedAt;
    return extra.dump();
  }

  static std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
  }

 private:
  std::string keyId_;
  unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
};

}  // namespace kavor
