// The checker program that ships with Kavor, run through the bridge. Texts are written in the
// transliteration of data/README.md; characters it has no token for are added as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compose/interface_text.h"
#include "lint/lint_session.h"
#include "pack/language_sources.h"
#include "pack/transliteration.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

// Falls back to the working directory when KAVOR_BUILD_DIR is unset, so a run without it has to
// start in the build folder for the app bundle to be found. The null test has to come first,
// because a path cannot be built from a null pointer.
std::filesystem::path buildDir() {
  const char* d = std::getenv("KAVOR_BUILD_DIR");
  return d ? std::filesystem::path(d) : std::filesystem::current_path();
}

std::filesystem::path sourceDir() {
  const char* d = std::getenv("KAVOR_SOURCE_DIR");
  return d ? std::filesystem::path(d) : std::filesystem::current_path();
}

class TeskLinter : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one session. release() hands
  // the session to the raw pointer, which owns it until TearDownTestSuite. When open() gives
  // nothing the pointer is null, and each test asserts against that before using it.
  static void SetUpTestSuite() {
    // Limits far above what any check here needs, so that a busy machine changes no answer.
    const LintSession::Limits generous{std::chrono::seconds(60), std::chrono::seconds(60)};
    session_ = LintSession::open(buildDir() / "Kavor.app/Contents/Resources/tesk-linter.js", generous).release();
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  static LintSession* session_;
};
LintSession* TeskLinter::session_ = nullptr;

// Text inside S() becomes Mongolian script, and a plain literal beside it stays as typed. The
// cases build words of mixed scripts this way: S("ge") + "r" is two Mongolian letters and a Latin
// r.
std::string S(std::string_view transliterated) { return Transliteration::toScript(transliterated); }

// The part of a finding that the table compares; the message is left out and has its own test. In
// fix, no value and an empty string differ: {} expects a finding that offers no fix, "" expects a
// fix whose text is empty.
struct Expected {
  std::string rule;
  Utf16Range range;
  std::optional<std::string> fix;
  friend bool operator==(const Expected&, const Expected&) = default;
};

// GoogleTest prints both sides of a failed comparison through this operator. The fix is turned
// back into the transliteration, since a vowel separator or a selector would be invisible in the
// output.
std::ostream& operator<<(std::ostream& out, const Expected& e) {
  return out << e.rule << " (" << e.range.location << ", " << e.range.length << ")"
             << (e.fix ? " fix " + Transliteration::fromScript(*e.fix) : "");
}

// Keeps the order in which the session reports. The vectors are compared element by element, so a
// table row has to list its findings in that same order.
std::vector<Expected> found(LintSession& session, const std::string& text) {
  std::vector<Expected> out;
  for (const auto& f : session.findings(std::string_view(text), "en")) out.push_back({f.rule, f.range, f.fix});
  return out;
}

const std::string kMVS = "\u180E";
const std::string kNNBSP = "\u202F";

