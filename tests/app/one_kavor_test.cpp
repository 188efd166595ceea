// One Kavor per user and a clean end, through the real program beside a private ibus-daemon,
// as on GNOME under Wayland (the program writes GNOME's custom keybindings into a private
// keyfile, where the user already has a keybinding of their own named "kavor-notes"):
// - a second copy takes nothing from the first and ends;
// - after IBus restarts, the engine it starts waits for the old one to end and serves after it;
// - SIGTERM, SIGHUP and SIGINT, alone or together, run the quit work in full;
// - the command socket holds a few connections at once, however many a peer opens, and serves
//   a command however many descriptors the process has left.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <ibus.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app_test_support.h"
#include "child_process.h"
#include "desktop_scene.h"
#include "input_context_field.h"
#include "screen_probe.h"
#include "support/gnome_keyfile.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::GnomeKeyfile;
using testing::PrivateDaemon;
using testing::PrivateFolders;
using testing::waitUntil;

const std::string folder = GnomeKeyfile::folder;
const std::string usersOnly = "['" + folder + "kavor-notes/']";
const std::string withThePad = "['" + folder + "kavor-notes/', '" + folder + "kavor-pad/']";
// The user's keybinding first, then Kavor's, the pad's among them (the pictures' are there too
// while a field types with Kavor).
bool listsThePad(const std::string& list) {
  return list.rfind("['" + folder + "kavor-notes/', '" + folder + "kavor-pad/'", 0) == 0;
}

// A user's session: private folders, GNOME's keybindings in a keyfile, a private daemon.
class Session {
 public:
  Session() : env(folders.environment()), keyfile(folders.root / "config") {
    env["XDG_CURRENT_DESKTOP"] = "GNOME";
    env["XDG_SESSION_TYPE"] = "wayland";
    env["GSETTINGS_BACKEND"] = "keyfile";
    env["KAVOR_TEST_REPORT"] = (folders.root / "report").string();
    keyfile.set("kavor-notes", "name", "Notes");
    keyfile.set("kavor-notes", "command", "gedit notes.txt");
    keyfile.set("kavor-notes", "binding", "<Super>n");
    keyfile.setList({"kavor-notes"});
  }
  ~Session() {
    // Ended as a session ends them: a copy killed would be started again by its watcher.
    for (auto& child : started) child->signal(SIGTERM);
    for (auto& child : started) child->wait(10s);
    testing::endCopiesOf(program(), &folders);
    if (daemon) {
      daemon->process().signal(SIGTERM);
      daemon->process().wait();
    }
  }

  static fs::path program() { return fs::canonical(KAVOR_PROGRAM); }
  bool startDaemon() {
    daemon = std::make_unique<PrivateDaemon>(folders, env);
    return daemon->ready();
  }
  // The program started by hand, ready once it has connected to the daemon.
  ChildProcess* start(std::vector<std::string> options = {}) {
    options.insert(options.begin(), KAVOR_PROGRAM);
    auto e = env;
    e["KAVOR_READY_FD"] = "3";
    started.push_back(std::make_unique<ChildProcess>(options, e, true));
    return started.back().get();
  }
  // `Kavor --command <word>` as a keybinding runs it: its exit status.
  int command(const std::string& word) { return testing::runToEnd({KAVOR_PROGRAM, "--command", word}, env); }
  int padPresses() { return testing::reportedTimes(folders.root / "report", "PAD"); }
  std::string list() { return keyfile.list(); }
  // The user's keybinding as the user made it.
  bool usersKept() {
    return keyfile.of("kavor-notes", "command") == "'gedit notes.txt'" &&
           keyfile.of("kavor-notes", "binding") == "'<Super>n'" && keyfile.of("kavor-notes", "name") == "'Notes'";
  }
  fs::path socket() const { return folders.root / "run" / "kavor" / "commands.sock"; }
  std::optional<ino_t> socketInode() const {
    struct stat st {};
    if (::stat(socket().c_str(), &st) != 0) return std::nullopt;
    return st.st_ino;
  }

  PrivateFolders folders;
  std::map<std::string, std::string> env;
  GnomeKeyfile keyfile;
  std::unique_ptr<PrivateDaemon> daemon;
  std::vector<std::unique_ptr<ChildProcess>> started;
};

