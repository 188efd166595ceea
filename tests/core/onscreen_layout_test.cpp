/*
 * Checks how an on-screen keyboard layout is decoded from JSON, validated, switched to its ngKey
 * variant and loaded from a bundle's layouts folder. Decoding looks only at JSON types and
 * required keys; validate() then checks keys and layer references and throws the first LayoutError
 * it meets, which validationError turns into a value to compare. The folder tests write files into
 * a temporary bundle and go through load, where finding the file, decoding, validating and
 * applying the variant come together. The last tests read the shipped layouts, so an edit to a
 * layout file can fail them as well as an edit to the code.
 */
#include "core/layouts/onscreen_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include "platform/text/json.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

// A small valid layout: "main" (initial) and "shift" (one-shot back to "main").
constexpr const char* kSmall = R"({
  "id": "kavor", "version": 3, "name": {"en": "Small"}, "script": "Mong",
  "initialLayer": "main",
  "layers": [
    {"id": "main", "rows": [[{"text": "a"}, {"action": "layer", "to": "shift"}]]},
    {"id": "shift", "returnsTo": "main", "spaceReturnsTo": "main",
     "rows": [[{"text": "A"}, {"action": "layer", "to": "shift"}], [{"action": "space"}]]}
  ]
})";

// The same with a variant that replaces "shift" and turns on mergeNg.
constexpr const char* kWithVariant = R"({
  "id": "kavor", "version": 1, "name": {}, "script": "Mong", "initialLayer": "main",
  "assist": {"autoJoin": true},
  "layers": [
    {"id": "main", "rows": [[{"text": "a"}]]},
    {"id": "shift", "returnsTo": "main", "rows": [[{"text": "A"}]]}
  ],
  "ngKey": {"assist": {"mergeNg": true}, "layers": [
    {"id": "shift", "returnsTo": "main", "rows": [[{"text": "NG"}]]}
  ]}
})";

// Runs validate() and hands back the LayoutError it throws, so that a test can compare kind and
// position in one EXPECT_EQ. An exception of another type is not caught here and fails the test by
// itself.
LayoutError validationError(const Layout& layout) {
  try {
    layout.validate();
  } catch (const LayoutError& e) {
    return e;
  }
  // ADD_FAILURE records the failure but does not leave the function, so a value still has to be
  // returned. No test here expects notFound with an empty name from validate(), so the comparison
  // at the caller fails too.
  ADD_FAILURE() << "layout is valid";
  return LayoutError::notFound("");
}

// ---- LayoutID and Key ----

TEST(LayoutID, RawValuesInCaseOrder) {
  std::vector<std::string> raw;
  for (LayoutID id : LayoutID::allCases()) raw.push_back(id.rawValue());
  EXPECT_EQ(raw, (std::vector<std::string>{"kavor", "mns-7004", "kavor-latin", "classic", "vowel-row"}));
}

