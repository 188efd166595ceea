// Kavor as a real engine process behind a private ibus-daemon, driven through an input
// context created over D-Bus: no display, no session bus.
#include <gtest/gtest.h>
#include <ibus.h>
#include <signal.h>
#include <sys/wait.h>

#include "app_test_support.h"
#include "child_process.h"
#include "desktop_scene.h"
#include "platform/input/evdev_keys.h"
#include "input_context_field.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PrivateDaemon;
using testing::PrivateFolders;
using testing::waitUntil;

TEST(IbusDaemon, StartsTheRegisteredEngineAndTypesASentence) {
  PrivateFolders folders;
  // --register writes the component description into the daemon's component folder.
  ChildProcess reg({KAVOR_PROGRAM, "--register"}, folders.environment());
  auto status = reg.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const std::string xml = testing::slurp(folders.components() / "kavor.xml");
  EXPECT_NE(xml.find("<exec>" KAVOR_PROGRAM " --ibus</exec>"), std::string::npos);
  EXPECT_NE(xml.find("<name>zz.tesk.inputmethod.kavor_Connection</name>"), std::string::npos);

  PrivateDaemon daemon(folders);
  ASSERT_TRUE(daemon.ready());
  testing::InputContextField field(folders);
  ASSERT_TRUE(field.usable());
  // The daemon starts Kavor from the description.
  ASSERT_TRUE(field.select("kavor"));
  field.type(testing::kavorKeys("minu ger tU sara "));
  EXPECT_EQ(field.model.utf8(), testing::script("minu ger-tU sar-a "));
  field.type(testing::kavorKeys("bag"));
  EXPECT_TRUE(field.model.preeditVisible);
  EXPECT_EQ(field.model.preedit, testing::script("bag"));
  // The field ends the composition: the daemon puts the word in for it, once, and nothing of
  // the word comes later.
  field.reset();
  EXPECT_EQ(field.model.utf8(), testing::script("minu ger-tU sar-a bag"));
  field.type(" ");
  EXPECT_EQ(field.model.utf8(), testing::script("minu ger-tU sar-a bag "));
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  // The copy the daemon started keeps trying to connect again: it is ended here.
  testing::endCopiesOf(KAVOR_PROGRAM, &folders);
  EXPECT_TRUE(testing::copiesOf(KAVOR_PROGRAM, &folders).empty());
}

TEST(IbusDaemon, SigtermWhileServingSavesTheLearnedWordsAndARestartedDaemonIsServedAgain) {
  PrivateFolders folders;
  auto daemon = std::make_unique<PrivateDaemon>(folders);
  ASSERT_TRUE(daemon->ready());
  // Kavor started on its own registers its component with the daemon and says when.
  auto env = folders.environment();
  env["KAVOR_READY_FD"] = "3";
  ChildProcess kavor({KAVOR_PROGRAM}, env, true);
  ASSERT_EQ(kavor.readLine(), "READY");
  {
    testing::InputContextField field(folders);
    ASSERT_TRUE(field.usable());
    ASSERT_TRUE(field.select("kavor"));
    field.type(testing::kavorKeys("sara "));
    EXPECT_EQ(field.model.utf8(), testing::script("sar-a "));
  }
  // The daemon goes away: Kavor saves what it learned and connects again to the new one.
  daemon->process().signal(SIGTERM);
  daemon->process().wait();
  EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(folders.personalFile()); }, 10s));
  std::filesystem::remove(folders.personalFile());
  std::filesystem::remove(folders.socket());  // the old daemon leaves its socket file behind
  daemon = std::make_unique<PrivateDaemon>(folders);
  ASSERT_TRUE(daemon->ready());
  ASSERT_EQ(kavor.readLine(), "READY");
  ASSERT_TRUE(kavor.running());
  {
    testing::InputContextField field(folders);
    ASSERT_TRUE(field.usable());
    ASSERT_TRUE(field.select("kavor"));
    field.type(testing::kavorKeys("minu ger "));
    EXPECT_EQ(field.model.utf8(), testing::script("minu ger "));
    // SIGTERM while serving, with no focus change before it: the words are saved, status 0.
    ASSERT_FALSE(std::filesystem::exists(folders.personalFile()));
    kavor.signal(SIGTERM);
    auto status = kavor.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
  const std::string personal = testing::slurp(folders.personalFile());
  EXPECT_NE(personal.find(testing::script("ger")), std::string::npos) << personal;
  daemon->process().signal(SIGTERM);
  daemon->process().wait();
}

TEST(IbusDaemon, AMissingConnectionNameEndsTheProgram) {
  // A copy of the program outside its bundle has no property list to read: it ends, saying
  // where it belongs (the user's Input Methods folder at its standard place here).
  PrivateFolders folders;
  const auto copy = folders.root / "Kavor";
  std::filesystem::copy_file(KAVOR_PROGRAM, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  auto env = folders.environment();
  env["XDG_DATA_HOME"] = "";
  const testing::Ran ran = testing::runWithOutput({copy.string()}, env, folders.root);
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("Kavor runs from Kavor.app in ~/.local/share/Input Methods\n"), std::string::npos) << ran.err;
}

// The picture shortcut typed in a text field reaches the engine before the field (as on a
// desktop where no grab of ours reaches the programs): the engine takes it, commits the word
// under way and copies; the field types nothing of it.
TEST(IbusDaemon, TheEngineTakesThePictureShortcutInATextField) {
  PrivateFolders folders;
  ChildProcess reg({KAVOR_PROGRAM, "--register"}, folders.environment());
  ASSERT_TRUE(reg.wait());
  PrivateDaemon daemon(folders);
  ASSERT_TRUE(daemon.ready());
  testing::InputContextField field(folders);
  ASSERT_TRUE(field.usable());
  ASSERT_TRUE(field.select("kavor"));
  field.type(testing::kavorKeys("minu bag"));
  ASSERT_TRUE(field.model.preeditVisible);
  // Ctrl+Shift+P: the P key (evdev 25) with Control and Shift.
  EXPECT_TRUE(field.press(IBUS_KEY_P, 25, IBUS_CONTROL_MASK | IBUS_SHIFT_MASK)) << "the field got the shortcut";
  EXPECT_FALSE(field.model.preeditVisible);
  EXPECT_EQ(field.model.utf8(), testing::script("minu bag"));
  // Another Ctrl+Shift combination is the field's.
  EXPECT_FALSE(field.press(IBUS_KEY_O, 24, IBUS_CONTROL_MASK | IBUS_SHIFT_MASK));
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  testing::endCopiesOf(KAVOR_PROGRAM, &folders);
}

}  // namespace
}  // namespace kavor
