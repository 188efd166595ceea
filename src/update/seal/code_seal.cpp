/*
 * Writes a signed list of a bundle's files into the bundle and later checks the bundle on disk
 * against that list. Sealing walks the bundle, records a digest and mode or a link target per
 * item, encodes the list once and signs those exact bytes; a second key may sign the same bytes
 * afterwards. A full check compiles the requirement text, verifies the signature before parsing
 * the list, compares the disk with the list, and looks the signer's key up in the trust tables
 * last. Sealing and the full check share one walk and one link test, so they agree on what counts
 * as an item.
 */
#include "update/seal/code_seal.h"

#include "update/seal/bundle_paths.h"
#include "update/manifests/crypto.h"
#include "update/transport/update_settings.h"

#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/system/info_plist.h"
#include "platform/text/json.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KAVOR_RELEASE_PUBLIC_KEY
#define KAVOR_RELEASE_PUBLIC_KEY ""
#endif
#ifndef KAVOR_NOTARIZATION_PUBLIC_KEY
#define KAVOR_NOTARIZATION_PUBLIC_KEY ""
#endif
#ifndef KAVOR_TEAM_IDENTIFIER
#define KAVOR_TEAM_IDENTIFIER "0000000000"
#endif

namespace kavor {

namespace fs = std::filesystem;

namespace {

void ensureSodium() { Crypto::ready(); }

std::string toBase64(std::string_view bytes) { return Crypto::base64Encode(bytes); }

std::optional<std::string> fromBase64(std::string_view text) { return Crypto::base64Decode(text); }

// The SHA-256 of what is left to read of an open file, in hex (OpenSSL's, which uses the
// processor's SHA instructions).
std::optional<std::string> hashOpen(int fd) {
  // Hashing starts at the descriptor's current offset: with 1000 bytes in the file and the offset
  // at 200, the last 800 are hashed. A caller that wants the whole file has to rewind first. A
  // descriptor that cannot seek gives no digest, nor does an offset past the end.
  struct stat st{};
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &st) != 0 || at < 0 || st.st_size < at) return std::nullopt;
  return Crypto::sha256HexOfFile(fd, static_cast<int64_t>(st.st_size - at));
}

// SHA-256 of a regular file, read once in large blocks, never through a link.
std::optional<std::string> hashFile(const fs::path& file) {
  // O_NOFOLLOW makes the open fail when the last path component is a link, so a file replaced by a
  // link since the walk gives no digest instead of the digest of the link's target.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto digest = hashOpen(fd);
  ::close(fd);
  return digest;
}

// Whether a link at `relative` (inside the bundle) with `target` leads outside the bundle: an
// absolute target, one whose ".." climbs above the bundle, or one whose real place (through
// other links) lies outside the bundle's real place.
bool linkLeaves(const fs::path& bundle, const std::string& relative, const std::string& target) {
  if (BundlePaths::climbsOut(relative, target)) return true;
  std::error_code error;
  fs::path root = fs::canonical(bundle, error);
  if (error) return true;
  // The target is relative to the folder holding the link, and that folder may itself be reached
  // through links, so its real place is resolved before the target is appended.
  fs::path folder = fs::canonical((bundle / relative).parent_path(), error);
  if (error) return true;
  // Where the target leads through every link on its way; the part that does not exist is
  // taken as written.
  fs::path real = fs::weakly_canonical(folder / target, error);
  if (error) return true;
  // The match goes by path component, not by character: with a root of /A/Kavor.app, a target at
  // /A/Kavor.app2/x stops at the last root component and counts as outside. A target equal to the
  // root itself matches fully and counts as inside.
  auto [r, _] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  return r != root.end();
}

// One item found on disk.
struct Found {
  enum class Type { file, link, other } type;
  uint32_t mode = 0;
  std::string link;
};