// Matching is exact: another letter case, the empty text and "mns" give nullopt. LayoutID::mns has
// the raw value "mns-7004", so the C++ name is not an id. Old ids come back as the layout that
// succeeds them.
TEST(LayoutID, FromRawValueReadsCurrentAndOldIds) {
  const std::vector<std::pair<std::string, std::optional<LayoutID>>> cases = {
      {"kavor", LayoutID::kavor},      {"mns-7004", LayoutID::mns},
      {"kavor-latin", LayoutID::kavorLatin}, {"classic", LayoutID::classic},
      {"vowel-row", LayoutID::vowelRow}, {"simple", LayoutID::kavor},
      {"tesk-hold", LayoutID::kavor},  {"latin-2belly", LayoutID::kavorLatin},
      {"dorvelan-2belly", LayoutID::kavor}, {"KAVOR", std::nullopt},
      {"mns", std::nullopt},           {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(LayoutID::fromRawValue(text), expected) << text;
}

TEST(LayoutID, OldIdTables) {
  const auto& successors = LayoutID::successors();
  // These eleven ids plus "latin-2belly" below make the twelve entries that the size check
  // demands, so an entry added to the table without a line here fails the test.
  for (const char* old : {"tesk", "simple", "tesk-a", "tesk-b", "tesk-c", "tesk-d", "tesk-hold", "kavor-cyrillic",
                          "kavor-2belly", "cyrillic-2belly", "dorvelan-2belly"}) {
    // Asserted before at(), which would otherwise throw std::out_of_range without saying which id
    // was absent.
    ASSERT_TRUE(successors.count(old)) << old;
    EXPECT_EQ(successors.at(old), LayoutID::kavor) << old;
  }
  EXPECT_EQ(successors.at("latin-2belly"), LayoutID::kavorLatin);
  EXPECT_EQ(successors.size(), 12u);
  // These three are old ids as well: each also stands in the successors list above.
  EXPECT_EQ(LayoutID::withoutBar(), (std::set<std::string>{"tesk-b", "tesk-d", "tesk-hold"}));
}

// A legend replaces the text only when the whole string is one of the invisible characters. U+202F
// followed by a letter, or U+180B twice, comes back unchanged.
TEST(Key, LegendNamesWholeInvisibleCharactersOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\u180B", "FVS1"}, {"\u180C", "FVS2"}, {"\u180D", "FVS3"},       {"\u180F", "FVS4"},
      {"\u180E", "MVS"},  {"\u200C", "ZWNJ"}, {"\u200D", "ZWJ"},        {"\u202F", "NNBSP"},
      {"\u202F\u1820", "\u202F\u1820"},        {"\u180B\u180B", "\u180B\u180B"}, {"\u1820", "\u1820"},
      {"", ""},
  };
  for (const auto& [text, legend] : cases) EXPECT_EQ(Key::legend(text), legend);
}

TEST(Key, ActionRawValues) {
  const std::vector<std::pair<Key::Action, std::string>> cases = {
      {Key::Action::deleteKey, "delete"}, {Key::Action::space, "space"}, {Key::Action::returnKey, "return"},
      {Key::Action::globe, "globe"},      {Key::Action::layer, "layer"}, {Key::Action::nextForm, "nextForm"},
      {Key::Action::emoji, "emoji"},
  };
  // Both directions go through the same table, so a raw value that is written but not read back
  // shows up here. The raw values are the words used for "action" in the layout files, and their
  // case counts.
  for (const auto& [action, raw] : cases) {
    EXPECT_EQ(Key::rawValue(action), raw);
    EXPECT_EQ(Key::actionFromRawValue(raw), action);
  }
  EXPECT_EQ(Key::actionFromRawValue("Delete"), std::nullopt);
}

TEST(Assist, FusesWithAutoJoinOrSuffixBar) {
  // The values fill Assist by position: autoJoin, fixSpellings, mergeNg, suffixBar, twoBelly. The
  // first line turns on everything except autoJoin and suffixBar, which shows that the other three
  // together do not fuse.
  EXPECT_FALSE((Assist{false, true, true, false, true}).fuses());
  EXPECT_TRUE((Assist{true, false, false, false, false}).fuses());
  EXPECT_TRUE((Assist{false, false, false, true, false}).fuses());
}

// ---- Decoding ----

TEST(LayoutDecode, MinimalFileTakesTheDefaults) {
  const Layout layout = LayoutStore::decode(R"({"id": "x", "version": 7, "name": {"mn": "m"}, "script": "Mong",
      "initialLayer": "l", "layers": [{"id": "l", "rows": [[{}]]}]})");
  EXPECT_EQ(layout.id, "x");
  EXPECT_EQ(layout.version, 7);
  EXPECT_EQ(layout.name, (std::map<std::string, std::string>{{"mn", "m"}}));
  EXPECT_EQ(layout.script, "Mong");
  EXPECT_EQ(layout.assist, Assist{});
  EXPECT_FALSE(layout.ngKey);
  EXPECT_FALSE(layout.showsNgKey);
  ASSERT_EQ(layout.layers.size(), 1u);
  const Layer& layer = layout.layers[0];
  EXPECT_FALSE(layer.returnsTo);
  EXPECT_FALSE(layer.spaceReturnsTo);
  EXPECT_EQ(layer.rows[0][0], Key{});
  EXPECT_EQ(layer.rows[0][0].width, 1.0);
  // Decoding accepts the key {} and fills in its defaults, width 1.0 among them. It takes
  // validate() to refuse a key with neither text nor action, so a decoded layout is not yet a
  // valid one.
  EXPECT_EQ(validationError(layout), LayoutError::malformedKey("l", 0, 0));
}

