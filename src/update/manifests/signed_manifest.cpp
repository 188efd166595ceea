/*
 * Opens signed envelopes and refuses replays. `open` is a chain of checks in which the first
 * failure throws: the envelope's shape, the key, the signature, then the payload's header, so the
 * payload is not parsed before its signature has passed. `trust` runs `open` and then compares the
 * result with the record in the caller's folder under a file lock. The kind ties the steps
 * together: it picks the built-in key table, must match the payload's own "kind" and names the
 * record file, so each kind has its own history.
 */
#include "update/manifests/signed_manifest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/atomic_file.h"
#include "platform/text/json.h"
#include "update/manifests/crypto.h"
#include "update/files/state_file.h"
#include "update/transport/update_settings.h"

namespace kavor {

namespace {

// Replay records are a few dozen bytes; anything far larger is not one.
constexpr size_t kRecordLimit = 64 * 1024;

// An exclusive flock on a lock file, released when it goes out of scope. Without a lock
// file (the folder is not writable) the check goes on unlocked: the record cannot be
// written there either.
class RecordLock {
 public:
  explicit RecordLock(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a symbolic link in the lock file's place, and O_CLOEXEC keeps a program
    // started meanwhile from inheriting the descriptor and with it the lock. Each object opens the
    // file anew, and flock belongs to that opening, so two threads of one process exclude each
    // other too.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    // flock blocks until the holder lets go, and a signal only restarts the wait. Another error
    // ends the loop, and the check goes on unlocked as it does without a lock file.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) break;
    }
  }
  ~RecordLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

// These texts are compared with the signed "kind" and form the record's file name, so changing one
// would refuse manifests already signed and leave the existing record unread.
std::string SignedManifest::rawValue(Kind kind) {
  switch (kind) {
    case Kind::app: return "kavor.mac.app";
    case Kind::data: return "kavor.data";
    case Kind::fonts: return "kavor.mac.fonts";
  }
  return {};
}

std::optional<SignedManifest::Kind> SignedManifest::kindOfRawValue(std::string_view text) {
  // Only kinds listed in `allCases` can be found by their text, so a new kind has to be added
  // there as well.
  for (Kind kind : allCases)
    if (rawValue(kind) == text) return kind;
  return std::nullopt;
}

std::string SignedManifest::path(Kind kind) {
  switch (kind) {
    case Kind::app: return "/ime/mac/manifest";
    case Kind::data: return "/data/manifest";
    case Kind::fonts: return "/ime/mac/fonts";
  }
  return {};
}

std::optional<SignedManifest::Kind> SignedManifest::kindOfPath(std::string_view text) {
  for (Kind kind : allCases)
    if (path(kind) == text) return kind;
  return std::nullopt;
}

// The built-in table for fonts holds only its own id, so an envelope naming "manifests-1" is
// refused as unknownKey when opened as fonts.
std::string SignedManifest::keyId(Kind kind) { return kind == Kind::fonts ? "fonts-1" : "manifests-1"; }

KeyTable SignedManifest::trusted(Kind kind) {
  const std::string id = keyId(kind);
  return {{id, UpdateSettings::publicKey(id)}};
}

const char* SignedManifest::name(Failure failure) {
  switch (failure) {
    case Failure::notSigned: return "unsigned";
    case Failure::unknownKey: return "unknownKey";
    case Failure::badSignature: return "badSignature";
    case Failure::malformed: return "malformed";
    case Failure::replayed: return "replayed";
  }
  return "";
}

std::string SignedManifest::Opened::digest() const { return Crypto::sha256Hex(payload); }

std::filesystem::path SignedManifest::Seen::file(Kind kind, const std::filesystem::path& folder) {
  return folder / ("signed-" + rawValue(kind) + ".json");
}

std::optional<SignedManifest::Seen> SignedManifest::Seen::read(Kind kind, const std::filesystem::path& folder) {
  const std::optional<std::string> bytes = readStateFile(file(kind, folder), kRecordLimit);
  if (!bytes) return std::nullopt;
  try {
    const json::Value value = json::parse(*bytes);
    const json::Value& sequence = json::member(value, "sequence");
    // A number written as 7.0 is held as floating point and makes the record count as absent.
    if (!sequence.is_number_integer()) return std::nullopt;
    Seen seen;
    seen.sequence = json::integer(sequence);
    seen.digest = json::string(json::member(value, "digest"));
    return seen;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

std::string SignedManifest::Seen::encode() const {
  return json::Value{{"sequence", sequence}, {"digest", digest}}.dump();
}

SignedManifest::Opened SignedManifest::open(std::string_view envelope, Kind kind, const std::optional<KeyTable>& keys) {
  // The envelope.
  json::Value top;
  try {
    top = json::parse(envelope);
  } catch (const json::DecodeError&) {
    throw Refused(Failure::notSigned);
  }
  if (!top.is_object()) throw Refused(Failure::notSigned);
  const auto text = [&](const char* key) -> std::string {
    const auto it = top.find(key);
    if (it == top.end() || !it->is_string()) throw Refused(Failure::notSigned);
    return it->get<std::string>();
  };
  const std::string signedText = text("signed");
  const std::string signatureText = text("signature");
  const std::string keyId = text("key");

  // The key.
  const KeyTable table = keys ? *keys : trusted(kind);
  const auto entry = table.find(keyId);
  if (entry == table.end()) throw Refused(Failure::unknownKey);
  const std::optional<std::string> publicKey = Crypto::base64Decode(entry->second);
  if (!publicKey || publicKey->size() != 32) throw Refused(Failure::unknownKey);

  // The signature, over the decoded payload bytes.
  std::optional<std::string> payload = Crypto::base64Decode(signedText);
  if (!payload) throw Refused(Failure::badSignature);
  const std::optional<std::string> signature = Crypto::base64Decode(signatureText);
  if (!signature) throw Refused(Failure::badSignature);
  // The check covers the decoded bytes, and those same bytes are parsed below. JSON written out
  // again could differ in spacing or member order and no longer match the signature.
  if (!Crypto::verify(*payload, *signature, *publicKey)) throw Refused(Failure::badSignature);

  // The payload's header.
  json::Value body;
  try {
    body = json::parse(*payload);
  } catch (const json::DecodeError&) {
    throw Refused(Failure::malformed);
  }
  if (!body.is_object()) throw Refused(Failure::malformed);
  const auto kindMember = body.find("kind");
  // App and data manifests share a key id, so the signature alone does not tell them apart; the
  // signed kind does.
  if (kindMember == body.end() || !kindMember->is_string() || kindMember->get<std::string>() != rawValue(kind))
    throw Refused(Failure::malformed);
  const auto sequenceMember = body.find("sequence");
  if (sequenceMember == body.end() || !sequenceMember->is_number_integer()) throw Refused(Failure::malformed);
  int64_t sequence = 0;
  // The parser holds whole numbers without a minus sign as unsigned. 9223372036854775808 is one
  // above INT64_MAX and would turn negative in the cast, so it is refused first; -5 takes the
  // other branch and fails the check for at least 1.
  if (sequenceMember->is_number_unsigned()) {
    const uint64_t value = sequenceMember->get<uint64_t>();
    if (value > static_cast<uint64_t>(INT64_MAX)) throw Refused(Failure::malformed);
    sequence = static_cast<int64_t>(value);
  } else {
    sequence = sequenceMember->get<int64_t>();
  }
  if (sequence < 1) throw Refused(Failure::malformed);
  const auto issuedMember = body.find("issuedAt");
  if (issuedMember == body.end() || !issuedMember->is_string()) throw Refused(Failure::malformed);
  const std::optional<Date> issuedAt = Dates::parseInternetDateTime(issuedMember->get_ref<const std::string&>());
  if (!issuedAt) throw Refused(Failure::malformed);

  return Opened{std::move(*payload), sequence, *issuedAt, keyId};
}

SignedManifest::Opened SignedManifest::trust(std::string_view envelope, Kind kind, const std::filesystem::path& folder,
                                             const std::optional<KeyTable>& keys) {
  // Comes before any work on the folder, so a refused envelope creates no folder, lock file or
  // record.
  Opened opened = open(envelope, kind, keys);
  const std::string digest = opened.digest();

  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::filesystem::path record = Seen::file(kind, folder);
  RecordLock lock(record.string() + ".lock");

  // The record must be read with the lock held, or two callers could compare against the same old
  // record and the lower sequence be written last. With 7 on record, 6 is refused, 7 passes only
  // with the same payload digest and writes nothing, and 9 passes and is recorded.
  if (const std::optional<Seen> seen = Seen::read(kind, folder)) {
    if (opened.sequence < seen->sequence) throw Refused(Failure::replayed);
    if (opened.sequence == seen->sequence) {
      if (digest != seen->digest) throw Refused(Failure::replayed);
      return opened;
    }
  }
  // Reached with a higher sequence or without a readable record. The lock is held until the
  // function returns, so it covers this write.
  writeFileAtomically(record, Seen{opened.sequence, digest}.encode(), 0600);
  return opened;
}

}  // namespace kavor
