#include "platform/desktop/gnome_keybindings.h"

#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace kavor {

namespace {

// An installed schema (the caller unrefs it), or null.
GSettingsSchema* lookUp(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

bool installed(const char* id) {
  GSettingsSchema* schema = lookUp(id);
  if (schema != nullptr) g_settings_schema_unref(schema);
  return schema != nullptr;
}

// The desktop's settings of a schema at a path (none for a fixed schema), over a backend (none:
// the default one); null when the schema is not installed.
GSettings* settingsOf(const char* id, const char* path, GSettingsBackend* backend) {
  GSettingsSchema* schema = lookUp(id);
  if (schema == nullptr) return nullptr;
  GSettings* settings = g_settings_new_full(schema, backend, path);
  g_settings_schema_unref(schema);
  return settings;
}

std::vector<std::string> strings(GSettings* settings, const char* key) {
  std::vector<std::string> out;
  gchar** values = g_settings_get_strv(settings, key);
  for (gchar** v = values; v != nullptr && *v != nullptr; ++v) out.emplace_back(*v);
  g_strfreev(values);
  return out;
}

std::string text(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

void setText(GSettings* settings, const char* key, const std::string& value) {
  if (text(settings, key) != value) g_settings_set_string(settings, key, value.c_str());
}

// An accelerator as GTK reads it, so that "<Primary>p" and "<Control>P" compare equal; none when
// it names no key.
std::optional<std::pair<guint, guint>> parsed(const std::string& accelerator) {
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
  if (key == 0) return std::nullopt;
  constexpr guint kept = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_MOD4_MASK | GDK_MOD5_MASK |
                         GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;
  return std::pair(gdk_keyval_to_lower(key), static_cast<guint>(mods) & kept);
}

// The schemas of GNOME's own keybindings (window manager, shell, media keys).
constexpr const char* kGnomeKeybindings[] = {
    "org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",     "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings", GnomeKeybindings::schema,
};

// The keys of a custom keybinding: a path holding a value of any of them is in use.
constexpr const char* kBindingKeys[] = {"name", "command", "binding"};

// The name of a keybinding's folder in a path of the custom keybindings' folder.
std::string_view folderName(std::string_view path) {
  const std::string_view folder = GnomeKeybindings::folder;
  if (path.size() <= folder.size() + 1 || path.substr(0, folder.size()) != folder || path.back() != '/') return {};
  return path.substr(folder.size(), path.size() - folder.size() - 1);
}

// Whether a folder's name is one of a word's: "kavor-<word>", or "kavor-<word>-<number>" (where
// the first was the user's).
bool namedFor(std::string_view name, std::string_view word) {
  const std::string first = "kavor-" + std::string(word);
  if (name == first) return true;
  if (name.size() <= first.size() + 1 || name.substr(0, first.size()) != first || name[first.size()] != '-')
    return false;
  return name.substr(first.size() + 1).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool GnomeKeybindings::available() {
  const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
  if (desktops == nullptr) return false;
  bool gnome = false;
  gchar** names = g_strsplit(desktops, ":", -1);
  for (gchar** n = names; *n != nullptr; ++n) gnome = gnome || g_ascii_strcasecmp(*n, "GNOME") == 0;
  g_strfreev(names);
  return gnome && installed(schema) && installed(bindingSchema);
}

std::string GnomeKeybindings::pathOf(const std::string& word) { return std::string(folder) + "kavor-" + word + "/"; }

GnomeKeybindings::GnomeKeybindings(Options options) : options_(std::move(options)) {
  if (options_.backend != nullptr) g_object_ref(options_.backend);
}

GnomeKeybindings::~GnomeKeybindings() {
  if (flush_ != 0) g_source_remove(flush_);
  if (options_.backend != nullptr) g_object_unref(options_.backend);
}

bool GnomeKeybindings::rightAltIsAlt() const { return options_.keyboard && options_.keyboard->rightAltIsAlt(); }

void GnomeKeybindings::observeKeyboard(std::function<void()> changed) {
  if (options_.keyboard) options_.keyboard->observeKeyboard(std::move(changed));
}

HotKeyLayer::Result GnomeKeybindings::registerHotKey(uint16_t keyCode, uint32_t modifiers, uint32_t,
                                                     uint32_t identifier) {
  const auto accelerator =
      options_.accelerator ? options_.accelerator(keyCode, modifiers, rightAltIsAlt()) : std::nullopt;
  if (!accelerator || !options_.role || !options_.role(identifier)) return {hotKeyInvalid, {}};
  // Two of ours on one accelerator (Alt and AltGr are one modifier to GNOME on some layouts).
  for (const auto& [reference, other] : registered_)
    if (parsed(other.accelerator) == parsed(*accelerator)) return {hotKeyExists, {}};
  if (takenByGnome(*accelerator)) return {hotKeyExists, {}};
  const Reference reference = next_++;
  registered_.emplace(reference, Registration{identifier, *accelerator});
  flushLater();
  return {noError, reference};
}

void GnomeKeybindings::unregisterHotKey(Reference reference) {
  if (registered_.erase(reference) != 0) flushLater();
}

bool GnomeKeybindings::takenByGnome(const std::string& accelerator) const {
  const auto wanted = parsed(accelerator);
  if (!wanted) return false;
  auto uses = [&](const std::string& other) { return parsed(other) == wanted; };
  for (const char* id : kGnomeKeybindings) {
    GSettings* settings = settingsOf(id, nullptr, options_.backend);
    if (settings == nullptr) continue;
    GSettingsSchema* described = nullptr;
    g_object_get(settings, "settings-schema", &described, nullptr);
    gchar** keys = described ? g_settings_schema_list_keys(described) : nullptr;
    bool taken = false;
    for (gchar** key = keys; key != nullptr && *key != nullptr && !taken; ++key) {
      GVariant* value = g_settings_get_value(settings, *key);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        const gchar** items = g_variant_get_strv(value, &n);
        for (gsize i = 0; i < n && !taken; ++i) taken = uses(items[i]);
        g_free(items);
      } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        taken = uses(g_variant_get_string(value, nullptr));
      }
      g_variant_unref(value);
    }
    g_strfreev(keys);
    if (described) g_settings_schema_unref(described);
    // The user's own custom keybindings.
    if (!taken && std::string_view(id) == schema) {
      for (const std::string& path : strings(settings, "custom-keybindings")) {
        if (ours(path)) continue;
        if (GSettings* binding = settingsOf(bindingSchema, path.c_str(), options_.backend)) {
          taken = uses(text(binding, "binding"));
          g_object_unref(binding);
        }
        if (taken) break;
      }
    }
    g_object_unref(settings);
    if (taken) return true;
  }
  return false;
}

void GnomeKeybindings::flushLater() {
  if (flush_ != 0) return;
  // A short wait: a deactivation followed by an activation (the focus moving from one text field
  // to another) leaves the keybindings as they were and writes nothing.
  flush_ = g_timeout_add(100, [](gpointer self) -> gboolean {
    auto* layer = static_cast<GnomeKeybindings*>(self);
    layer->flush_ = 0;
    layer->flush();
    return G_SOURCE_REMOVE;
  }, this);
}

std::optional<std::string> GnomeKeybindings::wordOf(const std::string& path) const {
  const std::string_view name = folderName(path);
  if (name.rfind("kavor-", 0) != 0) return std::nullopt;
  GSettings* binding = settingsOf(bindingSchema, path.c_str(), options_.backend);
  if (binding == nullptr) return std::nullopt;
  const std::string command = text(binding, "command");
  g_object_unref(binding);
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) return std::nullopt;
  std::optional<std::string> word;
  // This program (wherever its bundle stood when it wrote the keybinding) and its option.
  if (g_strv_length(argv) == 3 && std::string_view(argv[1]) == "--command" &&
      std::filesystem::path(argv[0]).filename() == std::filesystem::path(options_.program).filename() &&
      namedFor(name, argv[2])) {
    word = argv[2];
  }
  g_strfreev(argv);
  return word;
}

bool GnomeKeybindings::ours(const std::string& path) const { return wordOf(path).has_value(); }

bool GnomeKeybindings::inUse(const std::string& path) const {
  GSettings* binding = settingsOf(bindingSchema, path.c_str(), options_.backend);
  if (binding == nullptr) return true;
  bool used = false;
  for (const char* key : kBindingKeys) {
    if (GVariant* value = g_settings_get_user_value(binding, key)) {
      used = true;
      g_variant_unref(value);
    }
  }
  g_object_unref(binding);
  return used;
}

void GnomeKeybindings::flush() {
  if (flush_ != 0) {
    g_source_remove(flush_);
    flush_ = 0;
  }
  GSettings* media = settingsOf(schema, nullptr, options_.backend);
  if (media == nullptr) return;
  const std::vector<std::string> before = strings(media, "custom-keybindings");
  // Ours are known by their command, not by their name alone: the user's keybindings stay as
  // they are, whatever their names.
  std::map<std::string, std::string> oursBefore;  // path → word
  for (const std::string& path : before)
    if (auto word = wordOf(path)) oursBefore.emplace(path, *word);

  // What is wanted, in the order of the identifiers.
  std::vector<std::pair<uint32_t, const Registration*>> wanted;
  for (const auto& [reference, registration] : registered_) wanted.emplace_back(registration.identifier, &registration);
  std::sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<std::string> list;
  for (const std::string& path : before)
    if (oursBefore.count(path) == 0) list.push_back(path);  // the user's, as they were
  std::set<std::string> kept;
  for (const auto& [identifier, registration] : wanted) {
    const auto role = options_.role(identifier);
    if (!role) continue;
    // Our keybinding of the word where one stands, else the first of its names that is free:
    // in no list and holding nothing (or only what a copy of ours left there).
    std::string path;
    for (const auto& [p, word] : oursBefore)
      if (word == role->word && kept.count(p) == 0 && path.empty()) path = p;
    for (int n = 1; path.empty(); ++n) {
      const std::string candidate =
          n == 1 ? pathOf(role->word) : std::string(folder) + "kavor-" + role->word + "-" + std::to_string(n) + "/";
      const bool listed = std::find(before.begin(), before.end(), candidate) != before.end();
      if (!listed && (!inUse(candidate) || ours(candidate))) path = candidate;
    }
    GSettings* binding = settingsOf(bindingSchema, path.c_str(), options_.backend);
    if (binding == nullptr) continue;
    gchar* program = g_shell_quote(options_.program.c_str());
    setText(binding, "name", role->title);
    setText(binding, "command", std::string(program) + " --command " + role->word);
    setText(binding, "binding", registration->accelerator);
    g_free(program);
    g_object_unref(binding);
    list.push_back(path);
    kept.insert(path);
  }
  // Ours no longer wanted leave no value behind.
  for (const auto& [path, word] : oursBefore) {
    if (kept.count(path) != 0) continue;
    if (GSettings* binding = settingsOf(bindingSchema, path.c_str(), options_.backend)) {
      for (const char* key : kBindingKeys) g_settings_reset(binding, key);
      g_object_unref(binding);
    }
  }
  if (list != before) {
    std::vector<const gchar*> values;
    for (const std::string& path : list) values.push_back(path.c_str());
    values.push_back(nullptr);
    g_settings_set_strv(media, "custom-keybindings", values.data());
  }
  g_object_unref(media);
  g_settings_sync();
}

}  // namespace kavor
