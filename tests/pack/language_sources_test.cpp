/*
 * Checks the readers of the language sources on small fixtures, then checks the shipped data files
 * against one another. loadSources gathers the lexicon and the JSON tables into a Sources value
 * for the tests to query. Its central question is whether a corpus word can be read: as a lexicon
 * entry, as a verb form traced back to its citation form, or as one of these followed by listed
 * suffixes that fit. Fixtures are written in transliteration and compared in script, and failure
 * messages turn script back into transliteration.
 */
#include "pack/language_sources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pack/transliteration.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

std::string script(std::string_view transliterated) {
  return Transliteration::toScript(transliterated);
}

// ---- The readers, on small fixtures ----

TEST(LanguageSources, CorpusSkipsCommentsAndBlankLines) {
  const auto sentences = LanguageSources::corpus("# a comment\n\nbi irebe.\nta-yin ger.\n");
  ASSERT_EQ(sentences.size(), 2u);
  EXPECT_EQ(sentences[0], script("bi irebe."));
  EXPECT_EQ(sentences[1], script("ta-yin ger."));
}

TEST(LanguageSources, CorpusLineThatDoesNotConvertNamesItsLine) {
  try {
    LanguageSources::corpus("bi irebe.\n# fine\nbi x irebe.\n");
    FAIL() << "accepted";
  } catch (const LanguageSources::Error& e) {
    EXPECT_EQ(e.line, 3);
  }
}