TEST(LayoutDecode, ReadsEveryField) {
  const Layout layout = LayoutStore::decode(R"({"id": "x", "version": 1, "name": {}, "script": "s",
      "initialLayer": "l", "unknown": [1, 2],
      "assist": {"autoJoin": true, "fixSpellings": false, "mergeNg": true, "suffixBar": null, "twoBelly": true},
      "layers": [{"id": "l", "returnsTo": "l", "spaceReturnsTo": null, "extra": 1, "rows": [[],
        [{"text": "t", "label": "L", "hint": "H", "icon": "I", "width": 2.5, "flex": true, "alt": ["p", "q"], "other": 0},
         {"action": "layer", "to": "l", "width": 2, "text": null}]]}],
      "ngKey": {"layers": []}})");
  // suffixBar is null in the file and reads as false, the same as when it is left out. The unknown
  // entries in the layout, the layer and the key are skipped without an error.
  EXPECT_EQ(layout.assist, (Assist{true, false, true, false, true}));
  const Layer& layer = layout.layers.at(0);
  EXPECT_EQ(layer.returnsTo, "l");
  EXPECT_FALSE(layer.spaceReturnsTo);
  ASSERT_EQ(layer.rows.size(), 2u);
  EXPECT_TRUE(layer.rows[0].empty());
  // The expected keys are built member by member and compared whole, so a JSON field that lands in
  // the wrong member, or a default that is lost, fails the comparison.
  Key text;
  text.text = "t";
  text.label = "L";
  text.hint = "H";
  text.icon = "I";
  text.width = 2.5;
  text.flex = true;
  text.alternates = {"p", "q"};
  Key layerKey;
  layerKey.action = Key::Action::layer;
  layerKey.to = "l";
  layerKey.width = 2;
  EXPECT_EQ(layer.rows[1], (std::vector<Key>{text, layerKey}));
  ASSERT_TRUE(layout.ngKey);
  // An ngKey with no layers is still present and equals a default LayoutVariant. That differs from
  // a file without ngKey, where the member is empty.
  EXPECT_EQ(*layout.ngKey, LayoutVariant{});
  // The layer returns to itself and its layer key names itself, so each reference resolves. The
  // empty first row is allowed.
  EXPECT_NO_THROW(layout.validate());
}

TEST(LayoutDecode, StrictAboutTypesAndRequiredKeys) {
  // Holds the required fields except layers, so that each text built on it is wrong only in the
  // part added after it.
  const std::string head = R"("id": "x", "version": 1, "name": {}, "script": "s", "initialLayer": "l")";
  // Wraps one key in an otherwise complete layout, so a DecodeError can only come from that key.
  auto withKey = [&](const std::string& key) {
    return "{" + head + R"(, "layers": [{"id": "l", "rows": [[)" + key + "]]}]}";
  };
  // Types are not converted: "1" and 1.5 are no version, 1 is no boolean and true is no width. An
  // action name that is not known fails here, in decoding, and never reaches validate(). Null is
  // refused on a required key such as id, unlike on the optional ones checked after the loop.
  const std::vector<std::string> bad = {
      "",
      "[]",
      R"({"id": "x", "version": 1, "name": {}, "script": "s", "layers": []})",  // no initialLayer
      R"({"id": "x", "version": 1, "name": {}, "initialLayer": "l", "layers": []})",  // no script
      R"({"id": "x", "name": {}, "script": "s", "initialLayer": "l", "layers": []})",  // no version
      R"({"id": null, "version": 1, "name": {}, "script": "s", "initialLayer": "l", "layers": []})",
      R"({"id": "x", "version": "1", "name": {}, "script": "s", "initialLayer": "l", "layers": []})",
      R"({"id": "x", "version": 1.5, "name": {}, "script": "s", "initialLayer": "l", "layers": []})",
      R"({"id": "x", "version": 1, "name": {"en": 1}, "script": "s", "initialLayer": "l", "layers": []})",
      R"({"id": "x", "version": 1, "name": [], "script": "s", "initialLayer": "l", "layers": []})",
      "{" + head + R"(, "layers": {}})",
      "{" + head + R"(, "layers": [{"rows": []}]})",
      "{" + head + R"(, "layers": [{"id": "l"}]})",
      "{" + head + R"(, "layers": [{"id": "l", "rows": [{}]}]})",
      "{" + head + R"(, "layers": [{"id": "l", "returnsTo": 1, "rows": []}]})",
      "{" + head + R"(, "layers": [], "assist": {"autoJoin": 1}})",
      "{" + head + R"(, "layers": [], "assist": true})",
      "{" + head + R"(, "layers": [], "ngKey": {"assist": {}}})",
      "{" + head + R"(, "layers": [], "ngKey": []})",
      withKey(R"("a")"),
      withKey(R"({"text": 5})"),
      withKey(R"({"action": "shift"})"),
      withKey(R"({"action": "Delete"})"),
      withKey(R"({"width": "2"})"),
      withKey(R"({"width": true})"),
      withKey(R"({"flex": 1})"),
      withKey(R"({"alt": "x"})"),
      withKey(R"({"alt": ["x", 1]})"),
      withKey(R"({"to": ["l"]})"),
  };
  for (const auto& text : bad) EXPECT_THROW(LayoutStore::decode(text), json::DecodeError) << text;
  // Null on an optional key is the same as leaving it out.
  EXPECT_EQ(LayoutStore::decode(withKey(R"({"text": "a", "width": null, "flex": null, "alt": null})")),
            LayoutStore::decode(withKey(R"({"text": "a"})")));
}

