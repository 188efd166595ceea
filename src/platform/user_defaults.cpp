/*
 * Answers settings from two layers: the JSON object read from the file, then the registered values
 * held in memory. Each lookup, set and remove takes lock_ and compares the file's stamp with the
 * last one seen, reloading only on a difference. The typed readers build on object(), which locks
 * for itself; lock_ is not recursive, so they must not hold it when they call it.
 */
#include "platform/user_defaults.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace kavor {

namespace {

// Drops all white space and case before comparing, so " Yes " reads true. Otherwise the whole text
// must be a non-zero number: "0.5" is true, "0" and "5x" are false.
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
  // Holding the instances by pointer keeps returned references valid while the map grows.
  static std::map<std::filesystem::path, std::unique_ptr<UserDefaults>> instances;
  std::filesystem::path file = fileFor(Paths::bundleIdentifier);
  std::lock_guard guard(lock);
  auto& slot = instances[file];
  if (!slot) slot = std::make_unique<UserDefaults>(file);
  return *slot;
}

UserDefaults::Stamp UserDefaults::stampNow() const {
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) return {};
  return {true, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<int64_t>(st.st_size), st.st_ino};
}

void UserDefaults::refreshLocked() {
  // Stamped before reading: if the file changes during the read, the next stamp differs and it is
  // read again.
  Stamp now = stampNow();
  if (loaded_ && now == stamp_) return;
  loaded_ = true;
  stamp_ = now;
  user_ = Value::object();
  if (!now.exists) return;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // An unreadable or damaged file counts as empty defaults; it is replaced at the next write.
  Value v = Value::parse(text.str(), nullptr, false);
  if (v.is_object()) user_ = std::move(v);
}

void UserDefaults::writeLocked() {
  writeFileAtomically(file_, user_.dump(2) + "\n", 0600);
  // The new stamp keeps the next refresh from reading back what was just written.
  stamp_ = stampNow();
}

void UserDefaults::registerDefaults(const std::map<std::string, Value>& values) {
  std::lock_guard guard(lock_);
  for (const auto& [k, v] : values) registered_[k] = v;
}

std::optional<UserDefaults::Value> UserDefaults::object(const std::string& key) {
  std::lock_guard guard(lock_);
  refreshLocked();
  // A JSON null in the file counts as no value, so the registered one answers.
  if (auto it = user_.find(key); it != user_.end() && !it->is_null()) return *it;
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return std::nullopt;
}

// A stored false hides a registered true, and an array or object reads false without falling back
// to the registered value.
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
  // The whole object is rewritten below, so keys another process has added must be loaded first or
  // they would be lost.
  refreshLocked();
  user_[key] = std::move(value);
  writeLocked();
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard guard(lock_);
  refreshLocked();
  // An absent key leaves the file untouched.
  if (user_.erase(key) == 0) return;
  writeLocked();
}

}  // namespace kavor
