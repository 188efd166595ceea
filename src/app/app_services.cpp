/*
 * Supplies the single shared callback table, built on first use, and the window-layer alerts
 * behind its default confirm and alert callbacks.
 */
#include "app/app_services.h"

#include "compose/interface_text.h"
#include "platform/window_layer.h"

namespace kavor {

AppServices& AppServices::shared() {
  static AppServices services;
  return services;
}

bool AppServices::alertConfirm(const std::string& title, const std::string& message, const std::string& button) {
  Alert alert{title, message, {button, Interface::string(Interface::Text::cancel, Store::language())}, true};
  // Button 0 is the action; cancel, at index 1, and an empty result both give false.
  return WindowLayer::current().runAlert(alert) == std::optional<size_t>(0);
}

// The message fills the title slot, leaving the body empty.
void AppServices::alertTell(const std::string& message) { WindowLayer::current().runAlert(Alert{message, "", {}, false}); }

}  // namespace kavor