// ---- Validation ----

TEST(LayoutValidate, ReportsTheFirstFailure) {
  // Each layout's layers are given as JSON; the initial layer is "m" unless the case says otherwise.
  struct Case {
    const char* what;
    std::string layers;
    // No value means that the layout must pass validate().
    std::optional<LayoutError> error;
    std::string initial = "m";
    // A JSON array of variant layers; when empty, the layout is built without an ngKey at all.
    std::string variant = "";
  };
  // Together the cases fix the order of the checks: variant layers that name no base layer, then
  // the layout with its variant applied, then the base. Within a layout the initial layer comes
  // first, then layer by layer returnsTo, spaceReturnsTo and the keys in row order. Many cases
  // hold two faults and expect the earlier one. malformedKey counts rows and keys from zero: in
  // "empty key" the {} is the second key of the second row, so the error is ("m", 1, 1).
  const std::vector<Case> cases = {
      {"a valid layout", R"([{"id": "m", "rows": [[{"text": "a", "label": "", "width": 0.1}]]}])", std::nullopt},
      {"duplicate layer ids", R"([{"id": "m", "rows": []}, {"id": "m", "rows": [[{"text": "a"}]]}])", std::nullopt},
      {"empty key", R"([{"id": "m", "rows": [[{"text": "a"}], [{"text": "b"}, {}]]}])",
       LayoutError::malformedKey("m", 1, 1)},
      {"text and action", R"([{"id": "m", "rows": [[{"text": "a", "action": "delete"}]]}])",
       LayoutError::malformedKey("m", 0, 0)},
      {"empty text", R"([{"id": "m", "rows": [[{"text": ""}]]}])", LayoutError::malformedKey("m", 0, 0)},
      {"zero width", R"([{"id": "m", "rows": [[{"text": "a", "width": 0}]]}])", LayoutError::malformedKey("m", 0, 0)},
      {"negative width", R"([{"id": "m", "rows": [[{"action": "space", "width": -1}]]}])",
       LayoutError::malformedKey("m", 0, 0)},
      {"action key with zero width", R"([{"id": "m", "rows": [[{"action": "globe", "width": 0}]]}])",
       LayoutError::malformedKey("m", 0, 0)},
      {"layer key without to", R"([{"id": "m", "rows": [[{"action": "layer"}]]}])",
       LayoutError::malformedKey("m", 0, 0)},
      {"layer key to no layer", R"([{"id": "m", "rows": [[{"action": "layer", "to": "gone"}]]}])",
       LayoutError::unknownLayer("gone")},
      {"layer key with text and an unknown to",
       R"([{"id": "m", "rows": [[{"action": "layer", "to": "gone", "text": "a"}]]}])",
       LayoutError::malformedKey("m", 0, 0)},
      {"to on a non-layer key is not checked", R"([{"id": "m", "rows": [[{"action": "space", "to": "gone"}]]}])",
       std::nullopt},
      {"initial layer missing although every key is valid", R"([{"id": "m", "rows": [[{"text": "a"}]]}])",
       LayoutError::unknownLayer("nowhere"), "nowhere"},
      {"initial layer before keys", R"([{"id": "m", "rows": [[{}]]}])", LayoutError::unknownLayer("nowhere"),
       "nowhere"},
      {"returnsTo before keys of the same layer", R"([{"id": "m", "returnsTo": "r", "rows": [[{}]]}])",
       LayoutError::unknownLayer("r")},
      {"returnsTo before spaceReturnsTo", R"([{"id": "m", "returnsTo": "r", "spaceReturnsTo": "s", "rows": []}])",
       LayoutError::unknownLayer("r")},
      {"spaceReturnsTo", R"([{"id": "m", "spaceReturnsTo": "s", "rows": []}])", LayoutError::unknownLayer("s")},
      {"an earlier layer's key before a later layer's return",
       R"([{"id": "m", "rows": [[{"text": "a"}, {"text": ""}]]}, {"id": "n", "returnsTo": "r", "rows": []}])",
       LayoutError::malformedKey("m", 0, 1)},
      {"keys in row order", R"([{"id": "m", "rows": [[{"text": "a"}, {"action": "layer", "to": "x"}], [{}]]}])",
       LayoutError::unknownLayer("x")},
      {"variant layer outside the base wins over everything",
       R"([{"id": "m", "rows": [[{}]]}])", LayoutError::unknownLayer("extra"), "nowhere",
       R"([{"id": "m", "rows": []}, {"id": "extra", "rows": []}])"},
      {"the applied variant is validated first",
       R"([{"id": "m", "rows": [[{"text": "a"}], [{}]]}])", LayoutError::malformedKey("m", 0, 2), "m",
       R"([{"id": "m", "rows": [[{"text": "a"}, {"text": "b"}, {"text": ""}]]}])"},
      {"then the base layout", R"([{"id": "m", "rows": [[{"text": "a"}], [{}]]}])",
       LayoutError::malformedKey("m", 1, 0), "m", R"([{"id": "m", "rows": [[{"text": "a"}]]}])"},
      {"a variant key may name a base layer", R"([{"id": "m", "rows": []}, {"id": "n", "rows": []}])",
       std::nullopt, "m", R"([{"id": "m", "rows": [[{"action": "layer", "to": "n"}]]}])"},
      {"a variant return to no layer",
       R"([{"id": "m", "rows": []}])", LayoutError::unknownLayer("q"), "m",
       R"([{"id": "m", "spaceReturnsTo": "q", "rows": []}])"},
  };
  for (const Case& c : cases) {
    // The text is decoded rather than built as structs, so each case must also be acceptable to
    // decode; a typing slip in the JSON ends the test with a DecodeError instead of a LayoutError.
    std::string text = R"({"id": "x", "version": 1, "name": {}, "script": "s", "initialLayer": ")" + c.initial +
                       R"(", "layers": )" + c.layers;
    if (!c.variant.empty()) text += R"(, "ngKey": {"layers": )" + c.variant + "}";
    text += "}";
    const Layout layout = LayoutStore::decode(text);
    if (c.error) {
      EXPECT_EQ(validationError(layout), *c.error) << c.what;
    } else {
      EXPECT_NO_THROW(layout.validate()) << c.what;
    }
  }
}

