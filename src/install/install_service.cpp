/*
 * Carries out what the application asks of the install service over one connection: checking for,
 * installing and restoring builds, moving the old support folder, keeping and showing pictures,
 * and removing the old font. The three update operations make a fresh updater, take the
 * working-folder lock, act, and answer through the reply callback. That updater's downloads travel
 * back over the same connection, which is why a check moves to a thread of its own. After an
 * install or a restore the bundle may be registered and the application started as a detached
 * process.
 */
#include "install/install_service.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "platform/system/log.h"
#include "platform/files/paths.h"
#include "update/updaters/app_swap.h"
#include "update/link/helper_transport.h"
#include "update/files/kept.h"
#include "update/link/service_wire.h"
#include "update/transport/update_settings.h"
#include "update/files/pictures_folder.h"

extern char** environ;

namespace kavor {

namespace fs = std::filesystem;

namespace {

// Check, install and restore change one working folder: they run one at a time, in this
// process (the mutex) and across processes (the lock file), so an overlapping check never
// removes what another operation holds.
std::mutex gUpdateLock;

class WorkingFolderLock {
 public:
  explicit WorkingFolderLock(const fs::path& folder) : guard_(gUpdateLock) {
    // Close-on-exec matters: a flock lasts until every copy of its descriptor is closed, so an
    // application started while the lock is held would otherwise keep it for its whole run.
    fd_ = ::open((folder / "service.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~WorkingFolderLock() {
    // Closing drops the file lock; the mutex follows, since members are destroyed after this body.
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// Runs a program and waits for it; its exit status, or -1.
int runAndWait(const std::vector<std::string>& args) {
  // The pointers borrow the strings of args, which must outlive the spawn; the null entry ends the
  // list.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // No PATH search here, so the first argument must be a path; a failed spawn leaves no child to
  // wait for.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // Exit status 3 gives 3; a child killed by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a program that outlives this service and is not its child.
bool startDetached(const std::vector<std::string>& args) {
  // Built before the fork: in the child of a threaded process an allocation could wait forever on
  // a heap lock that another thread held.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    ::setsid();
    // The second fork lets the middle process exit at once, so the program is handed to another
    // parent and this service has only the middle one to reap.
    pid_t child = ::fork();
    // The raw system call: a sanitizer's exit hook would judge the threads this copy of a
    // threaded process only seems to have.
    if (child != 0) ::syscall(SYS_exit_group, child < 0 ? 1 : 0);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // True means the second fork succeeded, not that the program ran: a failed execve ends the
  // grandchild with 127, which is not reported here.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string failedReply() { return CheckReply{CheckReply::Kind::failed, std::nullopt, std::nullopt}.encoded(); }

// Runs a program found on PATH and waits for it; true when it ran and exited with 0.
bool runFromPath(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Unlike runAndWait, this searches PATH, so a bare name such as xdg-open works.
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Selects the files in the desktop's file viewer (FileManager1 on the session bus).
bool showItemsOnBus(const std::vector<fs::path>& files) {
  // GLib needs this null before each call that may set it. The second call can share it because it
  // is reached only when the first one succeeded.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    logLine(std::string("reveal: ") + (error ? error->message : "no session bus"));
    if (error) g_error_free(error);
    return false;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& f : files) {
    // Null when the path is not absolute, for example; that file is then left out of the list.
    gchar* uri = g_filename_to_uri(f.c_str(), nullptr, nullptr);
    if (uri) {
      g_variant_builder_add(&uris, "s", uri);
      g_free(uri);
    }
  }
  // g_variant_new uses up the builder, and the call takes over the resulting floating value, so
  // neither is freed here. The wait for an answer ends after 10,000 ms.
  GVariant* result = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                 "org.freedesktop.FileManager1", "ShowItems",
                                                 g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                 10'000, nullptr, &error);
  bool shown = result != nullptr;
  if (result) g_variant_unref(result);
  if (error) {
    logLine(std::string("reveal: ") + error->message);
    g_error_free(error);
  }
  g_object_unref(bus);
  return shown;
}

// Shows the files in the desktop's file manager: selected, through FileManager1; else, where
// no file manager answers on the bus, their folder opened with xdg-open. False when neither
// shows them.
bool showItems(const std::vector<fs::path>& files) {
  // Also keeps front() below from being called on an empty list.
  if (files.empty()) return false;
  if (showItemsOnBus(files)) return true;
  const bool opened = runFromPath({"xdg-open", files.front().parent_path().native()});
  if (!opened) logLine("reveal: xdg-open failed");
  return opened;
}

}  // namespace

InstallService::InstallService(fs::path app, std::weak_ptr<IpcConnection> connection)
    : app_(std::move(app)), connection_(std::move(connection)) {}

std::optional<fs::path> InstallService::workingFolder() const {
  fs::path parent = app_.parent_path();
  if (parent.filename() != "Input Methods") return std::nullopt;
  if (::access(parent.c_str(), W_OK) != 0) return std::nullopt;
  if (!Helpers::build(app_)) return std::nullopt;
  // Created here, even though the method only seems to ask a question, because WorkingFolderLock
  // opens its lock file inside this folder.
  fs::path folder = Paths::applicationSupport() / Helpers::installService;
  std::error_code error;
  fs::create_directories(folder, error);
  return folder;
}

bool InstallService::registerApp(const fs::path& app) {
  return runAndWait({Helpers::appExecutable(app).native(), "--register"}) == 0;
}

void InstallService::registerAndStart(std::optional<pid_t> after) const {
  std::error_code error;
  // Both sides are resolved first, so a symbolic link or a different spelling of the same folder
  // still matches. A bundle elsewhere is not registered.
  if (fs::weakly_canonical(app_.parent_path(), error) == fs::weakly_canonical(Paths::inputMethods(), error)) {
    registerApp(app_);
  }
  // The client's process id goes to the new copy: 4711 gives "--after 4711". Without an id nothing
  // is started, and a failed start is only logged, so the operation still counts as done.
  if (after && !startDetached({Helpers::appExecutable(app_).native(), "--after", std::to_string(*after)})) {
    logLine("relaunch: the application could not be started");
  }
}

std::optional<AppUpdater> InstallService::updater() const {
  auto folder = workingFolder();
  auto build = Helpers::build(app_);
  auto api = Url::parse(UpdateSettings::api());
  if (!folder || !build || !api) return std::nullopt;
  // Every download goes back to the application over this connection.
  std::weak_ptr<IpcConnection> relay = connection_;
  // Captures only the weak pointer, so the transport does not keep the connection alive; once it
  // is gone, a download answers noAnswer.
  auto transport = std::make_shared<HelperTransport>(*api, [relay](const std::string& path, bool counted, int64_t limit) {
    auto connection = relay.lock();
    if (!connection) return FetchAnswer{std::nullopt, Helpers::noAnswer};
    // Shared because std::function needs a copyable callback and a promise can only be moved. The
    // caller then blocks on the future, so this must not run on the thread that delivers the
    // answers.
    auto answer = std::make_shared<std::promise<FetchAnswer>>();
    auto future = answer->get_future();
    FetchingProxy(connection).get(path, counted, limit, [answer](FetchAnswer a) { answer->set_value(std::move(a)); });
    return future.get();
  });
  return AppUpdater(*folder, *build, api->text(), Helpers::runningSystem(), transport);
}

void InstallService::checkWithForce(bool force, std::function<void(std::string)> reply) {
  auto updating = connection_.expired() ? std::nullopt : updater();
  if (!updating) return reply(failedReply());
  // The check waits for downloads relayed over this connection: it runs on its own thread so
  // the connection stays free to deliver their answers.
  std::thread([updating = std::move(*updating), force, reply = std::move(reply)] {
    // Taken on the new thread, so waiting for another operation does not hold up the connection.
    // The thread owns its updater and never touches this object, which may be gone by then.
    WorkingFolderLock lock(updating.directory());
    reply(CheckReply::of(updating.check(force)).encoded());
  }).detach();
}

void InstallService::installWithBuild(int64_t build, bool relaunch, std::function<void(bool)> reply) {
  auto connection = connection_.lock();
  auto updating = connection ? updater() : std::nullopt;
  if (!updating) return reply(false);
  WorkingFolderLock lock(updating->directory());
  // Read under the lock, so an overlapping check cannot change the staged build between this test
  // and the install.
  auto ready = updating->staged();
  // Only the build asked for is installed: a request for 42 while 43 is staged answers false.
  if (!ready || ready->release.build != build) return reply(false);
  pid_t client = connection->peerPid();
  try {
    updating->install(*ready, app_);
  } catch (const std::exception& e) {
    logLine("install " + std::to_string(build) + ": " + e.what());
    return reply(false);
  } catch (const AppSwap::Failure& f) {
    logLine("install " + std::to_string(build) + ": " + std::strerror(f.code));
    return reply(false);
  }
  // Reached only after a successful install; without relaunch the bundle may still be registered,
  // but no new copy is started.
  registerAndStart(relaunch ? std::optional<pid_t>(client) : std::nullopt);
  reply(true);
}

void InstallService::restorePrevious(std::function<void(int64_t)> reply) {
  auto connection = connection_.lock();
  auto updating = connection ? updater() : std::nullopt;
  if (!updating) return reply(0);
  WorkingFolderLock lock(updating->directory());
  pid_t client = connection->peerPid();
  // Noted before the restore, so the log names the build that was running.
  const std::string running = std::to_string(updating->build());
  int64_t restored = 0;
  try {
    restored = updating->restorePrevious(app_);
  } catch (const std::exception& e) {
    logLine("build " + running + " kept failing, and there is nothing to put back: " + e.what());
    return reply(0);
  } catch (const AppSwap::Failure& f) {
    logLine("build " + running + " kept failing, and there is nothing to put back: " + std::strerror(f.code));
    return reply(0);
  }
  logLine("build " + running + " kept failing; put " + std::to_string(restored) + " back");
  // The client's id is passed unconditionally, so a restore relaunches the application, unlike an
  // install, where the caller chooses.
  registerAndStart(client);
  reply(restored);
}

void InstallService::reconcileOldFolder(std::function<void(bool)> reply) {
  std::string id = Helpers::identifier(app_).value_or(Kept::bundleIdentifier);
  auto result = Kept::reconcile(Paths::dataHome(), id);
  if (result.kind == Kept::Reconciled::Kind::moved) {
    // Joins names with a comma only between them: a and b give "a, b".
    const auto list = [](const std::vector<std::string>& names) {
      std::string text;
      for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
      return text;
    };
    // What became of every file of the user's: moved, kept aside under a new name, or (only
    // the same bytes, or what the updaters fetch again) left to go with the old folder.
    std::string line = "the old folder " + Kept::support(Paths::dataHome(), id).string() +
                       " was moved into the support folder and removed";
    line += result.names.empty() ? "; no file of it was moved" : "; moved: " + list(result.names);
    if (!result.keptAside.empty()) {
      std::string kept;
      for (const auto& k : result.keptAside)
        kept += (kept.empty() ? "" : ", ") + k.name + (k.fromOldFolder ? " of the old folder" : " of the support folder") +
                " as " + k.keptAs;
      line += "; kept aside under set-aside names, beside a newer copy or a file of the same name: " + kept;
    }
    if (!result.left.empty()) line += "; left with the old folder (the same as the support folder's, or older copies "
                                      "the updates fetch again): " + list(result.left);
    logLine(line);
  } else if (result.kind == Kept::Reconciled::Kind::failed) {
    logLine("the old folder could not be moved into the support folder: " + result.failure);
  }
  // Only a failure answers false; an outcome that is neither moved nor failed is not logged and
  // answers true.
  reply(result.kind != Kept::Reconciled::Kind::failed);
}

void InstallService::keepPicture(std::string data, const std::string& name,
                                 std::function<void(std::optional<std::string>)> reply) {
  // An exception from saving becomes an empty answer and a log line, so it does not reach the
  // caller.
  try {
    reply(PicturesFolder::save(data, name, PicturesFolder::folder(Paths::pictures())));
  } catch (const std::exception& e) {
    logLine(name + " not kept in Pictures: " + e.what());
    reply(std::nullopt);
  }
}

void InstallService::revealPictures(const std::vector<std::string>& names, std::function<void(bool)> reply) {
  auto files = PicturesFolder::existing(names, PicturesFolder::folder(Paths::pictures()));
  if (!files) return reply(false);
  reply(showItems(*files));
}

void InstallService::removeOldFont(std::function<void(bool)> reply) {
  fs::path font = Paths::fonts() / OldFont::fileName;
  std::error_code error;
  // Looks at the entry itself, so a dangling symbolic link still counts as present and the link,
  // not its target, is removed. A font already absent counts as success.
  if (!fs::exists(fs::symlink_status(font, error))) return reply(true);
  reply(fs::remove(font, error) && !error);
}

}  // namespace kavor
