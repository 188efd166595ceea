/*
 * Pins the table of standard settings: its nine entries in order, a lookup by key that agrees with
 * them, and no value for other keys.
 */
#include "compose/defaults.h"

#include <gtest/gtest.h>

namespace kavor {
namespace {

TEST(Defaults, NineSettingsAllOnInDeclaredOrder) {
  const std::vector<Defaults::Entry> expected = {
      {"suggests", true},      {"learns", true},          {"joinsSuffixes", true},
      {"fusesSuffixes", true}, {"autocorrects", true},    {"installsUpdates", true},
      {"previewsPicture", true}, {"checksCode", true},    {"checksSpelling", true},
  };
  EXPECT_EQ(Defaults::standard(), expected);
  for (const auto& [key, value] : expected) EXPECT_EQ(Defaults::standardValue(key), value) << key;
}

TEST(Defaults, KeysOutsideTheTableHaveNoValue) {
  // Keys match exactly: a capital letter or a trailing blank is enough to miss.
  for (const char* key : {"interfaceLanguage", "padShortcut", "Suggests", "suggests ", ""}) {
    EXPECT_EQ(Defaults::standardValue(key), std::nullopt) << key;
  }
}

}  // namespace
}  // namespace kavor
