// The running program's wiring seen from outside: the program behind a private ibus-daemon,
// driven through an input context over D-Bus as the panel drives it, with the desktop's link
// handler and the install service as real processes. No display: what these commands reach
// needs none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "app_test_support.h"
#include "child_process.h"
#include "compose/support_mail.h"
#include "desktop_scene.h"
#include "input_context_field.h"
#include "pictures/virora_faces.h"
#include "update/files/kept.h"
#include "update/manifests/signed_manifest.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PrivateDaemon;
using testing::PrivateFolders;
using testing::slurp;
using testing::waitUntil;
using testing::writeFile;

// Ends, by process id, the copies of the programs that the test's programs started and that
// are not its children (the install service; the program the daemon started).
struct EndsCopies {
  EndsCopies(const PrivateFolders& f, std::vector<fs::path> p) : folders(f), programs(std::move(p)) {}
  ~EndsCopies() {
    for (const fs::path& program : programs) testing::endCopiesOf(program, &folders);
  }
  const PrivateFolders& folders;
  std::vector<fs::path> programs;
};

fs::path installService(const fs::path& app) { return app / "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall"; }

// The program started on its own beside a private daemon; it says READY once it serves.
class StartedProgram {
 public:
  StartedProgram(const PrivateFolders& folders, const fs::path& program, std::map<std::string, std::string> env)
      : daemon_(folders) {
    if (!daemon_.ready()) return;
    env["KAVOR_READY_FD"] = "3";
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{program.string()}, env, true);
    ready_ = process_->readLine(60s) == std::optional<std::string>("READY");
  }
  ~StartedProgram() {
    if (process_ && process_->running()) {
      process_->signal(SIGTERM);
      process_->wait();
    }
    daemon_.process().signal(SIGTERM);
    daemon_.process().wait();
  }
  bool ready() const { return ready_; }
  ChildProcess& process() { return *process_; }

 private:
  PrivateDaemon daemon_;
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

