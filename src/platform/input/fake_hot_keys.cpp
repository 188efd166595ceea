/*
 * Answers hot-key registrations from a table in memory: a request is checked against the refusals,
 * then the combinations held elsewhere, then the table, and a press finds its entry there and
 * calls the installed handler.
 */
#include "platform/input/fake_hot_keys.h"

namespace kavor {

void FakeHotKeyLayer::installHandler(std::function<void(uint32_t identifier)> handler) {
  handler_ = std::move(handler);
  ++handlersInstalled_;
}

HotKeyLayer::Result FakeHotKeyLayer::registerHotKey(uint16_t keyCode, uint32_t modifiers, uint32_t signature,
                                                    uint32_t identifier) {
  // Counted before the checks, so refused attempts count too.
  ++registrations_;
  // Shift alone (512) qualifies as well; a key with no modifiers does not.
  const bool optionOnly = modifiers != 0 && (modifiers & (commandKey | controlKey)) == 0;
  if (refused_.count({keyCode, modifiers}) || (refusesOptionOnly_ && optionOnly)) return {hotKeyInvalid, {}};
  if (held_.count({keyCode, modifiers})) return {hotKeyExists, {}};
  for (const auto& [reference, r] : registered_)
    if (r.keyCode == keyCode && r.modifiers == modifiers) return {hotKeyExists, {}};
  const Reference reference = next_++;
  registered_.emplace(reference, Registration{keyCode, modifiers, signature, identifier});
  return {noError, reference};
}

void FakeHotKeyLayer::unregisterHotKey(Reference reference) {
  // An unknown or already removed reference changes nothing, the count included.
  if (registered_.erase(reference)) ++unregistrations_;
}

bool FakeHotKeyLayer::press(uint16_t keyCode, uint32_t modifiers) {
  for (const auto& [reference, r] : registered_)
    if (r.keyCode == keyCode && r.modifiers == modifiers) {
      if (handler_) handler_(r.identifier);
      // Returning at once matters: the handler may have changed the table being walked.
      return true;
    }
  return false;
}

}  // namespace kavor
