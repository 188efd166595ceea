/*
 * Turns the five source texts into a set of files in memory and writes that set to a folder.
 * buildBuiltinData parses the sources, has measureCorpus count the corpus, packs the dictionary
 * and the glosses, and then describes the files in a release. measureCorpus needs a dictionary
 * before it can make one: it packs a small one from the lexicon and the suffixes and cuts the
 * corpus with it. The order of steps matters, since the release holds sizes and digests of
 * finished files and the read-back check needs the release file too. Nothing reaches the disk
 * before writeBuiltinData.
 */
#include "pack/builtin_data.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/data/data_release.h"
#include "core/dictionary/glosses.h"
#include "core/data/kavor_data.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/fixes/spelling_fix.h"
#include "core/suffixes/suffix.h"
#include "core/suffixes/verb_endings.h"
#include "pack/dictionary_writer.h"
#include "pack/glosses_writer.h"
#include "pack/language_sources.h"
#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/text.h"

namespace kavor::pack {

namespace {

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A dictionary holding only what `split` and `previous(before:)` read (the suffix
// inventory and some words), so that the corpus is cut into stems exactly as the
// queries will cut the text before the caret.
std::shared_ptr<const PackedDictionary> splitter(const std::vector<std::string>& lexicon,
                                                 const std::vector<std::string>& suffixes) {
  DictionarySource source;
  for (const auto& w : lexicon) source.words.push_back({w, 1, false});
  // Keeps the word list from being empty when the lexicon is. The counts of 1 here are only
  // fillers, as the real ones are what this dictionary helps to measure.
  if (source.words.empty()) source.words.push_back({"\u1820", 1, false});
  for (const auto& s : suffixes) source.suffixes.push_back({s, 1});
  return PackedDictionary::open(ByteBuffer::take(packDictionary(source)));
}

// Index of a text in an ordered list, added at the end when new.
class Listing {
 public:
  // emplace leaves a known text alone and gives back its old index, so adding a, b, a returns 0,
  // 1, 0. Indexes never change, which lets the callers use them as ids.
  uint32_t add(const std::string& s) {
    auto [it, added] = index_.emplace(s, static_cast<uint32_t>(items_.size()));
    if (added) items_.push_back(s);
    return it->second;
  }
  // Unlike add, leaves the list as it is when the text is unknown.
  std::optional<uint32_t> find(const std::string& s) const {
    auto it = index_.find(s);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  const std::vector<std::string>& items() const { return items_; }

 private:
  // Grows in step with index_: the text at position n is mapped to n. Removing or reordering items
  // would break every id already handed out.
  std::vector<std::string> items_;
  std::unordered_map<std::string, uint32_t> index_;  // looked up only, never iterated
};

// Next-word counts of one previous word, in order of first use.
struct NextCounts {
  std::vector<NextWord> next;
  // Maps a word id to its position in next, so it is right only until next is sorted.
  std::unordered_map<uint32_t, size_t> at;  // looked up only

  // A new word enters with 0 and is raised just below, so ids 7, 3, 7 give 7 with count 2, then 3
  // with count 1.
  void add(uint32_t id) {
    auto [it, added] = at.emplace(id, next.size());
    if (added) next.push_back({id, 0});
    ++next[it->second].count;
  }
};

}  // namespace

LanguageSourceTexts LanguageSourceTexts::read(const std::filesystem::path& folder) {
  auto one = [&](const char* name) {
    auto bytes = readFile(folder / name);
    if (!bytes) throw PackError("cannot read " + (folder / name).string());
    return std::move(*bytes);
  };
  LanguageSourceTexts t;
  t.corpus = one("corpus.txt");
  t.lexicon = one("lexicon.tsv");
  t.suffixes = one("suffixes.json");
  t.spellings = one("spellings.json");
  t.verbEndings = one("verb-endings.json");
  return t;
}

// The reference points into files, so adding another file may leave it dangling.
const std::string& BuiltinData::file(const std::string& name) const {
  for (const auto& f : files)
    if (f.name == name) return f.bytes;
  throw PackError("no built file named " + name);
}

DictionarySource measureCorpus(const std::vector<std::string>& sentences, const std::vector<std::string>& lexicon,
                               const std::vector<std::string>& suffixTexts, uint32_t seed) {
  // Drops repeated texts. The splitter gets this same list, so the texts it cuts off can be looked
  // up here by index.
  Listing suffixes;
  for (const auto& s : suffixTexts) suffixes.add(s);
  const auto reader = splitter(lexicon, suffixes.items());

  Listing words;
  // The lexicon goes in first, so its words have the lowest ids, and stems that only the corpus
  // has follow them.
  for (const auto& w : lexicon) words.add(w);
  std::vector<uint64_t> unigrams(words.items().size(), 0);

  NextCounts starts;
  // An ordered map, because it is iterated into the source below: the order must be the same on
  // every run for the bytes to be the same. The two pair maps are ordered for that reason too.
  std::map<uint32_t, NextCounts> bigrams;  // by previous word id
  std::vector<uint64_t> suffixCounts(suffixes.items().size(), 0);
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> suffixAfter;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> stemSuffixes;
  Listing letterWords;
  std::vector<uint64_t> letterCounts;

  for (const auto& sentence : sentences) {
    const std::u32string s = toScalars(sentence);
    std::optional<uint32_t> previousStem;
    size_t i = 0;
    while (i < s.size()) {
      if (!PackedDictionary::isInWord(s[i])) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < s.size() && PackedDictionary::isInWord(s[end])) ++end;
      const std::u32string word = s.substr(i, end - i);
      // Reads everything in the sentence before this word, not just the last word, so that a comma
      // or the start of the sentence is seen.
      const auto before = reader->previous(fromScalars(std::u32string_view(s).substr(0, i)));
      const auto cut = reader->split(word, false);

      const uint32_t stem = words.add(fromScalars(cut.stem));
      // A new stem's id is the old size of the list, so one push is enough to keep unigrams as
      // long as words.
      if (stem >= unigrams.size()) unigrams.push_back(0);
      ++unigrams[stem];

      switch (before.kind) {
        case PackedDictionary::Previous::Kind::start:
          starts.add(stem);
          break;
        case PackedDictionary::Previous::Kind::word:
          // The word before is the previous run of in-word characters.
          if (!previousStem) throw PackError("a word before the first word of: " + sentence);
          // Uses the stem, not the word as written, so all suffixed forms of a word share one list
          // of next words.
          bigrams[*previousStem].add(stem);
          break;
        // No pair is counted, but this word still becomes previousStem below. In "A B, C D" the
        // pairs are A B and C D, and only A counts as a start.
        case PackedDictionary::Previous::Kind::other:
          break;
      }

      // Empty until the first suffix has been handled. For a stem s with suffixes x and y, x is
      // counted after s in stemSuffixes and y after x in suffixAfter.
      std::optional<uint32_t> last;
      for (const auto& t : cut.suffixes) {
        const auto index = suffixes.find(t);
        // Must not add: a new index would lie beyond the end of suffixCounts.
        if (!index) throw PackError("split gave a text outside the suffix list: " + t);
        ++suffixCounts[*index];
        if (last) ++suffixAfter[{*last, *index}];
        else ++stemSuffixes[{stem, *index}];
        last = index;
      }

      // Takes the word with its suffixes, since the letter model learns from words as they are
      // written.
      const uint32_t letters = letterWords.add(fromScalars(word));
      if (letters >= letterCounts.size()) letterCounts.push_back(0);
      ++letterCounts[letters];

      previousStem = stem;
      i = end;
    }
  }

  DictionarySource source;
  source.seed = seed;
  source.scale = 16;
  // Lexicon words that the corpus never uses stand at 0 here and are raised to 1. Stems found in
  // the corpus already have at least 1.
  for (size_t id = 0; id < words.items().size(); ++id)
    source.words.push_back({words.items()[id], std::max<uint64_t>(unigrams[id], 1), false});

  // Takes the counts by value so that the callers can move them in. The sort is stable, so counts
  // 2, 5, 2 become 5, 2, 2 with the two equal words still in order of first use.
  auto offered = [](NextCounts counts, uint32_t previous) {
    std::stable_sort(counts.next.begin(), counts.next.end(),
                     [](const NextWord& a, const NextWord& b) { return a.count > b.count; });
    return BigramList{previous, std::move(counts.next)};
  };
  if (!starts.next.empty()) source.bigrams.push_back(offered(std::move(starts), kSentenceStart));
  for (auto& [previous, counts] : bigrams) source.bigrams.push_back(offered(std::move(counts), previous));

  // Suffixes with a count of 0 are kept, because the pairs below refer to suffixes by their
  // position in this list.
  for (size_t k = 0; k < suffixes.items().size(); ++k) source.suffixes.push_back({suffixes.items()[k], suffixCounts[k]});
  for (const auto& [pair, n] : suffixAfter) source.suffixAfter.push_back({pair.first, pair.second, n});
  for (const auto& [pair, n] : stemSuffixes) source.stemSuffixes.push_back({pair.first, pair.second, n});
  for (size_t k = 0; k < letterWords.items().size(); ++k)
    source.letterCorpus.push_back({letterWords.items()[k], letterCounts[k]});
  return source;
}

std::string sha256Hex(std::string_view bytes) {
  // sodium_init gives 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw PackError("libsodium cannot be initialised");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    // The high half of the byte goes first: 0xAF becomes "af".
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 0xF]);
  }
  return hex;
}

