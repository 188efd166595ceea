#pragma once
// The learning store: counts of the words the user finishes (by word key, the folded
// form of the stem), of each word's pair with the word before it and of the suffixes
// written after each stem, kept in the personal file "personal.txt".
//
// The file is read on the first operation that needs a count and written only by
// `save()` and `saveInBackground()`. The store has no lock: every caller uses it on the
// main thread (a background save works on a copy of the tables of its own).
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/dictionary/packed_dictionary.h"
#include "core/support/spare_entries.h"
#include "platform/files/atomic_file.h"
#include "platform/files/background_writer.h"
#include "platform/files/file_lock.h"

namespace kavor {

class PersonalCounts final {
 public:
  // A word key's entry.
  struct Word {
    // At least 1.
    int64_t count = 0;
    // The stem as last learned or taught, before folding.
    std::string spelling;
    bool operator==(const Word&) const = default;
  };

  // What one `learn` added, so that `unlearn` can take it back.
  struct Learned {
    // The word key.
    std::string word;
    // The first key, U+001F and the second key; absent when no pair was counted.
    std::optional<std::string> pair;
    // The suffix keys in the order they were counted; a key may repeat.
    std::vector<std::string> suffixes;
    bool operator==(const Learned&) const = default;
  };

  // Where a suffix was written.
  struct SuffixContext {
    enum class Kind {
      // The first suffix after a stem; the text is the stem's word key.
      stem,
      // A later suffix; the text is the text of the suffix before it.
      after,
      // The suffix wherever it stands.
      global,
    };
    Kind kind = Kind::global;
    std::string text;

    static SuffixContext stem(std::string wordKey) { return {Kind::stem, std::move(wordKey)}; }
    static SuffixContext after(std::string previousSuffix) { return {Kind::after, std::move(previousSuffix)}; }
    static SuffixContext global() { return {Kind::global, {}}; }
    bool operator==(const SuffixContext&) const = default;
  };

  using WordTable = std::unordered_map<std::string, Word>;
  using PairTable = std::unordered_map<std::string, std::unordered_map<std::string, int64_t>>;
  using SuffixTable = std::unordered_map<std::string, int64_t>;
  using Entry = std::pair<std::string, Word>;

  // U+001F, which joins the parts of pair keys and suffix keys.
  static constexpr std::string_view separator = "\x1F";
  // Each table is kept near this many entries by halving.
  static constexpr int64_t limit = 5000;
  // No personal file is larger (full tables make a few megabytes): a larger one is not read,
  // and goes aside whole before the first save.
  static constexpr uint64_t fileBound = uint64_t{16} << 20;
  // Counts are kept at or below this value, so that sums and weights cannot overflow.
  static constexpr int64_t countCeiling = int64_t{1} << 31;
  // The words, pairs and suffixes looked at before the caret.
  static constexpr size_t lookBack = 256;
  // The longest word that is counted, in scalars.
  static constexpr size_t longestWord = 32;

  // An empty, not yet loaded store backed by `url` (absent: memory only).
  explicit PersonalCounts(std::optional<std::filesystem::path> url);
  PersonalCounts(const PersonalCounts&) = delete;
  PersonalCounts& operator=(const PersonalCounts&) = delete;

  // An instance made on first use with `defaultURL`, kept for the life of the process.
  static PersonalCounts& shared();
  // Application Support/Keyboard/personal.txt.
  static std::optional<std::filesystem::path> defaultURL();

  // Reads the file once. A file that could not be read for now (too many open files, no
  // memory) is read again at the next learn or save, its counts added to what was learned
  // meanwhile; until then nothing is written over it or beside it.
  void loadIfNeeded();

  // Counts the word that ends `text`, its pair with the word before it and its suffixes.
  // Absent (and nothing changes) when the end of the text is not a word it can count.
  std::optional<Learned> learn(std::string_view text, const PackedDictionary& dictionary);
  // The same with the record written into `learned`, whose room is reused; false (and
  // neither the store nor `learned` changes) when nothing is counted.
  bool learnInto(std::string_view text, const PackedDictionary& dictionary, Learned& learned);
  // Takes back one count of each thing `learned` names.
  void unlearn(const Learned& learned);
  // Makes sure the stem of `word` is counted at least `minimum` times; false when the
  // word is refused (then nothing changes).
  bool teach(std::string_view word, const PackedDictionary& dictionary, int64_t minimum);