// A second copy, started by hand with or without "--ibus" (or by a login item), finds the first
// serving and ends with status 0: the first keeps its socket and its keybindings, and the pad
// shortcut's command still reaches it after the second copy is gone.
TEST(CopyGuard, ASecondCopyTakesNothingFromTheFirstAndEnds) {
  if (!GnomeKeyfile::installed()) GTEST_SKIP() << "GNOME's custom keybindings are not installed";
  Session session;
  ASSERT_TRUE(session.startDaemon());
  auto first = session.start();
  ASSERT_EQ(first->readLine(), "READY");
  ASSERT_TRUE(waitUntil([&] { return session.list() == withThePad; }, 20s)) << session.list();
  // The command socket answers (a word it does not know runs nothing).
  ASSERT_EQ(session.command("nothing"), 2);
  const auto socket = session.socketInode();
  ASSERT_TRUE(socket);
  // The settings, which the first copy wrote (its login item offered).
  const fs::path settings = session.folders.dataHome() / "Preferences" / "zz.tesk.inputmethod.kavor.json";
  ASSERT_TRUE(fs::exists(settings));
  const std::string settingsBefore = testing::slurp(settings);
  const auto settingsWritten = fs::last_write_time(settings);

  for (const std::vector<std::string>& options : {std::vector<std::string>{"--ibus"}, std::vector<std::string>{}}) {
    auto second = session.start(options);
    const auto status = second->wait(15s);
    if (!status) {
      // It runs beside the first: as it ends, it takes its keybindings and socket with it.
      second->signal(SIGTERM);
      second->wait();
    }
    ASSERT_TRUE(status) << "the second copy runs on beside the first";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(session.socketInode(), socket);
    EXPECT_EQ(session.list(), withThePad);
    EXPECT_EQ(testing::slurp(settings), settingsBefore);
    EXPECT_EQ(fs::last_write_time(settings), settingsWritten);
    EXPECT_EQ(session.command("nothing"), 2);
  }
  // The pad shortcut's command reaches the first copy.
  EXPECT_EQ(session.command("pad"), 0);
  EXPECT_TRUE(waitUntil([&] { return session.padPresses() == 1; }, 10s));
  EXPECT_TRUE(session.usersKept());
  EXPECT_TRUE(first->running());
}

// The process of the running copy in these folders other than `not`, once one runs (other
// tests run the same program at the same time).
std::optional<pid_t> copyOtherThan(const PrivateFolders& folders, pid_t not_) {
  for (const auto& [pid, arguments] : testing::copiesOf(Session::program(), &folders))
    if (pid != not_) return pid;
  return std::nullopt;
}

bool holdsOpen(pid_t pid, const fs::path& file) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", error)) {
    std::error_code readError;
    if (fs::read_symlink(fd.path(), readError) == file) return true;
  }
  return false;
}