// Reads every file the way the running system reads it, so that a set the system would
// refuse (and then run without, silently) is never built.
void checkWithRuntimeDecoders(const BuiltinData& data) {
  // The PackError thrown inside the try is caught just below as well, so an empty result and a
  // decoder's own exception both come out with the file's name.
  auto check = [&](const std::string& name, auto&& decode) {
    try {
      if (!decode(data.file(name))) throw PackError("the decoder gave nothing");
    } catch (const std::exception& e) {
      throw PackError("the built " + name + " does not read back: " + e.what());
    }
  };
  // Copies the bytes, because take gets a string of its own while data must keep its files.
  auto buffer = [](const std::string& bytes) { return ByteBuffer::take(std::string(bytes)); };
  check("dictionary.bin", [&](const std::string& b) { return PackedDictionary::open(buffer(b)) != nullptr; });
  check("glosses.bin", [&](const std::string& b) { return Glosses::open(buffer(b)) != nullptr; });
  check("suffixes.json", [](const std::string& b) { return !Suffix::parse(b).empty(); });
  // The comma drops the parsed value, so an empty list passes here and only an exception fails.
  // The suffix list above must hold at least one entry.
  check("spellings.json", [](const std::string& b) { return (SpellingFix::parse(b), true); });
  check("verb-endings.json", [](const std::string& b) { return (VerbEndings::parse(b), true); });
  check("data-version.json", [](const std::string& b) { return (DataRelease::decode(b), true); });
}

