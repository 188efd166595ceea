/*
 * Reads one (type, id) pair from GNOME's settings and returns its id only when the type is "ibus".
 */
#include "platform/desktop/gnome_input_sources.h"

#include <gio/gio.h>

namespace kavor::GnomeInputSources {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.input-sources";

// The first (type, id) pair of an a(ss) key.
std::optional<std::pair<std::string, std::string>> first(GSettings* settings, const char* key) {
  GVariant* list = g_settings_get_value(settings, key);
  std::optional<std::pair<std::string, std::string>> found;
  if (g_variant_is_of_type(list, G_VARIANT_TYPE("a(ss)")) && g_variant_n_children(list) > 0) {
    const gchar* type = nullptr;
    const gchar* id = nullptr;
    // The "&s" strings are borrowed from the list, so they are copied before it is unreferenced.
    g_variant_get_child(list, 0, "(&s&s)", &type, &id);
    found = std::pair(std::string(type), std::string(id));
  }
  g_variant_unref(list);
  return found;
}

}  // namespace

std::optional<std::string> chosenIbusEngine() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // Looking the schema up first matters because GSettings aborts the program when asked to open
  // one that is not installed.
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (schema == nullptr) return std::nullopt;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  auto chosen = first(settings, "mru-sources");
  if (!chosen) chosen = first(settings, "sources");
  g_object_unref(settings);
  // The type is tested after the choice: with ("xkb", "us") first in "mru-sources" the result is
  // none, even if "sources" lists an IBus engine.
  if (!chosen || chosen->first != "ibus") return std::nullopt;
  return chosen->second;
}

}  // namespace kavor::GnomeInputSources
