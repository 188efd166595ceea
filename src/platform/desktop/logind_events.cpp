/*
 * Subscribes to logind's signals on the system bus and reduces them to one save callback. Both
 * subscriptions share a static handler that gets the object back through its user-data pointer, so
 * the destructor ends them before the object goes. Without a bus nothing is subscribed, and the
 * destructor has nothing to undo.
 */
#include "platform/desktop/logind_events.h"

#include <cstring>

namespace kavor {

LogindEvents::~LogindEvents() {
  if (bus_ == nullptr) return;
  if (manager_ != 0) g_dbus_connection_signal_unsubscribe(bus_, manager_);
  if (session_ != 0) g_dbus_connection_signal_unsubscribe(bus_, session_);
  g_object_unref(bus_);
}

void LogindEvents::watch(std::function<void()> save) {
  save_ = std::move(save);
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus_ == nullptr) {
    g_clear_error(&error);
    return;
  }
  // No member name is given, so the handler receives every Manager signal and picks out two by
  // name.
  manager_ = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                                nullptr, "/org/freedesktop/login1", nullptr,
                                                G_DBUS_SIGNAL_FLAGS_NONE, signal, this, nullptr);
  session_ = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.login1", "org.freedesktop.DBus.Properties",
                                                "PropertiesChanged", "/org/freedesktop/login1/session/auto",
                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, signal, this, nullptr);
}

void LogindEvents::signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                          GVariant* params, gpointer self) {
  auto* events = static_cast<LogindEvents*>(self);
  bool save = false;
  if (std::strcmp(name, "PrepareForSleep") == 0 || std::strcmp(name, "PrepareForShutdown") == 0) {
    // True comes before the sleep or shutdown and false after it, so waking saves nothing; a
    // payload of another type leaves FALSE.
    gboolean starting = FALSE;
    if (g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) g_variant_get(params, "(b)", &starting);
    save = starting;
  } else if (std::strcmp(name, "PropertiesChanged") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) {
    GVariant* changed = g_variant_get_child_value(params, 1);
    gboolean active = TRUE;
    // A change set without Active fails the lookup and saves nothing.
    if (g_variant_lookup(changed, "Active", "b", &active) && !active) save = true;
    g_variant_unref(changed);
  }
  if (save && events->save_) events->save_();
}

}  // namespace kavor
