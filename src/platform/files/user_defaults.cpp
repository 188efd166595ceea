#include "platform/files/user_defaults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/system/log.h"
#include "platform/files/paths.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

bool readsTrue(const std::string& text) {
  std::string t;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (t == "yes" || t == "true" || t == "y" || t == "t") return true;
  if (t.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  return end != nullptr && *end == '\0' && v != 0;
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserDefaults::fileFor(const std::string& bundleIdentifier) {
  return Paths::library() / "Preferences" / (bundleIdentifier + ".json");
}

UserDefaults& UserDefaults::standard() {
  // One instance per file: tests move the home folder, and each home has its own defaults.
  static std::mutex lock;
  static std::map<std::filesystem::path, std::unique_ptr<UserDefaults>> instances;
  std::filesystem::path file = fileFor(Paths::bundleIdentifier);
  std::lock_guard guard(lock);
  auto& slot = instances[file];
  if (!slot) slot = std::make_unique<UserDefaults>(file);
  return *slot;
}

UserDefaults::Contents UserDefaults::parse(std::string_view bytes) {
  Contents contents;
  // An empty file holds nothing that a write could lose.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }))
    return contents;
  // Texts that are not UTF-8 read with U+FFFD, as every conversion here does; the file is
  // then no longer what a write would give back, so it is not whole.
  const std::string text = fromScalars(toScalars(bytes));
  contents.whole = text == bytes;
  // The members of the outermost object are taken as each one ends, so that a file cut off
  // or damaged in the middle still gives the members before the damage.
  bool rootIsObject = false;
  std::string key;
  const auto member = [&](int depth, Value::parse_event_t event, Value& parsed) {
    using Event = Value::parse_event_t;
    if (depth == 0 && event == Event::object_start) rootIsObject = true;
    if (depth != 1 || !rootIsObject) return true;
    if (event == Event::key) {
      key = parsed.get<std::string>();
    } else if (event == Event::value || event == Event::object_end || event == Event::array_end) {
      contents.values[key] = parsed;
    }
    return true;
  };
  const Value all = Value::parse(text, member, false);
  if (all.is_discarded() || !all.is_object()) contents.whole = false;
  return contents;
}

int UserDefaults::readLocked(const std::filesystem::path& target) {
  const std::optional<FileMark> mark = FileMark::of(target);
  StateFile::Read read = StateFile::read(target, sizeBound);
  refused_.reset();
  switch (read.outcome) {
    case StateFile::Read::Outcome::missing:
      fileValues_ = Value::object();
      setAside_.reset();
      break;
    case StateFile::Read::Outcome::failed:
      if (read.passing()) return read.error;
      // There for good but unreadable: what it holds is kept aside, never written over.
      fileValues_ = Value::object();
      setAside_ = std::string("could not be read (") + std::strerror(read.error) + ")";
      break;
    case StateFile::Read::Outcome::tooLarge:
      // No settings file is that large: it is not read, and goes aside whole.
      fileValues_ = Value::object();
      setAside_ = "is larger than " + StateFile::sizeText(sizeBound) + " (" + std::to_string(read.size) + " bytes)";
      break;
    case StateFile::Read::Outcome::notAFile:
      // A folder (or a link to one) is the user's: never moved, never written over.
      fileValues_ = Value::object();
      setAside_.reset();
      refused_ = "is not a file (a folder stands there)";
      break;
    case StateFile::Read::Outcome::text:
      try {
        Contents contents = parse(read.text);
        fileValues_ = std::move(contents.values);
        if (contents.whole)
          setAside_.reset();
        else
          setAside_ = "was damaged";
      } catch (const std::bad_alloc&) {
        return ENOMEM;
      }
      break;
  }
  mark_ = mark;
  return 0;
}

void UserDefaults::composeLocked() {
  user_ = fileValues_;
  for (const auto& [key, value] : pending_) {
    if (value)
      user_[key] = *value;
    else
      user_.erase(key);
  }
}

void UserDefaults::refreshLocked() {
  // Every read asks: the place itself unless a link stands there, so that a read makes nothing.
  std::error_code ec;
  const bool linked = std::filesystem::is_symlink(file_, ec);
  if (linked) StateFile::targetInto(file_, target_);
  const std::filesystem::path& target = linked ? target_ : file_;
  if (!loaded_) {
    loaded_ = true;
    // The first read in this process: under the file's lock no write is at work, so a
    // temporary file beside the file is one that a killed write left.
    StateFile::removeStaleTemporariesLocked(target);
  } else if (FileMark::of(target) == mark_) {
    return;
  }
  if (readLocked(target) == 0) composeLocked();
}

void UserDefaults::writeLocked() {
  const std::filesystem::path target = StateFile::target(file_);
  auto fail = [&](const std::string& why) {
    // Once a cause: the same failure again says nothing new.
    if (failureLogged_ != why)
      logLine("the settings file " + target.string() + " " + why + "; the change is kept in this process and " +
              "written with the next one");
    failureLogged_ = why;
    composeLocked();
  };
  // A folder at the place is the user's: no lock file beside it either. Nor is anything made
  // behind a loop of links, in another user's folder, through a link into a folder that is
  // not there, or where the lock cannot be had.
  std::optional<FileLock> lock;
  if (const std::optional<StateFile::Blocked> blocked =
          StateFile::prepare(file_, target, StateFile::lockFileOf(target), lock)) {
    if (blocked->cause == StateFile::Blocked::Cause::notAFile) refused_ = blocked->why();
    return fail(blocked->why());
  }
  // What another process wrote since this one last read stays: this process's changes are
  // written over the file as it is now.
  if (FileMark::of(target) != mark_) {
    if (const int error = readLocked(target); error != 0)
      return fail(std::string("could not be read (") + std::strerror(error) + ")");
  }
  if (refused_) return fail(*refused_);
  if (setAside_) {
    const StateFile::SetAside aside = StateFile::setAside(target);
    if (aside.outcome == StateFile::SetAside::Outcome::failed)
      return fail(*setAside_ + " and could not be moved aside (" + std::strerror(aside.error) + ")");
    if (aside.outcome == StateFile::SetAside::Outcome::moved)
      logLine("the settings file " + target.string() + " " + *setAside_ + "; kept as " + aside.to.string());
    setAside_.reset();
  }
  composeLocked();
  // A text that is not UTF-8 (given by a caller) is written with U+FFFD, never refused.
  const std::string text = user_.dump(2, ' ', false, Value::error_handler_t::replace) + "\n";
  if (!writeFileAtomically(target, text, 0600, false))
    return fail(std::string("could not be written (") + std::strerror(errno) + ")");
  fileValues_ = user_;
  pending_.clear();
  mark_ = FileMark::of(target);
  if (failureLogged_) logLine("the settings file " + target.string() + " is written again");
  failureLogged_.reset();
}

void UserDefaults::registerDefaults(const std::map<std::string, Value>& values) {
  std::lock_guard guard(lock_);
  for (const auto& [k, v] : values) registered_[k] = v;
}

std::optional<UserDefaults::Value> UserDefaults::object(const std::string& key) {
  std::lock_guard guard(lock_);
  refreshLocked();
  if (auto it = user_.find(key); it != user_.end() && !it->is_null()) return *it;
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return std::nullopt;
}

bool UserDefaults::boolean(const std::string& key) {
  auto v = object(key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number_integer()) return v->get<int64_t>() != 0;
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) return readsTrue(v->get<std::string>());
  return false;
}

std::optional<std::string> UserDefaults::string(const std::string& key) {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return v->dump();
  return std::nullopt;
}

void UserDefaults::set(const std::string& key, Value value) {
  std::lock_guard guard(lock_);
  refreshLocked();
  pending_[key] = std::move(value);
  writeLocked();
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard guard(lock_);
  refreshLocked();
  if (!user_.contains(key)) return;
  pending_[key] = std::nullopt;
  writeLocked();
}

}  // namespace kavor
