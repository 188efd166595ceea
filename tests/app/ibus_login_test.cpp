// Kavor registered once stays in IBus at every later login: IBus started as a new login
// starts it, with private HOME folders and the daemon's address found through them, never
// the machine's own session.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "app/startup/user_files.h"
#include "app_test_support.h"
#include "child_process.h"
#include "desktop_scene.h"
#include "input_context_field.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PrivateDaemon;
using testing::PrivateFolders;
using testing::waitUntil;

constexpr const char* gnomeUnit = "/usr/lib/systemd/user/org.freedesktop.IBus.session.GNOME.service";
constexpr const char* environmentGenerator = "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator";
constexpr const char* daemonOptions[] = {"--panel=disable", "--config=disable", "--emoji-extension=disable"};

// A user's login on this machine: a home of its own (with a blank in its name), the XDG folders
// in it at their standard places, and nothing of the test's IBus, display or session bus.
struct Login {
  PrivateFolders folders;
  fs::path home = folders.root / "a home";
  Login() { fs::create_directories(home); }

  // The changes to the test's environment for a program of the user's session.
  std::map<std::string, std::string> session() const {
    auto env = folders.environment();
    env["HOME"] = home.string();
    for (const char* unset : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "IBUS_ADDRESS",
                              "IBUS_COMPONENT_PATH", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
      env[unset] = "";
    }
    return env;
  }
  fs::path components() const { return home / ".local/share/ibus/component"; }

  // The engines the session's daemon offers; none when no daemon answers.
  std::optional<std::vector<std::string>> engines(const std::map<std::string, std::string>& env) const {
    ChildProcess list({"/bin/sh", "-c", "ibus list-engine --name-only >&3 || echo FAILED >&3"}, env, true);
    std::vector<std::string> names;
    while (auto line = list.readLine(10s)) names.push_back(*line);
    list.wait();
    if (names.empty() || names.back() == "FAILED") return std::nullopt;
    return names;
  }
  bool offers(const std::map<std::string, std::string>& env, const std::string& engine) const {
    auto names = engines(env);
    return names && std::find(names->begin(), names->end(), engine) != names->end();
  }
  // Every daemon of this login, ended by its process id: those the address files name, and
  // any other with this home (a daemon that restarted itself with --daemonize runs on in a
  // new process, which writes its address file a moment later).
  void endDaemons() const {
    std::vector<pid_t> daemons;
    std::error_code error;
    for (const auto& file : fs::directory_iterator(home / ".config/ibus/bus", error)) {
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("IBUS_DAEMON_PID=", 0) == 0) daemons.push_back(std::stoi(line.substr(16)));
      }
      fs::remove(file.path(), error);
    }
    const std::string ours = std::string(1, '\0') + "HOME=" + home.string() + '\0';
    for (const auto& [pid, arguments] : testing::copiesOf("/usr/bin/ibus-daemon", nullptr)) {
      if (testing::slurp(fs::path("/proc") / std::to_string(pid) / "environ").find(ours) != std::string::npos)
        daemons.push_back(pid);
    }
    for (pid_t pid : daemons) ::kill(pid, SIGTERM);
    for (pid_t pid : daemons) waitUntil([&] { return testing::gone(pid); }, 10s);
  }
};

std::string textOf(const fs::path& file) { return testing::slurp(file); }

// The lines of a command's standard output.
std::vector<std::string> outputOf(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" >&3", "sh"});
  return testing::linesOf(std::move(argv), env);
}

int registerKavor(const std::map<std::string, std::string>& env) {
  return testing::runToEnd({KAVOR_PROGRAM, "--register"}, env);
}

// The command line of the unit GNOME starts IBus with.
std::vector<std::string> gnomeCommand() {
  std::ifstream unit(gnomeUnit);
  for (std::string line; std::getline(unit, line);) {
    if (line.rfind("ExecStart=", 0) != 0) continue;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(line.c_str() + 10, nullptr, &argv, nullptr)) return {};
    std::vector<std::string> words(argv, argv + g_strv_length(argv));
    g_strfreev(argv);
    return words;
  }
  return {};
}

