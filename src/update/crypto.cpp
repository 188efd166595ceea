/*
 * Wraps libsodium's hashing, base64 and detached signature check for byte strings. Functions that
 * call the library go through ready() first, sha256Hex by way of sha256, so callers have no set-up
 * step to remember. Malformed base64 gives nullopt and a bad signature gives false.
 */
#include "update/crypto.h"

#include <sodium.h>

#include <cstdlib>
#include <mutex>

namespace kavor {

void Crypto::ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only a negative result is a failure; sodium_init returns 1 when the library was already set
    // up.
    if (sodium_init() < 0) std::abort();
  });
}

std::string Crypto::sha256(std::string_view bytes) {
  ready();
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return out;
}

std::string Crypto::sha256Hex(std::string_view bytes) {
  const std::string raw = sha256(bytes);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    // The high half comes first: byte 0xAF gives digits[10] and digits[15], "af". The unsigned
    // type keeps the index from going negative.
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

std::optional<std::string> Crypto::base64Decode(std::string_view text) {
  ready();
  // Four characters carry three bytes, and the extra three cover the division's remainder: "TWFu"
  // gets 6 bytes of room, then shrinks to 3.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Every character must have been taken: nothing is skipped or left over.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

std::string Crypto::base64Encode(std::string_view bytes) {
  ready();
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

bool Crypto::verify(std::string_view message, std::string_view signature, std::string_view publicKey) {
  ready();
  // The library takes no length for these two and reads a fixed number of bytes, so a shorter
  // string would be read past its end.
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

}  // namespace kavor
