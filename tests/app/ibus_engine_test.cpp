// The IBus engine in this process, on one end of a socketpair D-Bus connection, driven from
// the other end exactly as the daemon drives it: no daemon, no display.
#include <gtest/gtest.h>
#include <ibus.h>

#include <algorithm>

#include "app/startup/app_services.h"
#include "app/panels/candidate_panel.h"
#include "app/store/store.h"
#include "app_test_support.h"
#include "engine_driver.h"
#include "platform/desktop/ibus_engine.h"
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

// Under Wayland, where our panel cannot stand at another program's caret, the candidates also
// go to the server's own list, and leave it with the panel; on X11 they do not.
TEST_F(IbusEngineTest, UnderWaylandTheCandidatesAlsoGoToTheServersList) {
  IbusEngines::setUsesServerCandidateList(true);
  e.type(testing::kavorKeys("bag"));
  EXPECT_FALSE(e.lookupTable.empty());
  EXPECT_EQ(e.lookupTable, CandidatePanel::shared().list().texts);
  e.key(1);  // Escape: the list goes
  EXPECT_TRUE(e.lookupTable.empty());
  IbusEngines::setUsesServerCandidateList(false);
  const int updates = e.lookupTableUpdates;
  e.type(testing::kavorKeys(" minu"));
  EXPECT_EQ(e.lookupTableUpdates, updates);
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
