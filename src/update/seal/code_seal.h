#pragma once
// The bundle's code seal: Contents/_CodeSignature/seal.json lists every file of the bundle
// (relative path, SHA-256 and mode; symbolic links by their target) together with the bundle
// identifier and the team identifier. "seal.sig" beside it holds an Ed25519 signature over the
// exact bytes of seal.json by a release key, and "notarization.sig" a second signature over the
// same bytes by the maker's notarization key. Each signature file carries the public key that
// made it, so a bundle sealed by someone else is still valid, just not ours.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavor {

struct Seal {
  static constexpr const char* folder = "Contents/_CodeSignature";
  static constexpr const char* sealFile = "seal.json";
  static constexpr const char* signatureFile = "seal.sig";
  static constexpr const char* notarizationFile = "notarization.sig";

  // One item of the bundle: a regular file (sha256 and mode) or a symbolic link (link).
  struct Entry {
    std::string path;  // relative to the bundle, '/'-separated
    std::string sha256;
    uint32_t mode = 0;  // permission bits (0777)
    std::optional<std::string> link;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  std::string identifier;
  std::string team;
  std::vector<Entry> files;  // sorted by path, no repeats

  // Strict decoding; absent for anything that is not a well-formed seal (paths that are
  // absolute, hold "..", empty or repeated components, or repeat; unknown file kinds).
  static std::optional<Seal> decode(std::string_view bytes);
  std::string encode() const;

  friend bool operator==(const Seal&, const Seal&) = default;
};

// One signature over seal.json: the signer's raw public key and the signature, both base64.
struct SealSignature {
  std::string key;
  std::string signature;
  static std::optional<SealSignature> decode(std::string_view bytes);
  std::string encode() const;
};

// An Ed25519 key pair for sealing, kept in a key file as the base64 of its 32-byte seed.
struct SealKey {
  std::string seed;  // 32 raw bytes
  static SealKey generate();
  // Absent when the text is not the base64 of 32 bytes (surrounding white space is allowed).
  static std::optional<SealKey> fromText(std::string_view text);
  static std::optional<SealKey> readFile(const std::filesystem::path& file);
  std::string toText() const;
  // The public key as 44 characters of standard base64.
  std::string publicKey() const;
  // The detached signature over the bytes, base64.
  std::string sign(std::string_view bytes) const;
};

struct SealError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace CodeSeal {
// The seal of the bundle as it lies on disk; the identifier is the bundle's CFBundleIdentifier.
// Throws SealError for a bundle that cannot be sealed: no identifier, a link that leaves the
// bundle, an item that is neither a file, a folder nor a link, or an unreadable file.
Seal make(const std::filesystem::path& bundle, const std::string& team);
// Seals the bundle: writes seal.json and seal.sig (and notarization.sig when a notarization
// key is given), replacing any earlier seal. Throws SealError.
void seal(const std::filesystem::path& bundle, const std::string& team, const SealKey& release,
          const std::optional<SealKey>& notarization = std::nullopt);
// Adds the second signature to a sealed bundle. Throws SealError when it has no seal.
void notarize(const std::filesystem::path& bundle, const SealKey& notarization);
}  // namespace CodeSeal

// The check of a bundle against a code requirement. The requirement language has four clauses
// joined by "and": identifier "<text>" (the seal's identifier), anchor release (signed by a key
// of the release key table), team "<text>" (the seal's team), notarized (a valid second
// signature by a key of the notarization key table).
namespace Signature {

// Status numbers of the check. notOurs keeps errSecCSReqFailed.
inline constexpr int32_t statusReqFailed = -67050;
inline constexpr int32_t statusNoBundle = -67301;
inline constexpr int32_t statusBadRequirement = -67302;
inline constexpr int32_t statusNotSealed = -67303;
inline constexpr int32_t statusBadSeal = -67304;
inline constexpr int32_t statusFileMissing = -67305;
inline constexpr int32_t statusFileAdded = -67306;
inline constexpr int32_t statusFileChanged = -67307;
inline constexpr int32_t statusLinkEscapes = -67308;

struct Failure {
  enum class Kind { unreadable, requirement, notOurs, invalid };
  Kind kind;
  int32_t status;
  friend bool operator==(const Failure&, const Failure&) = default;
};
std::string describe(const Failure& failure);

// Public keys by key id, each the 44-character base64 of a raw Ed25519 public key.
struct Trust {
  std::map<std::string, std::string> releaseKeys;
  std::map<std::string, std::string> notarizationKeys;
};
// The keys of this build's settings (empty when the build names none: nothing is trusted).
Trust builtIn();
// This build's team identifier.
std::string teamIdentifier();
// The requirement text for an identifier and a team.
std::string requirementFor(std::string_view identifier, std::string_view team);
// The requirement every new build must meet: our identifier, a release key, our team, notarized.
std::string requirement();

// No value when the bundle passes. Failures, decided in this order: no bundle folder
// (unreadable); a requirement that does not compile (requirement); a seal that is missing,
// broken or does not match the files on disk (invalid); a valid seal that does not meet the
// requirement (notOurs).
std::optional<Failure> check(const std::filesystem::path& bundle, std::string_view requirement);
std::optional<Failure> check(const std::filesystem::path& bundle, std::string_view requirement, const Trust& trust);
// The check of a running program: the bundle's seal (valid, meeting the requirement under
// `trust`) names the file `relative` (a regular file) with the digest of the program open as
// `program`. Only the seal and that program are read, so a peer is checked by the executable it
// really runs, whatever now lies at its path.
std::optional<Failure> checkProgram(const std::filesystem::path& bundle, std::string_view relative, int program,
                                    std::string_view requirement, const Trust& trust);

}  // namespace Signature

}  // namespace kavor