// "Contact support" opens the mail link with the desktop's handler for mailto links: here a
// recorder made the default handler in the private XDG folders, as a desktop's settings do.
TEST(StartUpWiring, ContactSupportOpensTheMailLinkWithTheDesktopsHandler) {
  PrivateFolders folders;
  const fs::path opened = folders.root / "opened.txt";
  const fs::path recorder = folders.root / "record-link";
  testing::setMailHandler(folders, recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");

  StartedProgram kavor(folders, KAVOR_PROGRAM, folders.environment());
  ASSERT_TRUE(kavor.ready());
  testing::InputContextField field(folders);
  ASSERT_TRUE(field.usable());
  ASSERT_TRUE(field.select("kavor"));
  field.activate("contactSupport");
  ASSERT_TRUE(waitUntil([&] { return slurp(opened).find('\n') != std::string::npos; }, 20s));
  const std::string link = slurp(opened);
  EXPECT_EQ(link.rfind("mailto:" + std::string(SupportMail::address()) + "?subject=", 0), 0u) << link;
  EXPECT_NE(link.find("&body="), std::string::npos) << link;
  EXPECT_EQ(std::count(link.begin(), link.end(), '\n'), 1) << "opened once";
}

// An older install kept the user's files in the old folder (<data>/<identifier>), and earlier
// builds kept their replay records there too. The program, installed in the user's Input
// Methods folder, has its install service move them into the support folder at start-up:
// the learned words and the pad text are then where the running program reads and saves
// them, and the replay records still guard against older manifests.
TEST(StartUpWiring, AnOlderInstallsFolderIsTakenBackAtStartUpByTheInstallService) {
  PrivateFolders folders;
  const std::string id = Kept::bundleIdentifier;
  const fs::path old = folders.dataHome() / id;
  const fs::path support = Kept::supportFolder(folders.dataHome());
  const std::string learned = "kavor-personal\t1\nw\t" + testing::script("sara") + "\t7\t" + testing::script("sara") + "\n";
  const std::string pad = testing::script("minu ger") + "\n";
  const SignedManifest::Seen seen{41, std::string(64, 'a')};
  writeFile(old / "personal.txt", learned);
  writeFile(old / "pad.txt", pad);
  writeFile(SignedManifest::Seen::file(SignedManifest::Kind::data, old / "Trust"), seen.encode());

  // The program as installed for the user, with its services in the bundle.
  const fs::path built = fs::path(KAVOR_PROGRAM).parent_path().parent_path().parent_path();
  const fs::path app = folders.dataHome() / "Input Methods/Kavor.app";
  fs::create_directories(app.parent_path());
  fs::copy(built, app, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  EndsCopies ends(folders, {installService(app)});

  {
    StartedProgram kavor(folders, app / "Contents/MacOS/Kavor", folders.environment());
    ASSERT_TRUE(kavor.ready());
    // The move ended before the program served.
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(slurp(support / "pad.txt"), pad);
    EXPECT_EQ(slurp(folders.personalFile()), learned);
    EXPECT_EQ(SignedManifest::Seen::read(SignedManifest::Kind::data, Kept::trustFolder(folders.dataHome())), seen);

    // The running program learns into that same file: the older words stay beside the new.
    testing::InputContextField field(folders);
    ASSERT_TRUE(field.usable());
    ASSERT_TRUE(field.select("kavor"));
    field.type(testing::kavorKeys("minu ger "));
    kavor.process().signal(SIGTERM);
    ASSERT_TRUE(kavor.process().wait());
  }
  const std::string saved = slurp(folders.personalFile());
  EXPECT_NE(saved.find(testing::script("sara")), std::string::npos) << saved;
  EXPECT_NE(saved.find(testing::script("ger")), std::string::npos) << saved;
}

// An old font in the user's fonts folder: the input menu's item asks in an alert, and the
// alert's first button has the install service remove the font. Under Xvfb: the alert is a GTK
// dialog of the program, answered with Return (its default button) and pictured first.
TEST(StartUpWiring, RemovingTheOldFontGoesThroughTheAlertToTheInstallService) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const fs::path noto = "/usr/share/fonts/truetype/noto/NotoSansMongolian-Regular.ttf";
  if (!fs::exists(noto)) GTEST_SKIP() << noto << " is missing";
  PrivateFolders folders;
  const fs::path font = folders.dataHome() / "fonts" / OldFont::fileName;
  fs::create_directories(font.parent_path());
  fs::copy_file(noto, font);

  testing::DesktopScene desktop(folders);
  const fs::path built = fs::path(KAVOR_PROGRAM).parent_path().parent_path().parent_path();
  EndsCopies ends(folders, {KAVOR_PROGRAM, installService(built)});
  ASSERT_EQ(desktop.start(KAVOR_PROGRAM, KAVOR_TEST_WINDOW), "");
  ASSERT_TRUE(desktop.serving()) << "Kavor never received the keys";
  testing::InputContextField field(folders);
  ASSERT_TRUE(field.usable());
  ASSERT_TRUE(field.select("kavor"));
  field.activate("removeOldFont");

  // The program's alert, a window named "Kavor".
  ASSERT_TRUE(waitUntil([&] { return desktop.xdotool({"search", "--onlyvisible", "--name", "^Kavor$"}) == 0; }, 20s))
      << "no alert";
  const fs::path shot = testing::buildFolder() / "remove-old-font-alert.png";
  fs::remove(shot);
  // Drawn once two shots in a row are alike.
  std::string before;
  EXPECT_TRUE(waitUntil(
      [&] {
        if (testing::runToEnd({KAVOR_PREVIEW_SCREEN, "shot", shot.string()}, desktop.env) != 0) return false;
        std::string now = slurp(shot);
        const bool same = !now.empty() && now == before;
        before = std::move(now);
        return same;
      },
      20s));
  EXPECT_TRUE(fs::exists(font)) << "nothing is removed before the answer";
  ASSERT_EQ(desktop.xdotool({"search", "--onlyvisible", "--name", "^Kavor$", "windowfocus", "--sync", "key", "Return"}), 0);
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(fs::symlink_status(font)); }, 20s)) << "the old font is still there";
}

}  // namespace
}  // namespace kavor
