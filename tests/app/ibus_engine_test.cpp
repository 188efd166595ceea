// The IBus engine in this process, on one end of a socketpair D-Bus connection, driven from
// the other end exactly as the daemon drives it: no daemon, no display.
#include <gtest/gtest.h>
#include <ibus.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/startup/app_services.h"
#include "app/panels/candidate_panel.h"
#include "app/store/store.h"
#include "app_test_support.h"
#include "engine_driver.h"
#include "platform/desktop/ibus_engine.h"
#include "platform/input/evdev_keys.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

// The store's places in the test's home folder, made before the engine and dropped after it.
struct FreshStore {
  FreshStore() {
    Store::resetForTesting();
    testing::standInServices();
  }
  ~FreshStore() {
    AppServices::shared() = AppServices();
    Store::resetForTesting();
  }
};

class IbusEngineTest : public ::testing::Test {
 protected:
  TempHome home;
  FreshStore store;
  testing::EngineDriver e;
};

TEST_F(IbusEngineTest, TypesASentenceKeyByKey) {
  e.type(testing::kavorKeys("minu ger tU sara "));
  EXPECT_EQ(e.field.utf8(), testing::script("minu ger-tU sar-a "));
  EXPECT_FALSE(e.field.preeditVisible);
}

TEST_F(IbusEngineTest, TheWordBeingTypedIsAPreeditOutsideTheText) {
  e.type(testing::kavorKeys("minu bag"));
  EXPECT_EQ(e.field.utf8(), testing::script("minu "));
  EXPECT_TRUE(e.field.preeditVisible);
  EXPECT_EQ(e.field.preedit, testing::script("bag"));
  // A reset from the client (a click, a caret move) commits the word: no key is lost.
  e.callAndDrop("Reset", nullptr);
  EXPECT_EQ(e.field.utf8(), testing::script("minu bag"));
  EXPECT_FALSE(e.field.preeditVisible);
}

TEST_F(IbusEngineTest, ReleasesModifiersAndShortcutsPass) {
  EXPECT_FALSE(e.key(42));                     // Shift alone
  EXPECT_FALSE(e.key(29));                     // Control alone
  EXPECT_FALSE(e.key(46, IBUS_CONTROL_MASK));  // Control-C
  EXPECT_FALSE(e.key(30, IBUS_MOD1_MASK));     // Alt-A
  EXPECT_FALSE(e.press(30, IBUS_RELEASE_MASK));
  EXPECT_TRUE(e.key(30));                      // A types
  EXPECT_EQ(e.field.preedit, "\u1820");
}

TEST_F(IbusEngineTest, TheMenuIsThePropertyListAndItsTogglesWork) {
  ASSERT_FALSE(e.properties.empty());
  EXPECT_EQ(e.properties.front(), "copyPictureFromMenu");
  EXPECT_NE(std::find(e.properties.begin(), e.properties.end(), "toggleSuggestions"), e.properties.end());
  EXPECT_TRUE(Store::suggests());
  e.callAndDrop("PropertyActivate", g_variant_new("(su)", "toggleSuggestions", 0u));
  EXPECT_FALSE(Store::suggests());
}

// Where no X display is reachable, our panel cannot stand at another program's caret: the
// candidates go to the server's own list instead, never to both; with an X display they go to
// the panel alone.
TEST_F(IbusEngineTest, WithoutAnXDisplayTheCandidatesGoToTheServersListAlone) {
  IbusEngines::setUsesServerCandidateList(true);
  e.type(testing::kavorKeys("bag"));
  EXPECT_FALSE(e.lookupTable.empty());
  EXPECT_FALSE(CandidatePanel::shared().window().isVisible());
  e.key(1);  // Escape: the list goes
  EXPECT_TRUE(e.lookupTable.empty());
  IbusEngines::setUsesServerCandidateList(false);
  const int updates = e.lookupTableUpdates;
  e.type(testing::kavorKeys(" minu"));
  EXPECT_EQ(e.lookupTableUpdates, updates);
  EXPECT_TRUE(CandidatePanel::shared().window().isVisible());
  EXPECT_FALSE(CandidatePanel::shared().list().texts.empty());
}

