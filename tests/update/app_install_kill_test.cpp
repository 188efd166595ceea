// Install and restore interrupted at any moment: a child process swaps builds 57 and 58 in and
// out in a loop and is killed with SIGKILL at random moments; the installed path must always
// hold one whole bundle that passes its seal check, never none and never a mix.
#include "update/updaters/app_updater.h"

#include "app_updater_fixture.h"
#include "platform/system/info_plist.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace kavor {
namespace {

namespace fs = std::filesystem;

// The folders and public keys the parent and the forked child share.
struct KillWorld {
  fs::path root;
  fs::path directory() const { return root / "work"; }
  fs::path installed() const { return root / "Input Methods/Kavor.app"; }
  fs::path staged58() const { return root / "template-58"; }
  fs::path kept57() const { return root / "template-57"; }
  std::string releaseKey, notarizationKey, manifestKey;

  Signature::Trust trust() const { return {{{"r", releaseKey}}, {{"n", notarizationKey}}}; }
  AppUpdater updater(int64_t running) const {
    auto t = trust();
    return AppUpdater(
        directory(), running, "https://updates.test", SystemVersion{{14, 4, 0}}, nullptr,
        [t](const fs::path& bundle) { return Signature::check(bundle, testing::testRequirement(), t); },
        AppUpdater::standardUnzip(), AppUpdater::standardClock(), KeyTable{{"manifests-1", manifestKey}});
  }
};

std::optional<int64_t> buildOf(const fs::path& bundle) {
  auto plist = InfoPlist::ofBundle(bundle);
  auto version = plist ? plist->string("CFBundleVersion") : std::nullopt;
  return version ? BuildNumber::parse(std::string_view(*version)) : std::nullopt;
}

void copyTree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to.parent_path());
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The child's loop: install 58 over 57, restore 57, again and again, until killed.
[[noreturn]] void childLoop(const KillWorld& world, int ready) {
  char go = 'g';
  if (write(ready, &go, 1) != 1) _exit(3);
  while (true) {
    std::error_code ignored;
    fs::remove(world.directory() / "bad.json", ignored);
    auto running = buildOf(world.installed());
    try {
      if (running == 57) {
        copyTree(world.staged58(), world.directory() / "ready-58");
        auto updater = world.updater(57);
        if (auto staged = updater.staged()) updater.install(*staged, world.installed());
      } else if (running == 58) {
        auto updater = world.updater(58);
        // A kill may have cost the kept bundle: give the loop one to go on with.
        if (!updater.previousBuild()) copyTree(world.kept57(), world.directory() / "previous/Kavor.keep");
        updater.restorePrevious(world.installed());
      }
    } catch (const std::exception&) {
      // Refusals after an interruption are expected; the next round starts over.
    }
    // One byte per finished step, so the parent can aim its kill into the steps.
    if (write(ready, &go, 1) != 1) _exit(3);
  }
}

TEST(AppInstallKill, TheInstalledPathAlwaysHoldsAWholeSealedBundle) {
  testing::UpdateWorld world;
  KillWorld kill{world.home.path() / "kill", world.keys.release.publicKey(), world.keys.notarization.publicKey(),
                 world.signer.publicKeyText()};
  fs::create_directories(kill.root);
  // The installed build 57, a copy of it to keep, and a staged build 58 with its manifest.
  testing::BundleLayout layout;
  layout.build = 57;
  testing::writeBundle(kill.installed(), layout);
  testing::sealBundle(kill.installed(), world.keys);
  copyTree(kill.installed(), kill.kept57());
  layout.build = 58;
  layout.resources = 40;  // enough files that a copy or a move takes a while
  testing::writeBundle(kill.staged58() / "Kavor.app", layout);
  testing::sealBundle(kill.staged58() / "Kavor.app", world.keys);
  AppRelease release{"2.1", 58, "11.0", 1, std::string(64, 'a'), "/ime/mac/files/x"};
  testing::writeAll(kill.staged58() / "manifest.signed", world.envelope(release, 1));

  std::mt19937 random(std::random_device{}());
  std::set<int64_t> seen;
  for (int round = 0; round < 20; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      childLoop(kill, ready[1]);
    }
    close(ready[1]);
    // Let the child finish a random number of steps, then kill it at a random moment of the next.
    char go = 0;
    int steps = std::uniform_int_distribution<int>(0, 1)(random);
    for (int i = 0; i <= steps; ++i) ASSERT_EQ(read(ready[0], &go, 1), 1);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    auto step = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    usleep(std::uniform_int_distribution<useconds_t>(0, static_cast<useconds_t>(step.count()))(random));
    close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own: " << status;

    auto failure = Signature::check(kill.installed(), testing::testRequirement(), kill.trust());
    ASSERT_EQ(failure, std::nullopt) << "round " << round << ": " << Signature::describe(*failure);
    auto build = buildOf(kill.installed());
    ASSERT_TRUE(build == 57 || build == 58) << "round " << round;
    seen.insert(*build);
  }
  // Afterwards the updater still works from whatever the kills left behind.
  auto running = *buildOf(kill.installed());
  if (running == 58) {
    auto updater = kill.updater(58);
    if (!updater.previousBuild()) copyTree(kill.kept57(), kill.directory() / "previous/Kavor.keep");
    EXPECT_EQ(updater.restorePrevious(kill.installed()), 57);
  }
  fs::remove(kill.directory() / "bad.json");
  copyTree(kill.staged58(), kill.directory() / "ready-58");
  auto updater = kill.updater(57);
  auto ready = updater.staged();
  ASSERT_TRUE(ready);
  updater.install(*ready, kill.installed());
  EXPECT_EQ(buildOf(kill.installed()), 58);
  RecordProperty("builds seen", static_cast<int>(seen.size()));
}

}  // namespace
}  // namespace kavor