TEST(LanguageSources, LexiconReadsWordsAndVerbs) {
  const auto entries =
      LanguageSources::lexicon("# header\nger\tword\tгэр\nyabuqu\tverb\tявах, одох\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].spelling, script("ger"));
  EXPECT_FALSE(entries[0].verb);
  EXPECT_EQ(entries[0].glosses, (std::vector<std::string>{"гэр"}));
  EXPECT_EQ(entries[0].line, 2);
  EXPECT_TRUE(entries[1].verb);
  EXPECT_EQ(entries[1].glosses, (std::vector<std::string>{"явах", "одох"}));
}

TEST(LanguageSources, MalformedLexiconLinesAreRefusedWithTheirLine) {
  const char* cases[] = {
      "ger\tгэр\n",                    // two columns
      "ger\tnoun\tгэр\n",              // unknown kind
      "yabu\tverb\tявах\n",            // verb not in citation form
      "ger\tword\t\n",                 // no gloss
      "ger\tword\tгэр, айл, орон\n",   // three glosses
      "ger\tword\tгэр,айл\n",          // comma without a space
      "ger x\tword\tгэр\n",            // unknown token
      "ger.\tword\tгэр\n",             // punctuation in a spelling
      "ger\tword\tгэр\nger\tword\tайл\n",  // listed twice
  };
  const int64_t lines[] = {1, 1, 1, 1, 1, 1, 1, 1, 2};
  for (size_t i = 0; i < std::size(cases); ++i) {
    try {
      LanguageSources::lexicon(cases[i]);
      ADD_FAILURE() << "accepted: " << cases[i];
    } catch (const LanguageSources::Error& e) {
      EXPECT_EQ(e.line, lines[i]) << cases[i];
    }
  }
}

TEST(LanguageSources, ResourceJsonConvertsOnlyScriptFields) {
  const auto suffixes = nlohmann::json::parse(LanguageSources::resourceJson(
      R"({"suffixes":[{"text":"dU","category":"dative-locative","harmony":"feminine",)"
      R"("after":"vowel-or-soft","autoJoin":true,"note":"qu"}]})",
      LanguageSources::Resource::suffixes));
  EXPECT_EQ(suffixes["suffixes"][0]["text"], script("dU"));
  EXPECT_EQ(suffixes["suffixes"][0]["category"], "dative-locative");
  EXPECT_EQ(suffixes["suffixes"][0]["note"], "qu");  // other keys stay as written

  const auto spellings = nlohmann::json::parse(LanguageSources::resourceJson(
      R"({"spellings":[{"typed":"qara","text":"qar-a"}]})", LanguageSources::Resource::spellings));
  EXPECT_EQ(spellings["spellings"][0]["typed"], script("qara"));
  EXPECT_EQ(spellings["spellings"][0]["text"], script("qar-a"));

  const auto endings = nlohmann::json::parse(LanguageSources::resourceJson(
      R"({"endings":[{"text":"ba","cyrillic":"в","harmony":"masculine","after":"any",)"
      R"("linking":false,"linkingAfter":"any"}],)"
      R"("voices":[{"cyrillic":"-уул","masculine":"gul","feminine":"gUl","linkingAfter":"any"}],)"
      R"("attached":[{"text":"tai","harmony":"masculine"}]})",
      LanguageSources::Resource::verbEndings));
  EXPECT_EQ(endings["endings"][0]["text"], script("ba"));
  EXPECT_EQ(endings["endings"][0]["cyrillic"], "в");
  EXPECT_EQ(endings["endings"][0]["linking"], false);
  EXPECT_EQ(endings["voices"][0]["masculine"], script("gul"));
  EXPECT_EQ(endings["voices"][0]["feminine"], script("gUl"));
  EXPECT_EQ(endings["attached"][0]["text"], script("tai"));
}

TEST(LanguageSources, ResourceJsonRefusesBrokenSources) {
  using R = LanguageSources::Resource;
  // The cases cover broken JSON, a list under the wrong name, an object in place of an array, a
  // text that is not a string or does not convert, and missing fields. Verb endings need all three
  // lists, so leaving out "attached" is refused even when the other two are empty.
  const std::pair<const char*, R> cases[] = {
      {"{", R::suffixes},
      {R"({"spellings":[]})", R::suffixes},
      {R"({"suffixes":{}})", R::suffixes},
      {R"({"suffixes":[{"text":3}]})", R::suffixes},
      {R"({"suffixes":[{"text":"x"}]})", R::suffixes},
      {R"({"spellings":[{"typed":"a"}]})", R::spellings},
      {R"({"endings":[],"voices":[]})", R::verbEndings},
      {R"({"endings":[],"voices":[{"masculine":"a"}],"attached":[]})", R::verbEndings},
  };
  for (const auto& [text, resource] : cases)
    EXPECT_THROW(LanguageSources::resourceJson(text, resource), LanguageSources::Error) << text;
}

// ---- The shipped sources ----

std::string readSource(const std::string& name) {
  // Without the variable, paths start at the current directory. An unreadable file throws, because
  // an empty corpus would give the loops below nothing to fail on.
  const char* root = std::getenv("KAVOR_SOURCE_DIR");
  const std::string path = std::string(root ? root : ".") + "/data/sources/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The Mongolian vowel separator, which divides a word into pieces. It lies outside the isLetter
// range, so lastLetter steps over it.
constexpr char32_t kMvs = 0x180E;

bool isLetter(char32_t c) { return c >= 0x1820 && c <= 0x1842; }
bool isVowel(char32_t c) { return c >= 0x1820 && c <= 0x1827; }

std::optional<char32_t> lastLetter(std::u32string_view s) {
  // The index is tested before it is decremented, so it runs from size - 1 down to 0 without
  // wrapping, and an empty text ends the loop at once.
  for (size_t i = s.size(); i-- > 0;)
    if (isLetter(s[i])) return s[i];
  return std::nullopt;
}

// Vowel harmony of a word; a word whose only vowel is I counts as feminine.
std::string harmony(std::u32string_view s) {
  bool m = false, f = false, i = false;
  for (char32_t c : s) {
    m |= c == 0x1820 || c == 0x1823 || c == 0x1824;
    f |= c == 0x1821 || c == 0x1825 || c == 0x1826 || c == 0x1827;
    i |= c == 0x1822;
  }
  // Mixed vowels give "neutral", and so does a word with no vowels. Sources::problem lets a
  // neutral stem take suffixes of either harmony, while the lexicon test treats neutral as a
  // failure. MEDAL has both E and A, so m and f are both set.
  if (m && f) return "neutral";
  if (f) return "feminine";
  if (m) return "masculine";
  return i ? "feminine" : "neutral";
}

// Whether a suffix with this condition fits a word ending in `last`.
bool admits(const std::string& after, char32_t last) {
  const bool vowel = isVowel(last), n = last == 0x1828;
  const bool soft = last == 0x182E || last == 0x182F || last == 0x1829;
  const bool hard = last == 0x182A || last == 0x182D || last == 0x1837 || last == 0x1830 ||
                    last == 0x1833;
  // Consonants in neither list are accepted by both "hard" and "vowel-or-soft". A final L (0x182F)
  // is soft, so "vowel-or-soft" admits it and "hard" does not.
  const bool other = !vowel && !n && !soft && !hard;
  if (after == "vowel") return vowel;
  if (after == "consonant") return !vowel;
  if (after == "n") return n;
  if (after == "hard") return hard || other;
  if (after == "consonant-not-n") return !vowel && !n;
  if (after == "vowel-or-n") return vowel || n;
  if (after == "vowel-or-soft") return vowel || n || soft || other;
  // A name not listed above also ends here and admits every letter, which is why
  // JsonSourcesHaveTheResourceShapes checks the names in the suffix table against a fixed set.
  return true;  // "people", "any"
}

// The condition names of the verb endings.
bool fits(const std::string& condition, std::u32string_view s) {
  const auto c = lastLetter(s);
  if (!c) return true;
  const bool hard = *c == 0x182A || *c == 0x182D || *c == 0x1830 || *c == 0x1833 || *c == 0x1837;
  // These comparisons rely on code point order: vowels end at 0x1827, N is 0x1828 and the other
  // consonants follow. "not-hard" holds for vowels as well.
  if (condition == "vowel") return *c < 0x1828;
  if (condition == "consonant") return *c >= 0x1828;
  if (condition == "consonant-not-n") return *c >= 0x1829;
  if (condition == "n") return *c == 0x1828;
  if (condition == "hard") return hard;
  if (condition == "not-hard") return !hard;
  if (condition == "b") return *c == 0x182A;
  if (condition == "s") return *c == 0x1830;
  return true;
}

bool endsWith(std::u32string_view s, std::u32string_view tail) {
  // The sizes are compared first, since the subtraction would wrap around for a tail longer than
  // the text.
  return tail.size() <= s.size() && s.substr(s.size() - tail.size()) == tail;
}

// The loaded sources with their spellings as scalars, so that lengths and indexes count code
// points rather than bytes. The methods are const and read the JSON with operator[], which on a
// const value requires the key to exist.
struct Sources {
  std::set<std::u32string> words;  // lexicon spellings
  std::set<std::u32string> verbs;  // citation forms
  nlohmann::json suffixes, spellings, endings;
  std::map<std::u32string, std::vector<nlohmann::json>> suffixByText;
  size_t longestSuffixPieces = 1;

  // A root followed by a voice and an ending of the table, read back to a verb of
  // the lexicon: the same reading the spell checker makes.
  bool verbForm(const std::u32string& w) const {
    for (const auto& e : endings["endings"]) {
      const auto text = toScalars(e["text"].get<std::string>());
      // The ending must leave something in front of it, so a word that equals an ending is not a
      // form.
      if (!(text.size() < w.size() && endsWith(w, text))) continue;
      const auto stem = w.substr(0, w.size() - text.size());
      const std::string h = e["harmony"];
      // A neutral ending is tried under both harmonies. The names double as keys into a voice row,
      // and each one fixes v, the vowel used both for linking and at the end of the citation form.
      for (const std::string harmonyTried : {"masculine", "feminine"}) {
        if (h != "neutral" && h != harmonyTried) continue;
        const char32_t v = harmonyTried == "feminine" ? 0x1826 : 0x1824;
        std::vector<std::u32string> roots;
        // Undoes the linking vowel. With v = U, the stem GARU gives two candidates, GAR (if
        // linkingAfter accepts it) and GARU, since the last vowel may belong to the root. A stem
        // ending in a consonant that calls for a linking vowel gives none, because that vowel is
        // absent.
        if (e["linking"].get<bool>() && !stem.empty()) {
          std::optional<std::u32string> c1;
          if (stem.back() == v && stem.size() > 1 && !isVowel(stem[stem.size() - 2]) &&
              fits(e["linkingAfter"], stem.substr(0, stem.size() - 1)))
            c1 = stem.substr(0, stem.size() - 1);
          if (!isVowel(stem.back()) && fits(e["linkingAfter"], stem)) {
            if (c1) roots.push_back(*c1);
          } else {
            if (c1) roots.push_back(*c1);
            roots.push_back(stem);
          }
        } else {
          roots.push_back(stem);
        }
        for (const auto& g : roots) {
          // A candidate root must meet the ending's own condition, hold no separator and have at
          // least two scalars.
          if (!fits(e["after"], g) || g.find(kMvs) != std::u32string::npos || g.size() < 2) continue;
          // The citation form is the root followed by 0x182C and v. When the ending BA leaves
          // YABU, the lookup is for YABUQU.
          if (verbs.count(g + U'\u182C' + v)) return true;
          for (const auto& voice : endings["voices"]) {
            // The root may itself end in a voice suffix. Taking it off must leave at least one
            // scalar, and the rest is looked up as a citation form in the same way.
            const auto x = toScalars(voice[harmonyTried].get<std::string>());
            if (x.size() < g.size() && endsWith(g, x) &&
                verbs.count(g.substr(0, g.size() - x.size()) + U'\u182C' + v))
              return true;
          }
        }
      }
    }
    return false;
  }

  bool wholeWord(const std::u32string& w) const { return words.count(w) || verbForm(w); }

  // Splits the pieces after a stem into suffixes of the list; empty when they are not.
  std::optional<std::vector<std::u32string>> suffixChain(const std::vector<std::u32string>& pieces,
                                                         size_t from) const {
    // An empty vector means that everything was split; failure is nullopt, so a caller must test
    // the optional and not the size.
    if (from == pieces.size()) return std::vector<std::u32string>{};
    // Tries the longest join first and falls back to shorter ones when the rest cannot be split.
    // With two pieces left and a limit of 2, it looks up both joined by the separator, then the
    // first alone with the second left to the recursive call.
    for (size_t e = std::min(longestSuffixPieces, pieces.size() - from); e >= 1; --e) {
      std::u32string t;
      for (size_t k = from; k < from + e; ++k) t += (k > from ? std::u32string(1, kMvs) : U"") + pieces[k];
      if (!suffixByText.count(t)) continue;
      if (auto rest = suffixChain(pieces, from + e)) {
        // Added in front as the calls return, so the chain reads from left to right.
        rest->insert(rest->begin(), t);
        return rest;
      }
    }
    return std::nullopt;
  }

  // Why a corpus word cannot be read, or an empty text when it can: a dictionary
  // word or verb form, then suffixes of the list that fit it.
  std::string problem(const std::u32string& w) const {
    if (wholeWord(w)) return "";
    std::vector<std::u32string> pieces(1);
    for (char32_t c : w) {
      if (c == kMvs) pieces.emplace_back();
      else pieces.back() += c;
    }
    // Tries the longest stem first, always leaving at least one piece for the suffixes; a word
    // without a separator skips the loop. The first known stem whose rest splits decides the
    // answer: if a suffix in its chain does not fit, that is reported and shorter stems are not
    // tried.
    for (size_t j = pieces.size() - 1; j >= 1; --j) {
      std::u32string stem;
      for (size_t k = 0; k < j; ++k) stem += (k ? std::u32string(1, kMvs) : U"") + pieces[k];
      if (stem.empty() || !wholeWord(stem)) continue;
      const auto chain = suffixChain(pieces, j);
      if (!chain) continue;
      // The harmony of the stem applies to the whole chain, while the letter condition looks at
      // whatever stands directly before each suffix.
      const std::string h = harmony(stem);
      std::u32string before = stem;
      for (const auto& s : *chain) {
        bool fitting = false;
        // The same text can have several rows, and a single row has to satisfy both harmony and
        // condition. lastLetter is dereferenced without a test, so each stem and suffix must
        // contain a letter.
        for (const auto& suffix : suffixByText.at(s)) {
          const std::string sh = suffix["harmony"];
          fitting |= (sh == "neutral" || h == "neutral" || sh == h) &&
                     admits(suffix["after"], *lastLetter(before));
        }
        if (!fitting) return "suffix " + Transliteration::fromScript(fromScalars(s)) + " does not fit";
        before = s;
      }
      return "";
    }
    return "not in the lexicon";
  }
};

Sources loadSources() {
  Sources s;
  for (const auto& e : LanguageSources::lexicon(readSource("lexicon.tsv"))) {
    s.words.insert(toScalars(e.spelling));
    // Verbs go into both sets, so a citation form is also a word in its own right.
    if (e.verb) s.verbs.insert(toScalars(e.spelling));
  }
  using R = LanguageSources::Resource;
  s.suffixes = nlohmann::json::parse(LanguageSources::resourceJson(readSource("suffixes.json"), R::suffixes));
  s.spellings = nlohmann::json::parse(LanguageSources::resourceJson(readSource("spellings.json"), R::spellings));
  s.endings = nlohmann::json::parse(LanguageSources::resourceJson(readSource("verb-endings.json"), R::verbEndings));
  for (const auto& suffix : s.suffixes["suffixes"]) {
    const auto text = toScalars(suffix["text"].get<std::string>());
    s.suffixByText[text].push_back(suffix);
    // A suffix with one separator inside counts as two pieces. The largest count limits how many
    // pieces suffixChain joins.
    size_t pieces = 1;
    for (char32_t c : text) pieces += c == kMvs;
    s.longestSuffixPieces = std::max(s.longestSuffixPieces, pieces);
  }
  return s;
}

const std::set<std::string> kHarmonies{"masculine", "feminine", "neutral"};

TEST(LanguageSources, JsonSourcesHaveTheResourceShapes) {
  const auto s = loadSources();
  const std::set<std::string> conditions{"vowel", "consonant", "n", "hard", "people", "any",
                                         "consonant-not-n", "vowel-or-n", "vowel-or-soft"};
  ASSERT_FALSE(s.suffixes["suffixes"].empty());
  for (const auto& x : s.suffixes["suffixes"]) {
    EXPECT_TRUE(x["category"].is_string() && x["autoJoin"].is_boolean()) << x;
    EXPECT_TRUE(kHarmonies.count(x["harmony"].get<std::string>())) << x;
    EXPECT_TRUE(conditions.count(x["after"].get<std::string>())) << x;
  }
  ASSERT_FALSE(s.spellings["spellings"].empty());
  for (const auto& e : s.endings["endings"]) {
    EXPECT_TRUE(e["cyrillic"].is_string() && e["after"].is_string() &&
                e["linkingAfter"].is_string() && e["linking"].is_boolean()) << e;
    EXPECT_TRUE(kHarmonies.count(e["harmony"].get<std::string>())) << e;
  }
  for (const auto& v : s.endings["voices"])
    EXPECT_TRUE(v["cyrillic"].is_string() && v["linkingAfter"].is_string()) << v;
  for (const auto& a : s.endings["attached"])
    EXPECT_TRUE(kHarmonies.count(a["harmony"].get<std::string>())) << a;
}

TEST(LanguageSources, EveryCorpusWordIsReadThroughTheLexicon) {
  const auto s = loadSources();
  const auto sentences = LanguageSources::corpus(readSource("corpus.txt"));
  std::set<std::u32string> distinct;
  size_t faults = 0;
  for (const auto& sentence : sentences) {
    const auto scalars = toScalars(sentence);
    ASSERT_FALSE(scalars.empty());
    const char32_t end = scalars.back();
    EXPECT_TRUE(end == 0x1803 || end == U'?' || end == U'!')
        << Transliteration::fromScript(sentence) << ": no final stop";
    std::u32string word;
    // Closes the current word and checks it. An empty word means a space at the start, or a space
    // or mark directly after another space. A failure is counted and the loop goes on, so one run
    // reports every unreadable word.
    auto finish = [&] {
      if (word.empty()) {
        ADD_FAILURE() << Transliteration::fromScript(sentence) << ": empty word";
        ++faults;
        return;
      }
      distinct.insert(word);
      if (const auto p = s.problem(word); !p.empty()) {
        ADD_FAILURE() << Transliteration::fromScript(fromScalars(word)) << ": " << p << " (in \""
                      << Transliteration::fromScript(sentence) << "\")";
        ++faults;
      }
      word.clear();
    };
    for (size_t i = 0; i < scalars.size(); ++i) {
      const char32_t c = scalars[i];
      if (c == U' ') {
        finish();
      } else if ((c >= 0x1802 && c <= 0x1805) || c == U'?' || c == U'!') {
        // Marks close the word before them and are followed by a space or the end.
        if (i + 1 < scalars.size() && scalars[i + 1] != U' ')
          ADD_FAILURE() << Transliteration::fromScript(sentence) << ": mark inside a word";
        finish();
        // Without this step the space would close a second, empty word. In BI IREBE with a final
        // stop, the space closes BI, the stop closes IREBE, and the index moves past the end.
        ++i;  // the space after the mark
      } else {
        word += c;
      }
    }
    // Letters are left here only when the sentence does not end in a mark or a space; its last
    // word is still checked.
    if (!word.empty()) finish();
  }
  EXPECT_EQ(faults, 0u);
  std::cout << "[ corpus   ] " << sentences.size() << " sentences, " << distinct.size()
            << " distinct words; lexicon " << s.words.size() << " entries, " << s.verbs.size()
            << " verbs\n";
}

TEST(LanguageSources, SpellingFixesLeadFromNonWordsToWords) {
  const auto s = loadSources();
  std::set<std::string> typed;
  for (const auto& row : s.spellings["spellings"]) {
    const auto t = toScalars(row["typed"].get<std::string>());
    const auto x = toScalars(row["text"].get<std::string>());
    const auto shown = Transliteration::fromScript(row["typed"].get<std::string>());
    EXPECT_TRUE(typed.insert(row["typed"]).second) << shown << " listed twice";
    EXPECT_NE(t, x) << shown;
    // If the typed form were a word, the fix would replace a correct spelling. wholeWord accepts
    // verb forms as well as lexicon entries, but does not try suffixes.
    EXPECT_FALSE(s.wholeWord(t)) << shown << " is itself a word";
    EXPECT_TRUE(s.wholeWord(x)) << shown << " is fixed to an unknown word";
  }
}

TEST(LanguageSources, LexiconWordsKeepOneVowelHarmony) {
  // Native words never mix back and front vowels; loan words are listed here.
  const std::set<std::string> loans{"medal"};
  for (const auto& e : LanguageSources::lexicon(readSource("lexicon.tsv"))) {
    const auto shown = Transliteration::fromScript(e.spelling);
    if (loans.count(shown)) continue;
    // Fails for a word that mixes the two vowel groups and also for one without vowels.
    EXPECT_NE(harmony(toScalars(e.spelling)), "neutral") << shown;
  }
}

}  // namespace
}  // namespace kavor
