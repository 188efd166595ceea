// The font manifest's rules, its JSON form and the local file names.
#include "update/manifests/font_manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kavor {
namespace {

using nlohmann::json;

// The shortest text that meets the digest rule: 64 lower-case hex digits. It also becomes the stem
// of the local names tested at the end.
const std::string digest(64, 'a');

// A font that passes every rule, so a test can break one field and know the cause. Only the two
// names depend on i; digest and path are the same for each font, and the count test below shows
// that such repeats do not fail a release.
json font(int i = 0) {
  return json{{"family", "Family " + std::to_string(i)}, {"postScriptName", "Face-" + std::to_string(i)},
              {"version", "1.0"},   {"repo", "org/fonts"},
              {"tag", "v1"},        {"file", "Face.ttf"},
              {"size", 100},        {"sha256", digest},
              {"path", "/ime/mac/fonts/files/" + digest}};
}

json licence() { return json{{"file", "OFL.txt"}, {"size", 10}, {"sha256", std::string(64, 'b')}, {"path", "/l"}}; }

// Goes through text, so that the tests use the same entry point as a manifest that was read in.
std::optional<FontRelease> parse(const json& j) { return FontRelease::parse(j.dump()); }

// The double braces make an object: nlohmann json takes a list of pairs whose first part is text
// as keys and values.
json release(std::vector<json> fonts) { return json{{"fonts", fonts}}; }

TEST(FontManifestTest, FontCountBounds) {
  // An empty list is a valid release with no fonts, which differs from the absent result for a
  // broken one.
  EXPECT_TRUE(parse(release({})));
  EXPECT_EQ(parse(release({}))->fonts.size(), 0u);
  std::vector<json> many;
  // Indexes 0 to 63 make 64 fonts, the most allowed; font(64) is the 65th and makes the release
  // fail.
  for (int i = 0; i < 64; ++i) many.push_back(font(i));
  EXPECT_EQ(parse(release(many))->fonts.size(), 64u);
  many.push_back(font(64));
  EXPECT_FALSE(parse(release(many)));
}

TEST(FontManifestTest, OneBrokenRuleMakesTheWholeReleaseAbsent) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    bool passes;
  };
  // Limits are tested on both sides. The size limit is 32 * 1024 * 1024 = 33554432 bytes, for a
  // font and its licence alike, and one byte more fails. A path needs exactly one leading slash:
  // "//evil.example/x" would be read as a host name in a relative URL. A null licence counts as
  // none, while one that is present must hold to the rules for size, digest and path.
  const std::vector<Case> cases = {
      {"sound", [](json&) {}, true},
      {"size 0", [](json& f) { f["size"] = 0; }, false},
      {"size negative", [](json& f) { f["size"] = -5; }, false},
      {"size at the limit", [](json& f) { f["size"] = 33554432; }, true},
      {"size over the limit", [](json& f) { f["size"] = 33554433; }, false},
      {"size as text", [](json& f) { f["size"] = "100"; }, false},
      {"digest of 63", [](json& f) { f["sha256"] = std::string(63, 'a'); }, false},
      {"digest of 65", [](json& f) { f["sha256"] = std::string(65, 'a'); }, false},
      {"digest upper case", [](json& f) { f["sha256"] = std::string(63, 'a') + "F"; }, false},
      {"digest with g", [](json& f) { f["sha256"] = std::string(63, 'a') + "g"; }, false},
      {"digest of all hex digits", [](json& f) { f["sha256"] = "0123456789abcdef" + std::string(48, 'e'); }, true},
      {"path without slash", [](json& f) { f["path"] = "files/x"; }, false},
      {"path with two slashes", [](json& f) { f["path"] = "//evil.example/x"; }, false},
      {"path of one slash", [](json& f) { f["path"] = "/"; }, true},
      {"empty family", [](json& f) { f["family"] = ""; }, false},
      {"family of 128", [](json& f) { f["family"] = std::string(128, 'x'); }, true},
      {"family of 129", [](json& f) { f["family"] = std::string(129, 'x'); }, false},
      // Characters are counted as the user sees them: 128 letters with combining marks.
      {"family of 128 clusters", [](json& f) {
         std::string s;
         // Each round adds the letter e and a combining accent: two code points and three bytes in
         // UTF-8. The whole is 256 code points and 384 bytes, yet passes the limit of 128, so
         // neither of those is what is counted.
         for (int i = 0; i < 128; ++i) s += "e\u0301";
         f["family"] = s;
       }, true},
      {"missing family", [](json& f) { f.erase("family"); }, false},
      {"missing tag", [](json& f) { f.erase("tag"); }, false},
      {"empty names pass", [](json& f) { f["file"] = ""; f["postScriptName"] = ""; f["version"] = ""; }, true},
      {"null licence", [](json& f) { f["licence"] = nullptr; }, true},
      {"sound licence", [](json& f) { f["licence"] = licence(); }, true},
      {"licence size at the limit", [](json& f) { f["licence"] = licence(); f["licence"]["size"] = 33554432; }, true},
      {"licence size over", [](json& f) { f["licence"] = licence(); f["licence"]["size"] = 33554433; }, false},
      {"licence size 0", [](json& f) { f["licence"] = licence(); f["licence"]["size"] = 0; }, false},
      {"licence bad digest", [](json& f) { f["licence"] = licence(); f["licence"]["sha256"] = "abc"; }, false},
      {"licence bad path", [](json& f) { f["licence"] = licence(); f["licence"]["path"] = "//x"; }, false},
      {"licence missing key", [](json& f) { f["licence"] = licence(); f["licence"].erase("path"); }, false},
      {"licence file unchecked", [](json& f) { f["licence"] = licence(); f["licence"]["file"] = ""; }, true},
  };
  for (const Case& c : cases) {
    // A fresh font for each case, so no change carries over to the next.
    json bad = font(1);
    c.change(bad);
    // The broken font sits between two sound ones.
    EXPECT_EQ(parse(release({font(0), bad, font(2)})).has_value(), c.passes) << c.what;
  }
}