// Every item of the bundle but folders and the seal's own files; the seal folder's unknown
// items are reported through `extras`.
std::map<std::string, Found> walk(const fs::path& bundle, std::vector<std::string>& extras) {
  std::map<std::string, Found> items;
  std::error_code error;
  // Without the option to follow directory links, a link to a folder is visited as one item and
  // its contents are not walked through it.
  fs::recursive_directory_iterator it(bundle, fs::directory_options::none, error);
  if (error) throw SealError("cannot list " + bundle.string());
  const std::string sealFolder = Seal::folder;
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) throw SealError("cannot list " + bundle.string());
    const fs::path& path = it->path();
    std::string relative = path.lexically_relative(bundle).generic_string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) throw SealError("cannot read " + path.string());
    if (S_ISDIR(st.st_mode)) continue;
    // The slash keeps a sibling such as Contents/_CodeSignature2/x an ordinary item. A file in a
    // subfolder of the seal folder gets a name like sub/x, which equals none of the three known
    // names and so becomes an extra.
    if (relative.starts_with(sealFolder + "/")) {
      std::string name = relative.substr(sealFolder.size() + 1);
      if (name != Seal::sealFile && name != Seal::signatureFile && name != Seal::notarizationFile) {
        extras.push_back(relative);
      } else if (!S_ISREG(st.st_mode)) {
        extras.push_back(relative);
      }
      continue;
    }
    // Only the permission bits are kept, which fits the range 0 to 0777 that Seal::decode accepts.
    // Sockets, pipes and devices stay `other`: make refuses them and check never matches them.
    Found found{Found::Type::other, static_cast<uint32_t>(st.st_mode & 0777), {}};
    if (S_ISREG(st.st_mode)) {
      found.type = Found::Type::file;
    } else if (S_ISLNK(st.st_mode)) {
      found.type = Found::Type::link;
      std::error_code linkError;
      found.link = fs::read_symlink(path, linkError).string();
      if (linkError) throw SealError("cannot read the link " + path.string());
    }
    items.emplace(std::move(relative), std::move(found));
  }
  return items;
}

// Tells only that the signature belongs to the given key, false also when either text is not
// base64. Whether that key is one of ours is a separate question, answered by keyIn.
bool verifyDetached(std::string_view publicKeyBase64, std::string_view signatureBase64, std::string_view bytes) {
  auto key = fromBase64(publicKeyBase64);
  auto signature = fromBase64(signatureBase64);
  return key && signature && Crypto::verify(bytes, *signature, *key);
}

// A regular file's bytes, never through a link; absent when missing or unreadable.
std::optional<std::string> readRegular(const fs::path& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return readFile(file);
}

// A compiled requirement. Every identifier and team listed must equal the seal's, so two different
// teams can never be met together, while an empty list asks for nothing.
struct Requirement {
  std::vector<std::string> identifiers;
  std::vector<std::string> teams;
  bool anchorRelease = false;
  bool notarized = false;
};

// Words and double-quoted texts; absent for an unterminated quote.
std::optional<std::vector<std::pair<bool, std::string>>> tokens(std::string_view text) {
  std::vector<std::pair<bool, std::string>> out;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < text.size()) {
    if (blank(text[i])) {
      ++i;
    } else if (text[i] == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      out.emplace_back(true, std::string(text.substr(i + 1, end - i - 1)));
      i = end + 1;
    } else {
      size_t start = i;
      while (i < text.size() && !blank(text[i]) && text[i] != '"') ++i;
      out.emplace_back(false, std::string(text.substr(start, i - start)));
    }
  }
  return out;
}

// Reads clause, "and", clause and so on until the tokens run out exactly after a clause. Blank
// text, an unknown word, a missing "and" or a trailing "and" gives no requirement, so a mistyped
// text cannot turn into a weaker one.
std::optional<Requirement> compile(std::string_view text) {
  auto list = tokens(text);
  if (!list || list->empty()) return std::nullopt;
  Requirement requirement;
  size_t i = 0;
  // Matches unquoted words only and is false past the end of the list, so the loop can ask for the
  // next word without its own bounds check.
  auto word = [&](const char* w) { return i < list->size() && !(*list)[i].first && (*list)[i].second == w; };
  while (true) {
    if (word("identifier") || word("team")) {
      bool identifier = (*list)[i].second == "identifier";
      ++i;
      // The operand has to be quoted and not empty; an unquoted name after identifier or team is
      // refused.
      if (i >= list->size() || !(*list)[i].first || (*list)[i].second.empty()) return std::nullopt;
      (identifier ? requirement.identifiers : requirement.teams).push_back((*list)[i].second);
      ++i;
    } else if (word("anchor")) {
      ++i;
      if (!word("release")) return std::nullopt;
      ++i;
      requirement.anchorRelease = true;
    } else if (word("notarized")) {
      ++i;
      requirement.notarized = true;
    } else {
      return std::nullopt;
    }
    if (i == list->size()) return requirement;
    if (!word("and")) return std::nullopt;
    ++i;
  }
}

