// The two services as real processes: a test bundle in a temporary home holds the services
// and a stand-in for the application; the stand-in makes the calls, the services start on
// demand, and the test ends them by process id.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/system/info_plist.h"
#include "support/sealed_bundle_fixture.h"
#include "support/service_home.h"
#include "support/service_sandbox.h"

extern char** environ;

namespace kavor {
namespace {

namespace fs = std::filesystem;

using testing::fileText;
using testing::printedBy;

// A session bus of our own with a file viewer that records the items it was asked to show. The
// bus's socket lies in `folder` (the test's own), never in the system's temporary folder.
class FakeFileViewer {
 public:
  explicit FakeFileViewer(const fs::path& folder) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string listen = "--address=unix:path=" + (folder / "session-bus").native();
    const char* argv[] = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address", listen.c_str(), nullptr};
    EXPECT_EQ(::posix_spawn(&daemon_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string address;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    static const char xml[] =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable table = {&FakeFileViewer::call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info->interfaces[0], &table, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~FakeFileViewer() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    ServiceSandbox::kill(daemon_);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  std::vector<std::string> shown() {
    std::lock_guard g(lock_);
    return shown_;
  }

 private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer self) {
    auto* viewer = static_cast<FakeFileViewer*>(self);
    if (std::string(method) == "ShowItems") {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      const gchar* uri;
      std::lock_guard g(viewer->lock_);
      while (g_variant_iter_next(uris, "&s", &uri)) viewer->shown_.push_back(uri);
      g_variant_iter_free(uris);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  pid_t daemon_ = 0;
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* bus_;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> shown_;
};

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    home = testing::useServiceHome(sandbox.folder());
    ::setenv("KAVOR_TEST_APP_LOG", (sandbox.folder() / "app.log").c_str(), 1);
    // Network traffic stays on this machine: a loopback port where nothing listens.
    ::setenv("KAVOR_TEST_UPDATE_SERVER", "http://127.0.0.1:9", 1);
    app = layOut(home / ".local/share/Input Methods");
  }

  // A bundle with the stand-in for the application and the services, in `folder`.
  fs::path layOut(const fs::path& folder) {
    fs::path bundle = folder / "Kavor.app";
    auto copy = [](const fs::path& from, const fs::path& to) {
      fs::create_directories(to.parent_path());
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    };
    copy(KAVOR_TEST_APP, bundle / "Contents/MacOS/Kavor");
    copy(KAVOR_INSTALL_PROGRAM, bundle / "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall");
    copy(KAVOR_TEST_FETCH_SERVICE, bundle / "Contents/XPCServices/KavorFetch.xpc/Contents/MacOS/KavorFetch");
    InfoPlist info;
    info.set("CFBundleIdentifier", "zz.tesk.inputmethod.kavor");
    info.set("CFBundleVersion", "57");
    info.set("CFBundleShortVersionString", "2.0");
    EXPECT_TRUE(info.write(bundle / "Contents/Info.plist"));
    return bundle;
  }

  std::string call(const std::vector<std::string>& args, const fs::path& program = {}) {
    std::vector<std::string> all{program.empty() ? (app / "Contents/MacOS/Kavor").native() : program.native()};
    all.insert(all.end(), args.begin(), args.end());
    std::string out = printedBy(all);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The running copies of a service program of the bundle, among our children (a copy's own
  // helper processes, such as the leak checker's tracer at its exit, are not ours).
  std::vector<pid_t> running(const std::string& program) {
    fs::path exe = fs::canonical(app / ("Contents/XPCServices/" + program + ".xpc/Contents/MacOS/" + program));
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code error;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      long parent = close == std::string::npos ? 0 : std::atol(line.c_str() + close + 4);
      if (parent == ::getpid() && fs::read_symlink(entry.path() / "exe", error) == exe &&
          ServiceSandbox::running(std::stoi(name))) {
        out.push_back(std::stoi(name));
      }
    }
    return out;
  }

  ServiceSandbox sandbox;
  fs::path home;
  fs::path app;
};

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

TEST_F(Services, TheInstallServiceKeepsRevealsAndRemoves) {
  FakeFileViewer viewer(sandbox.folder());
  fs::path picture = sandbox.folder() / "picture.png";
  std::ofstream(picture, std::ios::binary) << png;
  fs::path kept = home / "Pictures/Кавор";

  EXPECT_EQ(call({"keep", picture, "kavor-2025-03-07-141502.png"}), "kavor-2025-03-07-141502.png");
  EXPECT_EQ(call({"keep", picture, "kavor-2025-03-07-141502.png"}), "kavor-2025-03-07-141502_2.png");
  EXPECT_EQ(call({"keep", picture, "kavor-2025-03-07-141502.pdf"}), "none");
  EXPECT_EQ(call({"keep", picture, "../kavor-2025-03-07-141502.png"}), "none");
  EXPECT_EQ(fileText(kept / "kavor-2025-03-07-141502_2.png"), png);

  EXPECT_EQ(call({"reveal", "kavor-2025-03-07-141502.png", "kavor-2025-03-07-141503.png"}), "true");
  gchar* uri = g_filename_to_uri((kept / "kavor-2025-03-07-141502.png").c_str(), nullptr, nullptr);
  EXPECT_EQ(viewer.shown(), (std::vector<std::string>{uri}));
  g_free(uri);
  EXPECT_EQ(call({"reveal", "kavor-2025-03-07-141503.png"}), "false");

  // The old font: gone when it was there, and "true" when it never was.
  fs::path font = home / ".local/share/fonts/NotoSansMongolianKavor-Regular.ttf";
  fs::create_directories(font.parent_path());
  std::ofstream(font) << "font";
  EXPECT_EQ(call({"removeOldFont"}), "true");
  EXPECT_FALSE(fs::exists(font));
  EXPECT_EQ(call({"removeOldFont"}), "true");

  // The old support folder moves into the support folder.
  fs::path old = home / ".local/share/zz.tesk.inputmethod.kavor";
  fs::create_directories(old / "Data/sets/3");
  std::ofstream(old / "pad.txt") << "pad";
  std::ofstream(old / "Data/sets/3/dictionary.bin") << "dictionary";
  fs::path applicationSupport = home / ".local/share/Application Support";
  fs::create_directories(applicationSupport);
  EXPECT_EQ(call({"reconcile"}), "true");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(fileText(applicationSupport / "zz.tesk.inputmethod.kavor/pad.txt"), "pad");
  EXPECT_EQ(fileText(applicationSupport / "zz.tesk.inputmethod.kavor/Data/sets/3/dictionary.bin"), "dictionary");
  EXPECT_EQ(call({"reconcile"}), "true");

  // One service served every call.
  auto pids = running("KavorInstall");
  ASSERT_EQ(pids.size(), 1u);
  ServiceSandbox::kill(pids[0]);
}

// A move into the support folder that failed once: the program then ran on the empty support
// folder and saved its files there, newer than the old folder's. The install service's next move
// keeps those where they are and the user's older files beside them under set-aside names (300
// learned words, last year's pad text, a damaged pad set aside in the old folder), replaces
// nothing set aside before, removes the old folder, and its log says where each file went.
TEST_F(Services, TheOldFoldersMoveKeepsTheUsersOlderFilesBesideTheNewerOnes) {
  // The service's build that logs into the test's file.
  fs::copy_file(KAVOR_TEST_INSTALL_SERVICE, app / "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall",
                fs::copy_options::overwrite_existing);
  const fs::path log = sandbox.folder() / "install.log";
  ::setenv("KAVOR_TEST_LOG", log.c_str(), 1);
  const fs::path old = home / ".local/share/zz.tesk.inputmethod.kavor";
  const fs::path support = home / ".local/share/Application Support/zz.tesk.inputmethod.kavor";
  std::string learned = "kavor-personal\t1\n";
  for (int i = 0; i < 300; ++i) learned += "w\tkey" + std::to_string(i) + "\t3\tkey" + std::to_string(i) + "\n";
  const std::string twoWords = "kavor-personal\t1\nw\ta\t1\ta\nw\tb\t1\tb\n";
  const auto put = [](const fs::path& file, const std::string& text, int64_t seconds) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  };
  put(old / "personal.txt", learned, 1'600'000'000);
  put(old / "pad.txt", "last year's pad", 1'600'000'000);
  put(old / "pad.txt.bad", "the old folder's damaged pad", 1'700'000'100);
  put(support / "personal.txt", twoWords, 1'700'000'000);
  put(support / "pad.txt", "this year's pad", 1'700'000'000);
  put(support / "pad.txt.bad", "the support folder's damaged pad", 1'650'000'000);

  EXPECT_EQ(call({"reconcile"}), "true");
  ::unsetenv("KAVOR_TEST_LOG");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(fileText(support / "personal.txt"), twoWords);
  EXPECT_EQ(fileText(support / "personal.txt.bad"), learned);
  EXPECT_EQ(fileText(support / "pad.txt"), "this year's pad");
  EXPECT_EQ(fileText(support / "pad.txt.bad"), "the support folder's damaged pad");
  EXPECT_EQ(fileText(support / "pad.txt.bad.2"), "last year's pad");
  EXPECT_EQ(fileText(support / "pad.txt.bad.3"), "the old folder's damaged pad");
  const std::string said = fileText(log);
  for (const char* kept : {"pad.txt of the old folder as pad.txt.bad.2", "pad.txt.bad of the old folder as pad.txt.bad.3",
                           "personal.txt of the old folder as personal.txt.bad"})
    EXPECT_NE(said.find(kept), std::string::npos) << said;
  EXPECT_EQ(said.find("moved into the support folder: \n"), std::string::npos) << said;

  auto pids = running("KavorInstall");
  ASSERT_EQ(pids.size(), 1u);
  ServiceSandbox::kill(pids[0]);
}

// Without a file manager on the session bus, "Show in Files" opens the pictures' folder with
// xdg-open (a stand-in on PATH that records what it was asked); when that fails too, the
// answer is false.
TEST_F(Services, WithoutAFileManagerOnTheBusRevealOpensTheFolderWithXdgOpen) {
  fs::path bin = sandbox.folder() / "bin";
  fs::create_directories(bin);
  fs::path asked = sandbox.folder() / "xdg-open.txt";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.native()
                                  << "'\n[ -e '" << (sandbox.folder() / "fails").native() << "' ] && exit 4\nexit 0\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.native() + ":" + path).c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (sandbox.folder() / "no-bus").native()).c_str(), 1);

  fs::path picture = sandbox.folder() / "picture.png";
  std::ofstream(picture, std::ios::binary) << png;
  fs::path kept = home / "Pictures/Кавор";
  EXPECT_EQ(call({"keep", picture, "kavor-2025-03-07-141502.png"}), "kavor-2025-03-07-141502.png");
  EXPECT_EQ(call({"reveal", "kavor-2025-03-07-141502.png"}), "true");
  EXPECT_EQ(fileText(asked), kept.native() + "\n");
  std::ofstream(sandbox.folder() / "fails") << "";
  EXPECT_EQ(call({"reveal", "kavor-2025-03-07-141502.png"}), "false");

  ::setenv("PATH", path.c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  for (pid_t pid : running("KavorInstall")) ServiceSandbox::kill(pid);
}

TEST_F(Services, UpdatesNeedTheUsersInputMethodsFolderAndAStagedBuild) {
  // Nothing staged: install and restore do nothing; the check finds no server.
  EXPECT_EQ(call({"install", "58", "1"}), "false");
  EXPECT_EQ(call({"restore"}), "0");
  EXPECT_EQ(call({"check", "1"}), R"({"kind":"failed"})");
  EXPECT_FALSE(fs::exists(sandbox.folder() / "app.log"));
  for (pid_t pid : running("KavorInstall")) ServiceSandbox::kill(pid);

  // A bundle elsewhere is answered "failed" at once.
  app = layOut(sandbox.folder() / "Applications");
  EXPECT_EQ(call({"check", "0"}), R"({"kind":"failed"})");
  EXPECT_EQ(call({"install", "58", "0"}), "false");
  for (pid_t pid : running("KavorInstall")) ServiceSandbox::kill(pid);
}

TEST_F(Services, RegisterAsTheFirstArgumentRegistersTheApplicationAndExits) {
  fs::path service = app / "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall";
  EXPECT_EQ(printedBy({service.native(), "--register"}), "");
  EXPECT_EQ(fileText(sandbox.folder() / "app.log"), "--register\n");
}

TEST_F(Services, StartOnDemandEndWhenIdleAndStartAgain) {
  ::setenv("KAVOR_SERVICE_IDLE_SECONDS", "0.3", 1);
  EXPECT_EQ(call({"removeOldFont"}), "true");
  auto first = running("KavorInstall");
  ASSERT_LE(first.size(), 1u);
  if (first.size() == 1) {
    ASSERT_TRUE(ServiceSandbox::waitGone(first[0]));
  }
  EXPECT_TRUE(running("KavorInstall").empty());
  EXPECT_EQ(call({"removeOldFont"}), "true");
  for (pid_t pid : running("KavorInstall")) {
    EXPECT_EQ(std::find(first.begin(), first.end(), pid), first.end());
    ServiceSandbox::waitGone(pid);
  }
}

TEST_F(Services, AnotherProgramOfTheSameUserIsRefused) {
  EXPECT_EQ(call({"removeOldFont"}), "true");
  // The same program under another name in the same bundle is another executable.
  fs::path other = app / "Contents/MacOS/Other";
  fs::copy_file(app / "Contents/MacOS/Kavor", other);
  EXPECT_EQ(call({"removeOldFont"}, other), "failed");
  // The service was not harmed.
  EXPECT_EQ(call({"removeOldFont"}), "true");
  auto pids = running("KavorInstall");
  ASSERT_EQ(pids.size(), 1u);
  ServiceSandbox::kill(pids[0]);
}

// The open descriptors and the threads of a process.
size_t descriptorsOf(pid_t pid) {
  return size_t(std::distance(fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"), {}));
}
long threadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
  return -1;
}

// A hundred connections that begin no frame, held open against the install service (from the
// application's own program, so each passes the peer check) while the service may open only 128
// descriptors: the service keeps a bounded number of connections, the application's call is
// served all the same, and the connections that never begin a frame are ended.
TEST_F(Services, IdleConnectionsByTheHundredLeaveTheApplicationItsCall) {
  ::setenv("KAVOR_SERVICE_FIRST_FRAME_SECONDS", "2", 1);
  EXPECT_EQ(call({"removeOldFont"}), "true");
  ::unsetenv("KAVOR_SERVICE_FIRST_FRAME_SECONDS");
  auto pids = running("KavorInstall");
  ASSERT_EQ(pids.size(), 1u);
  const pid_t service = pids[0];
  struct rlimit files {};
  ASSERT_EQ(::prlimit(service, RLIMIT_NOFILE, nullptr, &files), 0);
  files.rlim_cur = 128;
  ASSERT_EQ(::prlimit(service, RLIMIT_NOFILE, &files, nullptr), 0);

  testing::Printing holder({(app / "Contents/MacOS/Kavor").native(), "hold", "100"});
  const std::string held = holder.line();
  ASSERT_EQ(held.rfind("held ", 0), 0u) << held;
  EXPECT_GT(std::stoi(held.substr(5)), 64) << held;

  EXPECT_EQ(call({"reconcile"}), "true");
  // What the service holds stays within the bound of its connections (two threads and two
  // descriptors each), however many its peer holds open.
  bool settled = false;
  for (int i = 0; i < 6000 && !settled; ++i) {
    settled = descriptorsOf(service) <= 2 * 32 + 16 && threadsOf(service) <= 2 * 32 + 8;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(settled) << descriptorsOf(service) << " descriptors, " << threadsOf(service) << " threads";
  // Every held connection is ended: to make room, or for beginning no frame.
  EXPECT_EQ(holder.line(), "closed " + held.substr(5));
  EXPECT_EQ(call({"removeOldFont"}), "true");
  ServiceSandbox::kill(service);
}

// Other processes of the application's program (each passes the peer check) fill the install
// service with connections and keep them at work: each keeps a frame arriving, a byte at a
// time, or keeps sending frames, one begun as soon as the last ended; one process holds them
// all, or each holds one. The application's new connection is served all the same.
TEST_F(Services, ConnectionsOfOtherProcessesAtWorkLeaveTheApplicationItsCall) {
  EXPECT_EQ(call({"removeOldFont"}), "true");
  auto pids = running("KavorInstall");
  ASSERT_EQ(pids.size(), 1u);
  struct Case {
    const char* how;
    int count;
    int processes;
  };
  for (const Case& c : {Case{"frame", 40, 1}, Case{"frames", 40, 1}, Case{"frame", 40, 40}}) {
    const std::string what = std::string(c.how) + " from " + std::to_string(c.processes) + " processes";
    testing::Printing crowd({(app / "Contents/MacOS/Kavor").native(), "crowd", std::to_string(c.count), c.how,
                             std::to_string(c.processes)});
    const std::string held = crowd.line();
    ASSERT_EQ(held.rfind("held ", 0), 0u) << what << ": " << held;
    EXPECT_GE(std::stoi(held.substr(5)), 32) << what << ": " << held;
    EXPECT_EQ(call({"reconcile"}), "true") << what;
    EXPECT_EQ(call({"removeOldFont"}), "true") << what;
  }
  // One service served every call.
  EXPECT_EQ(running("KavorInstall"), pids);
  ServiceSandbox::kill(pids[0]);
}

// Where the build trusts a release key, the service judges the program a caller runs by the
// bundle's seal: the sealed application is served; another program copied to its path, or the
// application's file changed after sealing, is refused, though the user and the path are right.
TEST_F(Services, OnlyTheSealedApplicationIsServedWhereTheBuildTrustsAReleaseKey) {
  testing::TestKeys keys;
  const std::map<std::string, std::string> trusted{{"KAVOR_TEST_RELEASE_KEY", keys.release.publicKey()},
                                                   {"KAVOR_TEST_NOTARIZATION_KEY", keys.notarization.publicKey()},
                                                   {"KAVOR_TEST_TEAM", testing::testTeam}};
  for (const auto& [name, value] : trusted) ::setenv(name.c_str(), value.c_str(), 1);
  struct Untrust {
    const std::map<std::string, std::string>& names;
    ~Untrust() {
      for (const auto& entry : names) ::unsetenv(entry.first.c_str());
    }
  } untrust{trusted};
  // The install service's build that takes the test's keys, in the bundle, sealed with them.
  const fs::path service = app / "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall";
  fs::copy_file(KAVOR_TEST_INSTALL_SERVICE, service, fs::copy_options::overwrite_existing);
  testing::sealBundle(app, keys);
  const fs::path kavor = app / "Contents/MacOS/Kavor";
  const fs::path sealedCopy = sandbox.folder() / "Kavor.sealed";
  fs::copy_file(kavor, sealedCopy);

  EXPECT_EQ(call({"removeOldFont"}), "true");

  // Another program at the application's path: the stand-in with one byte more.
  {
    std::ofstream(kavor, std::ios::app | std::ios::binary) << '\0';
  }
  EXPECT_EQ(call({"removeOldFont"}), "failed");
  // The sealed file back at the path: served again, by the same running service.
  fs::copy_file(sealedCopy, kavor, fs::copy_options::overwrite_existing);
  EXPECT_EQ(call({"removeOldFont"}), "true");

  auto pids = running("KavorInstall");
  ASSERT_EQ(pids.size(), 1u);
  ServiceSandbox::kill(pids[0]);
}

TEST_F(Services, ABundleSwapCutOffBetweenItsMovesIsPutBackWhenAProgramStarts) {
  // Where the file system cannot exchange, an install moves the installed bundle aside and the
  // new one in; killed in between, only the bundle aside is left. A program of that bundle
  // that starts (the application, or the install service it starts) puts it back first.
  struct Case {
    const char* what;
    std::string program;  // in the bundle
    fs::path build;       // copied there, when given
  };
  std::vector<Case> cases = {
      {"the install service", "Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall", {}},
#ifdef KAVOR_APPLICATION_PROGRAM
      {"the application", "Contents/MacOS/Kavor", KAVOR_APPLICATION_PROGRAM},
#endif
  };
  for (const auto& c : cases) {
    fs::path aside = app.parent_path() / ".Kavor.app.replaced";
    fs::rename(app, aside);
    if (!c.build.empty()) fs::copy_file(c.build, aside / c.program, fs::copy_options::overwrite_existing);
    printedBy({(aside / c.program).native(), "--register"});
    EXPECT_TRUE(fs::exists(app / "Contents/Info.plist")) << c.what;
    EXPECT_FALSE(fs::exists(aside)) << c.what;
  }
}

TEST(ServicePrograms, OnlyTheFetchServiceLinksTheHttpsLibrary) {
  std::vector<std::string> programs = {KAVOR_INSTALL_PROGRAM, KAVOR_FETCH_PROGRAM};
  fs::path application = fs::path(KAVOR_INSTALL_PROGRAM).parent_path().parent_path().parent_path().parent_path().parent_path() / "MacOS/Kavor";
  if (fs::exists(application)) programs.push_back(application);
  for (const auto& p : programs) {
    std::string needed = printedBy({"/usr/bin/readelf", "-d", p});
    ASSERT_NE(needed.find("NEEDED"), std::string::npos) << p;
    bool curl = needed.find("libcurl") != std::string::npos;
    EXPECT_EQ(curl, fs::path(p).filename() == "KavorFetch") << p;
  }
}

}  // namespace
}  // namespace kavor