TEST(FontManifestTest, TheFormAroundTheFonts) {
  // In turn: no fonts key, a list at the top, no JSON at all, fonts as an object, and a font that
  // is a number. Each gives an empty result and no exception.
  EXPECT_FALSE(FontRelease::parse("{}"));
  EXPECT_FALSE(FontRelease::parse("[]"));
  EXPECT_FALSE(FontRelease::parse(""));
  EXPECT_FALSE(FontRelease::parse("{\"fonts\": {}}"));
  EXPECT_FALSE(FontRelease::parse("{\"fonts\": [1]}"));
  json signedPayload = release({font(0)});
  // Keys that the font release does not know are ignored, both beside the fonts and inside a font,
  // so a payload with more fields can be parsed as it is.
  signedPayload["kind"] = "fonts";
  signedPayload["sequence"] = 7;
  signedPayload["issuedAt"] = "2025-03-01T08:30:00Z";
  signedPayload["fonts"][0]["unknown"] = true;
  const std::optional<FontRelease> parsed = parse(signedPayload);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->fonts[0].family, "Family 0");
  // Unknown keys are not carried along: encode writes only what was parsed.
  EXPECT_EQ(parsed->encode().find("sequence"), std::string::npos);
}

TEST(FontManifestTest, WrittenReleaseReadsBackEqual) {
  // One font without a licence and one with it, so both forms make the round trip.
  json withLicence = font(1);
  withLicence["licence"] = licence();
  const std::optional<FontRelease> parsed = parse(release({font(0), withLicence}));
  ASSERT_TRUE(parsed);
  const std::string written = parsed->encode();
  EXPECT_EQ(FontRelease::parse(written), parsed);
  // An absent licence is left out, not written as null.
  EXPECT_EQ(json::parse(written)["fonts"][0].count("licence"), 0u);
  // The written form has fonts as its only key at the top.
  EXPECT_EQ(json::parse(written).size(), 1u);
  // Equality looks at every field, the order of fonts included.
  FontRelease swapped = *parsed;
  // The same two fonts in another order make a different release.
  std::swap(swapped.fonts[0], swapped.fonts[1]);
  EXPECT_NE(swapped, *parsed);
}

TEST(FontManifestTest, LocalNames) {
  // Only ttf, otf, md and txt are kept, whatever their case; everything else becomes bin. The dot
  // must belong to the last part of the path, so "dir.ttf/Face" has no extension, and it needs
  // something on both sides, so "Face." and ".ttf" have none either.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Face.TTF", "ttf"}, {"Face.OTF", "otf"}, {"README.md", "md"},  {"OFL.txt", "txt"},
      {"Face.woff", "bin"}, {"Face.woff2", "bin"}, {"Face", "bin"},    {"dir.ttf/Face", "bin"},
      {"a/b/Face.Ttf", "ttf"}, {"Face.", "bin"}, {"", "bin"},          {".ttf", "bin"},
  };
  // The local name is the digest plus the extension. For "a/b/Face.Ttf" that is 64 times the
  // letter a and then ".ttf": folders and the original name are dropped, so the manifest's file
  // text cannot choose where a file lands.
  for (const auto& [file, extension] : cases)
    EXPECT_EQ(FontRelease::localName({file, 1, digest, "/"}), digest + "." + extension) << file;
}

}  // namespace
}  // namespace kavor