// GNOME, on Wayland or X11: IBus runs from GNOME's systemd user unit, whose environment is the
// user manager's: the few variables a login gives it and what systemd's environment.d
// generator reads from the user's files. The cache an earlier login left (written before Kavor
// was registered) does not hide Kavor either.
TEST(IbusLogin, GnomesIBusUnitFindsKavorAtTheNextLogin) {
  const std::vector<std::string> command = gnomeCommand();
  if (command.empty() || !fs::exists(environmentGenerator)) GTEST_SKIP() << "no GNOME unit or environment generator";
  Login login;
  const std::vector<std::string> manager = {"HOME=" + login.home.string(), "PATH=/usr/local/bin:/usr/bin:/bin",
                                            "XDG_RUNTIME_DIR=" + (login.folders.root / "run").string(),
                                            "LANG=C.UTF-8", "XDG_SESSION_TYPE=wayland"};
  // IBus as the unit starts it, in nothing but the manager's environment and the generator's.
  auto loginDaemon = [&](std::vector<std::string> generated) {
    std::vector<std::string> argv{"/usr/bin/env", "-i"};
    argv.insert(argv.end(), manager.begin(), manager.end());
    argv.insert(argv.end(), generated.begin(), generated.end());
    argv.insert(argv.end(), command.begin(), command.end());
    return std::make_unique<ChildProcess>(argv, std::map<std::string, std::string>{});
  };
  auto generate = [&] {
    std::vector<std::string> argv{"/usr/bin/env", "-i"};
    argv.insert(argv.end(), manager.begin(), manager.end());
    argv.push_back(environmentGenerator);
    std::vector<std::string> assignments;
    for (const std::string& line : outputOf(argv, {})) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      gchar* value = g_shell_unquote(line.c_str() + eq + 1, nullptr);
      assignments.push_back(line.substr(0, eq + 1) + (value ? value : ""));
      g_free(value);
    }
    return assignments;
  };
  const auto session = login.session();

  // A login before Kavor was registered.
  {
    auto daemon = loginDaemon(generate());
    ASSERT_TRUE(waitUntil([&] { return login.engines(session).has_value(); }));
    EXPECT_FALSE(login.offers(session, "kavor"));
    login.endDaemons();
    daemon->wait();
  }

  ASSERT_EQ(registerKavor(session), 0);
  EXPECT_TRUE(fs::exists(login.components() / "kavor.xml"));

  // The next login.
  const std::vector<std::string> generated = generate();
  const std::string path = "IBUS_COMPONENT_PATH=" + login.components().string() + ":/usr/share/ibus/component";
  EXPECT_TRUE(std::find(generated.begin(), generated.end(), path) != generated.end())
      << textOf(login.home / ".config/environment.d/90-kavor-ibus.conf");
  auto daemon = loginDaemon(generated);
  ASSERT_TRUE(waitUntil([&] { return login.engines(session).has_value(); }));
  const auto engines = login.engines(session).value_or(std::vector<std::string>{});
  for (const char* engine : {"kavor", "kavor-mns", "xkb:us::eng"}) {
    EXPECT_TRUE(std::find(engines.begin(), engines.end(), engine) != engines.end()) << engine;
  }
  login.endDaemons();
  daemon->wait();
}

// The command of the autostart entry, read as a session reads it.
std::vector<std::string> autostartCommand(const fs::path& entry) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> words;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr) &&
      g_key_file_get_boolean(file, "Desktop Entry", "Hidden", nullptr) == FALSE) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      words.assign(argv, argv + g_strv_length(argv));
      g_strfreev(argv);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return words;
}