// The processes watching a copy of the program for a crash, in these folders.
std::vector<pid_t> watchers(const PrivateFolders& folders) {
  std::vector<pid_t> found;
  const std::string address = "IBUS_ADDRESS=" + folders.ibusAddress();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string arguments = testing::slurp(entry.path() / "cmdline");
    if (arguments.find(std::string("kavor-watch") + '\0') == std::string::npos) continue;
    const std::string environment = std::string(1, '\0') + testing::slurp(entry.path() / "environ");
    if (environment.find(std::string(1, '\0') + address + '\0') != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// IBus restarts while its engine is still ending: the old engine got its SIGTERM and cannot
// finish saving the pad (another program holds the pad file's lock), and the new daemon starts
// a new engine from the component description as soon as a field asks for Kavor. The new
// engine waits until the old one has saved and taken its keybindings and socket away, then
// serves: one engine, typing and the pad shortcut work.
TEST(CopyGuard, TheEngineOfARestartedDaemonWaitsForTheOldOneToEnd) {
  if (!GnomeKeyfile::installed()) GTEST_SKIP() << "GNOME's custom keybindings are not installed";
  Session session;
  ASSERT_EQ(testing::runToEnd({KAVOR_PROGRAM, "--register"}, session.env), 0);
  ASSERT_TRUE(session.startDaemon());
  const fs::path personal = session.folders.personalFile();
  const fs::path pad = personal.parent_path() / "pad.txt";
  fs::create_directories(pad.parent_path());
  std::ofstream(pad) << testing::script("minu");
  pid_t old = 0;
  {
    testing::InputContextField field(session.folders);
    ASSERT_TRUE(field.usable());
    ASSERT_TRUE(field.select("kavor"));
    ASSERT_TRUE(waitUntil([&] { return listsThePad(session.list()); }, 20s)) << session.list();
    const auto copy = copyOtherThan(session.folders, 0);
    ASSERT_TRUE(copy);
    old = *copy;
    field.type(testing::kavorKeys("minu ger "));
    ASSERT_EQ(field.model.utf8(), testing::script("minu ger "));
    ASSERT_EQ(session.command("pad"), 0);  // the pad opens: the old engine saves it at its end
    ASSERT_TRUE(waitUntil([&] { return session.padPresses() == 1; }, 10s));
  }
  // The old engine is told to end and waits for the pad file's lock.
  const fs::path padLock = pad.parent_path() / ".pad.txt.lock";
  const int lock = ::open(padLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  ::kill(old, SIGTERM);
  ASSERT_TRUE(waitUntil([&] { return holdsOpen(old, padLock); }, 20s));
  // The daemon goes and a new one comes.
  session.daemon->process().signal(SIGKILL);
  session.daemon->process().wait();
  fs::remove(session.folders.socket());
  ASSERT_TRUE(session.startDaemon());

  // The lock is let go once the new engine has started and waits for the old one, or has
  // begun to serve the field beside it.
  // Till then, the command socket is still the old engine's.
  const auto oldSocket = session.socketInode();
  std::optional<ino_t> socketWhileEnding;
  std::atomic<bool> selected{false};
  std::thread releaser([&] {
    waitUntil([&] {
      const auto copy = copyOtherThan(session.folders, old);
      return copy && (holdsOpen(*copy, session.folders.root / "run" / "kavor" / "engine.lock") ||
                      (selected && session.list().find("kavor-picture") != std::string::npos));
    }, 30s);
    socketWhileEnding = session.socketInode();
    ::flock(lock, LOCK_UN);
    ::close(lock);
  });
  testing::InputContextField field(session.folders);
  selected = field.usable() && field.select("kavor");
  releaser.join();
  ASSERT_TRUE(selected) << "the new engine never served";
  EXPECT_EQ(socketWhileEnding, oldSocket) << "the new engine took the socket while the old one was ending";

  // The old engine saved and ended; the new one serves alone, with its keybinding and socket.
  EXPECT_TRUE(waitUntil([&] { return testing::gone(old); }, 10s));
  EXPECT_NE(testing::slurp(personal).find(testing::script("ger")), std::string::npos);
  EXPECT_TRUE(waitUntil([&] { return listsThePad(session.list()); }, 10s)) << session.list();
  EXPECT_EQ(session.command("pad"), 0);
  EXPECT_EQ(testing::copiesOf(Session::program(), &session.folders).size(), 1u);
  field.type(testing::kavorKeys("sara "));
  EXPECT_EQ(field.model.utf8(), testing::script("sar-a "));
  EXPECT_TRUE(session.usersKept());
}

// Each way the session ends a program, alone or together as logind sends them: the words
// learned are saved, the keybindings Kavor wrote go (the user's stay), the command socket goes,
// and the status is 0.
TEST(Lifecycle, EveryQuitSignalRunsTheQuitWorkInFull) {
  if (!GnomeKeyfile::installed()) GTEST_SKIP() << "GNOME's custom keybindings are not installed";
  Session session;
  ASSERT_TRUE(session.startDaemon());
  const std::vector<std::vector<int>> cases = {{SIGHUP}, {SIGINT}, {SIGTERM, SIGHUP}};
  for (const auto& signals : cases) {
    SCOPED_TRACE(::testing::Message() << "first signal " << signals.front() << ", " << signals.size() << " in all");
    std::error_code error;
    fs::remove(session.folders.personalFile(), error);
    auto kavor = session.start();
    ASSERT_EQ(kavor->readLine(), "READY");
    {
      testing::InputContextField field(session.folders);
      ASSERT_TRUE(field.usable());
      ASSERT_TRUE(field.select("kavor"));
      field.type(testing::kavorKeys("minu ger "));
      ASSERT_EQ(field.model.utf8(), testing::script("minu ger "));
      ASSERT_TRUE(waitUntil([&] { return listsThePad(session.list()); }, 20s)) << session.list();
      ASSERT_FALSE(fs::exists(session.folders.personalFile()));
      for (int s : signals) ::kill(kavor->pid(), s);
      const auto status = kavor->wait();
      ASSERT_TRUE(status);
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    }
    EXPECT_NE(testing::slurp(session.folders.personalFile()).find(testing::script("ger")), std::string::npos);
    EXPECT_EQ(session.list(), usersOnly);
    EXPECT_TRUE(session.usersKept());
    EXPECT_FALSE(fs::exists(session.socket()));
  }
}

// Connections to the command socket that never say a word, as many as a peer can open: the
// program holds a few of them, not one descriptor each, and a command still reaches it; with
// few descriptors left below its limit, it holds one at a time.
TEST(ShortcutCommands, QuietConnectionsGetAFewDescriptorsAndACommandStillRuns) {
  if (!GnomeKeyfile::installed()) GTEST_SKIP() << "GNOME's custom keybindings are not installed";
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
  Session session;
  ASSERT_TRUE(session.startDaemon());
  auto kavor = session.start();
  ASSERT_EQ(kavor->readLine(), "READY");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(session.socket()); }, 20s));
  const fs::path fds = fs::path("/proc") / std::to_string(kavor->pid()) / "fd";
  // The connections on the command socket that the program holds: its sockets that the
  // system lists as connected at the socket's path.
  auto held = [&] {
    std::set<std::string> connected;
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string number, references, protocol, flags, type, state, inode, path;
      fields >> number >> references >> protocol >> flags >> type >> state >> inode >> path;
      if (state == "03" && path == session.socket().string()) connected.insert("socket:[" + inode + "]");
    }
    int n = 0;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator(fds, error)) {
      std::error_code readError;
      n += connected.count(fs::read_symlink(fd.path(), readError).string());
    }
    return n;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, session.socket().c_str(), sizeof address.sun_path - 1);
  auto connectQuietly = [&](int attempts) {
    std::vector<int> quiet;
    for (int i = 0; i < attempts; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) continue;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        quiet.push_back(fd);
      } else {
        ::close(fd);
      }
    }
    return quiet;
  };
  auto ended = [](const std::vector<int>& quiet) {
    size_t n = 0;
    for (int fd : quiet) {
      char c;
      n += ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    return n;
  };
  std::vector<int> quiet = connectQuietly(200);
  ASSERT_GT(quiet.size(), 16u);
  // It has ended all but a few, while they still wait for their time to run out.
  EXPECT_TRUE(waitUntil([&] { return ended(quiet) + 8 >= quiet.size(); }, 1500ms)) << ended(quiet);
  EXPECT_LE(held(), 8) << "connections the program holds";
  EXPECT_EQ(session.command("pad"), 0);
  for (int fd : quiet) ::close(fd);

  // Near its limit (the descriptors it has now, and 16 more): it holds one at a time.
  ASSERT_TRUE(waitUntil([&] { return held() == 0; }, 20s));
  int open = 0;
  std::error_code error;
  for ([[maybe_unused]] const auto& fd : fs::directory_iterator(fds, error)) ++open;
  ASSERT_EQ(testing::runToEnd({"/usr/bin/prlimit", "--pid", std::to_string(kavor->pid()),
                               "--nofile=" + std::to_string(open + 16)}, session.env), 0);
  quiet = connectQuietly(80);
  EXPECT_TRUE(waitUntil([&] { return ended(quiet) + 1 >= quiet.size(); }, 1500ms)) << ended(quiet);
  EXPECT_LE(held(), 1) << "connections the program holds";
  EXPECT_EQ(session.command("pad"), 0);
  for (int fd : quiet) ::close(fd);
  EXPECT_TRUE(kavor->running());
}

