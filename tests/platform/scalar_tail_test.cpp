// The tail of a text by scalars read several bytes at a time gives exactly what a scan
// byte by byte gives, on random bytes: runs of continuation bytes, stray leads, ASCII and
// text of every length around the steps of the faster reading.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/text/text.h"

namespace kavor {
namespace {

// Every byte but a continuation byte starts a scalar; the tail starts at the count-th
// start from the end, or is the whole text when it has fewer.
std::string_view plainTail(std::string_view utf8, size_t count) {
  size_t start = utf8.size();
  size_t found = 0;
  while (found < count && start > 0) {
    --start;
    if ((static_cast<unsigned char>(utf8[start]) & 0xC0) != 0x80) ++found;
  }
  if (found < count) start = 0;
  return utf8.substr(start);
}

TEST(ScalarTail, AgreesWithAByteByByteScanOnRandomBytes) {
  std::mt19937 rng(3);
  // Bytes drawn mostly from the kinds that matter: ASCII, leads, continuations.
  const unsigned char kinds[] = {'a', ' ', 0xE1, 0xA0, 0x80, 0xBF, 0xC2, 0xF0, 0x9F, 0x41};
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const size_t length = rng() % 80;
    const bool continuationsOnly = round % 17 == 0;
    for (size_t i = 0; i < length; ++i)
      text.push_back(static_cast<char>(continuationsOnly ? 0x80 + rng() % 64 : kinds[rng() % sizeof kinds]));
    for (size_t count = 0; count <= length + 2; ++count)
      ASSERT_EQ(scalarTail(text, count).size(), plainTail(text, count).size()) << round << " " << count;
  }
}

}  // namespace
}  // namespace kavor
