#include "core/personal/personal_counts.h"

#include <algorithm>
#include <bit>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <future>
#include <new>
#include <system_error>
#include <tuple>

#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/system/log.h"
#include "platform/files/paths.h"
#include "platform/text/text.h"
#include "core/support/kept_room.h"
#include "core/text/word_boundary.h"

#include "core/personal/personal_fields.h"

// The personal file: reading it on first use, and saving the changes (merged with what
// another process saved meanwhile) on the caller's thread or in the background.
namespace kavor {

using namespace personal;

// ---- Loading ----

void PersonalCounts::loadIfNeeded() {
  if (loaded_) return;
  loaded_ = true;
  if (!url_) return;
  const std::filesystem::path& file = target();
  // Under the lock no other store is saving, so a temporary file left beside the file is
  // one that a save killed in the middle left behind.
  StateFile::removeStaleTemporariesLocked(file);
  takeFile(file, Merge::add);
}

void PersonalCounts::readAgainIfUnread() {
  if (unread_ && url_) takeFile(target(), Merge::add);
}

bool PersonalCounts::takeFile(const std::filesystem::path& file, Merge how) {
  const std::optional<FileMark> mark = FileMark::of(file);
  StateFile::Read read = StateFile::read(file, fileBound);
  int passing = read.outcome == StateFile::Read::Outcome::failed && read.passing() ? read.error : 0;
  if (read.outcome == StateFile::Read::Outcome::text && isValidUtf8(read.text)) {
    try {
      takeText(read.text, how);
    } catch (const std::bad_alloc&) {
      passing = ENOMEM;
    }
  }
  if (passing != 0) {
    // Left as it is, and read again at the next learn or save; nothing is written over it or
    // beside it meanwhile.
    if (how == Merge::add) unread_ = true;
    if (!readFailureLogged_)
      logLine("the personal file " + file.string() + " could not be read for now (" + std::strerror(passing) +
              "); nothing is written until it can be, and what is learned meanwhile is kept");
    readFailureLogged_ = true;
    return false;
  }
  if (unread_ && readFailureLogged_) logLine("the personal file " + file.string() + " is read again");
  unread_ = false;
  readFailureLogged_ = false;
  mark_ = mark;
  refused_ = read.outcome == StateFile::Read::Outcome::notAFile;
  if (refused_ && !refusalLogged_)
    logLine("the personal file " + file.string() + " is not a file (a folder stands there); learned words are " +
            "kept in memory and never written there");
  refusalLogged_ = refused_;
  // Said once: a save refused for it says nothing more.
  if (refused_) blockedLogged_ = StateFile::Blocked{StateFile::Blocked::Cause::notAFile};
  // A file that is there but was not read whole is moved aside before the next save.
  switch (read.outcome) {
    case StateFile::Read::Outcome::text:
      if (!isValidUtf8(read.text)) setAside_ = "is not UTF-8 text";
      break;
    case StateFile::Read::Outcome::tooLarge:
      setAside_ = "is larger than " + StateFile::sizeText(fileBound) + " (" + std::to_string(read.size) + " bytes)";
      break;
    case StateFile::Read::Outcome::failed:
      setAside_ = std::string("could not be read (") + std::strerror(read.error) + ")";
      break;
    case StateFile::Read::Outcome::missing:
    case StateFile::Read::Outcome::notAFile:
      setAside_.reset();
      break;
  }
  return true;
}

void PersonalCounts::takeText(std::string_view text, Merge how) {
  int64_t dropped = 0;
  touchedAll();
  if (how == Merge::add && wordTable_.empty() && pairTable_.empty() && suffixTable_.empty()) {
    // The first read, into empty tables: straight in.
    dropIndex();
    try {
      pairCount_ = readLines(text, wordTable_, pairTable_, suffixTable_, &dropped);
    } catch (...) {
      wordTable_.clear();
      pairTable_.clear();
      suffixTable_.clear();
      pairCount_ = 0;
      throw;
    }
  } else {
    WordTable words;
    PairTable pairs;
    SuffixTable suffixes;
    readLines(text, words, pairs, suffixes, &dropped);
    // Counts learned here since the file could not be read add to the file's; another
    // process's save and ours, both made from what the file held, keep the larger of each.
    const auto merged = [how](int64_t ours, int64_t theirs) {
      return how == Merge::add ? ceiled(ours + theirs) : std::max(ours, theirs);
    };
    for (auto& [key, entry] : words) {
      auto [it, isNew] = wordTable_.try_emplace(key, entry);
      if (isNew) {
        indexKey(it->first);
      } else if (how == Merge::add) {
        // The spelling learned here is the latest.
        it->second.count = merged(it->second.count, entry.count);
      } else if (entry.count > it->second.count) {
        it->second = std::move(entry);
      }
    }
    for (auto& [first, inner] : pairs) {
      auto& ours = pairTable_[first];
      for (const auto& [second, n] : inner) {
        auto [it, isNew] = ours.try_emplace(second, n);
        if (isNew)
          pairCount_ += 1;
        else
          it->second = merged(it->second, n);
      }
    }
    for (const auto& [key, n] : suffixes) {
      auto [it, isNew] = suffixTable_.try_emplace(key, n);
      if (!isNew) it->second = merged(it->second, n);
    }
  }
  // The next save would drop those lines for good: the file as it is goes aside first.
  if (dropped > 0) setAside_ = "had lines that could not be read";
}

int64_t PersonalCounts::readLines(std::string_view text, WordTable& words, PairTable& pairs, SuffixTable& suffixes,
                                  int64_t* dropped) {
  int64_t added = 0;
  for (std::string_view line : cut(text, '\n')) {
    // Files edited on other systems end their lines with CR LF. Every CR before the line
    // feed goes: a field ending in one would be written back as a CR LF line end, which
    // the next read takes off.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line == kHeader) continue;
    const std::vector<std::string_view> fields = cut(line, '\t');
    const std::string_view kind = fields[0];
    std::optional<int64_t> count;
    if ((kind == "w" || kind == "p") && fields.size() == 4)
      count = decimal(kind == "w" ? fields[2] : fields[3]);
    else if (kind == "s" && fields.size() == 3)
      count = decimal(fields[2]);
    if (!count || *count < 1) {
      if (dropped) *dropped += 1;
      continue;
    }
    const int64_t value = ceiled(*count);
    if (kind == "w") {
      words[std::string(fields[1])] = Word{value, std::string(fields[3])};
    } else if (kind == "p") {
      auto& inner = pairs[std::string(fields[1])];
      auto [it, isNew] = inner.try_emplace(std::string(fields[2]), value);
      if (isNew)
        added += 1;
      else
        it->second = value;
    } else {
      suffixes[std::string(fields[1])] = value;
    }
  }
  return added;
}

// ---- Saving ----

const std::filesystem::path& PersonalCounts::target() const {
  StateFile::targetInto(*url_, target_);
  return target_;
}

std::filesystem::path PersonalCounts::lockFileOf(const std::filesystem::path& target) {
  return StateFile::lockFileOf(target);
}

const std::filesystem::path& PersonalCounts::savesLockFile(const std::filesystem::path& target) {
  if (lockFile_.empty() || lockTarget_ != target) {
    lockTarget_ = target;
    lockFile_ = lockFileOf(target);
  }
  return lockFile_;
}

bool PersonalCounts::mergeIfChanged(const std::filesystem::path& target) {
  if (unread_) return takeFile(target, Merge::add);
  if (FileMark::of(target) == mark_) return true;
  return takeFile(target, Merge::larger);
}

bool PersonalCounts::setAsideKeptFile(const std::filesystem::path& target) {
  if (!setAside_) return true;
  const StateFile::SetAside aside = StateFile::setAside(target);
  if (aside.outcome == StateFile::SetAside::Outcome::moved)
    logLine("the personal file " + *setAside_ + "; kept as " + aside.to.string());
  if (aside.outcome != StateFile::SetAside::Outcome::failed) {
    setAside_.reset();
    return true;
  }
  if (!asideFailureLogged_)
    logLine("the personal file " + *setAside_ + " and could not be moved aside: " + std::strerror(aside.error));
  asideFailureLogged_ = true;
  return false;
}

void PersonalCounts::writeText(std::string& text, const WordTable& words, const PairTable& pairs,
                               const SuffixTable& suffixes) {
  // Written into the caller's buffer with the room it already has: a full store makes
  // a text of several hundred kilobytes, and growing a new one each time is most of the
  // cost of a save.
  text.assign(kHeader);
  char number[24];
  auto field = [&](std::string_view value) {
    text += '\t';
    text += value;
  };
  auto count = [&](int64_t value) {
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    field(std::string_view(number, static_cast<size_t>(end - number)));
  };
  for (const auto& [wordKey, entry] : words) {
    text += "\nw";
    field(wordKey);
    count(entry.count);
    field(entry.spelling);
  }
  for (const auto& [first, inner] : pairs) {
    for (const auto& [second, n] : inner) {
      text += "\np";
      field(first);
      field(second);
      count(n);
    }
  }
  for (const auto& [suffixKey, n] : suffixes) {
    text += "\ns";
    field(suffixKey);
    count(n);
  }
}

bool PersonalCounts::prepareToWrite(const std::filesystem::path& target, std::optional<FileLock>& lock) {
  lock.reset();
  // A folder at the place is the user's: nothing is made beside it, nothing written there; nor
  // behind a loop of links, in another user's folder, through a link into a folder that is not
  // there (that folder is never made), or where the lock cannot be had. The lock file's name
  // is made once for the file that saves write, and the lock taken in the room given (no
  // allocation).
  if (const std::optional<StateFile::Blocked> blocked = StateFile::prepare(*url_, target, savesLockFile(target), lock)) {
    if (blockedLogged_ != blocked)
      logLine("the personal file " + target.string() + " " + blocked->why() +
              "; learned words are kept in memory and saved once it can be");
    blockedLogged_ = blocked;
    return false;
  }
  if (blockedLogged_ && blockedLogged_->cause != StateFile::Blocked::Cause::notAFile)
    logLine("the personal file " + target.string() + " is saved again");
  blockedLogged_.reset();
  // Never over or beside a file not read yet, nor at a place that is not a file.
  if (mergeIfChanged(target) && !refused_ && setAsideKeptFile(target)) return true;
  lock.reset();
  return false;
}

struct PersonalCounts::Copy {
  WordTable words;
  PairTable pairs;
  SuffixTable suffixes;
  // False while an update is being applied, and after one that did not finish.
  bool whole = true;
  // The file's mark right after the last write of the thread that succeeded.
  std::optional<FileMark> written;
};

void PersonalCounts::takeWriteOutcome(bool wait) {
  if (!writer_) return;
  const std::optional<bool> ok = wait ? writer_->finish() : writer_->outcome();
  if (!ok) return;
  // A failed write leaves the store as a failed save does: dirty, with the learns it was
  // to keep counted as unsaved again, so that the next save tries again.
  if (!*ok) {
    dirty_ = true;
    unsaved_ += writing_;
  } else if (copy_) {
    mark_ = copy_->written;
  }
  writing_ = 0;
}

void PersonalCounts::save() {
  takeWriteOutcome(true);
  if (!dirty_ || !url_) return;
  const std::filesystem::path file = target();
  std::optional<FileLock> lock;
  if (!prepareToWrite(file, lock)) return;
  // The writer's buffer, without starting its thread.
  if (!writer_) writer_ = std::make_unique<BackgroundWriter>(false);
  std::string& text = writer_->text();
  writeText(text, wordTable_, pairTable_, suffixTable_);
  // The file stays private to the user; nothing here marks it for backups. Its folder is there
  // (the lock file is in it), and no other is made.
  if (!writeFileAtomically(file, text, 0600, false)) return;
  mark_ = FileMark::of(file);
  dirty_ = false;
  unsaved_ = 0;
}

// The changed entries with their values now (a word's count 0, a pair's or a suffix's
// count absent: removed); or, with `all`, the
// whole tables as the text of the file says them.
// One is kept for the store's life: its lists keep their strings' room from one save to
// the next (entries that a shorter list no longer needs wait in the spare lists).
struct PersonalCounts::Update {
  bool all = false;
  // A word's count of 0 says it was removed (its spelling's room is kept either way).
  std::vector<std::pair<std::string, Word>> words;
  std::vector<std::tuple<std::string, std::string, std::optional<int64_t>>> pairs;
  std::vector<std::pair<std::string, std::optional<int64_t>>> suffixes;
  std::vector<std::pair<std::string, Word>> spareWords;
  std::vector<std::tuple<std::string, std::string, std::optional<int64_t>>> sparePairs;
  std::vector<std::pair<std::string, std::optional<int64_t>>> spareSuffixes;