// Looks through the values, as the key ids play no part in trust. The comparison is on the base64
// text itself, and an empty table matches nothing.
bool keyIn(const std::map<std::string, std::string>& table, const std::string& key) {
  return std::any_of(table.begin(), table.end(), [&](const auto& entry) { return entry.second == key; });
}


// A bundle's seal as read and verified: present, signed by the key it names, well formed.
struct ReadSeal {
  std::string bytes;
  SealSignature signature;
  Seal seal;
};

// Fills `read` only when everything succeeded; on failure it is left untouched. A missing or
// non-regular file counts as not sealed, while files that are present but do not decode or verify
// count as a bad seal.
std::optional<Signature::Failure> readSeal(const fs::path& bundle, ReadSeal& read) {
  using Kind = Signature::Failure::Kind;
  ensureSodium();
  fs::path folder = bundle / Seal::folder;
  auto bytes = readRegular(folder / Seal::sealFile);
  auto signatureBytes = readRegular(folder / Seal::signatureFile);
  if (!bytes || !signatureBytes) return Signature::Failure{Kind::invalid, Signature::statusNotSealed};
  auto signature = SealSignature::decode(*signatureBytes);
  // The signature is verified over the raw bytes before Seal::decode sees them. The key comes from
  // the signature file itself, so passing here says the seal is intact, not who made it.
  if (!signature || !verifyDetached(signature->key, signature->signature, *bytes)) {
    return Signature::Failure{Kind::invalid, Signature::statusBadSeal};
  }
  auto seal = Seal::decode(*bytes);
  if (!seal) return Signature::Failure{Kind::invalid, Signature::statusBadSeal};
  read.bytes = std::move(*bytes);
  read.signature = std::move(*signature);
  read.seal = std::move(*seal);
  return std::nullopt;
}

// Whether a verified seal meets the requirement under the trusted keys.
bool meets(const Requirement& requirement, const fs::path& bundle, const ReadSeal& read,
           const Signature::Trust& trust) {
  // Each clause can only turn this to false. A requirement without a given clause leaves that
  // property unchecked.
  bool ours = true;
  for (const auto& identifier : requirement.identifiers) ours = ours && read.seal.identifier == identifier;
  for (const auto& team : requirement.teams) ours = ours && read.seal.team == team;
  if (requirement.anchorRelease) ours = ours && keyIn(trust.releaseKeys, read.signature.key);
  // The second signature is read only when the requirement asks for it and the other clauses hold.
  // It is verified over the same bytes as the first, so a notarization left from a different seal
  // does not pass.
  if (requirement.notarized && ours) {
    auto notarization = readRegular(bundle / Seal::folder / Seal::notarizationFile);
    auto second = notarization ? SealSignature::decode(*notarization) : std::nullopt;
    ours = second && keyIn(trust.notarizationKeys, second->key) &&
           verifyDetached(second->key, second->signature, read.bytes);
  }
  return ours;
}

// The first steps of every check: the bundle is a folder, the requirement compiles, the seal
// reads and verifies.
std::optional<Signature::Failure> openSeal(const fs::path& bundle, std::string_view requirementText,
                                           Requirement& requirement, ReadSeal& read) {
  using Kind = Signature::Failure::Kind;
  struct stat st;
  // lstat does not follow links, so a bundle path that is itself a link is refused as unreadable
  // even when it points to a folder.
  if (::lstat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Signature::Failure{Kind::unreadable, Signature::statusNoBundle};
  }
  // Compiled before the seal is read, so a bad requirement is reported as such even for a bundle
  // whose seal is missing or broken.
  auto compiled = compile(requirementText);
  if (!compiled) return Signature::Failure{Kind::requirement, Signature::statusBadRequirement};
  requirement = std::move(*compiled);
  return readSeal(bundle, read);
}

}  // namespace

// ---- Seal ----

