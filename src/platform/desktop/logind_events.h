#pragma once
// Sleep, power-off and a switch of user from systemd-logind over the system bus:
// PrepareForSleep(true), PrepareForShutdown(true) and the session's Active turning false.
// Without a system bus (or logind) nothing is announced.
#include <gio/gio.h>

#include <functional>

#include "platform/system/system_events.h"

namespace kavor {

class LogindEvents final : public SystemEvents {
 public:
  LogindEvents() = default;
  ~LogindEvents() override;
  void watch(std::function<void()> save) override;

 private:
  static void signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* params,
                     gpointer self);
  GDBusConnection* bus_ = nullptr;
  guint manager_ = 0;
  guint session_ = 0;
  std::function<void()> save_;
};

}  // namespace kavor
