#pragma once
// The user defaults of one bundle identifier: a JSON object kept in
// "<Library>/Preferences/<identifier>.json", written atomically on every change, with a
// registration domain that answers for keys the user never wrote and is never persisted.
//
// One instance per file, shared by every reader in the process (`standard()`); the file is
// read again when another process changed it, so every read sees the latest write. Safe to
// use from any thread.
//
// The file is a state file (platform/files/atomic_file.h): a change is written under the file's lock
// onto what the file holds then, so two processes changing the store keep each other's
// values; a link at the file's place is written through. A damaged file gives the members
// that read whole and is moved aside ("….bad", "….bad.2", …) before the first write; so is a
// file larger than `sizeBound`, unread. A folder at the file's place (or a link to one) is
// never moved or written over: the changes stay in this process. A write that fails, or that
// cannot be made safely (StateFile::prepare: a loop of links, another user's folder, a link
// into a folder that is not there, a lock that cannot be had), is logged once a cause, and the
// change stays in this process, to be written with the next one.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/files/file_lock.h"

namespace kavor {

class UserDefaults {
 public:
  using Value = nlohmann::json;

  // No settings file is larger: a larger one is not read (it goes aside whole).
  static constexpr uint64_t sizeBound = uint64_t{16} << 20;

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

  // Stores a value in the user's domain and writes the file. A write that fails is logged; the
  // value still answers in this process and is written again with the next change.
  void set(const std::string& key, Value value);
  // Removes the user's value, so the registered one answers again.
  void remove(const std::string& key);

  // What a file's bytes hold: the members of a JSON object that read whole (a text that is not
  // UTF-8 reads with U+FFFD in its place), and whether the whole file read so. A cut-off
  // object gives the members before the cut; anything but an object gives none. An empty file
  // (or one of blanks only) is whole and holds nothing.
  struct Contents {
    Value values = Value::object();
    bool whole = true;
  };
  static Contents parse(std::string_view bytes);

 private:
  // Brings the values up to date with the file when it changed since it was last read.
  void refreshLocked();
  // Reads the file at `target` into `fileValues_`; 0, or the error of a read that failed for
  // now (a passing error: the values stay as they were and the file is read again later).
  int readLocked(const std::filesystem::path& target);
  // Writes the file's values with this process's unwritten changes over them.
  void writeLocked();
  // `fileValues_` with `pending_` over them.
  void composeLocked();

  std::filesystem::path file_;
  // What `file_` stands for (the target of a link at its place), as the last refresh found it.
  std::filesystem::path target_;
  std::mutex lock_;
  // What the user's domain answers: the file's values with the changes not yet written.
  Value user_ = Value::object();
  // The file's values as last read or written.
  Value fileValues_ = Value::object();
  // Changes made in this process that no write has kept yet (absent: removed).
  std::map<std::string, std::optional<Value>> pending_;
  std::map<std::string, Value> registered_;
  bool loaded_ = false;
  // The file as last read or written, to notice another writer; absent when there was none.
  std::optional<FileMark> mark_;
  // Why the file is to be moved aside before the next write; absent when it read whole.
  std::optional<std::string> setAside_;
  // Why nothing may be written at the file's place (not a file); absent when it may.
  std::optional<std::string> refused_;
  // Why the last write failed, as logged: a failure is logged once a cause until a write
  // succeeds again.
  std::optional<std::string> failureLogged_;
};

}  // namespace kavor