TEST(LayoutValidate, WidthThatIsNotANumberIsMalformed) {
  Layout layout = LayoutStore::decode(kSmall);
  // JSON has no way to write NaN, so it is set on the decoded struct. Comparisons with NaN are
  // false, so a check for width <= 0 would let it pass; the check has to demand a width above
  // zero.
  layout.layers[1].rows[1][0].width = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(validationError(layout), LayoutError::malformedKey("shift", 1, 0));
}

TEST(LayoutValidate, AnAppliedVariantIsNotCheckedAgainstTheBase) {
  // withNgKey() leaves ngKey in the layout and sets showsNgKey, and that flag decides whether
  // validate() looks at the variant.
  Layout layout = LayoutStore::decode(kWithVariant).withNgKey();
  // A stale variant layer no longer matters once the variant is applied.
  layout.ngKey->layers.push_back(Layer{"elsewhere", {}, {}, {}});
  EXPECT_NO_THROW(layout.validate());
  // With the flag cleared, the same data counts as a base layout again and the stale variant layer
  // is reported.
  layout.showsNgKey = false;
  EXPECT_EQ(validationError(layout), LayoutError::unknownLayer("elsewhere"));
}

// ---- Variant and matching ----

TEST(LayoutVariant, AppliedByLayerIdInBaseOrder) {
  // After the two edits below, the variant's layers are "extra", the real "shift" and an empty
  // "shift". Only the middle one may be used.
  Layout base = LayoutStore::decode(kWithVariant);
  // A variant layer that names no base layer is not added (hand-made: validation refuses it).
  base.ngKey->layers.insert(base.ngKey->layers.begin(), Layer{"extra", {}, {}, {{Key{}}}});
  base.ngKey->layers.push_back(Layer{"shift", {}, {}, {}});  // a later duplicate is not used
  const Layout applied = base.withNgKey();
  ASSERT_EQ(applied.layers.size(), 2u);
  EXPECT_EQ(applied.layers[0], base.layers[0]);
  // Index 1 on the variant's side because "extra" was put in front. "main" has no counterpart in
  // the variant and stays as it is in the base.
  EXPECT_EQ(applied.layers[1], base.ngKey->layers[1]);
  EXPECT_EQ(applied.layers[1].rows[0][0].text, "NG");
  // The variant's assist replaces the base's as a whole and is not merged with it: autoJoin is on
  // in the base and off here, because the variant sets only mergeNg.
  EXPECT_EQ(applied.assist, (Assist{false, false, true, false, false}));
  EXPECT_TRUE(applied.showsNgKey);
  EXPECT_EQ(applied.ngKey, base.ngKey);
  EXPECT_EQ(applied.id, base.id);
  EXPECT_EQ(applied.initialLayer, base.initialLayer);
  // Applying twice gives the same as applying once, so a caller need not know whether the variant
  // is already in place.
  EXPECT_EQ(applied.withNgKey(), applied);
}

