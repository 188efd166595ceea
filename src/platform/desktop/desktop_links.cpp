#include "platform/desktop/desktop_links.h"

#include <gio/gio.h>

#include "platform/system/log.h"

namespace kavor::DesktopLinks {

bool open(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return true;
  const std::string reason = error != nullptr ? error->message : "no handler";
  g_clear_error(&error);
  // Desktops without GIO's associations still have xdg-open.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) return true;
  logLine("no program opens the link (" + reason + "; xdg-open: " + (error != nullptr ? error->message : "") + ")");
  g_clear_error(&error);
  return false;
}

}  // namespace kavor::DesktopLinks
