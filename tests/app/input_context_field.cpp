/*
 * Plays the part of an application's text field against an IBus daemon. Keys go out through the
 * context, and the engine's answers come back as signals whose handlers edit the model. Those
 * handlers run only while the GLib main context is iterated, so a method must drain before it
 * relies on the model. After a key the text and caret are reported back, which gives the engine
 * current surroundings for the next one. Check usable() before calling anything that talks to the
 * context.
 */
#include "input_context_field.h"

#include "app_test_support.h"
#include "platform/input/evdev_keys.h"

namespace kavor::testing {

namespace {

void drain() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

InputContextField::InputContextField(const PrivateFolders& folders) {
  // Must precede ibus_bus_new(), which connects to this address; TRUE replaces one inherited from
  // the session.
  g_setenv("IBUS_ADDRESS", folders.ibusAddress().c_str(), TRUE);
  ibus_init();
  bus_ = ibus_bus_new();
  // Leaves context_ null, which usable() reports; the destructor still releases the bus.
  if (!ibus_bus_is_connected(bus_)) return;
  context_ = ibus_bus_create_input_context(bus_, "kavor-test");
  if (context_ == nullptr) return;
  g_signal_connect(context_, "commit-text", G_CALLBACK(+[](IBusInputContext*, IBusText* t, gpointer self) {
                     static_cast<InputContextField*>(self)->model.commit(ibus_text_get_text(t));
                   }), this);
  g_signal_connect(context_, "delete-surrounding-text",
                   G_CALLBACK(+[](IBusInputContext*, gint offset, guint n, gpointer self) {
                     static_cast<InputContextField*>(self)->model.deleteSurrounding(offset, n);
                   }), this);
  g_signal_connect(context_, "update-preedit-text",
                   G_CALLBACK(+[](IBusInputContext*, IBusText* t, guint, gboolean visible, gpointer self) {
                     auto* f = static_cast<InputContextField*>(self);
                     f->model.preedit = ibus_text_get_text(t);
                     f->model.preeditVisible = visible;
                   }), this);
  ibus_input_context_set_capabilities(context_, IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_FOCUS | IBUS_CAP_SURROUNDING_TEXT);
  ibus_input_context_focus_in(context_);
}

InputContextField::~InputContextField() {
  if (context_ != nullptr) {
    // Handlers hold a raw pointer to this object, so they go before the final drain can run one.
    g_signal_handlers_disconnect_by_data(context_, this);
    ibus_proxy_destroy(IBUS_PROXY(context_));
    g_object_unref(context_);
  }
  if (bus_ != nullptr) g_object_unref(bus_);
  drain();
}

bool InputContextField::select(const char* engine) {
  ibus_input_context_set_engine(context_, engine);
  // Polls because the daemon may still name the previous engine just after the request.
  return waitUntil([&] {
    drain();
    IBusEngineDesc* desc = ibus_input_context_get_engine(context_);
    return desc != nullptr && std::string(ibus_engine_desc_get_name(desc)) == engine;
  });
}

std::string InputContextField::engine() {
  drain();
  IBusEngineDesc* desc = ibus_input_context_get_engine(context_);
  return desc != nullptr ? ibus_engine_desc_get_name(desc) : "";
}

void InputContextField::report() {
  // Equal caret and anchor mean no selection.
  ibus_input_context_set_surrounding_text(context_, ibus_text_new_from_string(model.utf8().c_str()),
                                          static_cast<guint>(model.cursor), static_cast<guint>(model.cursor));
  drain();
}

void InputContextField::reset() {
  ibus_input_context_reset(context_);
  // A call with an answer: what the daemon sent before it has arrived.
  if (IBusEngineDesc* desc = ibus_input_context_get_engine(context_)) (void)desc;
  drain();
}

void InputContextField::activate(const std::string& property) {
  ibus_input_context_property_activate(context_, property.c_str(), PROP_STATE_CHECKED);
  drain();
}

bool InputContextField::press(unsigned keyval, unsigned evdev, unsigned state) {
  const bool used = ibus_input_context_process_key_event(context_, keyval, evdev, state);
  ibus_input_context_process_key_event(context_, keyval, evdev, state | IBUS_RELEASE_MASK);
  drain();
  report();
  return used;
}

void InputContextField::type(const std::string& keys) {
  for (char c : keys) {
    const uint16_t code = usKey(c);
    const guint evdev = *EvdevKeys::evdevKeyCode(code);
    // Printable ASCII keysyms equal their character codes ('a' is 0x61 in both); newline doesn't,
    // so it becomes Return.
    const guint keyval = c == '\n' ? IBUS_KEY_Return : static_cast<guint>(c);
    const bool used = ibus_input_context_process_key_event(context_, keyval, evdev, 0);
    ibus_input_context_process_key_event(context_, keyval, evdev, IBUS_RELEASE_MASK);
    drain();
    // Comes after drain(), so a word the engine commits on the space lands before the space
    // itself.
    if (!used && (c == ' ' || c == '\n')) model.commit(c == ' ' ? " " : "\n");
    report();
  }
}

}  // namespace kavor::testing
