#pragma once
// The IBus engine of this process on one end of a socketpair D-Bus connection, driven from
// the other end exactly as the daemon drives it, with a text field model playing the client:
// no daemon, no display. Used by the engine's tests and its benchmark.
#include <gio/gio.h>
#include <ibus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

  // The client as an IBus client takes the engine's requests: each at once, and the preedit
  // shown in commit mode put in for good by the client (or the daemon for it) when it ends
  // the composition itself (Reset, FocusOut, Disable).
  TextFieldModel field;
  // The same text as GNOME's text-input route leaves it: per call, only the last deletion
  // and the last commit, the deletion first.
  TextFieldModel textInput;
  // The deletions and commits of the last call, in order ("delete -1 1", "commit ᠲᠦ").
  std::vector<std::string> edits;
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

  // The preedit's mode (IBus's IBUS_ENGINE_PREEDIT_…) and what the text-input route holds
  // back until the end of a call.
  uint32_t preeditMode_ = 0;
  std::optional<std::pair<int64_t, int64_t>> pendingDelete_;
  std::optional<std::string> pendingCommit_;

  GDBusConnection* client_ = nullptr;
  GDBusConnection* server_ = nullptr;
  IBusEngine* engine_ = nullptr;
  guint signals_ = 0;
};

}  // namespace kavor::testing
