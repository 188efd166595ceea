/*
 * Drives the engine from a single thread: a request leaves on the client connection, and iterating
 * the default main context lets the engine answer on the server connection and its signals return
 * to the test. The constructor has to subscribe to those signals before it enables and focuses the
 * engine. From then on every engine method goes through one routine, which first clears the
 * per-call records, waits for the reply, drains the context and then settles the second text
 * model. Key presses, typing and text reports are built on that routine, so each of them starts a
 * fresh record of edits.
 */
#include "engine_driver.h"

#include <sys/socket.h>

#include <memory>

#include "app/startup/application.h"
#include "app_test_support.h"
#include "platform/desktop/ibus_engine.h"
#include "platform/input/evdev_keys.h"

namespace kavor::testing {

namespace {

// The bound counts iterations, not time. An iteration may block, so a wait for a reply that never
// comes is ended by the 5000 ms timeout of the D-Bus call.
template <class F>
void spin(F done) {
  for (int i = 0; i < 1000000 && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
}

// Dispatches only what is ready and never blocks. Signals sent ahead of a reply can still be
// queued when the reply's callback runs, so callers drain after spinning.
void drain() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

std::string textOf(GVariant* params, int index) {
  GVariant* v = g_variant_get_child_value(params, index);
  GVariant* inner = g_variant_get_variant(v);
  IBusText* text = IBUS_TEXT(ibus_serializable_deserialize(inner));
  std::string s = ibus_text_get_text(text);
  // A deserialized IBus object may carry a floating reference; sinking it and then dropping it
  // frees the object either way. The string was copied first because the getter's pointer belongs
  // to the object.
  g_object_unref(g_object_ref_sink(text));
  g_variant_unref(inner);
  g_variant_unref(v);
  return s;
}

}  // namespace

EngineDriver::EngineDriver(const std::string& client) {
  ibus_init();
  IbusEngines::setSessionMaker([](const std::string& engine, PreeditClient& c, std::function<void()> changed) {
    return std::make_unique<ControllerSession>(engine, c, std::move(changed));
  });
  int fds[2];
  // Returning here leaves client_ null, which the destructor takes to mean there is nothing to
  // undo.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  GSocket* a = g_socket_new_from_fd(fds[0], nullptr);
  GSocket* b = g_socket_new_from_fd(fds[1], nullptr);
  GIOStream* sa = G_IO_STREAM(g_socket_connection_factory_create_connection(a));
  GIOStream* sb = G_IO_STREAM(g_socket_connection_factory_create_connection(b));
  gchar* guid = g_dbus_generate_guid();
  // The server's handshake runs while this thread waits for the client's.
  g_dbus_connection_new(sa, guid, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER, nullptr, nullptr, madeServer, this);
  client_ = g_dbus_connection_new_sync(sb, nullptr, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr,
                                       nullptr);
  // madeServer is delivered through the main context, which the synchronous client call does not
  // iterate, so the wait for server_ happens here.
  spin([this] { return server_ != nullptr; });
  g_free(guid);
  g_object_unref(a);
  g_object_unref(b);
  g_object_unref(sa);
  g_object_unref(sb);
  engine_ = IBUS_ENGINE(g_object_new(IbusEngines::type(), "engine-name", "kavor", "object-path", path, "connection",
                                     server_, "has-focus-id", TRUE, nullptr));
  // There is no message bus between the two ends, hence no sender name to match. Subscribing
  // before the first call catches what the engine emits while it is enabled and focused.
  signals_ = g_dbus_connection_signal_subscribe(client_, nullptr, "org.freedesktop.IBus.Engine", nullptr, path,
                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
  callAndDrop("SetCapabilities", g_variant_new("(u)", IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_FOCUS |
                                                          IBUS_CAP_SURROUNDING_TEXT | IBUS_CAP_PROPERTY));
  callAndDrop("Enable", nullptr);
  callAndDrop("FocusInId", g_variant_new("(ss)", "/org/freedesktop/IBus/InputContext_1", client.c_str()));
  report();
}

// Unsubscribing first keeps signals from the engine's teardown away from the models. The engine
// goes while its connection is still open, and the drain runs leftover callbacks before server_ is
// released.
EngineDriver::~EngineDriver() {
  if (client_ == nullptr) return;
  g_dbus_connection_signal_unsubscribe(client_, signals_);
  ibus_object_destroy(IBUS_OBJECT(engine_));
  g_object_unref(engine_);
  g_dbus_connection_close_sync(client_, nullptr, nullptr);
  g_object_unref(client_);
  drain();
  g_object_unref(server_);
}

void EngineDriver::madeServer(GObject*, GAsyncResult* result, gpointer self) {
  static_cast<EngineDriver*>(self)->server_ = g_dbus_connection_new_finish(result, nullptr);
}

// Runs while call() spins or drains. If one call commits "a" and then "b", field receives both and
// edits lists both, but pendingCommit_ keeps only "b" for textInput.
void EngineDriver::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GVariant* params, gpointer data) {
  auto* self = static_cast<EngineDriver*>(data);
  const std::string signal = name;
  if (signal == "CommitText") {
    const std::string text = textOf(params, 0);
    self->field.commit(text);
    self->edits.push_back("commit " + text);
    self->pendingCommit_ = text;
  } else if (signal == "UpdatePreeditText") {
    gboolean visible = FALSE;
    g_variant_get_child(params, 2, "b", &visible);
    g_variant_get_child(params, 3, "u", &self->preeditMode_);
    self->field.preedit = textOf(params, 0);
    self->field.preeditVisible = visible;
    // Unlike commits and deletions, the preedit reaches textInput at once. call() needs it,
    // together with preeditMode_, when the client ends the composition.
    self->textInput.preedit = self->field.preedit;
    self->textInput.preeditVisible = visible;
  } else if (signal == "DeleteSurroundingText") {
    gint offset = 0;
    guint count = 0;
    g_variant_get(params, "(iu)", &offset, &count);
    self->field.deleteSurrounding(offset, count);
    self->edits.push_back("delete " + std::to_string(offset) + " " + std::to_string(count));
    self->pendingDelete_ = {offset, count};
  } else if (signal == "UpdateLookupTable") {
    GVariant* v = g_variant_get_child_value(params, 0);
    GVariant* inner = g_variant_get_variant(v);
    IBusLookupTable* table = IBUS_LOOKUP_TABLE(ibus_serializable_deserialize(inner));
    self->lookupTable.clear();
    self->lookupLabels.clear();
    for (guint i = 0; i < ibus_lookup_table_get_number_of_candidates(table); ++i) {
      self->lookupTable.push_back(ibus_text_get_text(ibus_lookup_table_get_candidate(table, i)));
    }
    // The labels are read until the getter returns null, so their number may differ from the
    // number of candidates.
    for (guint i = 0; IBusText* label = ibus_lookup_table_get_label(table, i); ++i) {
      self->lookupLabels.push_back(ibus_text_get_text(label));
    }
    self->lookupCursor.reset();
    if (ibus_lookup_table_is_cursor_visible(table)) self->lookupCursor = ibus_lookup_table_get_cursor_pos(table);
    ++self->lookupTableUpdates;
    g_object_unref(g_object_ref_sink(table));
    g_variant_unref(inner);
    g_variant_unref(v);
  } else if (signal == "HideLookupTable") {
    self->lookupTable.clear();
    self->lookupLabels.clear();
    self->lookupCursor.reset();
  } else if (signal == "UpdateAuxiliaryText") {
    gboolean visible = FALSE;
    g_variant_get_child(params, 1, "b", &visible);
    self->auxiliaryText = visible ? textOf(params, 0) : "";
  } else if (signal == "HideAuxiliaryText") {
    self->auxiliaryText.clear();
  } else if (signal == "RegisterProperties") {
    GVariant* v = g_variant_get_child_value(params, 0);
    GVariant* inner = g_variant_get_variant(v);
    IBusPropList* list = IBUS_PROP_LIST(ibus_serializable_deserialize(inner));
    self->properties.clear();
    for (guint i = 0; IBusProperty* p = ibus_prop_list_get(list, i); ++i) {
      self->properties.push_back(ibus_property_get_key(p));
    }
    g_object_unref(g_object_ref_sink(list));
    g_variant_unref(inner);
    g_variant_unref(v);
  }
}

GVariant* EngineDriver::call(const char* method, GVariant* params) {
  // A client ending the composition itself puts a preedit shown in commit mode in first.
  const std::string name = method;
  // This happens before the request is sent, because the engine's answer may change the preedit.
  // With "x" showing in commit mode, FocusOut leaves "x" as text in both models, yet edits does
  // not list it.
  if ((name == "Reset" || name == "FocusOut" || name == "FocusOutId" || name == "Disable") && field.preeditVisible &&
      preeditMode_ == IBUS_ENGINE_PREEDIT_COMMIT) {
    for (TextFieldModel* model : {&field, &textInput}) {
      model->commit(model->preedit);
      model->preedit.clear();
      model->preeditVisible = false;
    }
  }
  edits.clear();
  pendingDelete_.reset();
  pendingCommit_.reset();
  struct Reply {
    GVariant* value = nullptr;
    bool done = false;
  } reply;
  // The call must be asynchronous: the engine answers from this same thread's main context, so a
  // blocking call would keep it from running until the timeout.
  g_dbus_connection_call(
      client_, nullptr, path, "org.freedesktop.IBus.Engine", method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        r->done = true;
      },
      &reply);
  spin([&] { return reply.done; });
  drain();
  // The deletion is applied first whatever the order of arrival. With "a" before the caret, a
  // commit of "b" followed by "delete -1 1" leaves "a" in field, but "b" in textInput.
  if (pendingDelete_) textInput.deleteSurrounding(pendingDelete_->first, pendingDelete_->second);
  if (pendingCommit_) textInput.commit(*pendingCommit_);
  return reply.value;
}

// Does not go through call(), so edits is not cleared here. An error reply is dropped like a
// successful one.
void EngineDriver::setContentType(uint32_t purpose, uint32_t hints) {
  bool done = false;
  g_dbus_connection_call(
      client_, nullptr, path, "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.freedesktop.IBus.Engine", "ContentType", g_variant_new("(uu)", purpose, hints)),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        if (GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) g_variant_unref(r);
        *static_cast<bool*>(data) = true;
      },
      &done);
  spin([&] { return done; });
  drain();
}