TEST(LayoutVariant, WithoutVariantNothingChanges) {
  const Layout layout = LayoutStore::decode(kSmall);
  // showsNgKey is part of the comparison's intent: a layout without a variant does not claim to
  // show one, even after withNgKey().
  EXPECT_EQ(layout.withNgKey(), layout);
}

TEST(Layout, LayerFindsTheFirstWithThatId) {
  Layout layout = LayoutStore::decode(kSmall);
  // The duplicate is added before any call to layer(), which returns a pointer into layers;
  // push_back may move the elements and leave earlier pointers dangling.
  layout.layers.push_back(Layer{"main", "shift", {}, {}});
  ASSERT_NE(layout.layer("main"), nullptr);
  // Compares addresses, so this also proves that the result points into the layout and is not a
  // copy.
  EXPECT_EQ(layout.layer("main"), &layout.layers[0]);
  EXPECT_EQ(layout.layer("shift"), &layout.layers[1]);
  EXPECT_EQ(layout.layer("other"), nullptr);
}

TEST(Layout, Matches) {
  const Layout plain = LayoutStore::decode(kSmall);
  const Layout variant = LayoutStore::decode(kWithVariant);
  const Layout applied = variant.withNgKey();
  struct Case {
    const Layout* layout;
    LayoutID id;
    bool ngKey;
    bool expected;
  };
  // The id must agree in each case. The ngKey flag counts only when the layout has a variant:
  // plain matches kavor with either flag, while variant matches only without ngKey until
  // withNgKey() is applied, and applied only with it.
  const std::vector<Case> cases = {
      {&plain, LayoutID::kavor, false, true},     {&plain, LayoutID::kavor, true, true},
      {&plain, LayoutID::classic, false, false},  {&variant, LayoutID::kavor, false, true},
      {&variant, LayoutID::kavor, true, false},   {&applied, LayoutID::kavor, true, true},
      {&applied, LayoutID::kavor, false, false},  {&applied, LayoutID::mns, true, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].layout->matches(cases[i].id, cases[i].ngKey), cases[i].expected) << "case " << i;
  }
}

// ---- Loading from a folder ----

class LayoutStoreFolder : public ::testing::Test {
 protected:
  // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of the
  // statement, so the file is complete before a store reads it.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(layouts / name, std::ios::binary) << text;
  }
  // Opens the bundle anew on each call and dereferences the result, so the bundle folder must
  // exist by then; SetUp creates it along with layouts.
  LayoutStore store() const { return LayoutStore(*Bundle::open(bundle)); }

  // The order of these members matters: members are initialised as declared, and bundle is built
  // from home and layouts from bundle.
  TempHome home;
  std::filesystem::path bundle = home.path() / "Resources.bundle";
  std::filesystem::path layouts = bundle / "layouts";
  void SetUp() override { std::filesystem::create_directories(layouts); }
};