  // Made with spare entries for what a save of a few dozen learns notes (a word, a pair
  // and a few suffixes each), their strings with room for the longest key, so that the
  // saves that follow note what changed without allocating.
  Update() {
    constexpr size_t words = 64, pairs = 64, suffixes = 256;
    constexpr size_t room = keptStringRoom - 1;
    for (auto* list : {&this->words, &spareWords}) list->reserve(words);
    for (auto* list : {&this->pairs, &sparePairs}) list->reserve(pairs);
    for (auto* list : {&this->suffixes, &spareSuffixes}) list->reserve(suffixes);
    for (size_t i = 0; i < words; ++i) {
      auto& [key, word] = spareWords.emplace_back();
      key.reserve(room);
      word.spelling.reserve(room);
    }
    for (size_t i = 0; i < pairs; ++i) {
      auto& [first, second, n] = sparePairs.emplace_back();
      first.reserve(room);
      second.reserve(room);
    }
    for (size_t i = 0; i < suffixes; ++i) spareSuffixes.emplace_back().first.reserve(room);
  }

  void clear() {
    all = false;
    keepOnly(words, 0, spareWords);
    keepOnly(pairs, 0, sparePairs);
    keepOnly(suffixes, 0, spareSuffixes);
  }

  void applyTo(Copy& copy, const std::string& text) {
    copy.whole = false;
    if (all) {
      copy = Copy{};
      copy.whole = false;
      readLines(text, copy.words, copy.pairs, copy.suffixes);
    }
    for (auto& [key, word] : words) {
      if (word.count > 0) {
        copy.words[key] = word;
      } else {
        copy.words.erase(key);
      }
    }
    for (auto& [first, second, n] : pairs) {
      if (n) {
        copy.pairs[first][second] = *n;
      } else if (auto outer = copy.pairs.find(first); outer != copy.pairs.end()) {
        outer->second.erase(second);
        if (outer->second.empty()) copy.pairs.erase(outer);
      }
    }
    for (auto& [key, n] : suffixes) {
      if (n) {
        copy.suffixes[key] = *n;
      } else {
        copy.suffixes.erase(key);
      }
    }
    copy.whole = true;
  }
};

// Past this many noted entries (a store that is saved on the caller's thread only, or
// seldom) the changes are noted as everything. A store without a file notes nothing.
constexpr size_t kMostNoted = 3 * static_cast<size_t>(PersonalCounts::limit);

void PersonalCounts::touchedWord(const std::string& key) {
  if (changes_.all || !url_) return;
  changes_.noteKey(changes_.words, key);
  if (changes_.words.size() > kMostNoted) touchedAll();
}

void PersonalCounts::touchedPair(const std::string& first, const std::string& second) {
  if (changes_.all || !url_) return;
  if (changes_.sparePairs.empty()) {
    changes_.pairs.emplace(first, second);
  } else {
    auto node = std::move(changes_.sparePairs.back());
    changes_.sparePairs.pop_back();
    assignKept(node.value().first, first);
    assignKept(node.value().second, second);
    auto put = changes_.pairs.insert(std::move(node));
    if (!put.inserted) changes_.sparePairs.push_back(std::move(put.node));
  }
  if (changes_.pairs.size() > kMostNoted) touchedAll();
}

void PersonalCounts::touchedSuffix(const std::string& key) {
  if (changes_.all || !url_) return;
  changes_.noteKey(changes_.suffixes, key);
  if (changes_.suffixes.size() > kMostNoted) touchedAll();
}

void PersonalCounts::touchedAll() {
  changes_.reset(true);
  // Whatever changed much may have changed the most counted words.
  topAsked_ = -1;
}

void PersonalCounts::Changes::noteKey(std::unordered_set<std::string>& keys, const std::string& key) {
  if (spareKeys.empty()) {
    keys.insert(key);
    return;
  }
  auto node = std::move(spareKeys.back());
  spareKeys.pop_back();
  assignKept(node.value(), key);
  auto put = keys.insert(std::move(node));
  if (!put.inserted) spareKeys.push_back(std::move(put.node));
}

void PersonalCounts::Changes::reset(bool everything) {
  // More than a few background saves' worth of notes is not kept.
  constexpr size_t kept = 1024;
  all = everything;
  for (std::unordered_set<std::string>* keys : {&words, &suffixes}) {
    while (!keys->empty() && spareKeys.size() < kept) spareKeys.push_back(keys->extract(keys->begin()));
    keys->clear();
  }
  while (!pairs.empty() && sparePairs.size() < kept) sparePairs.push_back(pairs.extract(pairs.begin()));
  pairs.clear();
  // From the first reset on, a working pool of spare notes with room for long keys, and
  // buckets for as many, so that the learns between two saves (a word and a few suffix
  // keys each) note what they touched without allocating.
  constexpr size_t working = 256;
  words.reserve(working);
  suffixes.reserve(working);
  if (spareKeys.size() < working) {
    spareKeys.reserve(kept);
    std::unordered_set<std::string> made;
    for (size_t i = spareKeys.size(); i < working; ++i) {
      std::string key = std::to_string(i);
      key.reserve(keptStringRoom - 1);
      made.insert(std::move(key));
    }
    while (!made.empty()) spareKeys.push_back(made.extract(made.begin()));
  }
  if (sparePairs.size() < working) {
    sparePairs.reserve(kept);
    std::set<std::pair<std::string, std::string>> made;
    for (size_t i = sparePairs.size(); i < working; ++i) {
      std::pair<std::string, std::string> pair{std::to_string(i), {}};
      pair.first.reserve(keptStringRoom - 1);
      pair.second.reserve(keptStringRoom - 1);
      made.insert(std::move(pair));
    }
    while (!made.empty()) sparePairs.push_back(made.extract(made.begin()));
  }
}

void PersonalCounts::saveInBackground() {
  // A write still in progress (the last one began many learns ago) is waited for: the
  // copy of the tables is then the writing thread's no longer.
  takeWriteOutcome(true);
  if (!dirty_ || !url_) return;
  // Read by the writing thread too (its write is waited for before `target` is asked again).
  const std::filesystem::path& file = target();
  // Held until the thread has written the file, so no other store's save comes between
  // this one's merge and its write; kept by the store until then (the last write's lock
  // was released when it was done).
  if (!prepareToWrite(file, saveLock_)) return;
  if (!writer_) writer_ = std::make_unique<BackgroundWriter>(false);
  // What changed, with the values it has now. When too much changed to note, or when the
  // thread has no copy yet, the text is made here from the whole tables, and the thread
  // reads its copy from it (as the file is read) before writing it.
  // The last write has finished (waited for above): its update is the thread's no longer.
  if (!update_) update_ = std::make_shared<Update>();
  Update* const update = update_.get();
  update->clear();
  if (!copy_ || !copy_->whole || changes_.all) {
    update->all = true;
    writeText(writer_->text(), wordTable_, pairTable_, suffixTable_);
  } else {
    for (const std::string& key : changes_.words) {
      auto& [noted, value] = addKept(update->words, update->spareWords);
      assignKept(noted, key);
      if (const auto it = wordTable_.find(key); it == wordTable_.end()) {
        value.count = 0;
      } else {
        value.count = it->second.count;
        assignKept(value.spelling, it->second.spelling);
      }
    }
    for (const auto& [first, second] : changes_.pairs) {
      auto& [notedFirst, notedSecond, n] = addKept(update->pairs, update->sparePairs);
      assignKept(notedFirst, first);
      assignKept(notedSecond, second);
      n.reset();
      if (const auto outer = pairTable_.find(first); outer != pairTable_.end()) {
        if (const auto it = outer->second.find(second); it != outer->second.end()) n = it->second;
      }
    }
    for (const std::string& key : changes_.suffixes) {
      auto& [noted, n] = addKept(update->suffixes, update->spareSuffixes);
      assignKept(noted, key);
      n.reset();
      if (const auto it = suffixTable_.find(key); it != suffixTable_.end()) n = it->second;
    }
  }
  if (!copy_) copy_ = std::make_shared<Copy>();
  // The thread is given plain pointers (small enough for the function to hold in place):
  // the store outlives the write, as destroying it waits for the write.
  const bool started = writer_->start(
      file, 0600,
      [copy = copy_.get(), update](std::string& text) {
        update->applyTo(*copy, text);
        if (!update->all) writeText(text, copy->words, copy->pairs, copy->suffixes);
      },
      // One pointer, which the function holds in place: the store outlives the write, and
      // neither the copy, the lock nor the target changes until it is done.
      [this](bool ok) {
        if (ok) copy_->written = FileMark::of(target_);
        saveLock_->release();
      });
  if (!started) {
    // No thread to write on: written here, as save() writes; the copy stays behind. The
    // lock is released when this ends.
    touchedAll();
    std::string& text = writer_->text();
    writeText(text, wordTable_, pairTable_, suffixTable_);
    const bool written = writeFileAtomically(file, text, 0600, false);
    saveLock_.reset();
    if (!written) return;
    mark_ = FileMark::of(file);
    dirty_ = false;
    unsaved_ = 0;
    return;
  }
  changes_.reset(false);
  dirty_ = false;
  writing_ = unsaved_;
  unsaved_ = 0;
}

}  // namespace kavor
