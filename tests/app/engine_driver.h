#pragma once
// The IBus engine of this process on one end of a socketpair D-Bus connection, driven from
// the other end exactly as the daemon drives it, with a text field model playing the client:
// no daemon, no display. Used by the engine's tests and its benchmark.
#include <gio/gio.h>
#include <ibus.h>

#include <optional>
#include <string>
#include <vector>

#include "text_field_model.h"

namespace kavor::testing {

class EngineDriver {
 public:
  static constexpr const char* path = "/org/freedesktop/IBus/Engine/Test";

  // Makes the engine (its sessions are the application's controllers), enables it and gives
  // it the focus of a client named `client` ("gtk3-im:<program>").
  explicit EngineDriver(const std::string& client = "gtk3-im:test-window");
  ~EngineDriver();
  EngineDriver(const EngineDriver&) = delete;
  EngineDriver& operator=(const EngineDriver&) = delete;

  // Calls an engine method and waits for its reply (null on an error); the caller owns it.
  GVariant* call(const char* method, GVariant* params);
  void callAndDrop(const char* method, GVariant* params);
  // The client's content type (IBus purpose and hints), as the daemon sets the engine's
  // "ContentType" property.
  void setContentType(uint32_t purpose, uint32_t hints = 0);
  // One key press and release (evdev code, IBus state); true when the press was used.
  bool key(uint32_t evdev, uint32_t state = 0);
  // The press only; true when it was used.
  bool press(uint32_t evdev, uint32_t state = 0);
  // The field's text around the caret, as a synchronous client reports it after each change.
  void report();
  // Reports a given text and caret (code points).
  void report(const std::string& text, uint32_t cursor, uint32_t anchor);
  // Types US keys; a space or Return the engine lets pass is typed by the field itself.
  void type(const std::string& keys);

  TextFieldModel field;
  std::vector<std::string> properties;
  // The server's own candidate list as the engine last set it (empty when hidden): the
  // candidates, their labels and the cursor (none while it is not shown).
  std::vector<std::string> lookupTable;
  std::vector<std::string> lookupLabels;
  std::optional<unsigned> lookupCursor;
  int lookupTableUpdates = 0;
  // The auxiliary text as the engine last set it (empty when hidden).
  std::string auxiliaryText;

 private:
  static void madeServer(GObject*, GAsyncResult* result, gpointer self);
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* params,
                       gpointer data);

  GDBusConnection* client_ = nullptr;
  GDBusConnection* server_ = nullptr;
  IBusEngine* engine_ = nullptr;
  guint signals_ = 0;
};

}  // namespace kavor::testing