TEST_F(LayoutStoreFolder, LoadsAndValidates) {
  write("kavor.json", kWithVariant);
  EXPECT_EQ(store().url("kavor"), layouts / "kavor.json");
  const Layout plain = store().load(LayoutID::kavor);
  // Without the flag, load returns the file as written even though it contains a variant; the
  // variant comes along unapplied in ngKey.
  EXPECT_EQ(plain, LayoutStore::decode(kWithVariant));
  EXPECT_EQ(store().load("kavor"), plain);
  EXPECT_EQ(store().load(LayoutID::kavor, false), plain);
  const Layout withNg = store().load(LayoutID::kavor, true);
  EXPECT_EQ(withNg, plain.withNgKey());
  EXPECT_TRUE(withNg.matches(LayoutID::kavor, true));
}

TEST_F(LayoutStoreFolder, MissingFileIsNotFound) {
  write("kavor.json", kSmall);
  std::filesystem::create_directories(layouts / "classic.json");  // a folder is not a layout
  // Loading by id and by name are separate overloads, wrapped so that one loop checks both. "tesk"
  // stays not found although it is an old id and kavor.json exists: a name is not translated to
  // its successor. "kavor.json" fails because the extension is added to the name, which would give
  // kavor.json.json.
  const std::vector<std::pair<std::function<Layout()>, std::string>> cases = {
      {[&] { return store().load(LayoutID::classic); }, "classic"},
      {[&] { return store().load(LayoutID::classic, true); }, "classic"},
      {[&] { return store().load("tesk"); }, "tesk"},
      {[&] { return store().load("kavor.json"); }, "kavor.json"},
  };
  for (const auto& [load, name] : cases) {
    try {
      load();
      ADD_FAILURE() << name;
    } catch (const LayoutError& e) {
      EXPECT_EQ(e, LayoutError::notFound(name));
    }
  }
  EXPECT_EQ(store().url("classic"), std::nullopt);
}

TEST_F(LayoutStoreFolder, NamesCannotLeaveTheFolder) {
  // Valid layout files beside and above the layouts folder, and a hidden one inside it.
  std::ofstream(bundle / "outside.json") << kSmall;
  std::ofstream(home.path() / "above.json") << kSmall;
  write(".hidden.json", kSmall);
  // The name "." with the extension added gives "..json", so this file is there to be found if
  // that name were accepted.
  write("..json", kSmall);
  std::filesystem::create_directories(layouts / "sub");
  std::ofstream(layouts / "sub" / "inner.json") << kSmall;
  // The explicit length of 7 keeps the null inside the string; without it the name would end there
  // and be plain "kavor". The last name is an absolute path to a real file, and joining an
  // absolute path to a folder with std::filesystem discards the folder.
  const std::vector<std::string> names = {"../outside", "../../above", "sub/inner", "sub\\inner", ".hidden",
                                          ".", "..", std::string("kavor\0x", 7), layouts.string() + "/sub/inner"};
  // A loadable layout in the right place, so a name cut short to "kavor" would succeed and be
  // noticed.
  write("kavor.json", kSmall);
  for (const auto& name : names) {
    EXPECT_EQ(store().url(name), std::nullopt) << name;
    try {
      store().load(name);
      ADD_FAILURE() << name;
    } catch (const LayoutError& e) {
      EXPECT_EQ(e, LayoutError::notFound(name));
    }
  }
}

TEST_F(LayoutStoreFolder, FailuresPassThrough) {
  write("broken.json", R"({"id": "x")");
  // The text ends before its closing brace. A DecodeError reaches the caller as it is and is not
  // turned into notFound, which is kept for files that cannot be found.
  EXPECT_THROW(store().load("broken"), json::DecodeError);
  write("typed.json", R"({"id": 1, "version": 1, "name": {}, "script": "s", "initialLayer": "m", "layers": []})");
  EXPECT_THROW(store().load("typed"), json::DecodeError);
  // Decodes without trouble but names a layer "n" that does not exist, so the error can come only
  // from validation inside load. The file has no variant, so asking for ngKey below changes
  // nothing.
  write("classic.json", R"({"id": "classic", "version": 1, "name": {}, "script": "s", "initialLayer": "m",
      "layers": [{"id": "m", "rows": [[{"action": "layer", "to": "n"}]]}]})");
  try {
    store().load(LayoutID::classic, true);
    ADD_FAILURE();
  } catch (const LayoutError& e) {
    EXPECT_EQ(e, LayoutError::unknownLayer("n"));
  }
}