// Other X11 desktops (Xfce, MATE, KDE on X11): their start scripts run IBus without the
// environment of systemd's user manager, or nothing runs it at all. The autostart entry that
// registering wrote starts it, or restarts it with Kavor's component folder.
TEST(IbusLogin, AnX11LoginsAutostartEntryStartsOrRestartsIBusWithKavor) {
  Login login;
  testing::DesktopScene scene(login.folders);
  ASSERT_EQ(scene.startDisplay(), "");
  auto session = login.session();
  session["DISPLAY"] = scene.env["DISPLAY"];
  ASSERT_EQ(registerKavor(session), 0);
  const auto command = autostartCommand(login.home / ".config/autostart/kavor-ibus.desktop");
  ASSERT_EQ(command, (std::vector<std::string>{KAVOR_PROGRAM, "--start-ibus"}));
  auto atLogin = [&] { return testing::runToEnd(command, session); };

  // The session's scripts started IBus without the path, and its cache no longer holds Kavor
  // (IBus's own folder changed since, as after a package update).
  std::vector<std::string> plain{"/usr/bin/ibus-daemon", "--xim", "--cache=refresh"};
  plain.insert(plain.end(), std::begin(daemonOptions), std::end(daemonOptions));
  ChildProcess scripts(plain, session);
  ASSERT_TRUE(waitUntil([&] { return login.engines(session).has_value(); }));
  ASSERT_FALSE(login.offers(session, "kavor"));
  EXPECT_EQ(atLogin(), 0);
  EXPECT_TRUE(login.offers(session, "kavor"));
  EXPECT_TRUE(login.offers(session, "kavor-mns"));
  EXPECT_TRUE(scripts.wait(10s)) << "the daemon without Kavor was not replaced";
  // The next login finds it offered: nothing is restarted.
  EXPECT_EQ(atLogin(), 0);
  EXPECT_TRUE(login.offers(session, "kavor"));
  login.endDaemons();

  // Nothing started IBus.
  ASSERT_FALSE(login.engines(session).has_value());
  EXPECT_EQ(atLogin(), 0);
  EXPECT_TRUE(login.offers(session, "kavor"));
  login.endDaemons();
}

// Registering in a session whose IBus runs without Kavor replaces it with one of the same
// options and the path; a daemon that offers Kavor (the install service registers after every
// update) restarts itself with what it had.
TEST(IbusLogin, RegisteringReplacesADaemonThatLacksKavorAndRestartsOneThatHasIt) {
  Login login;
  const auto session = login.session();
  std::vector<std::string> plain{"/usr/bin/ibus-daemon", "--cache=none"};
  plain.insert(plain.end(), std::begin(daemonOptions), std::end(daemonOptions));
  ChildProcess running(plain, session);
  ASSERT_TRUE(waitUntil([&] { return login.engines(session).has_value(); }));
  ASSERT_FALSE(login.offers(session, "kavor"));

  ASSERT_EQ(registerKavor(session), 0);
  EXPECT_TRUE(login.offers(session, "kavor"));
  EXPECT_TRUE(running.wait(10s)) << "the daemon without Kavor was not replaced";
  const fs::path address = login.home / ".config/ibus/bus";
  auto daemonPid = [&] {
    std::error_code error;
    for (const auto& file : fs::directory_iterator(address, error)) {
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("IBUS_DAEMON_PID=", 0) == 0) return line.substr(16);
      }
    }
    return std::string();
  };
  const std::string replaced = daemonPid();
  ASSERT_NE(replaced, "");
  // Its own options stayed (no panel, no config), with the component path.
  const std::string arguments = textOf("/proc/" + replaced + "/cmdline");
  EXPECT_NE(arguments.find("--panel=disable"), std::string::npos);
  EXPECT_NE(arguments.find("--cache=refresh"), std::string::npos);
  EXPECT_EQ(arguments.find("--cache=none"), std::string::npos);
  EXPECT_NE(textOf("/proc/" + replaced + "/environ").find("IBUS_COMPONENT_PATH=" + login.components().string() + ":/usr/share/ibus/component"),
            std::string::npos);

  // Asked to restart, it runs its program again with the same options and environment (with
  // --daemonize, in a new process) and offers Kavor again.
  ASSERT_EQ(registerKavor(session), 0);
  std::string restarted;
  EXPECT_TRUE(waitUntil([&] {
    restarted = daemonPid();
    return !restarted.empty() && restarted != replaced && login.offers(session, "kavor");
  }, 10s)) << "the daemon did not restart";
  if (!restarted.empty()) {
    EXPECT_EQ(textOf("/proc/" + restarted + "/cmdline"), arguments);
    EXPECT_NE(textOf("/proc/" + restarted + "/environ").find("IBUS_COMPONENT_PATH=" + login.components().string()),
              std::string::npos);
  }
  login.endDaemons();
}