// Each comparison is exact: a missing finding, an extra one, another order or another fix fails
// the case. An empty expected list therefore says that the checker must stay silent on that text.
TEST_F(TeskLinter, FindsEachRulesMistakesAndLeavesCorrectTextAlone) {
  ASSERT_NE(session_, nullptr);
  // Ranges are {location, length} in UTF-16 units. In S("qota yin") the four letters take 0 to 3,
  // so the space is {4, 1}. In the emoji case the emoji takes two units, the space one and "ge"
  // two, which puts the Latin r at 5.
  const struct {
    const char* name;
    std::string text;
    std::vector<Expected> expected;
  } cases[] = {
      // Look-alike letters of other scripts.
      {"Latin letter in a Mongolian word", S("ge") + "r", {{"foreign-letter", {2, 1}, {}}}},
      {"Cyrillic letters in a Mongolian word", S("n") + "ом" + S("ud"), {{"foreign-letter", {1, 2}, {}}}},
      {"Mongolian letter in a Latin word", "Mong" + S("o") + "lia", {{"mongolian-letter", {4, 1}, {}}}},
      {"Latin and Mongolian words side by side", "Mongolia " + S("moNgol"), {}},
      {"Latin abbreviation with a suffix", "DNA" + S("-yin ") + "COVID" + kNNBSP + S("Un"), {}},
      {"Latin letter in a suffix", "DNA" + S("-yi") + "n", {{"vowel-separator", {3, 1}, {}}, {"foreign-letter", {6, 1}, {}}}},
      // Suffixes and their connector.
      {"suffix after an ordinary space", S("qota yin"), {{"suffix-after-space", {4, 1}, kMVS}}},
      {"a suffix that is also a word (price)", S("ger Un"), {}},
      {"suffix with a connector inside after a space", S("ger lUge"), {{"suffix-after-space", {3, 1}, kMVS}}},
      {"a word that is also a suffix", S("ene cU sain"), {}},
      {"a suffix at the start of the text", S("Un"), {}},
      {"case suffix joined with no connector", S("qotayin"), {{"suffix-unjoined", {0, 7}, S("qota-yin")}}},
      {"joined suffix on an unknown stem", S("qqqqyin"), {}},
      {"suffix joined with the vowel separator", S("qota-yin ger-Un"), {}},
      {"suffix joined with the narrow space", S("qota") + kNNBSP + S("yin"), {}},
      // The vowel separator and the narrow space.
      {"vowel separator before a final A", S("qar-a sar-a-yin"), {}},
      {"vowel separator before a letter that is no suffix", S("ger-b"), {{"vowel-separator", {3, 1}, {}}}},
      {"vowel separator at the end of a word", S("ger- "), {{"vowel-separator", {3, 1}, {}}}},
      {"vowel separator before an A that goes on", S("ger-ab"), {{"vowel-separator", {3, 1}, {}}}},
      {"narrow space before no suffix", S("ger") + kNNBSP + S("bagsi"), {{"narrow-space", {3, 1}, {}}}},
      {"narrow space at the end of a word", S("ger") + kNNBSP + " ", {{"narrow-space", {3, 1}, {}}}},
      // Free variation selectors.
      {"selector with a variant", S("n1a ag3a"), {}},
      {"selector the letter has no variant for here", S("n3a"), {{"selector-no-variant", {1, 1}, ""}}},
      {"selector after a letter without variants", S("am1"), {{"selector-no-variant", {2, 1}, ""}}},
      {"two selectors in a row", S("a11"), {{"selector-twice", {2, 1}, ""}}},
      {"selector with no letter before it", S("1a"), {{"selector-no-letter", {0, 1}, ""}}},
      {"selector after the vowel separator", S("ger-1a"), {{"vowel-separator", {3, 1}, {}}, {"selector-no-letter", {4, 1}, ""}}},
      // Format characters.
      {"zero-width space inside a word", S("ge") + "\u200B" + S("r"), {{"format-character", {2, 1}, ""}}},
      {"word joiner inside a word", S("ge") + "\u2060" + S("r"), {{"format-character", {2, 1}, ""}}},
      {"byte order mark inside a word", S("ge") + "\uFEFF" + S("r"), {{"format-character", {2, 1}, ""}}},
      {"zero-width space between words", S("ger") + " \u200B " + S("ger"), {}},
      {"joiner between two letters", S("ge^r"), {{"format-character", {2, 1}, ""}}},
      {"non-joiner between two letters", S("ge|r"), {{"non-joiner", {2, 1}, {}}}},
      {"joiner at the end of a word", S("ger^ a^"), {}},
      {"two joiners", S("^^a"), {{"format-character", {1, 1}, ""}}},
      // Other Mongolian alphabets.
      {"Todo letter in a traditional word", S("ge") + "\u1844" + S("r"), {{"other-alphabet", {2, 1}, {}}}},
      {"Manchu letters in a traditional word", S("gerUn") + "\u1873\u1874", {{"other-alphabet", {5, 2}, {}}}},
      {"a Todo word alone", "\u1844\u1845\u1846", {}},
      // Positions after a scalar above U+FFFF are reported in UTF-16.
      {"after an emoji", "\U0001F600" + S(" ge") + "r", {{"foreign-letter", {5, 1}, {}}}},
  };
  // SCOPED_TRACE adds the case's name to a failure inside the loop, and EXPECT_EQ lets the
  // remaining cases run after one has failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(*session_, c.text), c.expected);
  }
}

