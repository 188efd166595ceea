/*
 * Checks how the built-in language data is made, first on a corpus small enough to count by hand
 * and then on the sources in data/sources. The fixture measures four lines of text into a
 * DictionarySource, and the tests compare its words, next words and suffix counts with numbers
 * that can be traced in those lines. The later tests build the whole set from the shipped sources
 * and compare the bytes with a second build, with the core resource bundle and with the release
 * record that describes them. Those tests need KAVOR_SOURCE_DIR, or the source root as the working
 * directory, and one also needs a built bundle.
 */
#include "pack/builtin_data.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/resources/core_resources.h"
#include "core/data/kavor_data.h"
#include "core/dictionary/packed_dictionary.h"
#include "pack/dictionary_probe.h"
#include "pack/dictionary_writer.h"
#include "pack/language_sources.h"
#include "pack/transliteration.h"
#include "platform/ipc/byte_buffer.h"
#include "support/temp_home.h"

namespace kavor::pack {
namespace {

std::string script(std::string_view transliterated) { return Transliteration::toScript(transliterated); }

std::filesystem::path sourcesFolder() {
  const char* root = std::getenv("KAVOR_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / "data" / "sources";
}

// These files are compared byte for byte. data-version.json is among them, so two builds can only
// agree when they were given the same version.
const char* const kBuiltNames[] = {"dictionary.bin",    "glosses.bin",      "suffixes.json",
                                   "spellings.json",    "verb-endings.json", "data-version.json"};

// ---- Measuring the corpus, on a small fixture ----

struct Fixture {
  // A word's id is its index in source.words, and a suffix's id is its index in source.suffixes.
  // The bigram and suffix lists refer to words and suffixes by these numbers.
  DictionarySource source;
  std::map<std::string, uint32_t> ids;  // transliterated spelling to word id

  Fixture() {
    // The "-a" of "bayin-a" is not in the suffix list below, so it stays part of the word, while
    // "ger-tU" is split into "ger" and "tU".
    const std::vector<std::string> sentences = {
        script("bi ger-tU bayin-a."),
        // "." ends a sentence inside a line; "sar-a" keeps its final A written apart.
        script("bi nom uNsin-a. ta sar-a-yin ger-tU."),
        // A comma between two words: nothing is counted after "ta".
        script("ta, bi."),
        // Two suffixes: the second follows the first, the first follows the stem.
        script("bagsi-nar-un nom"),
    };
    std::vector<std::string> lexicon;
    // "gal" occurs in no sentence, and "bayin-a", "uNsin-a" and "bagsi" occur in sentences but not
    // here. This covers both a lexicon word without use and a corpus word that the lexicon lacks.
    for (const char* w : {"bi", "ger", "nom", "ta", "sar-a", "gal"}) lexicon.push_back(script(w));
    std::vector<std::string> suffixes;
    // "tU" is listed twice and "du" is never used. The repeat must not take an index of its own:
    // the ids are tU 0, yin 1, du 2, nar 3, un 4.
    for (const char* s : {"tU", "yin", "du", "nar", "un", "tU"}) suffixes.push_back(script(s));
    source = measureCorpus(sentences, lexicon, suffixes);
    for (uint32_t id = 0; id < source.words.size(); ++id)
      ids[Transliteration::fromScript(source.words[id].spelling)] = id;
  }
  // Throws std::out_of_range for a word that was not measured, so a mistyped word ends the test
  // instead of reading as id 0.
  uint32_t id(const char* w) const { return ids.at(w); }
  // Gives the next words in the order the source holds them, which the tests compare as well. A
  // word with no list and a word with an empty list both give an empty result.
  std::vector<std::pair<std::string, uint64_t>> offered(uint32_t previous) const {
    for (const auto& list : source.bigrams) {
      if (list.previous != previous) continue;
      std::vector<std::pair<std::string, uint64_t>> out;
      for (const auto& n : list.next) out.emplace_back(Transliteration::fromScript(source.words[n.id].spelling), n.count);
      return out;
    }
    return {};
  }
};

TEST(BuiltinData, WordsAreTheLexiconThenTheCorpusStemsWithTheirCounts) {
  const Fixture f;
  std::vector<std::pair<std::string, uint64_t>> words;
  for (const auto& w : f.source.words) words.emplace_back(Transliteration::fromScript(w.spelling), w.count);
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"bi", 3},      {"ger", 2},     {"nom", 2},     {"ta", 2}, {"sar-a", 1},
      {"gal", 1},  // never used: counts 1
      {"bayin-a", 1}, {"uNsin-a", 1}, {"bagsi", 1},
  };
  // Order matters here, because the position is the id: the six lexicon words take 0 to 5, then
  // the new stems follow in order of first use. "bi" counts 3 from the first three lines, and
  // "ger" counts 2 although it is only written as "ger-tU".
  EXPECT_EQ(words, expected);
  EXPECT_EQ(f.source.scale, 16);
  EXPECT_EQ(f.source.seed, kBuiltinDictionarySeed);
}

TEST(BuiltinData, NextWordsAreCountedAsThePreviousWordIsRead) {
  const Fixture f;
  using List = std::vector<std::pair<std::string, uint64_t>>;
  // Ties keep the order of first use.
  EXPECT_EQ(f.offered(kSentenceStart), (List{{"bi", 2}, {"ta", 2}, {"bagsi", 1}}));
  // "bi" is written three times but has two followers: the third one stands before a full stop.
  EXPECT_EQ(f.offered(f.id("bi")), (List{{"ger", 1}, {"nom", 1}}));
  EXPECT_EQ(f.offered(f.id("ta")), (List{{"sar-a", 1}}));  // not "bi" after the comma
  // The text is "sar-a-yin ger-tU", yet the pair is counted from stem to stem: the suffixes on
  // either side leave no trace in the next-word lists.
  EXPECT_EQ(f.offered(f.id("sar-a")), (List{{"ger", 1}}));
  EXPECT_EQ(f.offered(f.id("ger")), (List{{"bayin-a", 1}}));
  EXPECT_EQ(f.offered(f.id("nom")), (List{{"uNsin-a", 1}}));  // nothing after the last "nom"
  EXPECT_EQ(f.offered(f.id("bagsi")), (List{{"nom", 1}}));
  EXPECT_EQ(f.offered(f.id("uNsin-a")), List{});  // the full stop ends the sentence

  // The packed dictionary offers them where the queries look.
  const auto d = PackedDictionary::open(ByteBuffer::take(packDictionary(f.source)));
  // Asks for up to five words. The longest list expected below has three, so the limit cuts
  // nothing off.
  auto next = [&](const char* before) {
    std::vector<std::string> out;
    for (const auto& s : d->nextWordsBefore(script(before), 5)) out.push_back(Transliteration::fromScript(d->spelling(s.id)));
    return out;
  };
  EXPECT_EQ(next("ta sar-a-yin "), (std::vector<std::string>{"ger"}));
  EXPECT_EQ(next("bi nom uNsin-a. "), (std::vector<std::string>{"bi", "ta", "bagsi"}));
}

TEST(BuiltinData, SuffixStatisticsFollowTheSplit) {
  const Fixture f;
  std::vector<std::pair<std::string, uint64_t>> global;
  for (const auto& s : f.source.suffixes) global.emplace_back(Transliteration::fromScript(s.text), s.count);
  // "tU" listed twice counts once.
  EXPECT_EQ(global, (std::vector<std::pair<std::string, uint64_t>>{{"tU", 2}, {"yin", 1}, {"du", 0}, {"nar", 1}, {"un", 1}}));
  // The size has to be asserted before element 0 is read. "bagsi-nar-un" is the one word with two
  // suffixes, so the one pair is nar (3) followed by un (4).
  ASSERT_EQ(f.source.suffixAfter.size(), 1u);
  EXPECT_EQ(f.source.suffixAfter[0].previous, 3u);
  EXPECT_EQ(f.source.suffixAfter[0].next, 4u);
  EXPECT_EQ(f.source.suffixAfter[0].count, 1u);
  std::vector<std::tuple<std::string, uint32_t, uint64_t>> stems;
  for (const auto& s : f.source.stemSuffixes)
    stems.emplace_back(Transliteration::fromScript(f.source.words[s.stem].spelling), s.suffix, s.count);
  // A stem is counted with the suffix directly after it: "bagsi" gets nar (3) and not un, which is
  // counted as following nar. "ger-tU" occurs twice, hence {"ger", 0, 2}.
  EXPECT_EQ(stems, (std::vector<std::tuple<std::string, uint32_t, uint64_t>>{{"ger", 0, 2}, {"sar-a", 1, 1}, {"bagsi", 3, 1}}));
  // The letter model learns the words as written, suffixes included.
  std::map<std::string, uint64_t> letters;
  for (const auto& w : f.source.letterCorpus) letters[Transliteration::fromScript(w.word)] = w.count;
  EXPECT_EQ(letters.at("ger-tU"), 2u);
  EXPECT_EQ(letters.at("bagsi-nar-un"), 1u);
  // The corpus never writes "ger" without a suffix, so the bare stem must not appear among the
  // letter model's words, even though the lexicon lists it.
  EXPECT_EQ(letters.count("ger"), 0u);
}

// ---- The shipped sources ----

TEST(BuiltinData, BuildingTwiceGivesTheSameBytes) {
  TempHome home;
  // Read once and used for both builds, so a difference can only come from building or writing.
  const auto sources = LanguageSourceTexts::read(sourcesFolder());
  writeBuiltinData(buildBuiltinData(sources), home.path() / "first");
  writeBuiltinData(buildBuiltinData(sources), home.path() / "second");
  for (const char* name : kBuiltNames) {
    const auto first = readFile(home.path() / "first" / name);
    const auto second = readFile(home.path() / "second" / name);
    ASSERT_TRUE(first && second) << name;
    // Two empty files would also be equal, so emptiness is checked separately.
    EXPECT_FALSE(first->empty()) << name;
    EXPECT_TRUE(*first == *second) << name;
  }
}

TEST(BuiltinData, TheBundleHoldsWhatThePackerBuilds) {
  // The bundle was built by the kavor-pack command in another process: the same bytes
  // show that nothing depends on the process (hash order, time, addresses).
  const auto bundle = findCoreResources();
  ASSERT_TRUE(bundle);
  const auto release = KavorData::releaseIn(*bundle);
  ASSERT_TRUE(release);
  // The version comes from the bundle's own release, since any other would change
  // data-version.json. The comparison also holds only while the bundle was built from the present
  // sources; after an edit to them it has to be rebuilt first.
  const auto built = buildBuiltinData(LanguageSourceTexts::read(sourcesFolder()), release->version);
  for (const char* name : kBuiltNames) {
    const auto shipped = readFile(bundle->resourcesFolder() / name);
    ASSERT_TRUE(shipped) << name;
    EXPECT_TRUE(*shipped == built.file(name)) << name;
  }
}

TEST(BuiltinData, ReleaseDescribesTheSetFiles) {
  // The SHA-256 standard's own example, so the hash function is tested against a known value
  // before the hashes below are compared with its results.
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto built = buildBuiltinData(LanguageSourceTexts::read(sourcesFolder()), 2026010203);
  const auto release = DataRelease::decode(built.file("data-version.json"));
  EXPECT_EQ(release, built.release);
  EXPECT_EQ(release.version, 2026010203);
  // The loop indexes KavorData::names() by the position in release.files, so the counts must agree
  // first. The order of the files is part of the check.
  ASSERT_EQ(release.files.size(), KavorData::names().size());
  for (size_t i = 0; i < release.files.size(); ++i) {
    const auto& f = release.files[i];
    EXPECT_EQ(f.name, KavorData::names()[i]);
    EXPECT_EQ(f.format, 1);
    EXPECT_EQ(f.size, static_cast<int64_t>(built.file(f.name).size()));
    EXPECT_EQ(f.sha256, sha256Hex(built.file(f.name)));
    EXPECT_FALSE(f.path);
  }
  EXPECT_EQ(release.readable(), release);
}

TEST(BuiltinData, DumpListsEveryLexiconWordOnce) {
  const auto sources = LanguageSourceTexts::read(sourcesFolder());
  const auto built = buildBuiltinData(sources);
  // The buffer gets a string of its own, built from the file's contents, and built is left as it
  // was.
  const auto d = PackedDictionary::open(ByteBuffer::take(std::string(built.file("dictionary.bin"))));
  std::ostringstream out;
  ASSERT_TRUE(dumpWords(*d, out));
  std::map<std::string, int> listed;
  std::istringstream lines(out.str());
  // Counts the text before the first tab of each line. A line without a tab would count whole, as
  // find then gives npos.
  for (std::string line; std::getline(lines, line);) ++listed[line.substr(0, line.find('\t'))];
  const auto lexicon = LanguageSources::lexicon(sources.lexicon);
  ASSERT_FALSE(lexicon.empty());
  // operator[] gives 0 for a word that was not listed, so a missing word shows as 0 and a repeated
  // one as 2 or more.
  for (const auto& e : lexicon) EXPECT_EQ(listed[e.spelling], 1) << Transliteration::fromScript(e.spelling);
}

TEST(BuiltinData, MissingSourceIsRefused) {
  TempHome home;
  EXPECT_THROW(LanguageSourceTexts::read(home.path()), PackError);
}

// Sources that would build a set the running system refuses or finds empty are errors,
// never a set built in silence.
TEST(BuiltinData, SourcesGivingAnUnusableSetAreRefused) {
  const LanguageSourceTexts good = LanguageSourceTexts::read(sourcesFolder());
  // Changes the first occurrence only. If the searched text is no longer in the source, the
  // failure here says so; otherwise the case would go on with unchanged sources and blame the
  // builder.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // change spoils a fresh copy of the good sources, and message is a piece of text that the error
  // must contain, so that it points to the source at fault.
  struct Case {
    const char* what;
    std::function<void(LanguageSourceTexts&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"a linking value that is not a Boolean",
       [&](LanguageSourceTexts& t) { t.verbEndings = replaced(t.verbEndings, "\"linking\": false", "\"linking\": 0"); },
       "verb-endings.json"},
      {"an empty corpus", [](LanguageSourceTexts& t) { t.corpus = "# nothing\n"; }, "corpus"},
      {"an empty lexicon", [](LanguageSourceTexts& t) { t.lexicon.clear(); }, "lexicon"},
  };
  for (const Case& c : cases) {
    LanguageSourceTexts texts = good;
    c.change(texts);
    try {
      buildBuiltinData(texts, 2026121601);
      // Reached only when the build did not throw. Handlers are tried in order, so a PackError is
      // checked for its message, and another standard exception becomes a failure naming the case
      // while the loop goes on.
      ADD_FAILURE() << "built from " << c.what;
    } catch (const PackError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << " gave another error: " << e.what();
    }
  }
}

}  // namespace
}  // namespace kavor::pack
