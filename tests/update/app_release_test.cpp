/*
 * Checks how releases and feeds are read from JSON text, and how build numbers and system versions
 * are parsed and compared. goodRelease gives a valid object; parseWith changes one member of it
 * and feedWith lays feed members over it, so a refusal can be traced to what the case changed.
 * Both dump the object to text first, because the parsers take text. The feed's decisions are
 * tested on an AppFeed filled in by hand, without parsing.
 */
#include "update/manifests/app_release.h"

#include <gtest/gtest.h>

namespace kavor {
namespace {

json::Value goodRelease() {
  return json::Value{{"version", "2.1"},
                     {"build", 57},
                     {"minimumSystemVersion", "14.0"},
                     {"size", 1234},
                     {"sha256", std::string(64, 'a')},
                     {"path", "/ime/mac/files/" + std::string(64, 'a')}};
}

// Parses the good release with one member replaced. A discarded value, which JSON text cannot
// express, stands for "remove this member", so a missing member and an explicit null remain
// separate cases.
std::optional<AppRelease> parseWith(const char* key, json::Value value) {
  auto object = goodRelease();
  if (value.is_discarded()) {
    object.erase(key);
  } else {
    object[key] = std::move(value);
  }
  return AppRelease::parse(object.dump());
}

TEST(AppRelease, ReadsTheSixMembersAndIgnoresOthers) {
  auto object = goodRelease();
  object["notes"] = "ignored";
  auto release = AppRelease::parse(object.dump());
  ASSERT_TRUE(release);
  EXPECT_EQ(*release, (AppRelease{"2.1", 57, "14.0", 1234, std::string(64, 'a'), "/ime/mac/files/" + std::string(64, 'a')}));
  EXPECT_EQ(release->name(), "2.1 (57)");
  // Writing the release out and reading it again must give an equal release; the count of six
  // below shows that the ignored "notes" member is not carried along.
  EXPECT_EQ(AppRelease::parse(release->toJson().dump()), release);
  EXPECT_EQ(release->toJson().size(), 6u);
}

TEST(AppRelease, RefusesEveryBrokenRule) {
  const json::Value missing = json::Value::value_t::discarded;
  struct Case {
    const char* key;
    json::Value value;
    bool passes;
  };
  // Limits are tested from both sides: a size at sizeLimit passes and one more fails, 32 version
  // characters pass and 33 fail. The JSON type counts as well as the value, so 57.0 is refused as
  // a build although it is a whole number. The two large builds are parsed from text to fix their
  // values: 9223372036854775807 is the largest signed 64-bit number and passes, while
  // 18446744073709551615 fits only an unsigned one.
  const Case cases[] = {
      {"size", AppRelease::sizeLimit, true},
      {"size", AppRelease::sizeLimit + 1, false},
      {"size", 0, false},
      {"size", 12.5, false},
      {"size", "12", false},
      {"build", 0, false},
      {"build", -3, false},
      {"build", 57.0, false},
      {"build", true, false},
      {"build", json::Value::parse("18446744073709551615"), false},  // beyond 64 bits, never wrapped
      {"build", json::Value::parse("9223372036854775807"), true},
      {"sha256", std::string(64, 'A'), false},
      {"sha256", std::string(63, 'a'), false},
      {"sha256", std::string(65, 'a'), false},
      {"sha256", std::string(63, 'a') + "g", false},
      {"path", "//evil.example/x", false},
      {"path", "ime/mac/files/x", false},
      {"path", "", false},
      {"version", std::string(32, 'v'), true},
      {"version", std::string(33, 'v'), false},
      {"version", "", false},
      {"version", "ᠮᠣᠩᠭᠣᠯ", true},
      {"minimumSystemVersion", "14.0", true},
      {"minimumSystemVersion", "14.0.0.1", false},
      {"minimumSystemVersion", "14.x", false},
      {"version", missing, false},
      {"path", missing, false},
      {"sha256", nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseWith(c.key, c.value).has_value(), c.passes) << c.key << " = " << c.value.dump();
  }
  // Valid JSON that is not an object, cut-off JSON and empty text give an empty result, not an
  // exception that would end the test.
  EXPECT_FALSE(AppRelease::parse("[]"));
  EXPECT_FALSE(AppRelease::parse("{"));
  EXPECT_FALSE(AppRelease::parse(""));
}

TEST(AppRelease, CountsTheVersionInCharactersNotBytes) {
  // 32 characters of three bytes each pass; 33 do not.
  std::string version;
  // The 32 letters come to 96 bytes, so a limit counted in bytes would refuse this version.
  for (int i = 0; i < 32; ++i) version += "ᠠ";
  EXPECT_TRUE(parseWith("version", version));
  EXPECT_FALSE(parseWith("version", version + "ᠠ"));
}

// Builds a feed from the good release and parses it. The sequence goes both into the text and into
// parse as its second argument, so the two agree here. The switches are laid on last and could
// replace a member set before them.
std::optional<AppFeed> feedWith(json::Value switches, int64_t sequence = 9) {
  auto object = goodRelease();
  object["kind"] = "kavor.mac.app";
  object["sequence"] = sequence;
  object["issuedAt"] = "2025-03-01T08:30:00Z";
  for (auto& [key, value] : switches.items()) object[key] = value;
  return AppFeed::parse(object.dump(), sequence);
}

TEST(AppFeed, ReadsTheSwitches) {
  auto none = feedWith(json::Value::object());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->blockedBuilds.empty());
  EXPECT_EQ(none->minimumBuild, 0);
  EXPECT_EQ(none->sequence, 9);
  EXPECT_EQ(none->release.build, 57);

