// Reading the end of a text agrees with reading all of it, on random texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/text/graphemes.h"
#include "platform/text/text.h"
#include "support/random_text.h"

namespace kavor {
namespace {

// The slow reference: decodes everything, then drops scalars from the front. A count past the size
// keeps the whole text.
std::u32string lastScalarsOfAll(std::string_view text, size_t count) {
  std::u32string s = toScalars(text);
  if (s.size() > count) s.erase(0, s.size() - count);
  return s;
}

TEST(TextTail, LastScalarsAgreeWithDecodingTheWholeText) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(rng, round % 2 == 1);
    const std::u32string all = toScalars(text);
    EXPECT_EQ(countScalars(text), static_cast<int64_t>(all.size()));
    for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{16}, size_t{33}, size_t{48}, size_t{64},
                         size_t{65}, size_t{129}, size_t{256}, all.size(), all.size() + 1}) {
      // The tail is cut at bytes that start a scalar, so it can decode to more scalars than asked
      // for: three lone continuation bytes have no start, and a count of 1 returns all three.
      // Hence the lower bound below, while lastScalars must match exactly.
      const std::string_view tail = scalarTail(text, count);
      const std::u32string decoded = toScalars(tail);
      ASSERT_TRUE(text.ends_with(tail));
      // The tail decodes to the end of the whole text and holds the scalars asked for.
      ASSERT_GE(decoded.size(), std::min(count, all.size())) << round << " " << count;
      ASSERT_EQ(decoded, all.substr(all.size() - decoded.size())) << round << " " << count;
      ASSERT_EQ(lastScalars(text, count), lastScalarsOfAll(text, count)) << round << " " << count;
    }
  }
}

TEST(TextTail, MalformedBytesAtTheCut) {
  // Continuation bytes without a lead, a lead without its continuation, and a text made
  // of continuation bytes only.
  for (const std::string& text : {std::string("\x80\x80\x80"), std::string("a\xE1\xA0 b"), std::string("\xE1\xA0\xA0\xA0"),
                                 std::string("\xF0\x9F\x98\x80\x80x"), std::string("\xBF")}) {
    const std::u32string all = toScalars(text);
    // Goes one past the size to cover a request for more scalars than there are. In the second
    // text the cut-off lead decodes to one replacement, giving four scalars: a, the replacement, a
    // space and b.
    for (size_t count = 0; count <= all.size() + 1; ++count) {
      EXPECT_EQ(lastScalars(text, count), lastScalarsOfAll(text, count)) << count;
    }
    EXPECT_EQ(countScalars(text), static_cast<int64_t>(all.size()));
  }
}

TEST(Graphemes, LastCharacterStartAgreesWithTheBoundariesFromTheStart) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(rng, round % 2 == 1);
    const std::vector<size_t> bounds = graphemeBoundaries(text);
    // The boundaries include both ends of the text, so the last one is the text's size and the one
    // before it starts the last character. Empty text has no such pair and gives 0.
    const size_t expected = bounds.size() < 2 ? 0 : bounds[bounds.size() - 2];
    ASSERT_EQ(lastCharacterStart(text), expected) << "round " << round;
  }
  // Flags pair from the start of their run: an odd run ends in a lone indicator.
  const std::string flag = "\U0001F1E6";
  for (int n = 1; n <= 7; ++n) {
    std::string text = "a";
    for (int i = 0; i < n; ++i) text += flag;
    // One indicator takes 4 bytes in UTF-8. With n = 3 the text has 13 bytes and the lone third
    // indicator starts at 9; with n = 4 it has 17 bytes and the second pair also starts at 9.
    EXPECT_EQ(lastCharacterStart(text), text.size() - (n % 2 == 1 ? 4 : 8)) << n;
  }
  EXPECT_EQ(lastCharacterStart(""), 0u);
}

TEST(Graphemes, ClusterStartAgreesWithTheBoundariesFromTheStart) {
  std::mt19937 rng(13);
  for (int round = 0; round < 300; ++round) {
    const std::u16string text = toUtf16(randomText(rng, false));
    const std::vector<int64_t> bounds = graphemeBoundaries(text);
    // Carried from unit to unit: i only grows, so the cluster holding it never moves back and one
    // pass over the boundaries is enough.
    size_t b = 0;
    for (int64_t i = 0; i < static_cast<int64_t>(text.size()); ++i) {
      while (b + 1 < bounds.size() && bounds[b + 1] <= i) ++b;
      ASSERT_EQ(clusterStart(text, i), bounds[b]) << "round " << round << " unit " << i;
    }
  }
}

TEST(Graphemes, TailBoundariesAgreeWithTheBoundariesFromTheStart) {
  std::mt19937 rng(13);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(rng, round % 2 == 1);
    const std::vector<size_t> bounds = graphemeBoundaries(text);
    const auto chars = static_cast<int64_t>(bounds.size()) - 1;
    for (int64_t count : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{2}, int64_t{5}, chars - 1, chars, chars + 1}) {
      // Zero or less keeps nothing, so the start is the end of the text; a count of all characters
      // or more starts at 0. In between, 5 characters and a count of 2 give bounds[3], where the
      // fourth character starts.
      const size_t expected = count <= 0 ? text.size() : count >= chars ? 0 : bounds[static_cast<size_t>(chars - count)];
      ASSERT_EQ(lastCharactersStart(text, count), expected) << "round " << round << " count " << count;
    }
    // These are plain byte offsets, which may fall inside a scalar or a cluster, and the last one
    // lies past the end.
    for (size_t index : {size_t{0}, size_t{1}, text.size() / 2, text.size() > 3 ? text.size() - 3 : 0, text.size(),
                         text.size() + 2}) {
      // Finds the first boundary after the index, so the one before it is the greatest at or
      // before the index. The index is clamped to the size first, and as 0 is a boundary there is
      // always one to step back to.
      auto at = std::upper_bound(bounds.begin(), bounds.end(), std::min(index, text.size()));
      const size_t expected = *(at - 1);
      ASSERT_EQ(boundaryAtOrBefore(text, index), expected) << "round " << round << " index " << index;
      // Includes the starting boundary itself, so reading from a known boundary must give the same
      // list as the end of the full one.
      const std::vector<size_t> tail(at - 1, bounds.end());
      ASSERT_EQ(graphemeBoundariesFrom(text, expected), tail) << "round " << round << " index " << index;
    }
  }
}

}  // namespace
}  // namespace kavor
