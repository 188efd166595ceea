// After a crash on GNOME: Kavor's engine process is killed while a Wayland GTK 3 entry types
// with it. GNOME Shell keeps Kavor as the input source but never sets IBus's engine again by
// itself, and IBus never starts a dead engine again; Kavor's watcher starts the program again,
// and the new copy makes itself IBus's engine again, so that the entry types with Kavor once
// more without anyone choosing the input source.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "app_test_support.h"
#include "gnome/gnome_scene_support.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::answers;
using testing::GnomeSession;
using testing::WindowReports;

// The copies of Kavor in the session (started by its IBus, or again after a crash).
std::vector<pid_t> copies(const testing::PrivateFolders& folders) {
  std::vector<pid_t> found;
  const std::string home = "HOME=" + (folders.root / "home").string();
  for (const auto& [pid, arguments] : testing::copiesOf(fs::canonical(KAVOR_PROGRAM))) {
    const std::string environment =
        std::string(1, '\0') + testing::slurp(fs::path("/proc") / std::to_string(pid) / "environ");
    if (environment.find(std::string(1, '\0') + home + '\0') != std::string::npos) found.push_back(pid);
  }
  return found;
}

TEST(GnomeCrash, AKilledEngineTypesAgainWithoutTheSourceChosenAnew) {
  if (auto why = GnomeSession::unavailable(); !why.empty()) GTEST_SKIP() << why;
  auto started = testing::startGnome(KAVOR_PROGRAM);
  const testing::PrivateFolders& folders = *started.folders;
  GnomeSession& gnome = *started.session;
  ASSERT_EQ(started.error, "") << testing::slurp(gnome.shellLog);

  auto entry = gnome.client(GnomeSession::Client::waylandGtk3, "Kavor entry");
  ASSERT_TRUE(entry);
  WindowReports w(*entry);
  ASSERT_TRUE(w.until([&] { return w.last == "READY"; }, 30s));
  ASSERT_TRUE(testing::waitUntil([&] { return gnome.eval("Main.inputMethod.currentFocus != null") == "true"; }, 10s));
  ASSERT_TRUE(testing::waitUntil([&] { return answers(gnome, w); }, 60s))
      << "Kavor never served the entry; the session's log:\n" << testing::slurp(gnome.shellLog);
  const auto before = copies(folders);
  ASSERT_EQ(before.size(), 1u);

  ::kill(before.front(), SIGKILL);
  ASSERT_TRUE(testing::waitUntil([&] { return testing::gone(before.front()); }, 10s));
  // Nothing is chosen again: the entry is served once the copy started again has put Kavor back
  // (GNOME Shell, seeing IBus's engine change, holds the keyboard for a few seconds).
  EXPECT_TRUE(testing::waitUntil([&] { return answers(gnome, w); }, 60s))
      << "keys reach the entry as typed after the engine was killed";
  const auto after = copies(folders);
  EXPECT_EQ(after.size(), 1u);
  EXPECT_NE(after, before);
  // One key at a time, each once the entry shows what the last one did.
  testing::typeInto(gnome, w, testing::kavorKeys("minu "));
  EXPECT_TRUE(w.until([&] { return w.text == testing::script("minu "); }, 10s)) << w.text;
}

}  // namespace
}  // namespace kavor