// Where a systemd user unit runs IBus (GNOME), registering puts the path in the user manager's
// environment and restarts the unit. systemd's user manager does not run on this machine: a
// stand-in `systemctl` answers for it, records what it was asked and restarts the daemon with
// the environment it was given, as the unit would.
TEST(IbusLogin, RegisteringRestartsIBusThroughItsSystemdUnit) {
  Login login;
  auto session = login.session();
  const fs::path bin = login.folders.root / "bin";
  const fs::path asked = login.folders.root / "systemctl.log";
  fs::create_directories(bin);
  std::ofstream(bin / "systemctl")
      << "#!/bin/sh\n"
         "echo \"$*\" >> \"$STAND_IN_LOG\"\n"
         "case \"$2\" in\n"
         "  is-active) [ \"$4\" = org.freedesktop.IBus.session.GNOME.service ] ;;\n"
         "  show-environment) echo HOME=\"$HOME\"; echo IBUS_COMPONENT_PATH=/opt/other/component ;;\n"
         "  set-environment) echo \"$3\" > \"$STAND_IN_LOG.env\" ;;\n"
         "  restart) env \"$(cat \"$STAND_IN_LOG.env\")\" ibus-daemon --replace --daemonize --cache=refresh "
         "--panel=disable --config=disable --emoji-extension=disable ;;\n"
         "esac\n";
  fs::permissions(bin / "systemctl", fs::perms::owner_all);
  session["PATH"] = bin.string() + ":" + std::getenv("PATH");
  session["STAND_IN_LOG"] = asked.string();

  std::vector<std::string> plain{"/usr/bin/ibus-daemon", "--cache=none"};
  plain.insert(plain.end(), std::begin(daemonOptions), std::end(daemonOptions));
  ChildProcess unit(plain, session);
  ASSERT_TRUE(waitUntil([&] { return login.engines(session).has_value(); }));
  ASSERT_EQ(registerKavor(session), 0);
  EXPECT_TRUE(login.offers(session, "kavor"));
  EXPECT_TRUE(unit.wait(10s));
  const std::string unitName = "org.freedesktop.IBus.session.GNOME.service";
  EXPECT_EQ(textOf(asked), "--user show-environment\n--user set-environment IBUS_COMPONENT_PATH=" +
                               login.components().string() + ":/opt/other/component\n--user is-active --quiet " +
                               unitName + "\n--user restart " + unitName + "\n");
  login.endDaemons();
}

// The process that started `pid`.
pid_t parentOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("PPid:", 0) == 0) return std::stoi(line.substr(5));
  }
  return -1;
}