TEST_F(TeskLinter, TheBuiltInCorpusGivesNoFinding) {
  ASSERT_NE(session_, nullptr);
  // Binary mode hands over the bytes as they are on disk. A file that cannot be opened raises no
  // error here: the text just stays empty, and the size check below is what stops the test.
  std::ifstream in(sourceDir() / "data/sources/corpus.txt", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text;
  // The line break keeps the last word of a sentence apart from the first word of the next, so
  // joining them for a single call makes no new words.
  for (const auto& sentence : LanguageSources::corpus(bytes.str())) text += sentence + "\n";
  // Without this lower bound an unreadable or nearly empty corpus would give no findings and the
  // test would pass without having checked anything.
  ASSERT_GT(text.size(), 10000u);
  const auto findings = session_->findings(std::string_view(text), "en");
  for (const auto& f : findings) {
    // Ranges count UTF-16 units while text is UTF-8, so the excerpt has to be cut from the
    // converted string. It starts 12 units before the finding, or at 0 when there are fewer, and
    // runs for at most 30: a finding at 40 shows units 28 to 57, one at 5 starts at 0.
    const auto units = toUtf16(text);
    ADD_FAILURE() << f.rule << " at " << f.range.location << ": "
                  << Transliteration::fromScript(fromUtf16(std::u16string_view(units).substr(
                         static_cast<size_t>(std::max<int64_t>(0, f.range.location - 12)), 30)));
  }
}

TEST_F(TeskLinter, EveryRuleSpeaksTheFourInterfaceLanguages) {
  ASSERT_NE(session_, nullptr);
  // One text with a finding of every rule.
  const std::string text = S("ge") + "r " + "Mong" + S("o") + "lia " + S("qota yin qotayin ger-b ger") + kNNBSP +
                           S("b n3a a11 1a ge^r ge|r ge") + "\u200B" + S("r ge") + "\u1844" + S("r");
  std::set<std::string> rules;
  // Indexed by language first, then by finding. Message i of one language is compared with message
  // i of the others, which relies on the findings coming in the same order in each language.
  std::vector<std::vector<std::string>> messages;
  for (auto language : Interface::allLanguages()) {
    const auto findings = session_->findings(std::string_view(text), Interface::rawValue(language));
    std::vector<std::string> texts;
    for (const auto& f : findings) {
      rules.insert(f.rule);
      texts.push_back(f.message);
    }
    messages.push_back(texts);
  }
  // The sets have to be equal, so a rule that the text does not trigger fails, and so does a rule
  // that is not listed. A rule added to the checker and triggered here needs its name in this
  // list.
  EXPECT_EQ(rules, (std::set<std::string>{"foreign-letter", "mongolian-letter", "suffix-after-space", "suffix-unjoined",
                                          "vowel-separator", "narrow-space", "selector-no-variant", "selector-twice",
                                          "selector-no-letter", "format-character", "non-joiner", "other-alphabet"}));
  for (size_t i = 0; i < messages[0].size(); ++i) {
    std::set<std::string> distinct;
    // The size assertion comes before m[i] is read, as a language with fewer findings would
    // otherwise be indexed past its end. Four distinct strings also mean that no language repeats
    // another's wording.
    for (const auto& m : messages) {
      ASSERT_EQ(m.size(), messages[0].size());
      EXPECT_FALSE(m[i].empty());
      distinct.insert(m[i]);
    }
    EXPECT_EQ(distinct.size(), 4u) << messages[1][i];
  }
  // An unknown language falls back to English.
  EXPECT_EQ(session_->findings(std::string_view(S("ge") + "r"), "de").at(0).message,
            session_->findings(std::string_view(S("ge") + "r"), "en").at(0).message);
}

TEST_F(TeskLinter, BadInputGetsABoundedAnswer) {
  ASSERT_NE(session_, nullptr);
  // A megabyte of text with a mistake in every word.
  std::u16string big;
  // Four UTF-16 units, the last a space, so the loop below stops at 250,000 words with one Latin
  // letter in each. The checker may answer with at most 10,000 findings, far fewer than there are
  // mistakes.
  const std::u16string word = toUtf16(S("ge") + "r ");
  while (big.size() < 1'000'000) big += word;
  EXPECT_LE(session_->findings(big, "en").size(), 10000u);
  // Only format characters.
  std::u16string format;
  // Takes the six characters in turn, one per step. Each is a single UTF-16 unit, so substr(i % 6,
  // 1) cuts out a whole character.
  for (int i = 0; i < 50000; ++i) format += std::u16string(u"\u200B\u200D\u180E\u180B\u202F\u200C").substr(i % 6, 1);
  const auto formatFindings = session_->findings(format, "en");
  // Nothing is expected about which rules fire, or whether one does; a reported range just must
  // not reach past the end of the text.
  for (const auto& f : formatFindings) EXPECT_LE(f.range.end(), static_cast<int64_t>(format.size()));
  // Lone surrogates inside words.
  std::u16string broken = toUtf16(S("ger"));
  broken += u'\xD800';
  broken += toUtf16(S("Un ") + "x");
  broken += u'\xDFFF';
  const auto brokenFindings = session_->findings(broken, "en");
  for (const auto& f : brokenFindings) EXPECT_LE(f.range.end(), static_cast<int64_t>(broken.size()));
}

}  // namespace
}  // namespace kavor
