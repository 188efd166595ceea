// Keeping copied pictures through the real install service: a test bundle in a temporary home
// holds the install service and a stand-in for the application that draws a text, keeps its
// sheets through the helper link and prints the names the service stored them under.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "picture/png_reading.h"
#include "pictures/test_fonts.h"
#include "platform/system/info_plist.h"
#include "support/service_home.h"
#include "support/service_sandbox.h"
#include "update/files/pictures_folder.h"

extern char** environ;

namespace kavor {
namespace {

namespace fs = std::filesystem;

// Runs a program to its end and answers the lines it printed.
std::vector<std::string> linesOf(const std::vector<std::string>& args) {
  std::vector<std::string> lines;
  std::istringstream in(testing::printedBy(args));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The running copies of the install service among our children.
std::vector<pid_t> installServices(const fs::path& program) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    const long parent = close == std::string::npos ? 0 : std::atol(line.c_str() + close + 4);
    std::error_code error;
    if (parent == ::getpid() && fs::read_symlink(entry.path() / "exe", error) == program) out.push_back(std::stoi(name));
  }
  return out;
}

std::string longText() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += (i % 9 == 8) ? "ᠪᠢᠴᠢᠭ᠃\n" : "ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ ";
  return text;
}

TEST(KeptPicturesService, SheetsAreKeptThroughTheInstallServiceUnderTheNamesItReports) {
  ServiceSandbox sandbox;
  const char* before = std::getenv("HOME");
  const std::string savedHome = before ? before : "/";
  struct RestoreHome {
    std::string home;
    ~RestoreHome() { ::setenv("HOME", home.c_str(), 1); }
  } restore{savedHome};
  const fs::path home = sandbox.folder() / "home";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"}) ::unsetenv(v);
  ::setenv("KAVOR_SERVICE_IDLE_SECONDS", "30", 1);

  const fs::path bundle = home / ".local/share/Input Methods/Kavor.app";
  auto copy = [](const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  };
  const fs::path service = bundle / "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall";
  copy(KAVOR_KEPT_PICTURES_APP, bundle / "Contents/MacOS/Kavor");
  copy(KAVOR_INSTALL_PROGRAM, service);
  InfoPlist info;
  info.set("CFBundleIdentifier", "zz.tesk.inputmethod.kavor");
  info.set("CFBundleVersion", "57");
  ASSERT_TRUE(info.write(bundle / "Contents/Info.plist"));
  const std::string app = (bundle / "Contents/MacOS/Kavor").native();

  const auto first = linesOf({app, "keep", longText()});
  ASSERT_GE(first.size(), 3u) << (first.empty() ? "" : first[0]);
  const fs::path kept = home / "Pictures" / PicturesFolder::name;
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_TRUE(PicturesFolder::isOurs(first[i])) << first[i];
    EXPECT_TRUE(first[i].ends_with("-" + std::to_string(i + 1) + ".png")) << first[i];
    auto png = decodePng(fileBytes(kept / first[i]));
    ASSERT_TRUE(png) << first[i];
    EXPECT_EQ(png->width, 1080);
    EXPECT_EQ(png->height, 1350);
  }

  // The same copy made again within the second: the service stores it under new names, and
  // the names reported back are those it used.
  const auto second = linesOf({app, "keep", longText()});
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < second.size(); ++i) {
    EXPECT_TRUE(fs::is_regular_file(kept / second[i])) << second[i];
    EXPECT_EQ(std::count(first.begin(), first.end(), second[i]), 0) << second[i];
  }
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(kept), fs::directory_iterator())),
            first.size() + second.size());

  // The stand-in made one connection per run to one service that started on demand.
  const auto services = installServices(fs::canonical(service));
  EXPECT_EQ(services.size(), 1u);
  for (pid_t pid : services) ServiceSandbox::kill(pid);
}

}  // namespace
}  // namespace kavor
