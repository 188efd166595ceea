#include "app/startup/user_files.h"

#include <glib.h>

#include <cerrno>
#include <cstring>

#include "platform/files/atomic_file.h"

namespace kavor::UserFiles {

namespace fs = std::filesystem;

namespace {

// The longest text read back: these files are a few hundred bytes.
constexpr uint64_t readBound = 1 << 20;
constexpr const char* group = "Desktop Entry";

// The entry at `file` loaded with its comments, or null when none reads as a desktop entry.
GKeyFile* load(const fs::path& file) {
  auto text = read(file);
  if (!text) return nullptr;
  GKeyFile* entry = g_key_file_new();
  if (!g_key_file_load_from_data(entry, text->data(), text->size(),
                                 GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), nullptr) ||
      !g_key_file_has_group(entry, group)) {
    g_key_file_free(entry);
    return nullptr;
  }
  return entry;
}

// A boolean key of the entry; a missing or malformed value gives `otherwise`, as the session
// managers read it.
bool flag(GKeyFile* entry, const char* key, bool otherwise) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(entry, group, key, &error);
  if (error) {
    g_error_free(error);
    return otherwise;
  }
  return value;
}

bool off(GKeyFile* entry) { return flag(entry, "Hidden", false) || !flag(entry, "X-GNOME-Autostart-enabled", true); }

}  // namespace

std::optional<std::string> write(const fs::path& place, std::string_view text) {
  if (auto current = read(place); current && *current == text) return std::nullopt;  // as it is already
  // The state files' own check of the place: it makes the folder of a place without a link,
  // and nothing through one.
  const fs::path target = StateFile::target(place);
  if (auto blocked = StateFile::blocked(place, target, StateFile::lockFileOf(target))) {
    using Cause = StateFile::Blocked::Cause;
    switch (blocked->cause) {
      case Cause::linkLoop: return "it is a loop of symbolic links";
      case Cause::notAFile: return target.string() + " is not a regular file";
      case Cause::noFolder: return "it links to " + target.string() + ", whose folder does not exist";
      default: return target.string() + " " + blocked->why();
    }
  }
  if (!writeFileAtomically(target, text)) return std::string(std::strerror(errno));
  return std::nullopt;
}

std::optional<std::string> read(const fs::path& place) {
  StateFile::Read r = StateFile::read(place, readBound);
  if (r.outcome != StateFile::Read::Outcome::text) return std::nullopt;
  return std::move(r.text);
}

bool Entry::startsAtLogin(const fs::path& file) {
  GKeyFile* entry = load(file);
  if (entry == nullptr) return false;
  const bool on = !off(entry);
  g_key_file_free(entry);
  return on;
}

bool Entry::turnedOff(const fs::path& file) {
  GKeyFile* entry = load(file);
  if (entry == nullptr) return false;
  const bool turnedOff = off(entry);
  g_key_file_free(entry);
  return turnedOff;
}

std::string Entry::with(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& keys) {
  GKeyFile* entry = load(file);
  if (entry == nullptr) {
    std::string text = std::string("[") + group + "]\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
    return text;
  }
  for (const auto& [key, value] : keys) g_key_file_set_value(entry, group, key.c_str(), value.c_str());
  gsize length = 0;
  gchar* data = g_key_file_to_data(entry, &length, nullptr);
  std::string text(data, length);
  g_free(data);
  g_key_file_free(entry);
  return text;
}

std::vector<std::string> Entry::command(const fs::path& file) {
  GKeyFile* entry = load(file);
  if (entry == nullptr) return {};
  gchar* exec = g_key_file_get_string(entry, group, "Exec", nullptr);
  g_key_file_free(entry);
  if (exec == nullptr) return {};
  // "%%" stands for a per cent sign; the command is then split as a shell would.
  std::string line = exec;
  g_free(exec);
  for (size_t at = line.find("%%"); at != std::string::npos; at = line.find("%%", at + 1)) line.erase(at, 1);
  gchar** argv = nullptr;
  std::vector<std::string> words;
  if (g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) {
    words.assign(argv, argv + g_strv_length(argv));
    g_strfreev(argv);
  }
  return words;
}

}  // namespace kavor::UserFiles