// GNOME's text-input route (Wayland clients without an input-method module) applies per key
// at most one deletion and then one commit. Every key's edits come that way, so the text there
// is the text a client that takes each request at once (X11) ends with: the suffix join, a
// word ended by a digit or a mark, the finished word, Backspace, the candidates' keys.
TEST_F(IbusEngineTest, EveryKeySendsAtMostOneDeletionThenOneCommit) {
  // US keys; \b is Backspace, \x1b Escape, \t Tab, \x01 and \x02 the Up and Down arrows.
  const std::map<char, uint32_t> special{{'\b', 14}, {'\x1b', 1}, {'\t', 15}, {'\x01', 103}, {'\x02', 108}};
  const std::string sequences[] = {
      testing::kavorKeys("minu ger tU sara "),
      testing::kavorKeys("bagsi") + "1" + testing::kavorKeys(" sara") + "2 ",
      testing::kavorKeys("ger") + "." + testing::kavorKeys(" ger,") + " ",
      testing::kavorKeys("sara  minu  "),
      testing::kavorKeys("bagsi") + "\b\b" + testing::kavorKeys("si ger") + "\x02\x02\t" + testing::kavorKeys(" sar") +
          "\x01\n",
      testing::kavorKeys("ger ") + "\x02\x02\x1b" + testing::kavorKeys("tU ger") + "\x1b ",
  };
  for (const std::string& keys : sequences) {
    SCOPED_TRACE(keys);
    testing::EngineDriver driver;
    for (char c : keys) {
      const auto named = special.find(c);
      const uint32_t evdev = named != special.end() ? named->second : *EvdevKeys::evdevKeyCode(testing::usKey(c));
      if (!driver.key(evdev) && (c == ' ' || c == '\n')) {
        driver.field.commit(c == ' ' ? " " : "\n");
        driver.textInput.commit(c == ' ' ? " " : "\n");
      }
      int deletions = 0, commits = 0;
      for (const std::string& edit : driver.edits) {
        if (edit.rfind("delete", 0) == 0) {
          EXPECT_EQ(commits, 0) << "a deletion after a commit at key " << int(c);
          ++deletions;
        } else {
          ++commits;
        }
      }
      EXPECT_LE(deletions, 1) << "at key " << int(c);
      EXPECT_LE(commits, 1) << "at key " << int(c);
      EXPECT_EQ(driver.textInput.utf8(), driver.field.utf8()) << "after key " << int(c);
      driver.report();
    }
  }
}

// GNOME Shell serves every Wayland client through one input context: the engine learns of a
// change of client only by a reset and a focus-out, and whatever it sends then reaches the
// client that has the focus by the time it arrives. So the word being typed is shown in commit
// mode and the client (or the daemon for it) puts it in for good itself, in its own text, when
// it ends the composition; the engine sends nothing then, and forgets the client's text.
TEST_F(IbusEngineTest, AWordBeingTypedStaysWithItsClientWhenTheFocusMoves) {
  e.type(testing::kavorKeys("minu bag"));
  ASSERT_EQ(e.field.preedit, testing::script("bag"));
  e.callAndDrop("FocusOutId", g_variant_new("(s)", "/org/freedesktop/IBus/InputContext_1"));
  EXPECT_TRUE(e.edits.empty()) << e.edits.front();
  EXPECT_EQ(e.field.utf8(), testing::script("minu bag"));
  EXPECT_FALSE(e.field.preeditVisible);

  // The first client again, ending in a word and a space; then the next client, which has not
  // reported its text yet: the first one's text is not taken for it (no suffix is joined to
  // "ger " across clients).
  e.callAndDrop("FocusInId", g_variant_new("(ss)", "/org/freedesktop/IBus/InputContext_1", "gtk3-im:first"));
  e.type(testing::kavorKeys(" ger "));
  EXPECT_EQ(e.field.utf8(), testing::script("minu bag ger "));
  e.callAndDrop("FocusOutId", g_variant_new("(s)", "/org/freedesktop/IBus/InputContext_1"));
  e.field = {};
  e.textInput = {};
  e.callAndDrop("FocusInId", g_variant_new("(ss)", "/org/freedesktop/IBus/InputContext_1", "gtk3-im:other"));
  e.type(testing::kavorKeys("tU "));
  EXPECT_EQ(e.field.utf8(), testing::script("tU "));

  // A reset in the middle of a word: the client puts the word in once, and nothing of it is
  // left to come later.
  e.type(testing::kavorKeys("ger"));
  e.callAndDrop("Reset", nullptr);
  EXPECT_TRUE(e.edits.empty()) << e.edits.front();
  EXPECT_EQ(e.field.utf8(), testing::script("tU ger"));
  e.type(testing::kavorKeys(" sara "));
  EXPECT_EQ(e.field.utf8(), testing::script("tU ger sar-a "));
  // Another input source chosen while a word is under way: the same.
  e.type(testing::kavorKeys("bag"));
  e.callAndDrop("Disable", nullptr);
  EXPECT_TRUE(e.edits.empty()) << e.edits.front();
  EXPECT_EQ(e.field.utf8(), testing::script("tU ger sar-a bag"));
}

