/*
 * Writes property lists to a temporary home and reads them back, keeping string values only: other
 * value types are dropped one by one, while a file without a dictionary at its root gives no list
 * at all.
 */
#include "platform/system/info_plist.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.h"

namespace kavor {
namespace {

void writeText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(InfoPlist, WrittenListReadsBackItsStrings) {
  TempHome home;
  auto file = home.path() / "Info.plist";
  InfoPlist list;
  list.set("CFBundleIdentifier", "zz.tesk.inputmethod.kavor");
  list.set("CFBundleVersion", "120");
  // Markup characters and Cyrillic letters must survive the escaping on write and the parsing on
  // read.
  list.set("Name", "Кавор <&>");
  ASSERT_TRUE(list.write(file));
  auto back = InfoPlist::read(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->strings(), list.strings());
}

TEST(InfoPlist, NonStringValuesAreLeftOutAndBadFilesAreAbsent) {
  TempHome home;
  auto file = home.path() / "Info.plist";
  writeText(file, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>A</key><string>a</string><key>N</key><integer>3</integer>
<key>L</key><array><string>x</string></array></dict></plist>)");
  auto list = InfoPlist::read(file);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->string("A"), "a");
  EXPECT_FALSE(list->string("N"));
  EXPECT_FALSE(list->string("L"));

  // The last of these is well-formed XML, but its root value is an array, so there are no keys to
  // read.
  for (std::string bad : {"", "not a plist", R"(<plist version="1.0"><array/></plist>)"}) {
    writeText(file, bad);
    EXPECT_FALSE(InfoPlist::read(file)) << bad;
  }
  EXPECT_FALSE(InfoPlist::read(home.path() / "missing.plist"));
}

}  // namespace
}  // namespace kavor
