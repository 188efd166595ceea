/*
 * Checks the interface texts in four languages, first with exact lookups and then with rules run
 * over every text. In most rules the English text is the measure: a translation must have an
 * ellipsis, a folder path, a key name or the product name exactly where the English has one. A
 * text that is added or reworded therefore has to fit in all four languages at once. The helpers
 * search UTF-8 bytes, so marks such as "…" are compared as strings of several bytes.
 */
#include "compose/interface_text.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/text/text.h"

namespace kavor {
namespace {

using Interface::Language;
using Interface::Text;

// Counts matches that do not overlap, going on behind each one: "aaa" holds "aa" once. The part
// must not be empty, since the search moves on by its length.
size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Works on its own copy and searches from the start after each removal, so a match that forms when
// the two sides close up goes too: taking "ab" out of "aabb" leaves nothing. The part must not be
// empty here either.
std::string without(std::string text, std::string_view part) {
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part)) text.erase(at, part.size());
  return text;
}

TEST(Interface, LanguagesRawValuesAndNames) {
  const std::array<Language, 4> order = {Language::mn, Language::en, Language::fr, Language::zhHans};
  EXPECT_EQ(Interface::allLanguages(), order);
  // Both arrays follow the order above; one index ties a language to its raw value and its name.
  const char* raw[] = {"mn", "en", "fr", "zh-Hans"};
  const char* names[] = {"Монгол", "English", "Français", "简体中文"};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(Interface::rawValue(order[i]), raw[i]);
    EXPECT_EQ(Interface::name(order[i]), names[i]);
    EXPECT_EQ(Interface::languageFromRawValue(raw[i]), order[i]);
  }
}

TEST(Interface, StoredLanguage) {
  struct Case {
    std::optional<std::string> stored;
    Language expected;
  };
  // Only an exact raw value is accepted. An absent value, other letter case, a trailing blank or
  // an unknown language falls back to Mongolian.
  const Case cases[] = {
      {std::nullopt, Language::mn}, {"", Language::mn},        {"zh-hans", Language::mn},
      {"ZH-HANS", Language::mn},    {"zh", Language::mn},      {"de", Language::mn},
      {"en ", Language::mn},        {"zh-Hans", Language::zhHans}, {"fr", Language::fr},
      {"en", Language::en},         {"mn", Language::mn},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Interface::language(c.stored), c.expected) << c.stored.value_or("(absent)");
  }
  // The raw value has a hyphen, "zh-Hans"; the spelling of the enumerator is not accepted. This
  // lookup gives no value instead of falling back.
  EXPECT_EQ(Interface::languageFromRawValue("zhHans"), std::nullopt);
}

TEST(Interface, TextCasesInOrder) {
  const auto& texts = Interface::allTexts();
  // Value i standing at place i rules out a gap, a swap or a repeat in the list; the checks of the
  // first and last entry pin where it begins and ends.
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(static_cast<size_t>(texts[i]), i);
  EXPECT_EQ(texts.front(), Text::suggestions);
  EXPECT_EQ(texts.back(), Text::padSetAside);
  EXPECT_EQ(Interface::caseName(Text::pictureUnreadable), "pictureUnreadable");
  EXPECT_EQ(Interface::caseName(Text::spellIgnore), "spellIgnore");
}

