// Dates, URLs and the crypto helpers the update system is built on.
#include <gtest/gtest.h>

#include "update/manifests/crypto.h"
#include "update/transport/dates.h"
#include "update/transport/url.h"

namespace kavor {
namespace {

// The accepted form is a full date and time with whole seconds, then either Z or an offset written
// with a colon. The offset is subtracted to reach UTC: 16:30 at +08:00 and 07:00 at -01:30 are
// both 08:30Z.
TEST(Dates, InternetDateTimesAreReadStrictly) {
  const auto at = Dates::parseInternetDateTime("2025-03-01T08:30:00Z");
  ASSERT_TRUE(at);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(at->time_since_epoch()).count(), 1740817800);
  EXPECT_EQ(Dates::parseInternetDateTime("2025-03-01T16:30:00+08:00"), at);
  EXPECT_EQ(Dates::parseInternetDateTime("2025-03-01T07:00:00-01:30"), at);
  EXPECT_TRUE(Dates::parseInternetDateTime("2024-02-29T23:59:59Z"));
  // Each text breaks one rule: a fraction, a missing part, lower-case t or z, a day or month that
  // does not exist, hour 24, second 60, an offset without its colon or out of range, a sign or
  // full-width digit in the year, or trailing space.
  for (const char* text :
       {"2025-03-01T08:30:00.250Z", "2025-03-01", "2025-03-01 08:30:00Z", "2025-03-01t08:30:00Z", "2025-03-01T08:30:00z",
        "2025-03-01T08:30:00", "2025-02-29T08:30:00Z", "2025-13-01T08:30:00Z", "2025-03-01T24:00:00Z",
        "2025-03-01T08:60:00Z", "2025-03-01T08:30:60Z", "2025-03-01T08:30:00+0800", "2025-03-01T08:30:00+24:00",
        "+025-03-01T08:30:00Z", "2025-03-01T08:30:00Z ", "２025-03-01T08:30:00Z", "",
        // Past what the clock's nanoseconds hold (found by fuzzing: the conversion overflowed).
        "5633-03-01T16:30:00+08:00", "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z"})
    EXPECT_FALSE(Dates::parseInternetDateTime(text)) << text;
}

TEST(Dates, ReferenceSecondsAndDays) {
  // The reference is the start of 2001 in UTC, so ten seconds past midnight reads as 10.0.
  const Date at = *Dates::parseInternetDateTime("2001-01-01T00:00:10Z");
  EXPECT_DOUBLE_EQ(Dates::secondsSinceReference(at), 10.0);
  EXPECT_EQ(Dates::fromSecondsSinceReference(10.0), at);
  // Counts before the reference are negative and keep their fraction. Since at lies 10 s after the
  // reference, the distance is 86400.5 + 10 s, or 86410500 ms.
  EXPECT_EQ(Dates::fromSecondsSinceReference(-86400.5).value(), at - std::chrono::milliseconds(86410500));
  // Infinity and values beyond the clock's range give no date, because converting them to clock
  // ticks would overflow.
  EXPECT_FALSE(Dates::fromSecondsSinceReference(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(Dates::fromSecondsSinceReference(1e300));
  EXPECT_EQ(Dates::day(*Dates::parseInternetDateTime("2025-03-01T23:59:59Z")), 20250301);
  // The day is taken in UTC: 23:59:59 at -01:00 is 00:59:59Z on the next day.
  EXPECT_EQ(Dates::day(*Dates::parseInternetDateTime("2025-03-01T23:59:59-01:00")), 20250302);
}

TEST(Url, ParsesAbsoluteURLs) {
  // Scheme and host are lower-cased, while the path keeps its escapes; only decodedPath() turns
  // %20 into a space. text() therefore gives back the normalised URL.
  const auto url = Url::parse("HTTPS://Update.Example:8443/data/files/ab%20c?x=1&y=2#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "update.example");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/data/files/ab%20c");
  EXPECT_EQ(url->decodedPath(), "/data/files/ab c");
  EXPECT_EQ(url->query, "x=1&y=2");
  EXPECT_EQ(url->fragment, "top");
  EXPECT_EQ(url->text(), "https://update.example:8443/data/files/ab%20c?x=1&y=2#top");
  EXPECT_EQ(Url::parse("http://[::1]:80/")->host, "[::1]");
  // Refused are a missing scheme or slash, user information, an empty port or one above 65535, raw
  // spaces, a malformed escape and characters outside ASCII.
  for (const char* text : {"update.example/data", "https:/x", "https://user@host/", "https://host:/", "https://host:99999/",
                           "https://host/a b", "https://host/%zz", "https://ho st/", "https://host/é", "://host/"})
    EXPECT_FALSE(Url::parse(text)) << text;
}

TEST(Url, OriginsAndAbsolutePathReferences) {
  const Url api = *Url::parse("https://update.example");
  EXPECT_TRUE(api.isOrigin());
  EXPECT_TRUE(Url::parse("https://update.example/")->isOrigin());
  EXPECT_FALSE(Url::parse("https://update.example/prefix")->isOrigin());
  EXPECT_EQ(api.appendingPath("data/manifest").text(), "https://update.example/data/manifest");
  EXPECT_EQ(api.resolvingAbsolutePath("/data/files/ab?x=1")->text(), "https://update.example/data/files/ab?x=1");
  EXPECT_FALSE(api.resolvingAbsolutePath("data/files/ab"));
  // Two leading slashes begin a reference that names its own host, so resolving it would leave the
  // origin. The reference must start with exactly one slash.
  EXPECT_FALSE(api.resolvingAbsolutePath("//evil.example/x"));
  EXPECT_FALSE(api.resolvingAbsolutePath("/a b"));
  EXPECT_FALSE(api.resolvingAbsolutePath(""));
}

TEST(Crypto, DigestsAndStrictBase64) {
  EXPECT_EQ(Crypto::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Crypto::base64Encode("any carnal pleas"), "YW55IGNhcm5hbCBwbGVhcw==");
  EXPECT_EQ(Crypto::base64Decode("YW55IGNhcm5hbCBwbGVhcw=="), "any carnal pleas");
  EXPECT_EQ(Crypto::base64Decode(""), "");
  // Decoding accepts one spelling only. Missing or short padding, line breaks, spaces, the URL
  // alphabet's - and _, and padding in the middle are all refused.
  for (const char* text : {"YW55IGNhcm5hbCBwbGVhcw", "YW55IGNh\ncm5hbCBwbGVhcw==", " YW55", "YW55IGNhcm5hbCBwbGVhcw=",
                           "YW55-GNh", "YW55_GNh", "YW5=IGNh"})
    EXPECT_FALSE(Crypto::base64Decode(text)) << text;
}

TEST(Crypto, VerifyRefusesWrongLengths) {
  // The first call has a third argument one byte short of 32, the second a second argument one
  // byte short of 64. The last has both lengths right and still has to fail, since the bytes are
  // no valid signature.
  EXPECT_FALSE(Crypto::verify("m", std::string(64, 'x'), std::string(31, 'k')));
  EXPECT_FALSE(Crypto::verify("m", std::string(63, 'x'), std::string(32, 'k')));
  EXPECT_FALSE(Crypto::verify("m", std::string(64, 'x'), std::string(32, 'k')));
}

}  // namespace
}  // namespace kavor