BuiltinData buildBuiltinData(const LanguageSourceTexts& sources, int64_t version) {
  using R = LanguageSources::Resource;
  const auto sentences = LanguageSources::corpus(sources.corpus);
  const auto entries = LanguageSources::lexicon(sources.lexicon);
  // Empty sources would make a set without words that loads and then finds nothing.
  if (sentences.empty()) throw PackError("the corpus holds no sentences");
  if (entries.empty()) throw PackError("the lexicon holds no entries");
  const std::string suffixesJson = LanguageSources::resourceJson(sources.suffixes, R::suffixes);
  const std::string spellingsJson = LanguageSources::resourceJson(sources.spellings, R::spellings);
  const std::string endingsJson = LanguageSources::resourceJson(sources.verbEndings, R::verbEndings);

  std::vector<std::string> lexicon;
  std::vector<GlossedWord> glossed;
  for (const auto& e : entries) {
    lexicon.push_back(e.spelling);
    glossed.push_back({e.spelling, e.glosses});
  }
  std::vector<std::string> suffixTexts;
  // Parsed from the same JSON that goes into the set, so the dictionary's suffix statistics match
  // the suffix list beside it.
  for (const auto& s : Suffix::parse(suffixesJson)) suffixTexts.push_back(s.text);

  BuiltinData data;
  data.files.push_back({"dictionary.bin", text(packDictionary(measureCorpus(sentences, lexicon, suffixTexts)))});
  data.files.push_back({"glosses.bin", text(packGlosses(glossed, GlossesHeader{1, kBuiltinGlossesSeed}))});
  data.files.push_back({"suffixes.json", suffixesJson});
  data.files.push_back({"spellings.json", spellingsJson});
  data.files.push_back({"verb-endings.json", endingsJson});

  data.release.version = version;
  // Every listed name must have been built by now, as file() throws for one that is missing. The
  // digest is taken from the very bytes that will be written.
  for (const auto& name : KavorData::names()) {
    const auto& formats = KavorData::formats().at(name);
    const std::string& bytes = data.file(name);
    data.release.files.push_back({name, *formats.rbegin(), static_cast<int64_t>(bytes.size()), sha256Hex(bytes),
                                  std::nullopt});
  }
  // Added after the loop, since the release cannot hold its own size and digest.
  data.files.push_back({"data-version.json", data.release.toJSON().dump(1) + "\n"});
  checkWithRuntimeDecoders(data);
  return data;
}

void writeBuiltinData(const BuiltinData& data, const std::filesystem::path& folder) {
  std::error_code error;
  // A folder that already exists is no error.
  std::filesystem::create_directories(folder, error);
  if (error) throw PackError("cannot make " + folder.string() + ": " + error.message());
  // Each file is replaced whole, but the set is not: a failure midway leaves the earlier files in
  // place. data-version.json is last in files, so it is written only after the files it describes.
  for (const auto& f : data.files)
    if (!writeFileAtomically(folder / f.name, f.bytes)) throw PackError("cannot write " + (folder / f.name).string());
}

}  // namespace kavor::pack