std::optional<Seal> Seal::decode(std::string_view bytes) {
  auto value = json::Value::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  // Whatever is thrown while the members are read ends as an absent seal, so callers have one form
  // of failure to handle.
  try {
    Seal seal;
    seal.identifier = json::string(json::member(value, "identifier"));
    seal.team = json::string(json::member(value, "team"));
    std::set<std::string> seen;
    for (const auto& item : json::array(json::member(value, "files"))) {
      Entry entry;
      entry.path = json::string(json::member(item, "path"));
      // A path listed twice would leave open which entry counts, so the second one makes the whole
      // seal malformed.
      if (!BundlePaths::isCleanRelative(entry.path) || !seen.insert(entry.path).second) return std::nullopt;
      if (const auto* link = json::optionalMember(item, "link")) {
        entry.link = json::string(*link);
        // An entry is either a link or a file, never both; check and checkProgram tell them apart
        // by whether `link` is set.
        if (item.contains("sha256") || item.contains("mode")) return std::nullopt;
      } else {
        entry.sha256 = json::string(json::member(item, "sha256"));
        int64_t mode = json::integer(json::member(item, "mode"));
        // JSON holds the mode as a decimal number: 0644 is stored as 420, 0755 as 493, and the
        // upper bound 0777 is 511.
        if (mode < 0 || mode > 0777) return std::nullopt;
        entry.mode = static_cast<uint32_t>(mode);
        if (entry.sha256.size() != 64) return std::nullopt;
      }
      seal.files.push_back(std::move(entry));
    }
    // check and checkProgram find entries by binary search, which needs this order whatever order
    // the JSON had.
    std::sort(seal.files.begin(), seal.files.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return seal;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Writes the entries in the order they have in `files`. Signatures cover the resulting text byte
// for byte, and a check verifies the bytes read from disk instead of encoding again, so a changed
// layout here affects new seals only.
std::string Seal::encode() const {
  json::Value list = json::Value::array();
  for (const auto& entry : files) {
    if (entry.link) {
      list.push_back({{"path", entry.path}, {"link", *entry.link}});
    } else {
      list.push_back({{"path", entry.path}, {"sha256", entry.sha256}, {"mode", entry.mode}});
    }
  }
  json::Value value{{"identifier", identifier}, {"team", team}, {"files", list}};
  return value.dump(1) + "\n";
}

std::optional<SealSignature> SealSignature::decode(std::string_view bytes) {
  auto value = json::Value::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto key = value.find("key");
  auto signature = value.find("signature");
  if (key == value.end() || signature == value.end() || !key->is_string() || !signature->is_string()) {
    return std::nullopt;
  }
  return SealSignature{key->get<std::string>(), signature->get<std::string>()};
}

std::string SealSignature::encode() const { return json::Value{{"key", key}, {"signature", signature}}.dump() + "\n"; }

// ---- SealKey ----

SealKey SealKey::generate() {
  ensureSodium();
  SealKey key;
  key.seed.resize(crypto_sign_SEEDBYTES);
  randombytes_buf(key.seed.data(), key.seed.size());
  return key;
}

// Trims white space at both ends, which takes off the newline toText adds, and then insists on the
// exact seed length. The signing functions rely on that length and do not test it again.
std::optional<SealKey> SealKey::fromText(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  auto seed = fromBase64(text);
  if (!seed || seed->size() != crypto_sign_SEEDBYTES) return std::nullopt;
  return SealKey{*seed};
}

std::optional<SealKey> SealKey::readFile(const fs::path& file) {
  auto text = kavor::readFile(file);
  if (!text) return std::nullopt;
  return fromText(*text);
}

std::string SealKey::toText() const { return toBase64(seed) + "\n"; }

// Derives the pair from the seed on each call, so only the seed has to be stored. The seed must
// hold crypto_sign_SEEDBYTES bytes, as the ones from generate and fromText do.
std::string SealKey::publicKey() const {
  ensureSodium();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
  // The secret key on the stack is wiped with sodium_memzero because the compiler may drop a plain
  // memset of a buffer that is not read again.
  sodium_memzero(sk, sizeof sk);
  return toBase64(std::string_view(reinterpret_cast<const char*>(pk), sizeof pk));
}

std::string SealKey::sign(std::string_view bytes) const {
  ensureSodium();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sk);
  sodium_memzero(sk, sizeof sk);
  return toBase64(std::string_view(reinterpret_cast<const char*>(signature), sizeof signature));
}

// ---- sealing ----

Seal CodeSeal::make(const fs::path& bundle, const std::string& team) {
  ensureSodium();
  auto plist = InfoPlist::ofBundle(bundle);
  auto identifier = plist ? plist->string("CFBundleIdentifier") : std::nullopt;
  if (!identifier || identifier->empty()) throw SealError("the bundle has no CFBundleIdentifier");
  Seal seal;
  seal.identifier = *identifier;
  seal.team = team;
  std::vector<std::string> extras;
  // walk returns a map ordered by path, so the entries are appended already sorted as `files`
  // requires. What it reports in `extras` does not enter the seal.
  for (const auto& [relative, found] : walk(bundle, extras)) {
    Seal::Entry entry;
    entry.path = relative;
    switch (found.type) {
      case Found::Type::other:
        throw SealError("not a file, folder or link: " + relative);
      case Found::Type::link:
        if (linkLeaves(bundle, relative, found.link)) throw SealError("the link leaves the bundle: " + relative);
        entry.link = found.link;
        break;
      case Found::Type::file: {
        auto digest = hashFile(bundle / relative);
        if (!digest) throw SealError("cannot read " + relative);
        entry.sha256 = *digest;
        entry.mode = found.mode;
        break;
      }
    }
    seal.files.push_back(std::move(entry));
  }
  return seal;
}

void CodeSeal::seal(const fs::path& bundle, const std::string& team, const SealKey& release,
                    const std::optional<SealKey>& notarization) {
  fs::path folder = bundle / Seal::folder;
  std::error_code error;
  // Clears an earlier notarization too, since that signature would not fit the new seal. When make
  // throws afterwards, the bundle is left without its old seal.
  fs::remove_all(folder, error);
  // Encoded once, so the text written to seal.json and the text signed below are the same bytes.
  std::string bytes = make(bundle, team).encode();
  if (!writeFileAtomically(folder / Seal::sealFile, bytes) ||
      !writeFileAtomically(folder / Seal::signatureFile,
                           SealSignature{release.publicKey(), release.sign(bytes)}.encode())) {
    throw SealError("cannot write the seal of " + bundle.string());
  }
  if (notarization) notarize(bundle, *notarization);
}

void CodeSeal::notarize(const fs::path& bundle, const SealKey& notarization) {
  fs::path folder = bundle / Seal::folder;
  // Signs the bytes as they lie on disk, not a fresh encoding, so both signatures cover the same
  // text. The first signature is not checked here.
  auto bytes = readRegular(folder / Seal::sealFile);
  if (!bytes) throw SealError("the bundle has no seal: " + bundle.string());
  if (!writeFileAtomically(folder / Seal::notarizationFile,
                           SealSignature{notarization.publicKey(), notarization.sign(*bytes)}.encode())) {
    throw SealError("cannot write the notarization of " + bundle.string());
  }
}

// ---- the check ----

std::string Signature::describe(const Failure& failure) {
  // Indexed by the enum's value, so the names must keep the order of Failure::Kind. A failed
  // requirement reads notOurs(-67050).
  static const char* names[] = {"unreadable", "requirement", "notOurs", "invalid"};
  return std::string(names[static_cast<int>(failure.kind)]) + "(" + std::to_string(failure.status) + ")";
}

Signature::Trust Signature::builtIn() {
  Trust trust;
  auto release = UpdateSettings::replaced("release");
  auto notarization = UpdateSettings::replaced("notarization");
  // One replaced key switches off both built-in keys. With only the release key replaced, the
  // notarization table stays empty and a requirement with the notarized clause cannot be met.
  if (release || notarization) {
    if (release) trust.releaseKeys["release-1"] = *release;
    if (notarization) trust.notarizationKeys["notarization-1"] = *notarization;
    return trust;
  }
  if (std::string_view(KAVOR_RELEASE_PUBLIC_KEY).size() > 0) trust.releaseKeys["release-1"] = KAVOR_RELEASE_PUBLIC_KEY;
  if (std::string_view(KAVOR_NOTARIZATION_PUBLIC_KEY).size() > 0) {
    trust.notarizationKeys["notarization-1"] = KAVOR_NOTARIZATION_PUBLIC_KEY;
  }
  return trust;
}

std::string Signature::teamIdentifier() { return UpdateSettings::replaced("team").value_or(KAVOR_TEAM_IDENTIFIER); }

// The text goes back through compile, so both arguments must be non-empty and free of double
// quotes.
std::string Signature::requirementFor(std::string_view identifier, std::string_view team) {
  return "identifier \"" + std::string(identifier) + "\" and anchor release and team \"" + std::string(team) +
         "\" and notarized";
}

std::string Signature::requirement() { return requirementFor("zz.tesk.inputmethod.kavor", teamIdentifier()); }

std::optional<Signature::Failure> Signature::check(const fs::path& bundle, std::string_view requirement) {
  return check(bundle, requirement, builtIn());
}

std::optional<Signature::Failure> Signature::check(const fs::path& bundle, std::string_view requirementText,
                                                   const Trust& trust) {
  using Kind = Failure::Kind;
  Requirement requirement;
  ReadSeal read;
  if (auto failure = openSeal(bundle, requirementText, requirement, read)) return failure;
  const auto& seal = read.seal;

  // The files on disk against the seal.
  std::vector<std::string> extras;
  std::map<std::string, Found> found;
  try {
    found = walk(bundle, extras);
  } catch (const SealError&) {
    return Failure{Kind::invalid, statusFileMissing};
  }
  // Tested before the entries, so an unknown item in the seal folder is reported as added even
  // when listed files are missing as well.
  if (!extras.empty()) return Failure{Kind::invalid, statusFileAdded};
  for (const auto& entry : seal.files) {
    if (!found.contains(entry.path)) return Failure{Kind::invalid, statusFileMissing};
  }
  // Cheap comparisons first (kinds, modes, link targets), then links that lead out, then the
  // digests, reading each file once.
  std::vector<std::pair<const std::string*, const Seal::Entry*>> pairs;
  // Each item on disk must have its entry. Together with the loop above, which looked for each
  // entry on disk, this makes the two sets of paths equal.
  for (const auto& [relative, item] : found) {
    auto it = std::lower_bound(seal.files.begin(), seal.files.end(), relative,
                               [](const Seal::Entry& e, const std::string& p) { return e.path < p; });
    if (it == seal.files.end() || it->path != relative) return Failure{Kind::invalid, statusFileAdded};
    // A link must have the sealed target and a file the sealed mode: a file sealed as 0755 and
    // found as 0644 fails here, before anything is hashed. A link in place of a file fails as
    // well.
    bool same = item.type == Found::Type::link   ? it->link && *it->link == item.link
                : item.type == Found::Type::file ? !it->link && it->mode == item.mode
                                                 : false;
    if (!same) return Failure{Kind::invalid, statusFileChanged};
    // These pointers refer to the keys of `found` and the elements of `seal.files`, so neither
    // container may change until the loops below are done.
    pairs.emplace_back(&relative, &*it);
  }
  for (const auto& [relative, entry] : pairs) {
    // An unchanged target is not enough: Seal::decode does not judge where a link leads, and the
    // real place depends on the other links on disk.
    if (entry->link && linkLeaves(bundle, *relative, *entry->link)) return Failure{Kind::invalid, statusLinkEscapes};
  }
  for (const auto& [relative, entry] : pairs) {
    if (entry->link) continue;
    auto digest = hashFile(bundle / *relative);
    if (!digest || *digest != entry->sha256) return Failure{Kind::invalid, statusFileChanged};
  }

  // Asked last, so notOurs means an intact bundle that fails the requirement. A damaged bundle is
  // invalid, whoever signed it.
  if (!meets(requirement, bundle, read, trust)) return Failure{Kind::notOurs, statusReqFailed};
  return std::nullopt;
}

std::optional<Signature::Failure> Signature::checkProgram(const fs::path& bundle, std::string_view relative,
                                                          int program, std::string_view requirementText,
                                                          const Trust& trust) {
  using Kind = Failure::Kind;
  Requirement requirement;
  ReadSeal read;
  if (auto failure = openSeal(bundle, requirementText, requirement, read)) return failure;
  auto it = std::lower_bound(read.seal.files.begin(), read.seal.files.end(), relative,
                             [](const Seal::Entry& e, std::string_view p) { return e.path < p; });
  if (it == read.seal.files.end() || it->path != relative || it->link) return Failure{Kind::invalid, statusFileMissing};
  // hashOpen starts at the current offset, so the descriptor is rewound to cover the whole
  // program. Hashing moves the offset, which descriptors duplicated from this one share.
  if (::lseek(program, 0, SEEK_SET) != 0) return Failure{Kind::invalid, statusFileChanged};
  auto digest = hashOpen(program);
  if (!digest || *digest != it->sha256) return Failure{Kind::invalid, statusFileChanged};
  if (!meets(requirement, bundle, read, trust)) return Failure{Kind::notOurs, statusReqFailed};
  return std::nullopt;
}

}  // namespace kavor