  // The word keys counted at least `minimum` times.
  std::unordered_set<std::string> learnt(int64_t minimum);
  // Whether the word key occurs in the word table or the pair table.
  bool knows(const std::string& word);
  std::optional<Word> word(const std::string& key);
  // The same in place: valid until the word table next changes; null when not counted.
  const Word* findWord(const std::string& key);
  // The `n` most counted word keys, highest first; ties by key in scalar order.
  std::vector<Entry> topWords(int64_t n);
  // The same entries in the same order, written into `out` (its room reused) in place:
  // valid until the word table next changes.
  void topWordsInto(int64_t n, std::vector<const WordTable::value_type*>& out);
  // The word keys that begin with any of the prefixes, per prefix in the given order;
  // a key matching two prefixes is listed twice.
  std::vector<Entry> words(const std::vector<std::string>& startingWith);
  // The entries of the word keys that begin with any of the prefixes, each once, in byte
  // order of their keys, written into `out` (its room reused). The store keeps its keys
  // in that order, so that this neither copies nor sorts. The pointers stay valid until
  // the word table next changes.
  void wordsInKeyOrder(const std::vector<std::string>& startingWith,
                       std::vector<const WordTable::value_type*>& out);
  // The second keys counted after `key`, with their counts.
  std::unordered_map<std::string, int64_t> followers(const std::string& key);
  // The count of a suffix in a context; 0 when never counted.
  int64_t suffixCount(std::string_view suffix, const SuffixContext& context);
  // The counts of several suffixes in one context, in their order: what `suffixCount`
  // gives for each, with the context's part of the key made once.
  std::vector<int64_t> suffixCounts(const std::vector<std::string>& suffixes, const SuffixContext& context);
  // The same into `counts` (emptied first), whose room is reused.
  void suffixCountsInto(const std::vector<std::string_view>& suffixes, const SuffixContext& context,
                        std::vector<int64_t>& counts);

  // Waits for the room that the first learn after loading or forgetting started making
  // and takes it (a later learn takes it once made, without waiting).
  void awaitRoom();

  // Empties the store and deletes the file.
  void forget();
  // Removes one word key and everything counted with it as a stem.
  void forget(const std::string& word);

  // Writes the file when there are changes. A failure keeps the store dirty. Waits for a
  // write that saveInBackground started.
  void save();
  // The same with the file made and written on a thread of its own, so that the caller
  // waits for neither: the thread keeps its own copy of the tables, brought up to date
  // with what changed since the save before, and the store counts as saved at once (clean,
  // nothing unsaved). When the write fails, the store is dirty again and the learns it was
  // to keep unsaved again, as after a failed save; that shows from the next learn, save
  // or saveInBackground on. The next save, saveInBackground and forget() wait for the
  // write, and so does destroying the store.
  void saveInBackground();

  // The number of successful `learn` calls since the last successful save.
  int64_t unsaved() const { return unsaved_; }

  // The store's state, as it stands (nothing is loaded by these).
  const std::optional<std::filesystem::path>& url() const { return url_; }
  bool loaded() const { return loaded_; }
  bool dirty() const { return dirty_; }
  int64_t pairCount() const { return pairCount_; }
  const WordTable& wordTable() const { return wordTable_; }
  const PairTable& pairTable() const { return pairTable_; }
  const SuffixTable& suffixTable() const { return suffixTable_; }

  // The suffix key of a suffix in a context: "s", the word key and the suffix; "a", the
  // previous suffix and the suffix; or "g" and the suffix, joined with U+001F.
  static std::string key(std::string_view suffix, const SuffixContext& context);
  // The UTF-8 string of the scalar values, leaving out values that are not Unicode scalar
  // values (surrogates and values from 0x110000 up).
  static std::string string(std::u32string_view scalars);
  // The same written into `out` (its room kept).
  static void stringInto(std::u32string_view scalars, std::string& out);

