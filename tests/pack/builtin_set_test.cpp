// The built-in language-data set as the program opens it from the core resource bundle,
// read back on the corpus it was built from: the candidate bar, the spelling fixes and
// the spell checker.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/dictionary/glosses.h"
#include "core/data/kavor_data.h"
#include "core/spelling/spell_check.h"
#include "core/bar/suggestions.h"
#include "core/suffixes/verb_endings.h"
#include "pack/builtin_data.h"
#include "pack/language_sources.h"
#include "pack/transliteration.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

std::string script(std::string_view transliterated) { return Transliteration::toScript(transliterated); }
std::string latin(std::string_view s) { return Transliteration::fromScript(s); }

const pack::LanguageSourceTexts& sources() {
  static const pack::LanguageSourceTexts texts = [] {
    const char* root = std::getenv("KAVOR_SOURCE_DIR");
    return pack::LanguageSourceTexts::read(std::filesystem::path(root ? root : ".") / "data" / "sources");
  }();
  return texts;
}

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> sentences = LanguageSources::corpus(sources().corpus);
  return sentences;
}

// The cells of one kind, transliterated.
std::vector<std::string> cells(const std::vector<BarItem>& bar, BarItem::Kind kind) {
  std::vector<std::string> out;
  for (const auto& item : bar)
    if (item.kind == kind) out.push_back(latin(item.text));
  return out;
}

std::vector<BarItem> barBefore(const KavorDataSet& set, std::string_view transliterated) {
  return Suggestions::bar(script(transliterated), "", set.dictionary.get(), nullptr, false, false, set.suffixes);
}

TEST(BuiltinData, TheProgramOpensTheBundledSet) {
  const auto set = KavorData::current();
  EXPECT_EQ(set, KavorData::bundled());
  EXPECT_FALSE(set->isDownloaded);
  ASSERT_TRUE(set->dictionary);
  ASSERT_TRUE(KavorData::bundledRelease());
  EXPECT_GT(set->version, 0);
  EXPECT_EQ(set->version, KavorData::bundledRelease()->version);
  EXPECT_EQ(KavorData::bundledRelease()->readable(), KavorData::bundledRelease());

  using R = LanguageSources::Resource;
  EXPECT_EQ(set->suffixes, Suffix::parse(LanguageSources::resourceJson(sources().suffixes, R::suffixes)));
  EXPECT_EQ(set->spellings.spellings,
            SpellingFix::parse(LanguageSources::resourceJson(sources().spellings, R::spellings)).spellings);
  EXPECT_TRUE(VerbEndings::bundled());

  // Every lexicon word is a dictionary word with its glosses.
  const auto glosses = Glosses::bundled();
  ASSERT_TRUE(glosses);
  for (const auto& e : LanguageSources::lexicon(sources().lexicon)) {
    const auto id = set->dictionary->lookup(e.spelling);
    ASSERT_TRUE(id) << latin(e.spelling);
    // A node keeps one of the spellings that fold alike (dor-a and dur-a are drawn the
    // same): the more frequent one.
    const std::string stored = set->dictionary->spelling(*id);
    EXPECT_TRUE(stored == e.spelling || PackedDictionary::drawSame(toScalars(stored), toScalars(e.spelling)))
        << latin(e.spelling) << " is stored as " << latin(stored);
    const auto cyrillic = glosses->cyrillicOf(e.spelling);
    for (const auto& g : e.glosses)
      EXPECT_NE(std::find(cyrillic.begin(), cyrillic.end(), g), cyrillic.end()) << latin(e.spelling) << " " << g;
  }
}

