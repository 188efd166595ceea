#pragma once
// GNOME's settings in a private file: the keyfile that GSETTINGS_BACKEND=keyfile keeps under a
// config folder, written through a backend of this process and read back by the `gsettings`
// program in a child process, as another program of the desktop reads it.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kavor::testing {

class GnomeKeyfile {
 public:
  static constexpr const char* media = "org.gnome.settings-daemon.plugins.media-keys";
  static constexpr const char* custom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
  static constexpr const char* folder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

  explicit GnomeKeyfile(const std::filesystem::path& configHome) : configHome_(configHome) {
    std::filesystem::create_directories(configHome / "glib-2.0" / "settings");
    backend = g_keyfile_settings_backend_new((configHome / "glib-2.0" / "settings" / "keyfile").c_str(), "/", nullptr);
  }
  ~GnomeKeyfile() { g_object_unref(backend); }
  GnomeKeyfile(const GnomeKeyfile&) = delete;
  GnomeKeyfile& operator=(const GnomeKeyfile&) = delete;

  // Whether the schemas of GNOME's custom keybindings are installed.
  static bool installed() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, custom, TRUE) : nullptr;
    if (schema != nullptr) g_settings_schema_unref(schema);
    return schema != nullptr;
  }

  // What `gsettings get` prints for a key of a schema ("schema:/path/" for a relocatable one).
  std::string get(const std::string& schema, const std::string& key) const {
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "GSETTINGS_BACKEND", "keyfile", TRUE);
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", configHome_.c_str(), TRUE);
    const gchar* argv[] = {"/usr/bin/gsettings", "get", schema.c_str(), key.c_str(), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr, &status,
                 nullptr);
    g_strfreev(env);
    std::string text = out ? out : "";
    g_free(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // The list of custom keybindings, and a key of one of them ("name", "command", "binding").
  std::string list() const { return get(media, "custom-keybindings"); }
  std::string of(const std::string& name, const std::string& key) const {
    return get(std::string(custom) + ":" + folder + name + "/", key);
  }
  // Sets a key of a custom keybinding through this process's backend.
  void set(const std::string& name, const std::string& key, const std::string& value) {
    GSettings* s = g_settings_new_with_backend_and_path(custom, backend, (std::string(folder) + name + "/").c_str());
    g_settings_set_string(s, key.c_str(), value.c_str());
    g_settings_sync();
    g_object_unref(s);
  }
  void setList(const std::vector<std::string>& names) {
    GSettings* s = g_settings_new_with_backend(media, backend);
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(std::string(folder) + n + "/");
    std::vector<const gchar*> values;
    for (const std::string& p : paths) values.push_back(p.c_str());
    values.push_back(nullptr);
    g_settings_set_strv(s, "custom-keybindings", values.data());
    g_settings_sync();
    g_object_unref(s);
  }

  GSettingsBackend* backend = nullptr;

 private:
  std::filesystem::path configHome_;
};

}  // namespace kavor::testing