// After a crash: the engine's process is killed while a field types with it, GNOME's chosen
// input source being Kavor. The copy's watcher starts the program again, which finds the
// daemon without an engine and puts Kavor back: the field types with Kavor again without
// anyone choosing the source, and the pad shortcut works. A copy that ends cleanly is not
// started again.
TEST(EngineWatch, AKilledEngineComesBackAsTheChosenInputSource) {
  if (!GnomeKeyfile::installed()) GTEST_SKIP() << "GNOME's custom keybindings are not installed";
  Session session;
  GSettings* sources = g_settings_new_with_backend("org.gnome.desktop.input-sources", session.keyfile.backend);
  g_settings_set_value(sources, "mru-sources", g_variant_new_parsed("[('ibus', 'kavor'), ('xkb', 'us')]"));
  g_settings_sync();
  g_object_unref(sources);
  ASSERT_EQ(testing::runToEnd({KAVOR_PROGRAM, "--register"}, session.env), 0);
  ASSERT_TRUE(session.startDaemon());
  testing::InputContextField field(session.folders);
  ASSERT_TRUE(field.usable());
  ASSERT_TRUE(field.select("kavor"));
  field.type(testing::kavorKeys("minu "));
  ASSERT_EQ(field.model.utf8(), testing::script("minu "));
  ASSERT_TRUE(waitUntil([&] { return listsThePad(session.list()); }, 20s)) << session.list();
  const auto killed = copyOtherThan(session.folders, 0);
  ASSERT_TRUE(killed);

  ::kill(*killed, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return testing::gone(*killed); }, 10s));
  ASSERT_TRUE(waitUntil([&] { return copyOtherThan(session.folders, *killed).has_value() && field.engine() == "kavor"; }, 30s))
      << "the field's engine: \"" << field.engine() << "\"";
  field.type(testing::kavorKeys("ger "));
  EXPECT_EQ(field.model.utf8(), testing::script("minu ger "));
  EXPECT_TRUE(waitUntil([&] { return listsThePad(session.list()); }, 10s)) << session.list();
  EXPECT_EQ(session.command("pad"), 0);
  EXPECT_TRUE(session.usersKept());

  // A clean end: its watcher ends too, and nothing starts the program again.
  const auto again = copyOtherThan(session.folders, 0);
  ASSERT_TRUE(again);
  ::kill(*again, SIGTERM);
  EXPECT_TRUE(waitUntil([&] { return testing::gone(*again) && watchers(session.folders).empty(); }, 20s));
  EXPECT_TRUE(testing::copiesOf(Session::program(), &session.folders).empty());
}

}  // namespace
}  // namespace kavor
