#pragma once
// A text field of this process talking to a private ibus-daemon through one input context
// created over D-Bus, with the model of what the field shows.
#include <ibus.h>

#include <string>

#include "child_process.h"
#include "text_field_model.h"

namespace kavor::testing {

class InputContextField {
 public:
  explicit InputContextField(const PrivateFolders& folders);
  ~InputContextField();
  InputContextField(const InputContextField&) = delete;
  InputContextField& operator=(const InputContextField&) = delete;

  bool usable() const { return context_ != nullptr; }
  // Selects the engine and waits until the daemon names it (not its placeholder).
  bool select(const char* engine);
  // The engine the daemon names for the field now; empty for none.
  std::string engine();
  // The field's text around the caret, reported as a synchronous client does.
  void report();
  // Types US keys; a space or Return the engine lets pass is typed by the field itself.
  void type(const std::string& keys);
  // One key pressed and let go with IBus modifiers; whether the engine took the press.
  bool press(unsigned keyval, unsigned evdev, unsigned state);
  // The field ends the composition (a click in it): the daemon's answer is in the model when
  // this returns.
  void reset();
  // Chooses an item of the engine's input menu, as the panel does.
  void activate(const std::string& property);

  TextFieldModel model;

 private:
  IBusBus* bus_ = nullptr;
  IBusInputContext* context_ = nullptr;
};

}  // namespace kavor::testing
