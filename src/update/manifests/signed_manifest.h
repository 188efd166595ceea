#pragma once
// The signed envelope every manifest of the update server travels in, its opening (an
// Ed25519 signature by a known key over the exact payload bytes, then the payload's header)
// and the replay record that refuses a manifest older than the last one accepted, or a
// different manifest under a sequence number already seen.
//
// Envelope: a JSON object {"signed": base64 payload, "signature": base64 Ed25519 signature
// over the payload bytes, "key": key id}; other members are ignored. Payload: a JSON object
// with "kind" (the kind's raw value), "sequence" (a whole number ≥ 1 written without
// fraction or exponent) and "issuedAt" (an internet date-time without fractional seconds),
// beside the members of its kind.
//
// Replay records: "signed-<raw value>.json" in the folder the caller names, holding
// {"sequence": n, "digest": "<SHA-256 of the payload>"}. The whole check-and-write of
// `trust` holds an exclusive lock on "signed-<raw value>.json.lock" beside the record, so two
// threads or processes trusting manifests of one kind in one folder take turns; the record
// is replaced atomically.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "update/transport/dates.h"

namespace kavor {

// Key id → public key text (the 44-character base64 form of a raw 32-byte Ed25519 key).
using KeyTable = std::map<std::string, std::string>;

class SignedManifest {
 public:
  SignedManifest() = delete;

  enum class Kind { app, data, fonts };
  static constexpr std::array<Kind, 3> allCases = {Kind::app, Kind::data, Kind::fonts};

  // "kavor.mac.app", "kavor.data", "kavor.mac.fonts".
  static std::string rawValue(Kind kind);
  static std::optional<Kind> kindOfRawValue(std::string_view text);
  // "/ime/mac/manifest", "/data/manifest", "/ime/mac/fonts".
  static std::string path(Kind kind);
  // The kind whose path equals `path` exactly (no normalisation).
  static std::optional<Kind> kindOfPath(std::string_view path);
  // The key id a kind is verified with by default: "manifests-1" (app, data), "fonts-1".
  static std::string keyId(Kind kind);
  // The kind's built-in key table: its key id with the public key set for the build. A
  // build without that key set holds an empty text under the id, which no manifest passes.
  static KeyTable trusted(Kind kind);

  // Why a manifest was refused, in the order the checks run.
  enum class Failure { notSigned, unknownKey, badSignature, malformed, replayed };
  // The case's name as log lines show it: "unsigned", "unknownKey", "badSignature",
  // "malformed", "replayed".
  static const char* name(Failure failure);

  class Refused : public std::runtime_error {
   public:
    explicit Refused(Failure failure) : std::runtime_error(name(failure)), failure_(failure) {}
    Failure failure() const { return failure_; }

   private:
    Failure failure_;
  };

  struct Opened {
    // Exactly the bytes that were signed.
    std::string payload;
    int64_t sequence = 0;
    Date issuedAt;
    // The envelope's key id.
    std::string key;

    bool operator==(const Opened&) const = default;
    // The SHA-256 of the payload as 64 lower-case hexadecimal digits.
    std::string digest() const;
  };

  struct Seen {
    int64_t sequence = 0;
    std::string digest;
    bool operator==(const Seen&) const = default;

    // The record file of a kind in a folder.
    static std::filesystem::path file(Kind kind, const std::filesystem::path& folder);
    // The record in a folder; absent when missing, not a regular file (a symbolic link
    // included), unreadable or not {"sequence": integer, "digest": string}.
    static std::optional<Seen> read(Kind kind, const std::filesystem::path& folder);
    std::string encode() const;
  };

  // The status a refused manifest is reported with where a status travels.
  static constexpr int untrusted = 600;

  // Opens an envelope as `kind`, with `keys` in place of the kind's built-in table when
  // given. Reads and writes no file. Throws Refused.
  static Opened open(std::string_view envelope, Kind kind, const std::optional<KeyTable>& keys = std::nullopt);
  // Opens the envelope, then applies and updates the kind's replay record in `folder`.
  // Failures to create the folder or write the record never refuse a manifest that passed.
  // Throws Refused.
  static Opened trust(std::string_view envelope, Kind kind, const std::filesystem::path& folder,
                      const std::optional<KeyTable>& keys = std::nullopt);
};

}  // namespace kavor
