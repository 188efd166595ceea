#pragma once
// The in-memory hot-key layer of the tests: registrations are kept in a table, the test
// says which combinations another program holds or the system refuses, and presses keys.
#include <map>
#include <set>
#include <utility>

#include "platform/input/hot_key_layer.h"

namespace kavor {

class FakeHotKeyLayer final : public HotKeyLayer {
 public:
  struct Registration {
    uint16_t keyCode;
    uint32_t modifiers;
    uint32_t signature;
    uint32_t identifier;
  };

  void installHandler(std::function<void(uint32_t identifier)> handler) override;
  Result registerHotKey(uint16_t keyCode, uint32_t modifiers, uint32_t signature, uint32_t identifier) override;
  void unregisterHotKey(Reference reference) override;
  bool rightAltIsAlt() const override { return rightAltIsAlt_; }
  void observeKeyboard(std::function<void()> changed) override { keyboardChanged_ = std::move(changed); }

  // The test's side.
  void holdElsewhere(uint16_t keyCode, uint32_t modifiers) { held_.insert({keyCode, modifiers}); }
  void refuse(uint16_t keyCode, uint32_t modifiers) { refused_.insert({keyCode, modifiers}); }
  // Refuses every combination with modifiers but neither command nor control.
  void refuseOptionOnly(bool on) { refusesOptionOnly_ = on; }
  // Switches the keyboard to a layout whose right Alt key is a second Alt (or not) and tells
  // the observer.
  void setRightAltIsAlt(bool alt) {
    rightAltIsAlt_ = alt;
    if (keyboardChanged_) keyboardChanged_();
  }
  // Presses a combination: delivers the identifier of its registration, if any; false when
  // nothing of ours is registered for it.
  bool press(uint16_t keyCode, uint32_t modifiers);

  const std::map<Reference, Registration>& registered() const { return registered_; }
  int handlersInstalled() const { return handlersInstalled_; }
  int registrations() const { return registrations_; }
  int unregistrations() const { return unregistrations_; }

 private:
  std::function<void(uint32_t)> handler_;
  std::map<Reference, Registration> registered_;
  std::set<std::pair<uint16_t, uint32_t>> held_;
  std::set<std::pair<uint16_t, uint32_t>> refused_;
  bool refusesOptionOnly_ = false;
  bool rightAltIsAlt_ = false;
  std::function<void()> keyboardChanged_;
  Reference next_ = 1;
  int handlersInstalled_ = 0;
  int registrations_ = 0;
  int unregistrations_ = 0;
};

}  // namespace kavor