TEST(BuiltinData, EveryCorpusWordIsAmongTheNextWordsOfWhatStandsBeforeIt) {
  const auto set = KavorData::current();
  ASSERT_TRUE(set->dictionary);
  const PackedDictionary& d = *set->dictionary;
  int64_t checked = 0;
  for (const auto& sentence : corpus()) {
    const std::u32string s = toScalars(sentence);
    for (size_t i = 0; i < s.size(); ++i) {
      if (!PackedDictionary::isInWord(s[i]) || (i > 0 && PackedDictionary::isInWord(s[i - 1]))) continue;
      size_t end = i;
      while (end < s.size() && PackedDictionary::isInWord(s[end])) ++end;
      const std::u32string stem = d.split(s.substr(i, end - i), false).stem;
      const auto before = d.previous(fromScalars(s.substr(0, i)));
      if (before.kind == PackedDictionary::Previous::Kind::other) continue;  // after a comma
      ASSERT_TRUE(before.kind == PackedDictionary::Previous::Kind::start || before.id) << latin(sentence);
      const auto next = d.nextWordsAfter(before.kind == PackedDictionary::Previous::Kind::start
                                             ? PackedDictionary::sentenceStartKey
                                             : *before.id);
      const bool offered =
          std::any_of(next.begin(), next.end(), [&](const auto& n) { return d.spelled(n.id) == stem; });
      EXPECT_TRUE(offered) << latin(fromScalars(stem)) << " in " << latin(sentence);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(BuiltinData, TheCandidateBarOffersWhatTheCorpusWrites) {
  const auto set = KavorData::current();
  ASSERT_TRUE(set->dictionary);
  struct Case {
    const char* before;
    BarItem::Kind kind;
    const char* first;  // the first cell of that kind
  };
  const Case cases[] = {
      // Next words after a word of the corpus.
      {"minu ger ", BarItem::Kind::word, "bUl"},
      {"tegUn-U qugur-un ayalgu ", BarItem::Kind::word, "sonusugci"},
      {"ebedcin-tei qUmUn amaraqu ", BarItem::Kind::word, "qeregtei"},
      {"qalturgu jam-du terge udagan ", BarItem::Kind::word, "yabuqu"},
      // A new sentence starts with what the corpus's sentences start with.
      {"minu ger bUl dOrben qUmUn bui. ", BarItem::Kind::word, "bi"},
      // Completions of the typed letters in their sentence.
      {"minu ger bUl dO", BarItem::Kind::completion, "dOrben"},
      {"tede malcin-nar-un am", BarItem::Kind::completion, "amidural"},
      {"manu aNgi-yin su", BarItem::Kind::completion, "surugci"},
      {"tegUn-U qugur-un ayalgu sonusugci-nar-un se", BarItem::Kind::completion, "sedqil"},
      // The suffix the corpus writes after a stem, and after a suffix, comes first.
      {"ebedcin", BarItem::Kind::suffix, "-tei"},
      {"tede malcin", BarItem::Kind::suffix, "-nar"},
      {"tede malcin-nar", BarItem::Kind::suffix, "-un"},
      {"jagun jil", BarItem::Kind::suffix, "-Un"},
      {"tegUn", BarItem::Kind::suffix, "-U"},
  };
  for (const auto& c : cases) {
    const auto offered = cells(barBefore(*set, c.before), c.kind);
    ASSERT_FALSE(offered.empty()) << c.before;
    EXPECT_EQ(offered.front(), c.first) << c.before;
  }
  // After a comma nothing follows in particular: the most frequent words.
  const auto afterComma = cells(barBefore(*set, "qOdege-dU agar ceber, "), BarItem::Kind::word);
  const auto top = set->dictionary->completeFrom({0}, Suggestions::nextWordCount);
  ASSERT_EQ(afterComma.size(), top.size());
  for (size_t i = 0; i < top.size(); ++i) EXPECT_EQ(afterComma[i], latin(set->dictionary->spelling(top[i].id)));
}

TEST(BuiltinData, EveryFixedSpellingIsFixedFromTheTable) {
  const auto set = KavorData::current();
  const auto rows = nlohmann::json::parse(sources().spellings)["spellings"];
  ASSERT_FALSE(rows.empty());
  std::set<std::string> seen;
  for (const auto& row : rows) {
    const std::string typed = script(row["typed"].get<std::string>());
    if (!seen.insert(typed).second) continue;  // the first row of a typed spelling wins
    const auto edit = set->spellings.fix(script("minu ") + typed);
    ASSERT_TRUE(edit) << row["typed"];
    EXPECT_EQ(*edit, TextEdit(characterCount(typed), script(row["text"].get<std::string>()))) << row["typed"];
  }
}

TEST(BuiltinData, TheSpellCheckerKnowsEveryWordOfTheCorpus) {
  const auto set = KavorData::current();
  const auto checker = SpellCheck::make(*set);
  ASSERT_TRUE(checker);
  for (const auto& sentence : corpus())
    for (const auto& f : checker->check(sentence, {}, {})) ADD_FAILURE() << latin(f.word) << " in " << latin(sentence);

  // It is not blind: misspellings of the table are found where they stand.
  const std::string text = script("bi qara morin-i Ujebe. emUne jUg-tU gadana");
  const auto findings = checker->check(text, {}, {});
  std::vector<std::string> words;
  for (const auto& f : findings) words.push_back(latin(f.word));
  EXPECT_EQ(words, (std::vector<std::string>{"qara", "emUne", "gadana"}));
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0].range.location, 3);
  EXPECT_EQ(findings[0].range.length, 4);
}

}  // namespace
}  // namespace kavor