TEST_F(LayoutStoreFolder, EachLoadReadsTheFileAgain) {
  write("kavor.json", kSmall);
  EXPECT_EQ(store().load("kavor").version, 3);
  // One store kept across the rewrite below; a store that cached the decoded layout would still
  // answer 3 at the end.
  const LayoutStore same = store();
  EXPECT_EQ(same.load("kavor").version, 3);
  std::string changed = kSmall;
  // 12 is the length of the text "version": 3 with its quotes, colon and space, so exactly that is
  // replaced.
  changed.replace(changed.find("\"version\": 3"), 12, "\"version\": 4");
  write("kavor.json", changed);
  EXPECT_EQ(same.load("kavor").version, 4);
}

// ---- The shipped layouts ----

TEST(ShippedLayouts, EveryLayoutLoadsAndValidatesWithAndWithoutItsVariant) {
  const LayoutStore store;
  for (LayoutID id : LayoutID::allCases()) {
    SCOPED_TRACE(id.rawValue());
    // Declared ahead of the assertions because a variable declared inside ASSERT_NO_THROW would
    // not outlive the macro's own block.
    Layout plain, withNg;
    ASSERT_NO_THROW(plain = store.load(id));
    ASSERT_NO_THROW(withNg = store.load(id, true));
    EXPECT_EQ(plain.id, id.rawValue());
    EXPECT_NO_THROW(plain.validate());
    EXPECT_NO_THROW(withNg.validate());
    EXPECT_TRUE(plain.matches(id, false));
    EXPECT_TRUE(withNg.matches(id, true));
    // Only some layouts need have a variant. Where there is one it must change at least one layer,
    // otherwise turning it on would show the same keys.
    if (plain.ngKey) {
      EXPECT_TRUE(withNg.showsNgKey);
      EXPECT_NE(withNg.layers, plain.layers);
    }
    // Every letter of the script, the variation selectors and the vowel separator can be typed.
    std::set<std::string> texts;
    // Gathers the text of the keys over all layers of the plain layout. Alternates are not
    // counted, so a letter reachable only through a key's alternates fails the check below.
    for (const Layer& layer : plain.layers)
      for (const auto& row : layer.rows)
        for (const Key& key : row)
          if (key.text) texts.insert(*key.text);
    std::vector<char32_t> wanted = {0x180B, 0x180C, 0x180D, 0x180F, 0x180E};
    for (char32_t c = 0x1820; c <= 0x1842; ++c) wanted.push_back(c);
    for (char32_t c = 0x1800; c <= 0x1805; ++c) wanted.push_back(c);
    for (char32_t c : wanted) {
      // Encodes the character as three UTF-8 bytes, which is right for U+0800 to U+FFFF and so for
      // all values in wanted. U+1820 gives E1 A0 A0.
      std::string utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
      // The whole text of a key must equal the character; a key that types it together with others
      // does not count.
      EXPECT_TRUE(texts.count(utf8)) << "U+" << std::hex << static_cast<uint32_t>(c);
    }
  }
}

TEST(ShippedLayouts, KavorLettersSitWhereThePhysicalKeysAre) {
  const Layout layout = LayoutStore().load(LayoutID::kavor);
  const Layer* letters = layout.layer(layout.initialLayer);
  ASSERT_NE(letters, nullptr);
  // Joins the text of a row's keys from left to right and skips keys without text, so an action
  // key such as shift or delete may stand in a row without upsetting the comparison. at() throws
  // if the layer has too few rows.
  auto rowText = [&](size_t r) {
    std::string s;
    for (const Key& k : letters->rows.at(r))
      if (k.text) s += *k.text;
    return s;
  };
  // Q W E R T Y U I O P / A S D F G H J K L / Z X C V B N M on the physical kavor keyboard.
  EXPECT_EQ(rowText(0), "\u1823\u1838\u1821\u1837\u1832\u1836\u1826\u1822\u1825\u182B");
  // Nine letters for A to L, and seven below for Z to M; a letter moved, added or left out in a
  // row changes the joined text.
  EXPECT_EQ(rowText(1), "\u1820\u1830\u1833\u1839\u182D\u182C\u1835\u183B\u182F");
  EXPECT_EQ(rowText(2), "\u183D\u1831\u1834\u1824\u182A\u1828\u182E");
}

}  // namespace
}  // namespace kavor
