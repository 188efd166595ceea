#pragma once
// SHA-256 through OpenSSL's libcrypto (libsodium where that fails), Ed25519 verification and
// strict base64 through libsodium.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavor {

class Crypto {
 public:
  Crypto() = delete;

  // The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
  static std::string sha256Hex(std::string_view bytes);
  // The SHA-256 of the next `size` bytes read from `fd`, as 64 lower-case hexadecimal
  // digits; nothing when fewer can be read. Reads in pieces, never the whole file at once.
  static std::optional<std::string> sha256HexOfFile(int fd, int64_t size);
  // The raw 32-byte SHA-256.
  static std::string sha256(std::string_view bytes);
  // Standard alphabet with "=" padding, decoded strictly: any other character (white space
  // and line breaks included) or a wrong padding gives no value.
  static std::optional<std::string> base64Decode(std::string_view text);
  static std::string base64Encode(std::string_view bytes);
  // Whether `signature` is a valid Ed25519 signature (RFC 8032) of `message` under the raw
  // 32-byte public key. Keys and signatures of another length never verify.
  static bool verify(std::string_view message, std::string_view signature, std::string_view publicKey);
  // Sets libsodium up once; every operation above calls it.
  static void ready();
};

}  // namespace kavor
