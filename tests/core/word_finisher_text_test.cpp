// The finisher's text helpers read only the end of the text; on random texts and random
// steps they agree with reading all of it.
#include "core/finishing/word_finisher_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/text/graphemes.h"
#include "platform/text/text.h"
#include "support/random_text.h"

namespace kavor {
namespace {

// A random edit of the end of `text`: a few characters deleted (sometimes more than the
// text has), a piece of another random text or a lone mark inserted.
std::optional<TextEdit> randomEdit(std::mt19937& rng, bool malformed) {
  const int kind = static_cast<int>(rng() % 5);
  if (kind == 0) return std::nullopt;
  const int64_t deleteCount = static_cast<int64_t>(rng() % 4) - (kind == 1 ? 1 : 0);
  std::string insert;
  if (kind == 2) {
    static const char* const marks[] = {"\u180B", "\u200D", "\u0301", "\U0001F1E6", "\u180E", " ", "\u1820"};
    insert = marks[rng() % 7];
  } else if (kind >= 3) {
    const std::string piece = randomText(rng, malformed);
    insert = piece.substr(0, std::min<size_t>(piece.size(), rng() % 12));
  }
  return TextEdit(kind == 4 && rng() % 8 == 0 ? 1000 : deleteCount, insert);
}

TEST(TextEdit, ApplyAgreesWithDroppingFromTheWholeText) {
  std::mt19937 rng(41);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(rng, round % 3 == 2);
    for (int64_t n : {-1, 0, 1, 2, 3, 7, 1000}) {
      const TextEdit e(n, "\u1820");
      ASSERT_EQ(e.apply(text), dropLastCharacters(text, n) + "\u1820") << "round " << round << " delete " << n;
    }
  }
}

TEST(ComposeSteps, AgreesWithCountingTheWholeTexts) {
  std::mt19937 rng(43);
  for (int round = 0; round < 4000; ++round) {
    const bool malformed = round % 3 == 2;
    std::array<std::string, 5> texts;
    std::array<std::optional<TextEdit>, 4> edits;
    texts[0] = round % 50 == 0 ? std::string() : randomText(rng, malformed);
    for (size_t j = 0; j < 4; ++j) {
      edits[j] = randomEdit(rng, malformed);
      texts[j + 1] = edits[j] ? edits[j]->apply(texts[j]) : texts[j];
    }
    const std::array<std::string_view, 4> inputs{texts[0], texts[1], texts[2], texts[3]};
    const std::array<const std::optional<TextEdit>*, 4> steps{&edits[0], &edits[1], &edits[2], &edits[3]};
    const Composed fast = composeSteps(texts[0], inputs, steps, texts[4]);
    const Composed whole = composeStepsOverWholeText(texts[0], inputs, steps, texts[4]);
    ASSERT_EQ(fast.edit, whole.edit) << "round " << round;
    ASSERT_EQ(fast.typed, whole.typed) << "round " << round;
    ASSERT_EQ(fast.done, whole.done) << "round " << round;
    ASSERT_EQ(fast.edit.apply(texts[0]), texts[4]) << "round " << round;
  }
}

TEST(LastUnits, AgreeWithCuttingTheWholeTextsUnits) {
  // Random texts (malformed bytes and pairs of surrogates among them) and fixed ones that
  // cut a pair, each at counts around its length; one kept string reused throughout.
  std::mt19937 rng(23);
  std::vector<std::string> texts{"", "a", "\U0001F1E6\U0001F1E6", "x\U0001F600", std::string("\xF0\x9F") + "ab",
                                 std::string(200, 'a') + "\U0001F600"};
  for (int round = 0; round < 300; ++round) texts.push_back(randomText(rng, round % 3 == 2));
  std::u16string kept = u"stale";
  for (const auto& text : texts) {
    const std::u16string all = toUtf16(text);
    for (const int64_t count : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{64},
                                static_cast<int64_t>(all.size()), static_cast<int64_t>(all.size()) + 1}) {
      const std::u16string expected = all.substr(all.size() - std::min<size_t>(all.size(), static_cast<size_t>(count)));
      lastUnitsInto(text, count, kept);
      EXPECT_EQ(kept, expected) << text << " " << count;
      EXPECT_EQ(lastUnits(text, count), expected) << text << " " << count;
    }
  }
}

}  // namespace
}  // namespace kavor
