#pragma once
// The user defaults of one bundle identifier: a JSON object kept in
// "<Library>/Preferences/<identifier>.json", written atomically on every change, with a
// registration domain that answers for keys the user never wrote and is never persisted.
//
// One instance per file, shared by every reader in the process (`standard()`); the file is
// read again when another process changed it, so every read sees the latest write. Safe to
// use from any thread.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace kavor {

class UserDefaults {
 public:
  using Value = nlohmann::json;

  explicit UserDefaults(std::filesystem::path file);
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The defaults of the application's bundle identifier under the current Library folder.
  static UserDefaults& standard();
  // "<Library>/Preferences/<identifier>.json".
  static std::filesystem::path fileFor(const std::string& bundleIdentifier);

  const std::filesystem::path& file() const { return file_; }

  // Values that answer when the user's domain has no value for a key; kept in memory only.
  void registerDefaults(const std::map<std::string, Value>& values);

  // The user's value, else the registered one; absent when neither exists.
  std::optional<Value> object(const std::string& key);
  // The Boolean reading of a value: a Boolean as it is, a number other than 0, a text that
  // reads "YES", "true" or a non-zero number (case-insensitive); false otherwise and when absent.
  bool boolean(const std::string& key);
  // A text as it is; a number in decimal; absent for anything else.
  std::optional<std::string> string(const std::string& key);

  // Stores a value in the user's domain and writes the file; a write error is ignored
  // (the value still answers in this process).
  void set(const std::string& key, Value value);
  // Removes the user's value, so the registered one answers again.
  void remove(const std::string& key);

 private:
  void refreshLocked();
  void writeLocked();

  std::filesystem::path file_;
  std::mutex lock_;
  Value user_ = Value::object();
  std::map<std::string, Value> registered_;
  bool loaded_ = false;
  // What the file was when last read or written, to notice another writer.
  struct Stamp {
    bool exists = false;
    int64_t modified = 0;
    int64_t size = 0;
    ino_t inode = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  Stamp stamp_;
  Stamp stampNow() const;
};

}  // namespace kavor