// The login item never runs an engine of its own beside the one IBus runs: at a login it has
// the session's IBus start Kavor's component (the engine IBus itself runs, from the component's
// command), the input source left as it was; where Kavor runs already, it ends and leaves that
// one be. An entry of an older build, which ran the engine itself, is brought up to date by the
// program as it starts, the user's own keys kept.
TEST(IbusLogin, TheLoginItemHasIBusStartItsOneEngine) {
  PrivateFolders folders;
  const auto env = folders.environment();
  ASSERT_EQ(registerKavor(env), 0);
  const fs::path entry = folders.root / "config/autostart/kavor.desktop";
  fs::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Kavor\nExec=\"" KAVOR_PROGRAM "\" --ibus\n"
                          "X-GNOME-Autostart-enabled=true\nX-Users-Own=kept\nNoDisplay=true\n";
  fs::create_directories(folders.dataHome() / "Preferences");
  std::ofstream(folders.dataHome() / "Preferences/zz.tesk.inputmethod.kavor.json") << "{\"loginItemOffered\": true}";
  auto engines = [&] { return testing::copiesOf(KAVOR_PROGRAM, &folders); };
  // The login item as the session runs it: it ends by itself.
  auto loginItem = [&] {
    ChildProcess item(autostartCommand(entry), env);
    const auto status = item.wait(20s);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  };
  auto globalEngine = [&] { return outputOf({"/bin/sh", "-c", "ibus engine 2>/dev/null || echo none"}, env); };

  // Kavor chosen as the input source: the daemon starts it.
  {
    PrivateDaemon daemon(folders);
    ASSERT_TRUE(daemon.ready());
    testing::InputContextField field(folders);
    ASSERT_TRUE(field.usable());
    ASSERT_TRUE(field.select("kavor"));
    field.type(testing::kavorKeys("sara "));
    EXPECT_EQ(field.model.utf8(), testing::script("sar-a "));
    EXPECT_TRUE(waitUntil([&] {
      const auto command = autostartCommand(entry);
      return command.size() == 2 && command[1] == "--start-engine";
    })) << textOf(entry);
    EXPECT_NE(textOf(entry).find("X-Users-Own=kept\n"), std::string::npos) << textOf(entry);
    const auto running = engines();
    ASSERT_EQ(running.size(), 1u);
    // The login item, with Kavor running: no second copy.
    EXPECT_EQ(loginItem(), 0);
    EXPECT_EQ(engines(), running);
    daemon.process().signal(SIGTERM);
    daemon.process().wait();
    testing::endCopiesOf(KAVOR_PROGRAM, &folders);
  }

  // The next login, before anything chose Kavor: the login item has the daemon start it.
  fs::remove(folders.socket());
  PrivateDaemon daemon(folders);
  ASSERT_TRUE(daemon.ready());
  const auto before = globalEngine();
  EXPECT_EQ(loginItem(), 0);
  ASSERT_TRUE(waitUntil([&] { return engines().size() == 1; }, 20s));
  const auto started = engines();
  const auto& [pid, arguments] = *started.begin();
  EXPECT_NE(arguments.find(" --ibus"), std::string::npos) << arguments;
  EXPECT_EQ(parentOf(pid), daemon.process().pid());
  EXPECT_EQ(globalEngine(), before) << "the input source changed";
  // Choosing Kavor now is served by that engine.
  {
    testing::InputContextField field(folders);
    ASSERT_TRUE(field.usable());
    ASSERT_TRUE(field.select("kavor"));
    field.type(testing::kavorKeys("minu "));
    EXPECT_EQ(field.model.utf8(), testing::script("minu "));
  }
  EXPECT_EQ(engines(), started);
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  testing::endCopiesOf(KAVOR_PROGRAM, &folders);
}

