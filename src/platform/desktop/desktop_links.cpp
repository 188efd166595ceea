#include "platform/desktop/desktop_links.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/system/clean_signals.h"
#include "platform/system/log.h"

namespace kavor::DesktopLinks {

namespace {

// The desktop's handler of the link, as GIO's default launch finds it: the handler of its
// scheme, else the default handler of what it names.
GAppInfo* handlerOf(const std::string& url, GError** error) {
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  GAppInfo* handler = scheme != nullptr && *scheme != '\0' ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  g_free(scheme);
  if (handler != nullptr) return handler;
  GFile* file = g_file_new_for_uri(url.c_str());
  handler = g_file_query_default_handler(file, nullptr, error);
  g_object_unref(file);
  return handler;
}

// Starts the handler with the link. A handler of a desktop entry is started with the signal
// state of a program started by hand: this program blocks its quit signals, and a handler
// that inherited them would not end with the session.
bool launch(GAppInfo* handler, const std::string& url, GError** error) {
  GList uris = {const_cast<gchar*>(url.c_str()), nullptr, nullptr};
  if (G_IS_DESKTOP_APP_INFO(handler)) {
    return g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(handler), &uris, nullptr, G_SPAWN_SEARCH_PATH,
                                                     CleanSignals::inChild, nullptr, nullptr, nullptr, error);
  }
  return g_app_info_launch_uris(handler, &uris, nullptr, error);
}

}  // namespace

bool open(const std::string& url) {
  GError* error = nullptr;
  GAppInfo* handler = handlerOf(url, &error);
  bool opened = false;
  if (handler != nullptr) {
    opened = launch(handler, url, &error);
    g_object_unref(handler);
  }
  if (opened) return true;
  const std::string reason = error != nullptr ? error->message : "no handler";
  g_clear_error(&error);
  // Desktops without GIO's associations still have xdg-open.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, CleanSignals::inChild, nullptr, nullptr, &error)) {
    return true;
  }
  logLine("no program opens the link (" + reason + "; xdg-open: " + (error != nullptr ? error->message : "") + ")");
  g_clear_error(&error);
  return false;
}

}  // namespace kavor::DesktopLinks