// IBus's own list in place of our panel, for one test: set on, and off again at its end.
struct ServerList {
  ServerList() { IbusEngines::setUsesServerCandidateList(true); }
  ~ServerList() { IbusEngines::setUsesServerCandidateList(false); }
};

// The digits type Mongolian digits, so no candidate of the list is labelled with one (a
// panel draws its own digits for an empty label): the highlighted candidate's label is the
// key that takes it (Space), the others' blank. The list's cursor is the composer's highlight,
// and the list's cursor and page buttons move it as the composer's own keys do.
TEST_F(IbusEngineTest, TheServersListLabelsNoDigitAndItsButtonsMoveTheHighlight) {
  ServerList on;
  e.type(testing::kavorKeys("bag"));
  const size_t n = e.lookupTable.size();
  ASSERT_GE(n, 3u);
  EXPECT_EQ(e.lookupLabels, std::vector<std::string>(n, " "));
  EXPECT_FALSE(e.lookupCursor);

  auto labelledAt = [&](size_t at) {
    std::vector<std::string> labels(n, " ");
    labels[at] = "\u2423";
    return labels;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    unsigned cursor;
  };
  const unsigned last = static_cast<unsigned>(n - 1);
  auto method = [&](const char* m) { return [this, m] { e.callAndDrop(m, nullptr); }; };
  const std::vector<Step> steps = {
      {"Tab", [&] { e.key(15); }, 0},
      {"cursor down", method("CursorDown"), 1},
      {"cursor up", method("CursorUp"), 0},
      {"cursor up past the first", method("CursorUp"), last},
      {"cursor down past the last", method("CursorDown"), 0},
      {"page down", method("PageDown"), last},
      {"page up", method("PageUp"), 0},
      {"Shift-Tab", [&] { e.key(15, IBUS_SHIFT_MASK); }, last},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(e.lookupCursor, step.cursor) << step.what;
    EXPECT_EQ(e.lookupLabels, labelledAt(step.cursor)) << step.what;
    EXPECT_EQ(e.lookupTable.size(), n) << step.what;
  }
  // Space takes the highlighted candidate, as its label says: the word is no longer composed.
  e.key(57);
  EXPECT_FALSE(e.field.preeditVisible);
  EXPECT_NE(e.field.utf8(), "");
}

// A click on a candidate of IBus's list picks it, as a click in our panel does; a click past
// the list picks nothing.
TEST_F(IbusEngineTest, AClickInTheServersListPicksThatCandidate) {
  ServerList on;
  e.type(testing::kavorKeys("bagsi"));
  ASSERT_GE(e.lookupTable.size(), 2u);
  const std::vector<std::string> shown = e.lookupTable;
  e.callAndDrop("CandidateClicked", g_variant_new("(uuu)", static_cast<guint>(shown.size()), 1u, 0u));
  EXPECT_TRUE(e.field.preeditVisible);
  EXPECT_EQ(e.lookupTable, shown);
  e.callAndDrop("CandidateClicked", g_variant_new("(uuu)", 1u, 1u, 0u));
  EXPECT_FALSE(e.field.preeditVisible);
  EXPECT_EQ(e.field.utf8(), testing::script("bagsi") + shown[1] + " ") << "candidates: " << shown[0] << " | " << shown[1];
  EXPECT_NE(e.lookupTable, shown);
}

TEST_F(IbusEngineTest, ATerminalClientTypesPlainly) {
  e.callAndDrop("FocusInId", g_variant_new("(ss)", "/ic/2", "xim:xterm"));
  e.type(testing::kavorKeys("bag"));
  EXPECT_EQ(e.field.utf8(), testing::script("bag"));
  EXPECT_FALSE(e.field.preeditVisible);
}

TEST_F(IbusEngineTest, HugeTextsAndCursorsPastTheTextKeepItServing) {
  e.field.text = toScalars(std::string(150000, 'a') + " ");
  e.field.cursor = e.field.text.size();
  e.report();
  e.report("abc", 99, 99);  // a cursor past the text
  e.report();
  e.type(testing::kavorKeys("sara "));
  EXPECT_EQ(e.field.utf8().substr(150001), testing::script("sar-a "));
}

}  // namespace
}  // namespace kavor