// Registering keeps what the user chose of the files it writes: an autostart entry turned off
// stays off (and is told), a link stays a link, with the file it leads to written. A file that
// cannot be written is told with its reason, and the registration fails; nothing is made
// through a link into a folder that is not there.
TEST(IbusLogin, RegisteringKeepsWhatTheUserChoseAndTellsEveryFailure) {
  struct Case {
    const char* name;
    std::function<void(const Login&)> prepare;
    int status;
    const char* told;  // in what the program says on standard error; empty: nothing
    std::function<void(const Login&)> check;
  };
  const auto config = [](const Login& l) { return l.home / ".config"; };
  const auto entryOf = [&](const Login& l) { return config(l) / "autostart/kavor-ibus.desktop"; };
  const auto environmentOf = [&](const Login& l) { return config(l) / "environment.d/90-kavor-ibus.conf"; };
  const auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  };
  const auto link = [](const fs::path& place, const fs::path& to) {
    fs::create_directories(place.parent_path());
    fs::create_symlink(to, place);
  };
  const std::vector<std::string> command{KAVOR_PROGRAM, "--start-ibus"};
  const Case cases[] = {
      {"an entry the user hid",
       [&](const Login& l) { write(entryOf(l), "[Desktop Entry]\nExec=/old/Kavor --start-ibus\nHidden=true\n"); }, 0,
       "is turned off and stays off",
       [&](const Login& l) {
         EXPECT_NE(textOf(entryOf(l)).find("Hidden=true\n"), std::string::npos) << textOf(entryOf(l));
         EXPECT_EQ(UserFiles::Entry::command(entryOf(l)), command);
       }},
      {"an entry GNOME turned off",
       [&](const Login& l) {
         write(entryOf(l), "[Desktop Entry]\nExec=/old/Kavor --start-ibus\nX-GNOME-Autostart-enabled=false\n");
       },
       0, "is turned off and stays off",
       [&](const Login& l) {
         EXPECT_FALSE(UserFiles::Entry::startsAtLogin(entryOf(l))) << textOf(entryOf(l));
         EXPECT_EQ(UserFiles::Entry::command(entryOf(l)), command);
       }},
      {"a dotfile manager's links",
       [&](const Login& l) {
         write(l.home / "dotfiles/env.conf", "# mine\n");
         link(environmentOf(l), l.home / "dotfiles/env.conf");
         link(entryOf(l), "../../dotfiles/autostart.desktop");  // relative, to a file not yet there
         link(l.components() / "kavor.xml", l.home / "dotfiles/kavor.xml");
       },
       0, "",
       [&](const Login& l) {
         for (const fs::path& place : {environmentOf(l), entryOf(l), l.components() / "kavor.xml"}) {
           EXPECT_TRUE(fs::is_symlink(place)) << place;
         }
         EXPECT_NE(textOf(l.home / "dotfiles/env.conf").find("IBUS_COMPONENT_PATH=\"" + l.components().string()),
                   std::string::npos);
         EXPECT_EQ(UserFiles::Entry::command(l.home / "dotfiles/autostart.desktop"), command);
         EXPECT_NE(textOf(l.home / "dotfiles/kavor.xml").find(" --ibus</exec>"), std::string::npos);
       }},
      {"a link onto a drive that is not mounted",
       [&](const Login& l) { link(environmentOf(l), l.home / "drive/environment.d/kavor.conf"); }, 1,
       "could not be written: it links to",
       [&](const Login& l) {
         EXPECT_FALSE(fs::exists(l.home / "drive"));
         EXPECT_TRUE(fs::is_symlink(environmentOf(l)));
         EXPECT_TRUE(fs::exists(l.components() / "kavor.xml"));
         EXPECT_EQ(UserFiles::Entry::command(entryOf(l)), command);
       }},
      {"a loop of links",
       [&](const Login& l) {
         link(entryOf(l), "kavor-ibus.other");
         link(entryOf(l).parent_path() / "kavor-ibus.other", "kavor-ibus.desktop");
       },
       1, "loop of symbolic links", [&](const Login& l) { EXPECT_TRUE(fs::is_symlink(entryOf(l))); }},
      {"an engine cache IBus cannot write", [&](const Login& l) { write(l.home / ".cache/ibus", "a file"); }, 1,
       "engine cache", [&](const Login&) {}},
      {"a component folder that cannot be made", [&](const Login& l) { write(l.home / ".local/share/ibus", "a file"); },
       1, "the component description", [&](const Login& l) { EXPECT_FALSE(fs::exists(environmentOf(l))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Login login;
    c.prepare(login);
    const testing::Ran ran =
        testing::runWithOutput({KAVOR_PROGRAM, "--register"}, login.session(), login.folders.root);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    if (*c.told == '\0') {
      EXPECT_EQ(ran.err, "");
    } else {
      EXPECT_NE(ran.err.find(std::string("Kavor: ")), std::string::npos) << ran.err;
      EXPECT_NE(ran.err.find(c.told), std::string::npos) << ran.err;
    }
    c.check(login);
  }
}

}  // namespace
}  // namespace kavor