 private:
  void halveWords();
  void halvePairs();
  void halveSuffixes();
  // Prunes the word table when it is at the limit, before a new key is added.
  void makeRoomForWord();
  // Gives the tables room for as many entries as they may hold (`limit` each): buckets,
  // and spare entries with their strings' room for the entries they lack, so that learning
  // a word does not allocate. Done by the first learn or teach after loading or forgetting.
  void giveTablesRoom();
  // Keeps the index of keys in order as a key enters the word table (after it is in) or
  // leaves it (before it is erased); nothing when there is no index.
  void indexKey(const std::string& key);
  void unindexKey(const std::string& key);
  void buildIndex();
  // Drops the index, keeping its room for the next one.
  void dropIndex();
  // The index's part holding the keys that begin with `prefix`.
  std::pair<size_t, size_t> indexRange(std::string_view prefix) const;
  // Reads the lines of a personal file into the tables; the number of pairs added. Lines
  // that are not the header and do not parse are counted in `dropped` when given.
  static int64_t readLines(std::string_view text, WordTable& words, PairTable& pairs, SuffixTable& suffixes,
                           int64_t* dropped = nullptr);
  // The file that is read and written: the target of a symbolic link at the store's place
  // (a save writes through the link), else that place.
  // Made in room kept by the store: valid until the next call.
  const std::filesystem::path& target() const;
  static std::filesystem::path lockFileOf(const std::filesystem::path& target);
  // The same, made once for the file that saves write (as long as it stays the same).
  const std::filesystem::path& savesLockFile(const std::filesystem::path& target);
  // How a file read into tables that already hold counts is taken: its counts added to them
  // (the file could not be read before, so they were learned meanwhile), or the larger of each
  // kept (another process saved what both started from).
  enum class Merge { add, larger };
  // Reads the file and takes what it holds into the tables; notes a file to set aside, or a
  // place that is not a file. False when it could not be read for now (nothing changed).
  bool takeFile(const std::filesystem::path& file, Merge how);
  void takeText(std::string_view text, Merge how);
  // The read that failed for now, tried again (learn and saves).
  void readAgainIfUnread();
  // When the file changed since this store last read or wrote it (another process saved), or
  // was never read, takes its entries into the tables. False when it could not be read now.
  bool mergeIfChanged(const std::filesystem::path& target);
  // Moves a file that is not to be overwritten aside under the next name of "personal.txt.bad",
  // "personal.txt.bad.2", …; false when it is still there.
  bool setAsideKeptFile(const std::filesystem::path& target);
  // The folder made, the lock taken into `lock`, the file merged and set aside where it
  // must be; false (and no lock held) when the file can't be written.
  bool prepareToWrite(const std::filesystem::path& target, std::optional<FileLock>& lock);
  // The file's text of the tables, written into `text` (its room reused).
  static void writeText(std::string& text, const WordTable& words, const PairTable& pairs,
                        const SuffixTable& suffixes);
  // What changed in the tables since the last background save. Every change notes what it
  // touched; one that touches much (loading, halving, forgetting) notes everything.
  struct Changes {
    bool all = false;
    std::unordered_set<std::string> words;
    std::set<std::pair<std::string, std::string>> pairs;
    std::unordered_set<std::string> suffixes;
    // The nodes of entries noted before, with their strings' room, for the next ones.
    std::vector<std::unordered_set<std::string>::node_type> spareKeys;
    std::vector<std::set<std::pair<std::string, std::string>>::node_type> sparePairs;
    // Notes that nothing changed (with `everything`: that everything did), keeping room.
    void reset(bool everything);
    // Notes `key` in `keys` (words or suffixes), in a spare node when there is one.
    void noteKey(std::unordered_set<std::string>& keys, const std::string& key);
  };
  void touchedWord(const std::string& key);
  void touchedPair(const std::string& first, const std::string& second);
  void touchedSuffix(const std::string& key);
  void touchedAll();
  // The tables as the writing thread has them, and what brings them up to date.
  struct Copy;
  struct Update;
  // Takes the outcome of the last background write, when it has one (waiting for it
  // with `wait`): a failure makes the store dirty again.
  void takeWriteOutcome(bool wait);

