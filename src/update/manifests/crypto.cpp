/*
 * Hashes, encodes, decodes and verifies byte strings. Both hash functions fetch SHA-256 from
 * OpenSSL once and keep it for the life of the process; the in-memory one can fall back on
 * libsodium, while the file one gives no value when OpenSSL fails. The base64 and signature
 * functions go to libsodium and run its setup first. Hexadecimal digests come from one shared
 * routine, so digests of memory and of files can be compared as strings.
 */
#include "update/manifests/crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace kavor {

void Crypto::ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init answers 0 on the first setup, 1 when it was already done and -1 on failure, so
    // only a negative result ends the process.
    if (sodium_init() < 0) std::abort();
  });
}

std::string Crypto::sha256(std::string_view bytes) {
  // OpenSSL's digest uses the processor's SHA instructions where it has them, several
  // times as fast as a portable one: every installed font is hashed at each font check.
  static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  std::string out(crypto_hash_sha256_BYTES, '\0');
  unsigned int length = 0;
  // A digest that could not be fetched, a failed call or an unexpected length leads to the
  // fallback, which overwrites the whole of `out`, so no partial result survives.
  if (!digest || !EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &length, digest,
                             nullptr) ||
      length != out.size()) {
    ready();
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  return out;
}

namespace {

std::string hexOf(std::string_view raw) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(raw.size() * 2);
  // The byte must be unsigned: a negative char would shift to a negative index. 0xAF gives 10 and
  // 15, hence "af".
  for (unsigned char c : raw) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

}  // namespace

std::optional<std::string> Crypto::sha256HexOfFile(int fd, int64_t size) {
  static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!digest || size < 0) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || !EVP_DigestInit_ex2(context.get(), digest, nullptr)) return std::nullopt;
  // One buffer per thread: no allocation (nor the unmapping of one) per file.
  thread_local std::vector<unsigned char> buffer(1 << 20);
  int64_t left = size;
  // Hashing starts at the descriptor's current offset and moves it. For a size of 2,500,000 full
  // reads take 1,048,576, 1,048,576 and 402,848 bytes; a short read just lowers `left` by what
  // came. A size of 0 skips the loop and gives the digest of empty input.
  while (left > 0) {
    const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size()))));
    if (n < 0 && errno == EINTR) continue;
    // End of file before `size` bytes counts as a failure like a read error, so a truncated file
    // gets no digest.
    if (n <= 0) return std::nullopt;
    if (!EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n))) return std::nullopt;
    left -= n;
  }
  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_DigestFinal_ex(context.get(), raw, &length) || length != crypto_hash_sha256_BYTES) return std::nullopt;
  return hexOf(std::string_view(reinterpret_cast<const char*>(raw), length));
}

std::string Crypto::sha256Hex(std::string_view bytes) {
  return hexOf(sha256(bytes));
}

std::optional<std::string> Crypto::base64Decode(std::string_view text) {
  ready();
  // Four characters give at most three bytes, and the extra three cover a length that is no
  // multiple of four: 44 characters reserve 36 bytes, of which a 32-byte key fills 32.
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
  // The length macro counts the terminating NUL: 32 bytes need 45 characters here, cut to 44
  // below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

bool Crypto::verify(std::string_view message, std::string_view signature, std::string_view publicKey) {
  ready();
  // libsodium takes bare pointers and reads fixed lengths from them, so both sizes must be checked
  // before the call.
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

}  // namespace kavor