void EngineDriver::callAndDrop(const char* method, GVariant* params) {
  if (GVariant* r = call(method, params)) g_variant_unref(r);
}

bool EngineDriver::press(uint32_t evdev, uint32_t state) {
  // The first argument, the keysym, is 0, so the engine has only the evdev code and the state to
  // go by. An error reply counts as a key not used.
  GVariant* r = call("ProcessKeyEvent", g_variant_new("(uuu)", 0u, evdev, state));
  gboolean used = FALSE;
  if (r != nullptr) {
    g_variant_get(r, "(b)", &used);
    g_variant_unref(r);
  }
  return used;
}

bool EngineDriver::key(uint32_t evdev, uint32_t state) {
  const bool used = press(evdev, state);
  // The release is a call of its own and clears edits, so the press's edits are set aside and put
  // back. The models still take whatever the release causes.
  std::vector<std::string> pressed = std::move(edits);
  press(evdev, state | IBUS_RELEASE_MASK);
  edits = std::move(pressed);
  return used;
}

void EngineDriver::report(const std::string& text, uint32_t cursor, uint32_t anchor) {
  IBusText* t = ibus_text_new_from_string(text.c_str());
  GVariant* serialized = ibus_serializable_serialize(IBUS_SERIALIZABLE(t));
  g_object_unref(g_object_ref_sink(t));
  // This too passes through call(), so after a report edits no longer holds what the preceding key
  // did.
  callAndDrop("SetSurroundingText", g_variant_new("(vuu)", serialized, cursor, anchor));
}

void EngineDriver::report() {
  const auto cursor = static_cast<uint32_t>(field.cursor);
  // Passing the caret as both cursor and anchor reports an empty selection.
  report(field.utf8(), cursor, cursor);
}

void EngineDriver::type(const std::string& keys) {
  for (char c : keys) {
    // Every character must have a US key with an evdev code, since the result is dereferenced
    // without a check.
    const uint32_t evdev = *EvdevKeys::evdevKeyCode(usKey(c));
    // Only a space or newline is typed by the field when unused; another key the engine passes
    // over adds nothing to either model.
    if (!key(evdev) && (c == ' ' || c == '\n')) {
      field.commit(c == ' ' ? " " : "\n");
      textInput.commit(c == ' ' ? " " : "\n");
    }
    // Reporting after each key lets the engine see the updated text before the next one.
    report();
  }
}

}  // namespace kavor::testing
