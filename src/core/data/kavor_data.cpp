/*
 * Picks, opens and holds the language-data set in force. The static operations pass to one State,
 * whose reload weighs the built-in set against the release in "active.json" and has `open` build
 * the downloaded one when it is newer. `open` either returns a complete set or throws Failure, and
 * the choice then falls back to the built-in set. Until `use` has named a data folder, reloading
 * can give only the built-in set.
 */
#include "core/data/kavor_data.h"

#include <string_view>

#include "core/resources/core_resources.h"
#include "platform/ipc/byte_buffer.h"

namespace kavor {

KavorDataSet::KavorDataSet(int64_t version, std::shared_ptr<const PackedDictionary> dictionary, SpellingFix spellings,
                           std::vector<Suffix> suffixes, bool isDownloaded)
    : version(version),
      dictionary(std::move(dictionary)),
      spellings(std::move(spellings)),
      suffixes(std::move(suffixes)),
      isDownloaded(isDownloaded) {
  // `this->` is needed: the parameter of the same name has already been moved from. `try_emplace`
  // leaves an existing entry alone, which makes the first suffix of a text win.
  for (const Suffix& suffix : this->suffixes) suffixByText.try_emplace(suffix.text, suffix);
}

namespace {

// Chooses the set the data folder names, or the built-in one.
KavorDataSetRef chosen(const std::optional<std::filesystem::path>& directory, const KavorDataSetRef& builtIn) {
  if (!directory) return builtIn;
  const std::optional<DataRelease> active = KavorData::activeRelease(*directory);
  // A built-in set at least as new as the downloaded one wins.
  if (!active || active->version <= builtIn->version) return builtIn;
  try {
    // With a built-in version 7, an active version 8 is opened from "sets/8", while an active 7
    // never gets this far.
    return KavorData::open(*active, *directory / "sets" / std::to_string(active->version));
  } catch (const KavorData::Failure&) {
    return builtIn;
  }
}

}  // namespace

// ---- State ----

KavorDataSetRef KavorData::State::current() {
  std::lock_guard guard(lock_);
  // This runs with the lock held and the mutex is not recursive, so `builtIn_` must not call back
  // into the same State.
  if (!current_) current_ = builtIn_();
  return current_;
}

KavorDataSetRef KavorData::State::use(const std::filesystem::path& directory) {
  {
    std::lock_guard guard(lock_);
    directory_ = directory;
  }
  // The guard's block has to end before this call, since `reload` takes the same lock.
  return reload();
}

KavorDataSetRef KavorData::State::reload() {
  std::optional<std::filesystem::path> directory;
  {
    std::lock_guard guard(lock_);
    directory = directory_;
  }
  // Works on the copied folder with the lock free, so other threads keep getting the old set from
  // `current` while the files are opened.
  KavorDataSetRef set = chosen(directory, builtIn_());
  {
    std::lock_guard guard(lock_);
    current_ = set;
  }
  return set;
}

KavorDataSetRef KavorData::State::reloadIfChanged() {
  std::optional<std::filesystem::path> directory;
  KavorDataSetRef installed;
  {
    std::lock_guard guard(lock_);
    directory = directory_;
    installed = current_;
  }
  if (!installed) return reload();
  if (!directory) return installed;
  // Applies the rule of `chosen` to version numbers alone, without opening a set. With built-in 5
  // and active 7, an installed 7 is returned as it is and an installed 5 leads to a reload. If set
  // 7 then fails to open, 5 stays in force and the next call tries again.
  int64_t wanted = builtIn_()->version;
  if (auto active = activeRelease(*directory)) wanted = std::max(wanted, active->version);
  if (wanted == installed->version) return installed;
  return reload();
}

// ---- The process's values ----

const std::vector<std::string>& KavorData::names() {
  static const std::vector<std::string> list = {"dictionary.bin", "spellings.json", "suffixes.json"};
  return list;
}

const std::map<std::string, std::set<int64_t>>& KavorData::formats() {
  static const std::map<std::string, std::set<int64_t>> table = {
      {"dictionary.bin", {1}}, {"spellings.json", {1}}, {"suffixes.json", {1}}};
  return table;
}

std::optional<std::filesystem::path> KavorData::bundledFile(const std::string& name) {
  // Splits at the last dot: "dictionary.bin" is asked for as "dictionary" and "bin". A name
  // without a dot goes with an empty extension.
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  return kavorCoreResources().resource(base, ext);
}

std::optional<DataRelease> KavorData::releaseIn(const Bundle& bundle) {
  const auto path = bundle.resource("data-version", "json");
  if (!path) return std::nullopt;
  const std::optional<std::string> bytes = readFile(*path);
  if (!bytes) return std::nullopt;
  try {
    return DataRelease::decode(*bytes);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

std::optional<DataRelease> KavorData::activeRelease(const std::filesystem::path& directory) {
  const std::optional<std::string> bytes = readFile(directory / "active.json");
  if (!bytes) return std::nullopt;
  try {
    return DataRelease::decode(*bytes);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

const std::optional<DataRelease>& KavorData::bundledRelease() {
  static const std::optional<DataRelease> release = releaseIn(kavorCoreResources());
  return release;
}

KavorDataSetRef KavorData::bundled() {
  // The static pointer keeps the built-in set alive for the whole process, and threads that arrive
  // together wait for one construction.
  static const KavorDataSetRef set = [] {
    auto dictionary = PackedDictionary::bundled();
    // What the first key and the first check would make is made off the key road.
    PackedDictionary::prepareInBackground(dictionary);
    // Without a readable release the version is 0, so a downloaded release numbered 1 or higher is
    // preferred.
    return std::make_shared<const KavorDataSet>(bundledRelease() ? bundledRelease()->version : 0,
                                                std::move(dictionary), SpellingFix::bundled(), Suffix::bundled(),
                                                false);
  }();
  return set;
}

KavorData::State& KavorData::state() {
  // Only the function is stored here; the built-in set is made when the State first calls it.
  static State shared([] { return bundled(); });
  return shared;
}

KavorDataSetRef KavorData::current() { return state().current(); }
KavorDataSetRef KavorData::use(const std::filesystem::path& directory) { return state().use(directory); }
KavorDataSetRef KavorData::reload() { return state().reload(); }
KavorDataSetRef KavorData::reloadIfChanged() { return state().reloadIfChanged(); }
// Returns a copy, so the caller's list outlives a later change of set.
std::vector<Suffix> KavorData::allSuffixes() { return current()->suffixes; }

KavorDataSetRef KavorData::open(const DataRelease& release, const std::filesystem::path& folder) {
  const std::optional<DataRelease> readable = release.readable();
  // `readable` keeps one entry per name, so a lower count means something was dropped: an unknown
  // name, an unreadable format or a second entry for a name. Three known files plus one unknown
  // give 3 < 4 and the whole release is refused.
  if (!readable || readable->files.size() < release.files.size()) throw Failure::unreadable("format");

  // The dictionary is mapped, never copied into memory.
  std::shared_ptr<const PackedDictionary> dictionary;
  try {
    dictionary = PackedDictionary::contentsOf(folder / "dictionary.bin");
  } catch (const std::exception&) {
    // Other exceptions are turned into Failure because that is the only type `chosen` catches
    // before falling back.
    throw Failure::unreadable("dictionary.bin");
  }
  PackedDictionary::prepareInBackground(dictionary);

  std::optional<SpellingFix> spellings;
  if (const std::optional<std::string> bytes = readFile(folder / "spellings.json")) {
    try {
      spellings = SpellingFix::parse(*bytes);
    } catch (const std::exception&) {
    }
  }
  // A missing file, a parse error and an empty list all end here, as the catch above leaves
  // `spellings` unset.
  if (!spellings || spellings->spellings.empty()) throw Failure::unreadable("spellings.json");

  std::vector<Suffix> suffixes;
  try {
    suffixes = Suffix::load(folder / "suffixes.json");
  } catch (const std::exception&) {
  }
  // A failed load leaves the list empty, so it is reported in the same way as a file without
  // suffixes.
  if (suffixes.empty()) throw Failure::unreadable("suffixes.json");

  return std::make_shared<const KavorDataSet>(release.version, std::move(dictionary), std::move(*spellings),
                                              std::move(suffixes), true);
}

}  // namespace kavor