TEST(Interface, Lookups) {
  struct Case {
    Text text;
    Language language;
    const char* expected;
  };
  // No argument is passed in these lookups, so a text with a placeholder comes back with "%@"
  // still in it.
  const Case cases[] = {
      {Text::suggestions, Language::en, "Suggestions"},
      {Text::spellIgnore, Language::zhHans, "忽略拼写"},
      {Text::suggestions, Language::mn, "Санал болгох"},
      {Text::cancel, Language::fr, "Annuler"},
      {Text::pad, Language::fr, "Bloc d’écriture"},
      {Text::settingsTitle, Language::mn, "Каворын тохиргоо"},
      {Text::settingsTitle, Language::zhHans, "Kavor 设置"},
      {Text::pictureUnreadable, Language::en,
       "This app doesn’t let Kavor read its text. Copy it with Ctrl+C, then press %@."},
      {Text::pictureUnreadable, Language::zhHans, "此应用不允许 Kavor 读取其文字。请先用 Ctrl+C 拷贝，再按 %@。"},
      {Text::revealInFinder, Language::en, "Show in Files"},
      {Text::shortcutAppKey, Language::fr, "Les raccourcis avec Alt seul sont réservés aux apps. Ajoutez Ctrl ou AltGr."},
      {Text::keepFailed, Language::en, "Couldn’t save to Pictures › Кавор."},
      {Text::lintCount, Language::fr, "Problèmes : %@"},
      {Text::updateChecking, Language::en, "Checking for updates…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Interface::string(c.text, c.language), c.expected) << Interface::caseName(c.text);
  }
}

TEST(Interface, PlaceholderIsReplacedLiterally) {
  EXPECT_EQ(Interface::string(Text::page, Language::zhHans, "3"), "第 3 页");
  EXPECT_EQ(Interface::string(Text::lintCount, Language::en, "2"), "Issues: 2");
  EXPECT_EQ(Interface::string(Text::lintCount, Language::mn, "2"), "2 асуудал");
  // A text without a placeholder ignores the argument.
  EXPECT_EQ(Interface::string(Text::cancel, Language::fr, "anything"), "Annuler");
  // An argument is copied as it stands: no second replacement, no format sequences.
  EXPECT_EQ(Interface::string(Text::page, Language::en, "%@"), "Page %@");
  EXPECT_EQ(Interface::string(Text::page, Language::en, "%@%d%s%%"), "Page %@%d%s%%");
  EXPECT_EQ(Interface::string(Text::useStandardShortcut, Language::en, "Ctrl+AltGr+Space"), "Use Ctrl+AltGr+Space");
  // An empty argument still counts as one: the placeholder goes, and the blank before it stays.
  EXPECT_EQ(Interface::string(Text::useStandardShortcut, Language::en, ""), "Use ");
}

// The cases whose texts carry "%@", as the callers fill them in.
const std::set<Text> kPlaceholderTexts = {
    Text::pictureUnreadable, Text::useStandardShortcut, Text::shortcutTaken,    Text::shortcutIsPicture,
    Text::shortcutIsPad,     Text::fontMissing,         Text::pdfInNoto,        Text::updateFound,
    Text::updateReady,       Text::updateInstall,       Text::updateInstallTitle, Text::updateInstalled,
    Text::updateRequired,    Text::updateRestored,      Text::page,             Text::picturesCopied,
    Text::picturesFromClipboard, Text::picturesLeftOut, Text::padPicturesLeftOut, Text::lintCount,
    Text::padSetAside,
};

TEST(Interface, EveryTextIsPresentWithItsPlaceholder) {
  // A set silently swallows an entry listed twice, so the size is checked. Adding a text with a
  // placeholder means changing both the set and this number.
  ASSERT_EQ(kPlaceholderTexts.size(), 21u);
  for (const Text text : Interface::allTexts()) {
    // A set counts 0 or 1, which is also how many placeholders the text may hold. A translation
    // that loses "%@" or repeats it fails.
    const size_t placeholders = kPlaceholderTexts.count(text);
    for (const Language language : Interface::allLanguages()) {
      const std::string s = Interface::string(text, language);
      SCOPED_TRACE(std::string(Interface::caseName(text)) + " in " + std::string(Interface::rawValue(language)));
      EXPECT_FALSE(s.empty());
      EXPECT_TRUE(isValidUtf8(s));
      EXPECT_EQ(occurrences(s, "%@"), placeholders);
      // No other format sequence: every "%" starts a "%@".
      EXPECT_EQ(occurrences(s, "%"), placeholders);
    }
  }
}

// Typography every language shares.
TEST(Interface, SharedTypography) {
  for (const Text text : Interface::allTexts()) {
    const std::string english = Interface::string(text, Language::en);
    // The English text decides whether there is an ellipsis; the other languages have to follow it
    // both ways.
    const bool ellipsis = contains(english, "…");
    for (const Language language : Interface::allLanguages()) {
      const std::string s = Interface::string(text, language);
      SCOPED_TRACE(std::string(Interface::caseName(text)) + " in " + std::string(Interface::rawValue(language)) +
                   ": " + s);
      EXPECT_FALSE(contains(s, "...")) << "three full stops instead of an ellipsis";
      EXPECT_FALSE(contains(s, "'")) << "apostrophes are U+2019";
      EXPECT_FALSE(contains(s, "‘"));
      EXPECT_FALSE(contains(s, "\u00A0")) << "no non-breaking blanks";
      EXPECT_FALSE(contains(s, "\u202F"));
      EXPECT_FALSE(contains(s, "  "));
      EXPECT_NE(s.front(), ' ');
      EXPECT_NE(s.back(), ' ');
      // The ellipsis ends the same menu items and under-way texts in every language.
      EXPECT_EQ(contains(s, "…"), ellipsis);
      if (ellipsis) {
        // "…" takes three bytes in UTF-8, so the last three bytes are the last character.
        EXPECT_EQ(s.substr(s.size() - 3), "…");
      }
      // Folder paths use " › "; key names appear where the English has them.
      EXPECT_EQ(occurrences(s, "›"), occurrences(s, " › "));
      EXPECT_EQ(occurrences(s, "›"), occurrences(english, "›"));
      // "Alt" is also found inside "AltGr", so a text that names only AltGr counts as having both.
      for (const char* key : {"Ctrl", "AltGr", "Alt"}) EXPECT_EQ(contains(s, key), contains(english, key)) << key;
    }
  }
}

// What a Linux user reads names no macOS thing: no Mac, no Finder, no macOS, no Apple key
// symbols (shortcuts are written "Ctrl+C", "AltGr+Space"), in any language.
TEST(Interface, NoTextNamesAMacThing) {
  // The search finds parts of words and minds the case: "Mac" does not cover "macOS", so both are
  // listed, and "Option" would also reject "Options". Only the texts are searched, so a case name
  // such as revealInFinder may stay.
  const char* macWords[] = {"Mac", "macOS", "Finder", "访达", "⌘", "⌥", "⌃", "⇧", "Command", "Option", "Cmd"};
  for (const Text text : Interface::allTexts()) {
    for (const Language language : Interface::allLanguages()) {
      const std::string s = Interface::string(text, language);
      for (const char* word : macWords)
        EXPECT_FALSE(contains(s, word)) << Interface::caseName(text) << " in " << Interface::rawValue(language)
                                        << " names " << word << ": " << s;
    }
  }
}

TEST(Interface, ProductAndFolderNames) {
  const std::string fontName = "Noto Sans Mongolian Kavor";
  for (const Text text : Interface::allTexts()) {
    const std::string english = Interface::string(text, Language::en);
    // The font's name contains "Kavor" itself. It is taken out first, or a text that names only
    // the font would count as naming the product.
    const bool namesProduct = contains(without(english, fontName), "Kavor");
    const bool namesFolder = contains(english, "Pictures › Кавор");
    const std::string mn = Interface::string(text, Language::mn);
    const std::string fr = Interface::string(text, Language::fr);
    const std::string zh = Interface::string(text, Language::zhHans);
    SCOPED_TRACE(Interface::caseName(text));

    // Latin "Kavor" outside Mongolian; Cyrillic "Кавор" (and its case forms) in it.
    EXPECT_EQ(contains(without(fr, fontName), "Kavor"), namesProduct);
    EXPECT_EQ(contains(without(zh, fontName), "Kavor"), namesProduct);
    EXPECT_FALSE(contains(without(mn, fontName), "Kavor"));
    // In Mongolian the folder and the product are spelled alike, so the folder is taken out first.
    // The English of keepFailed has "Pictures › Кавор" but no "Kavor"; without this step its
    // Mongolian text would seem to name the product. Case forms such as "Каворын" still match, as
    // they begin with "Кавор".
    EXPECT_EQ(contains(without(mn, "› Кавор"), "Кавор"), namesProduct);
    EXPECT_EQ(contains(english, fontName), contains(mn, fontName));

    // The kept-pictures folder is "Кавор" in every language.
    EXPECT_EQ(contains(mn, "Зураг › Кавор"), namesFolder);
    EXPECT_EQ(contains(fr, "Images › Кавор"), namesFolder);
    EXPECT_EQ(contains(zh, "“图片 › Кавор”"), namesFolder);
    // Mongolian is left out because it writes the product in Cyrillic too. In the other three the
    // Cyrillic spelling may stand only for the folder.
    for (const std::string* s : {&english, &fr, &zh}) {
      EXPECT_EQ(contains(*s, "Кавор"), namesFolder) << *s;
    }
  }
}

TEST(Interface, FrenchTypography) {
  for (const Text text : Interface::allTexts()) {
    const std::string fr = Interface::string(text, Language::fr);
    SCOPED_TRACE(std::string(Interface::caseName(text)) + ": " + fr);
    for (size_t i = 0; i < fr.size(); ++i) {
      // Comparing single bytes is enough: in UTF-8 an ASCII byte is never part of a longer
      // character.
      if (fr[i] == '?' || fr[i] == ':') {
        // Stops the test when the mark comes first, as there is no byte before it to look at.
        ASSERT_GT(i, 0u);
        // French sets a blank before these marks, as in "Problèmes : %@". It is a plain one, since
        // SharedTypography rules out the non-breaking kinds.
        EXPECT_EQ(fr[i - 1], ' ') << "plain blank before " << fr[i];
      }
    }
    for (size_t at = fr.find("«"); at != std::string::npos; at = fr.find("«", at + 1)) {
      // "«" is longer than one byte, so its size is added to reach the character behind it.
      EXPECT_EQ(fr.substr(at + std::string("«").size(), 1), " ");
    }
    for (size_t at = fr.find("»"); at != std::string::npos; at = fr.find("»", at + 1)) {
      ASSERT_GT(at, 0u);
      // The blank stands inside the quotation marks, so for the closing one it is the byte before.
      EXPECT_EQ(fr[at - 1], ' ');
    }
    EXPECT_EQ(occurrences(fr, "«"), occurrences(fr, "»"));
    EXPECT_FALSE(contains(fr, "\""));
  }
}

TEST(Interface, ChineseTypography) {
  for (const Text text : Interface::allTexts()) {
    const std::string english = Interface::string(text, Language::en);
    const std::string zh = Interface::string(text, Language::zhHans);
    // The list below leaves out "%", "@" and "+", so placeholders and shortcuts such as "Ctrl+C"
    // stay in ASCII within a Chinese text.
    SCOPED_TRACE(std::string(Interface::caseName(text)) + ": " + zh);
    // Full-width punctuation only.
    for (const char c : std::string(",.?:;!\"()")) EXPECT_FALSE(contains(zh, std::string(1, c))) << c;
    // A sentence ends as the English one does, in full-width form.
    if (english.back() == '.') {
      // The full-width stop and question mark take three bytes each in UTF-8, hence the last three
      // bytes.
      EXPECT_EQ(zh.substr(zh.size() - 3), "。");
    }
    if (english.back() == '?') {
      EXPECT_EQ(zh.substr(zh.size() - 3), "？");
    }
    // Equal counts catch an opening or closing quotation mark that lacks its partner.
    EXPECT_EQ(occurrences(zh, "“"), occurrences(zh, "”"));
  }
}

}  // namespace
}  // namespace kavor