  // An explicit null reads like an absent switch: the set of blocked builds stays empty.
  auto nulls = feedWith({{"blockedBuilds", nullptr}, {"minimumBuild", nullptr}});
  ASSERT_TRUE(nulls);
  EXPECT_TRUE(nulls->blockedBuilds.empty());

  // A repeated build is folded, not refused: 5, 3, 5 becomes the set 3 and 5.
  auto folded = feedWith({{"blockedBuilds", {5, 3, 5}}, {"minimumBuild", 2}});
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->blockedBuilds, (std::set<int64_t>{3, 5}));
  EXPECT_EQ(folded->minimumBuild, 2);

  // The list may hold 1000 builds; the same list with one more makes the whole feed unreadable, it
  // is not cut short.
  json::Value thousand = json::Value::array();
  for (int i = 1; i <= 1000; ++i) thousand.push_back(i);
  EXPECT_TRUE(feedWith({{"blockedBuilds", thousand}}));
  thousand.push_back(1001);
  EXPECT_FALSE(feedWith({{"blockedBuilds", thousand}}));

  EXPECT_FALSE(feedWith({{"blockedBuilds", {0}}}));
  EXPECT_FALSE(feedWith({{"blockedBuilds", {"5"}}}));
  EXPECT_FALSE(feedWith({{"blockedBuilds", 5}}));
  EXPECT_FALSE(feedWith({{"minimumBuild", -1}}));
  EXPECT_FALSE(feedWith({{"minimumBuild", 1.5}}));
  EXPECT_FALSE(feedWith({{"minimumBuild", json::Value::parse("18446744073709551615")}}));
  EXPECT_FALSE(AppFeed::parse("not json", 1));
}

// A running build is critical when it is blocked or below the minimum: 55 is listed, 49 lies under
// 50, and 50 itself is still allowed. A release is offered only to lower builds, so 59 gets 60
// while 60 and 61 get nothing.
TEST(AppFeed, DecidesCriticalAndOffered) {
  AppFeed feed;
  feed.release.build = 60;
  feed.blockedBuilds = {55};
  feed.minimumBuild = 50;
  EXPECT_TRUE(feed.isCritical(55));
  EXPECT_TRUE(feed.isCritical(49));
  EXPECT_FALSE(feed.isCritical(56));
  EXPECT_FALSE(feed.isCritical(50));
  EXPECT_TRUE(feed.offers(59));
  EXPECT_FALSE(feed.offers(60));
  EXPECT_FALSE(feed.offers(61));

  AppFeed plain;
  plain.release.build = 60;
  EXPECT_FALSE(plain.isCritical(1));

  // A release that its own feed would call critical is offered to nobody: build 60 is once blocked
  // itself and once below a minimum of 61. Even the running builds 1, 49 and 55, critical
  // themselves, get no offer.
  AppFeed selfBlocked = feed;
  selfBlocked.blockedBuilds.insert(60);
  AppFeed belowMinimum = feed;
  belowMinimum.minimumBuild = 61;
  for (int64_t running : {1, 49, 55, 59}) {
    EXPECT_FALSE(selfBlocked.offers(running)) << running;
    EXPECT_FALSE(belowMinimum.offers(running)) << running;
  }
}

// Leading zeros are accepted and dropped, so "0042" is 42, but a value of zero is refused however
// it is written. Signs, spaces and digits outside ASCII are refused too, and a number beyond
// INT64_MAX gives no result instead of wrapping.
TEST(BuildNumber, ParsesOnlyPlainPositiveDecimals) {
  const std::pair<std::optional<std::string>, std::optional<int64_t>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5.0", std::nullopt},
      {"0", std::nullopt},
      {"0000", std::nullopt},
      {"٥", std::nullopt},
      {"0042", 42},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"12345678901234567890", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = text ? BuildNumber::parse(std::string_view(*text)) : BuildNumber::parse(std::nullopt);
    EXPECT_EQ(parsed, expected) << (text ? *text : "(absent)");
  }
}

TEST(SystemVersion, ParsesOneToThreeNumbers) {
  EXPECT_EQ(SystemVersion::parse("14")->parts, (std::vector<int64_t>{14}));
  EXPECT_EQ(SystemVersion::parse("14.4.1")->parts, (std::vector<int64_t>{14, 4, 1}));
  // Each text breaks one rule: an empty part, a fourth part, a space, a sign, a letter, or a
  // number too large for 64 bits.
  for (const char* bad : {"", "14.", ".4", "1.2.3.4", "14 .1", "14.-1", "+14", "14.x",
                          "99999999999999999999", "1..2"}) {
    EXPECT_FALSE(SystemVersion::parse(bad)) << bad;
  }
}

TEST(SystemVersion, OrdersWithMissingPartsAsZero) {
  auto v = [](const char* text) { return *SystemVersion::parse(text); };
  EXPECT_LT(v("13.9"), v("14"));
  EXPECT_GT(v("14.1"), v("14"));
  EXPECT_GT(v("14.0.1"), v("14"));
  EXPECT_EQ(v("14"), v("14.0"));
  EXPECT_EQ(v("14.0"), v("14.0.0"));
  // Equality and order must agree: versions that differ only in trailing zeros are equal, so
  // neither may sort before the other.
  EXPECT_FALSE(v("14") < v("14.0.0"));
  EXPECT_EQ(v("14").majorMinor(), "14.0");
  EXPECT_EQ(v("14.4.1").majorMinor(), "14.4");
  EXPECT_EQ(SystemVersion::running({6, 1, 0}).parts, (std::vector<int64_t>{6, 1, 0}));
}

}  // namespace
}  // namespace kavor
