// The IBus engine in this process, on one end of a socketpair D-Bus connection, driven from
// the other end exactly as the daemon drives it: no daemon, no display.
#include <gtest/gtest.h>
#include <ibus.h>

#include <algorithm>
#include <map>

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