  std::optional<std::filesystem::path> url_;
  bool loaded_ = false;
  bool dirty_ = false;
  int64_t unsaved_ = 0;
  WordTable wordTable_;
  PairTable pairTable_;
  int64_t pairCount_ = 0;
  SuffixTable suffixTable_;
  // The word table's entries in byte order of their keys; made on first use, dropped
  // when many keys leave at once.
  std::optional<std::vector<const WordTable::value_type*>> keysInOrder_;
  std::vector<const WordTable::value_type*> spareIndex_;
  // Entries that left the tables (halved away, taken back), with their nodes and their
  // strings' room: a new entry takes one of them before it allocates, so that a store that
  // has filled its tables once learns without allocating. Emptied when the store is. A
  // word's entry holds two strings, its key and its spelling: its room is the smaller.
  struct WordRoom {
    size_t operator()(const WordTable::node_type& node) const {
      return std::min(node.key().capacity(), node.mapped().spelling.capacity());
    }
  };
  using SpareWords = SpareEntries<WordTable::node_type, WordRoom>;
  SpareWords spareWords_;
  SpareEntries<PairTable::node_type> spareFirsts_;
  SpareEntries<PairTable::mapped_type::node_type> sparePairs_;
  SpareEntries<SuffixTable::node_type> spareSuffixes_;
  // Whether giveTablesRoom has run since the store was last emptied.
  bool roomGiven_ = false;
  // Empty followers tables with room for more followers than a new first word gets, by
  // the power of two they have room for (class c: at least 32 << c followers, up to the
  // bound): a first word's table that is full moves its entries into a roomier one and
  // stays in its place, and the full one (emptied, keeping its buckets) joins the tables
  // of its room, so that a table that outgrows its room allocates nothing.
  using Followers = PairTable::mapped_type;
  static constexpr size_t kFollowerRooms = 9;
  using RoomierFollowers = std::array<std::vector<Followers>, kFollowerRooms>;
  RoomierFollowers roomierFollowers_;
  // Makes room in `followers` for one more entry: moves them to a roomier table when they
  // fill theirs (a table as roomy as needed is taken from roomierFollowers_; with none, the
  // table grows as it would).
  void roomForAnotherFollower(Followers& followers);
  // Spare entries for the tables, made apart from them (on a thread of their own).
  struct Room {
    SpareWords words;
    SpareEntries<PairTable::node_type> firsts;
    SpareEntries<PairTable::mapped_type::node_type> pairs;
    SpareEntries<SuffixTable::node_type> suffixes;
    // Made only when the store has none.
    RoomierFollowers followers;
  };
  static Room makeRoom(size_t words, size_t firsts, size_t pairs, size_t suffixes, bool followers);
  // Moves the spare entries of `room` to the store's.
  void takeRoom(Room& room);
  // Takes the room giveTablesRoom started making once it is made; nothing before.
  void takeRoomWhenMade();
  // The room being made; destroying the store waits for it.
  std::future<Room> room_;
  // The most counted entries as `topWordsInto` last found them for `topAsked_` entries
  // (-1: none kept), in its order. Learning, which raises one count, moves that entry up
  // in place; any other change of the word table drops them.
  std::vector<const WordTable::value_type*> top_;
  int64_t topAsked_ = -1;
  void raiseInTop(const WordTable::value_type& entry);
  // The parts of the index that `wordsInKeyOrder` reads, its room kept.
  std::vector<std::pair<size_t, size_t>> ranges_;
  // The file exists but could not be read as UTF-8 text (unreadable for good, larger than the
  // bound, not UTF-8), or had lines that could not be read: it is moved aside, never
  // overwritten, at the next save. The reason is logged.
  std::optional<std::string> setAside_;
  bool asideFailureLogged_ = false;
  // The file is there but could not be read for now: it is read again, never written over.
  bool unread_ = false;
  bool readFailureLogged_ = false;
  // The place holds a folder (or a link to one): nothing is ever written there.
  bool refused_ = false;
  bool refusalLogged_ = false;
  // The file as this store last read or wrote it; absent when it had none.
  std::optional<FileMark> mark_;
  // The file whose lock file savesLockFile last made, and that lock file.
  std::filesystem::path lockTarget_;
  std::filesystem::path lockFile_;
  // Why saves could not be made, as last logged (once a cause); absent while they can.
  std::optional<StateFile::Blocked> blockedLogged_;
  // What `target` gave last.
  mutable std::filesystem::path target_;
  // The lock a background save holds until its write is done.
  std::optional<FileLock> saveLock_;
  // The learns that the background write in progress (or not yet taken) is to keep.
  int64_t writing_ = 0;
  Changes changes_{true, {}, {}, {}, {}, {}};
  // Only the writing thread reads or changes it, one save at a time; absent until the
  // first background save.
  std::shared_ptr<Copy> copy_;
  // What the last background save gave the writing thread, its room kept.
  std::shared_ptr<Update> update_;
  // Made by the first saveInBackground; last, so that it is destroyed (waiting for its
  // write) before anything its write was made from.
  std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace kavor

template <>
struct std::hash<kavor::PersonalCounts::SuffixContext> {
  size_t operator()(const kavor::PersonalCounts::SuffixContext& c) const noexcept {
    return std::hash<std::string>()(c.text) * 3 + static_cast<size_t>(c.kind);
  }
};
