#pragma once
// Language-data sets: the packed dictionary, the spelling fixes and the suffix list that
// the writing aids read together. One set is built into the core resource bundle; newer
// sets are downloaded into the data folder ("active.json" names the set in force, the
// folder "sets/<version>" holds its files). Nothing here writes to the data folder.
//
// The set in force and the data folder sit behind one lock, held only to copy or to swap
// them: reading "active.json" and opening a set happen outside it. Sets are immutable and
// shared; a replaced set lives on (its dictionary mapped) while anyone still holds it.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/data/data_release.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/fixes/spelling_fix.h"
#include "core/suffixes/suffix.h"
#include "platform/system/bundle.h"

namespace kavor {

// One language-data set. Immutable once made; shared read-only by everyone who holds it.
struct KavorDataSet {
  // `suffixByText` is computed from `suffixes`: the first suffix of each text.
  KavorDataSet(int64_t version, std::shared_ptr<const PackedDictionary> dictionary, SpellingFix spellings,
               std::vector<Suffix> suffixes, bool isDownloaded);

  // The release version; 0 for a built-in set without a readable "data-version.json".
  int64_t version = 0;
  // Absent only in the built-in set, when its dictionary resource is missing or invalid.
  std::shared_ptr<const PackedDictionary> dictionary;
  SpellingFix spellings;
  // In file order.
  std::vector<Suffix> suffixes;
  std::unordered_map<std::string, Suffix> suffixByText;
  // True for a set opened from the data folder.
  bool isDownloaded = false;
};

using KavorDataSetRef = std::shared_ptr<const KavorDataSet>;

class KavorData {
 public:
  // A set that cannot be opened. The payload is "format" when the release is not one the
  // system reads as a whole, otherwise the name of the file that could not be read.
  class Failure : public std::exception {
   public:
    enum class Kind { unreadable };
    static Failure unreadable(std::string file) { return Failure(std::move(file)); }
    Kind kind() const { return Kind::unreadable; }
    const std::string& file() const { return file_; }
    bool operator==(const Failure& other) const { return file_ == other.file_; }
    const char* what() const noexcept override { return message_.c_str(); }

   private:
    explicit Failure(std::string file) : file_(std::move(file)), message_("unreadable language data: " + file_) {}
    std::string file_;
    std::string message_;
  };

  // The process's set in force and data folder. The process has one (behind the static
  // operations below); a test may make its own with a built-in set of its choosing.
  class State {
   public:
    // `builtIn` gives the built-in set; it is called under the lock by the first read
    // of `current` when nothing is installed yet, and outside it by the reloads.
    explicit State(std::function<KavorDataSetRef()> builtIn) : builtIn_(std::move(builtIn)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    KavorDataSetRef current();
    KavorDataSetRef use(const std::filesystem::path& directory);
    KavorDataSetRef reload();
    KavorDataSetRef reloadIfChanged();

   private:
    std::function<KavorDataSetRef()> builtIn_;
    std::mutex lock_;
    KavorDataSetRef current_;
    std::optional<std::filesystem::path> directory_;
  };

  KavorData() = delete;

  // The files a set consists of, in this order.
  static const std::vector<std::string>& names();
  // The formats the system reads, per file name.
  static const std::map<std::string, std::set<int64_t>>& formats();

  // A built-in data file of the core resource bundle, by name with extension.
  static std::optional<std::filesystem::path> bundledFile(const std::string& name);
  // The built-in release ("data-version.json"), read once; absent when missing or invalid.
  static const std::optional<DataRelease>& bundledRelease();
  // The built-in set, made once.
  static KavorDataSetRef bundled();

  // The set in force; the first read with nothing installed installs the built-in set.
  static KavorDataSetRef current();
  // Remembers the data folder, then reloads; the set now in force.
  static KavorDataSetRef use(const std::filesystem::path& directory);
  // Opens the set that the data folder names, or takes the built-in set, and installs it.
  static KavorDataSetRef reload();
  // Reloads only when the set in force is not the one that would be chosen now.
  static KavorDataSetRef reloadIfChanged();
  // Opens the files of a release from a set folder. Throws Failure.
  static KavorDataSetRef open(const DataRelease& release, const std::filesystem::path& folder);

  // The release described by a bundle's "data-version.json"; absent when it is missing,
  // unreadable or does not decode.
  static std::optional<DataRelease> releaseIn(const Bundle& bundle);
  // The release of a data folder's "active.json"; absent when it cannot be read or decoded.
  static std::optional<DataRelease> activeRelease(const std::filesystem::path& directory);
  // The suffix list of the set in force, read at each call.
  static std::vector<Suffix> allSuffixes();

 private:
  static State& state();
};

}  // namespace kavor
