#include "platform/desktop/ibus_engine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/desktop/gtk_windows.h"
#include "platform/desktop/x_display.h"
#include "platform/input/evdev_keys.h"
#include "platform/system/log.h"
#include "platform/windows/window_layer.h"

namespace kavor {

namespace {

std::mutex gMakerLock;
SessionMaker gMaker;

// -1 until decided, else 0 or 1.
std::atomic<int> gServerCandidateList{-1};

// What one engine object keeps: its client, the client's output and the session.
class EngineState final : public PreeditClient::Output {
 public:
  explicit EngineState(IBusEngine* engine) : engine_(engine), client_(*this) {}

  void showPreedit(const std::string& text, int64_t caret, bool commitsOnEnd) override {
    IBusText* t = ibus_text_new_from_string(text.c_str());
    ibus_text_append_attribute(t, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, 0,
                               static_cast<guint>(g_utf8_strlen(text.c_str(), -1)));
    // In commit mode the client (or the daemon for it) puts the preedit in itself when the
    // composition ends on its side: in the client it was typed in, before the focus moves on.
    ibus_engine_update_preedit_text_with_mode(engine_, t, static_cast<guint>(caret), TRUE,
                                              commitsOnEnd ? IBUS_ENGINE_PREEDIT_COMMIT : IBUS_ENGINE_PREEDIT_CLEAR);
  }
  void hidePreedit() override {
    ibus_engine_update_preedit_text(engine_, ibus_text_new_from_static_string(""), 0, FALSE);
  }
  void commit(const std::string& text) override {
    if (text.empty()) return;
    ibus_engine_commit_text(engine_, ibus_text_new_from_string(text.c_str()));
  }
  void deleteSurrounding(int64_t offset, int64_t count) override {
    if (count <= 0) return;
    ibus_engine_delete_surrounding_text(engine_, static_cast<gint>(offset), static_cast<guint>(count));
  }

  // Beside a Wayland desktop, a client that has told no caret on the screen tells IBus at
  // most one relative to its own window (IBus's SetCursorLocationRelative, which the daemon
  // gives the desktop's panel and never the engine): the desktop places the server's list
  // there, where no panel of ours could stand.
  bool usesServerCandidateList() override {
    return IbusEngines::usesServerCandidateList() || (caretPixels_ == Rect() && besideWayland());
  }
  // The server's own list: the composer's bar on one page, its highlight as the cursor. The
  // digits type text, so no candidate is labelled with one: the highlighted candidate's label
  // names the key that takes it (Space; Return does the same), the others' is blank (a panel
  // draws its own digits where a label is empty).
  void showCandidateList(const std::vector<std::string>& texts, std::optional<size_t> highlighted) override {
    if (!usesServerCandidateList()) return;
    if (highlighted && *highlighted >= texts.size()) highlighted.reset();
    const guint page = static_cast<guint>(std::clamp<size_t>(texts.size(), 1, 16));
    IBusLookupTable* table = ibus_lookup_table_new(page, 0, highlighted.has_value(), FALSE);
    ibus_lookup_table_set_orientation(table, IBUS_ORIENTATION_HORIZONTAL);
    for (size_t i = 0; i < texts.size(); ++i) {
      ibus_lookup_table_append_candidate(table, ibus_text_new_from_string(texts[i].c_str()));
      ibus_lookup_table_append_label(table, ibus_text_new_from_static_string(highlighted == i ? "\u2423" : " "));
    }
    if (highlighted) ibus_lookup_table_set_cursor_pos(table, static_cast<guint>(*highlighted));
    ibus_engine_update_lookup_table(engine_, table, TRUE);
    listShown_ = true;
    listSize_ = texts.size();
    listHighlight_ = highlighted;
  }
  void hideCandidateList() override {
    if (!listShown_) return;
    listShown_ = false;
    listSize_ = 0;
    listHighlight_.reset();
    ibus_engine_hide_lookup_table(engine_);
  }

  // A click on a candidate of the list shown.
  void clicked(size_t index) {
    if (!listShown_ || index >= listSize_) return;
    PreeditClient::Batch edits(client_);
    if (InputSession* s = existingSession()) s->pickCandidate(index);
  }
  // The list's cursor buttons: one candidate on.
  void step(int steps) {
    if (!listShown_) return;
    PreeditClient::Batch edits(client_);
    if (InputSession* s = existingSession()) s->moveHighlight(steps);
  }
  // The list's page buttons: the whole bar is one page, so a page on is its last candidate
  // and a page back its first (a step from no highlight reaches either).
  void page(int direction) {
    if (!listShown_ || listSize_ == 0) return;
    const int last = static_cast<int>(listSize_) - 1;
    const int steps = !listHighlight_ ? (direction > 0 ? -1 : 1)
                                      : (direction > 0 ? last : 0) - static_cast<int>(*listHighlight_);
    if (steps != 0) step(steps);
  }

  // A notice in the auxiliary text, beside the server's list.
  void showNotice(const std::string& text) {
    ibus_engine_update_auxiliary_text(engine_, ibus_text_new_from_string(text.c_str()), TRUE);
  }
  void hideNotice() { ibus_engine_hide_auxiliary_text(engine_); }

  InputSession* session() {
    if (!session_) {
      SessionMaker maker;
      {
        std::lock_guard guard(gMakerLock);
        maker = gMaker;
      }
      if (!maker) return nullptr;
      const char* name = ibus_engine_get_name(engine_);
      session_ = maker(name ? name : "kavor", client_, [this] { showMenu(); });
    }
    return session_.get();
  }

  void showMenu() {
    InputSession* s = session();
    if (s == nullptr) return;
    IBusPropList* list = ibus_prop_list_new();
    for (const MenuItem& item : s->menu()) {
      IBusPropType type = item.kind == MenuItem::Kind::separator ? PROP_TYPE_SEPARATOR
                          : item.kind == MenuItem::Kind::toggle  ? PROP_TYPE_TOGGLE
                                                                 : PROP_TYPE_NORMAL;
      std::string label = item.title;
      if (!item.shortcut.empty()) label += "\t" + item.shortcut;
      IBusProperty* p = ibus_property_new(item.key.c_str(), type, ibus_text_new_from_string(label.c_str()), nullptr,
                                          nullptr, TRUE, TRUE, item.on ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED,
                                          nullptr);
      ibus_prop_list_append(list, p);
    }
    ibus_engine_register_properties(engine_, list);
  }

  // The caret as the client tells it: in the display's device pixels, y down from the top
  // left (all zero: none). It is turned into screen coordinates (points, y up) at the scale
  // the screen is drawn at when it arrives, and again when the screens change (another scale,
  // another monitor) and when the client gets the focus back.
  void tellCaret(const Rect& pixels) { caretPixels_ = pixels; }
  void placeCaret(bool tellSession) {
    Rect r;
    if (!(caretPixels_ == Rect())) {
      r = WindowLayer::current().fromDevicePixels(caretPixels_);
      if (r.origin.x == 0 && r.origin.y == 0) r.origin.x = 0.5;  // a real caret at the corner is still a caret
    }
    const Rect before = client_.caretRectangle();
    client_.setCaretRectangle(r);
    if (tellSession && !(r == before))
      if (InputSession* session = existingSession()) session->caretMoved();
  }

  PreeditClient& client() { return client_; }
  // The session when one was made; never makes one.
  InputSession* existingSession() { return session_.get(); }
  void dropSession() { session_.reset(); }
  // The Alt keys held in this input context: the right one is AltGr on every layout.
  EvdevKeys::AltKeys& alts() { return alts_; }

 private:
  EvdevKeys::AltKeys alts_;
  Rect caretPixels_;
  IBusEngine* engine_;
  PreeditClient client_;
  std::unique_ptr<InputSession> session_;
  bool listShown_ = false;
  size_t listSize_ = 0;
  std::optional<size_t> listHighlight_;
};

// The engine whose client has the focus, and the one that shows a notice (main thread).
EngineState* gFocused = nullptr;
EngineState* gNoticeShownBy = nullptr;
// The caret of the client that last had the focus and told one (screen coordinates).
std::optional<Rect> gLastCaret;

// Places the client's caret at the screens' present scale and keeps it as the last one.
void placeCaret(EngineState& s, bool tellSession) {
  s.placeCaret(tellSession);
  if (const Rect r = s.client().caretRectangle(); !(r == Rect())) gLastCaret = r;
}
guint gNoticeTimer = 0;

struct KavorEngine {
  IBusEngine parent;
  EngineState* state;
};
struct KavorEngineClass {
  IBusEngineClass parent;
};

IBusEngineClass* gParentClass = nullptr;

EngineState& stateOf(IBusEngine* engine) { return *reinterpret_cast<KavorEngine*>(engine)->state; }

gboolean processKeyEvent(IBusEngine* engine, guint keyval, guint keycode, guint state) {
  (void)keyval;
  EngineState& s = stateOf(engine);
  s.alts().note(keycode, state, !(state & EvdevKeys::releaseMask));
  if (state & EvdevKeys::releaseMask) return FALSE;
  std::optional<KeyEvent> event = EvdevKeys::keyEvent(keycode, state, s.alts());
  if (event) {
    // Modifier keys alone are not key presses of the text: they pass.
    if (event->keyCode >= 54 && event->keyCode <= 63) return FALSE;
  } else {
    KeyEvent other;
    other.keyCode = 0xFFFF;  // a key without a place in the tables: it passes, and ends the word
    other.modifierFlags = EvdevKeys::modifierFlags(state, s.alts());
    event = other;
  }
  InputSession* session = s.session();
  if (session == nullptr) return FALSE;
  PreeditClient::Batch edits(s.client());
  return session->keyDown(*event) ? TRUE : FALSE;
}

void focusIn(IBusEngine* engine) {
  EngineState& s = stateOf(engine);
  gFocused = &s;
  placeCaret(s, false);  // at the scale the screens have now
  s.showMenu();
  PreeditClient::Batch edits(s.client());
  if (InputSession* session = s.session()) session->focusIn();
}

void focusInId(IBusEngine* engine, const gchar* path, const gchar* client) {
  (void)path;
  // The client names itself "<toolkit>-im:<program>" (or "xim:<program>").
  std::optional<std::string> identity;
  if (client != nullptr && *client != '\0') {
    std::string c = client;
    auto colon = c.find(':');
    identity = colon == std::string::npos ? c : c.substr(colon + 1);
    if (identity->empty()) identity.reset();
  }
  stateOf(engine).client().setIdentity(identity);
  focusIn(engine);
}

void focusOut(IBusEngine* engine) {
  EngineState& s = stateOf(engine);
  if (gFocused == &s) gFocused = nullptr;
  PreeditClient::Batch edits(s.client());
  if (InputSession* session = s.session()) session->focusOut();
}

void focusOutId(IBusEngine* engine, const gchar* path) {
  (void)path;
  focusOut(engine);
}

void reset(IBusEngine* engine) {
  EngineState& s = stateOf(engine);
  PreeditClient::Batch edits(s.client());
  if (InputSession* session = s.session()) session->reset();
}

void enable(IBusEngine* engine) {
  // Tells the client that this engine reads the text around the caret.
  ibus_engine_get_surrounding_text(engine, nullptr, nullptr, nullptr);
}

void disable(IBusEngine* engine) {
  EngineState& s = stateOf(engine);
  PreeditClient::Batch edits(s.client());
  if (InputSession* session = s.session()) session->disable();
}

void setCapabilities(IBusEngine* engine, guint caps) {
  stateOf(engine).client().setReportsText((caps & IBUS_CAP_SURROUNDING_TEXT) != 0);
}

// The screens of the current window layer are watched once: when they change (a new scale
// from the desktop's settings daemon, a monitor added), the focused client's caret is placed
// again, and the panel beside it moves with it.
void watchScreens() {
  static std::weak_ptr<WindowLayer> watched;
  std::shared_ptr<WindowLayer> layer = WindowLayer::currentShared();
  if (watched.lock() == layer) return;
  watched = layer;
  layer->observeScreens([] {
    if (gFocused != nullptr) placeCaret(*gFocused, true);
  });
}

void setCursorLocation(IBusEngine* engine, gint x, gint y, gint w, gint h) {
  watchScreens();
  EngineState& s = stateOf(engine);
  s.tellCaret(Rect(x, y, w, h));
  placeCaret(s, true);
}

void setSurroundingText(IBusEngine* engine, IBusText* text, guint cursor, guint anchor) {
  // The base class keeps the text for ibus_engine_get_surrounding_text.
  gParentClass->set_surrounding_text(engine, text, cursor, anchor);
  const gchar* s = text != nullptr ? ibus_text_get_text(text) : "";
  stateOf(engine).client().surroundingText(s != nullptr ? s : "", cursor, anchor);
}

void setContentType(IBusEngine* engine, guint purpose, guint hints) {
  (void)hints;
  const bool secure = purpose == IBUS_INPUT_PURPOSE_PASSWORD || purpose == IBUS_INPUT_PURPOSE_PIN;
  if (InputSession* session = stateOf(engine).session()) session->setSecure(secure);
}

void propertyActivate(IBusEngine* engine, const gchar* name, guint state) {
  (void)state;
  EngineState& s = stateOf(engine);
  if (InputSession* session = s.session(); session != nullptr && name != nullptr) {
    PreeditClient::Batch edits(s.client());
    session->choose(name);
    s.showMenu();
  }
}

void candidateClicked(IBusEngine* engine, guint index, guint button, guint state) {
  (void)button, (void)state;
  stateOf(engine).clicked(index);
}
void pageUp(IBusEngine* engine) { stateOf(engine).page(-1); }
void pageDown(IBusEngine* engine) { stateOf(engine).page(1); }
void cursorUp(IBusEngine* engine) { stateOf(engine).step(-1); }
void cursorDown(IBusEngine* engine) { stateOf(engine).step(1); }

void instanceInit(GTypeInstance* instance, gpointer) {
  auto* engine = reinterpret_cast<KavorEngine*>(instance);
  engine->state = new EngineState(IBUS_ENGINE(instance));
}

void destroy(IBusObject* object) {
  auto* engine = reinterpret_cast<KavorEngine*>(object);
  if (engine->state != nullptr) {
    if (gFocused == engine->state) gFocused = nullptr;
    if (gNoticeShownBy == engine->state) gNoticeShownBy = nullptr;
    engine->state->dropSession();
    delete engine->state;
    engine->state = nullptr;
  }
  IBUS_OBJECT_CLASS(gParentClass)->destroy(object);
}

void classInit(gpointer klass, gpointer) {
  gParentClass = IBUS_ENGINE_CLASS(g_type_class_peek_parent(klass));
  IBUS_OBJECT_CLASS(klass)->destroy = destroy;
  auto* e = IBUS_ENGINE_CLASS(klass);
  e->process_key_event = processKeyEvent;
  e->focus_in = focusIn;
  e->focus_out = focusOut;
  e->focus_in_id = focusInId;
  e->focus_out_id = focusOutId;
  e->reset = reset;
  e->enable = enable;
  e->disable = disable;
  e->set_capabilities = setCapabilities;
  e->set_cursor_location = setCursorLocation;
  e->set_surrounding_text = setSurroundingText;
  e->set_content_type = setContentType;
  e->property_activate = propertyActivate;
  e->candidate_clicked = candidateClicked;
  e->page_up = pageUp;
  e->page_down = pageDown;
  e->cursor_up = cursorUp;
  e->cursor_down = cursorDown;
}

// Engines are made with the focus-id interface, so they learn which program the client is.
IBusEngine* createEngine(IBusFactory* factory, const gchar* name, gpointer) {
  static guint serial = 0;
  std::string path = "/org/freedesktop/IBus/Engine/Kavor/" + std::to_string(++serial);
  GDBusConnection* connection = ibus_service_get_connection(IBUS_SERVICE(factory));
  return IBUS_ENGINE(g_object_new(IbusEngines::type(), "engine-name", name, "object-path", path.c_str(),
                                  "connection", connection, "has-focus-id", TRUE, nullptr));
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

const std::vector<IbusEngineInfo>& IbusEngines::all() {
  static const std::vector<IbusEngineInfo> engines = {
      {"kavor", "zz.tesk.inputmethod.kavor.virora", "Kavor", "Mongolian script, Kavor layout"},
      {"kavor-mns", "zz.tesk.inputmethod.kavor.mns", "Kavor (MNS)", "Mongolian script, MNS layout"},
  };
  return engines;
}

std::string IbusEngines::inputMode(const std::string& engine) {
  for (const auto& e : all()) {
    if (e.name == engine) return e.inputMode;
  }
  return all().front().inputMode;
}

GType IbusEngines::type() {
  static GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(KavorEngineClass);
    info.class_init = classInit;
    info.instance_size = sizeof(KavorEngine);
    info.instance_init = instanceInit;
    return g_type_register_static(IBUS_TYPE_ENGINE, "KavorEngine", &info, GTypeFlags(0));
  }();
  return type;
}

void IbusEngines::setSessionMaker(SessionMaker maker) {
  std::lock_guard guard(gMakerLock);
  gMaker = std::move(maker);
}

IBusFactory* IbusEngines::factory(GDBusConnection* connection) {
  IBusFactory* factory = ibus_factory_new(connection);
  for (const auto& e : all()) ibus_factory_add_engine(factory, e.name.c_str(), type());
  g_signal_connect(factory, "create-engine", G_CALLBACK(createEngine), nullptr);
  return factory;
}

// The daemon splits a component's command line as a shell would: a program path with a blank
// (the user's "Input Methods" folder has one) is quoted.
static std::string commandWord(const std::string& program) {
  if (program.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
      std::string::npos) {
    return program;
  }
  gchar* quoted = g_shell_quote(program.c_str());
  std::string word = quoted;
  g_free(quoted);
  return word;
}

std::string IbusEngines::componentXml(const std::string& connectionName, const std::string& program) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<component>\n"
    << "  <name>" << escape(connectionName) << "</name>\n"
    << "  <description>Kavor: Mongolian script input</description>\n"
    << "  <exec>" << escape(commandWord(program)) << " --ibus</exec>\n"
    << "  <version>1.0</version>\n  <author>Tesk</author>\n  <license>Proprietary</license>\n"
    << "  <homepage></homepage>\n  <textdomain>kavor</textdomain>\n  <engines>\n";
  for (const auto& e : all()) {
    x << "    <engine>\n      <name>" << e.name << "</name>\n      <language>mn</language>\n"
      << "      <license>Proprietary</license>\n      <author>Tesk</author>\n"
      << "      <layout>default</layout>\n      <longname>" << escape(e.longName) << "</longname>\n"
      << "      <description>" << escape(e.description) << "</description>\n"
      << "      <rank>0</rank>\n      <symbol>\u182E</symbol>\n    </engine>\n";
  }
  x << "  </engines>\n</component>\n";
  return x.str();
}

IBusComponent* IbusEngines::component(const std::string& connectionName, const std::string& program) {
  IBusComponent* c = ibus_component_new(connectionName.c_str(), "Kavor: Mongolian script input", "1.0", "Proprietary",
                                        "Tesk", "", (program + " --ibus").c_str(), "kavor");
  for (const auto& e : all()) {
    ibus_component_add_engine(c, ibus_engine_desc_new(e.name.c_str(), e.longName.c_str(), e.description.c_str(), "mn",
                                                      "Proprietary", "Tesk", "", "default"));
  }
  return c;
}

IbusServer::IbusServer(std::string connectionName, std::string program, bool startedByDaemon)
    : connectionName_(std::move(connectionName)), program_(std::move(program)), startedByDaemon_(startedByDaemon) {
  ibus_init();
}

IbusServer::~IbusServer() {
  if (retrySource_ != 0) g_source_remove(retrySource_);
  if (factory_ != nullptr) g_object_unref(factory_);
  if (bus_ != nullptr) {
    g_signal_handlers_disconnect_by_data(bus_, this);
    g_object_unref(bus_);
  }
}

bool IbusServer::connected() const { return bus_ != nullptr && ibus_bus_is_connected(bus_); }

void IbusServer::start() {
  connect();
  if (!connected() && retrySource_ == 0) retrySource_ = g_timeout_add(250, retry, this);
}

void IbusServer::connect() {
  if (bus_ != nullptr) {
    g_signal_handlers_disconnect_by_data(bus_, this);
    g_object_unref(bus_);
    bus_ = nullptr;
  }
  bus_ = ibus_bus_new();
  if (!ibus_bus_is_connected(bus_)) return;
  g_signal_connect(bus_, "disconnected", G_CALLBACK(handleDisconnected), this);
  // The engines of an earlier connection stay with it; a new factory serves this one.
  if (factory_ != nullptr) {
    g_object_unref(factory_);
    factory_ = nullptr;
  }
  factory_ = IbusEngines::factory(ibus_bus_get_connection(bus_));
  if (!startedByDaemon_) {
    IBusComponent* c = IbusEngines::component(connectionName_, program_);
    ibus_bus_register_component(bus_, c);
    g_object_unref(g_object_ref_sink(c));
  }
  // The component's name, however the program was started: a daemon that starts the component
  // from its description (after its own restart, say) finds this copy serving it.
  ibus_bus_request_name(bus_, connectionName_.c_str(), 0);
  if (connected_) connected_();
}

namespace {

// Putting an engine back: a look every 0.25 s at the daemon, one question at a time, for at
// most ten minutes.
struct TakeBack {
  IbusServer* server;
  std::string engine;
  gint64 until;
  bool asking = false;
  bool done = false;
};

void answered(TakeBack* t, bool done) {
  t->asking = false;
  t->done = t->done || done;
}

void globalEngineAsked(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* t = static_cast<TakeBack*>(data);
  IBusEngineDesc* current = ibus_bus_get_global_engine_async_finish(IBUS_BUS(bus), result, nullptr);
  if (current != nullptr) {
    // An engine serves the focused context: ours again, or one the user chose meanwhile.
    g_object_unref(current);
    return answered(t, true);
  }
  logLine("the daemon has no engine: " + t->engine + ", the desktop's input source, is its engine again");
  ibus_bus_set_global_engine_async(
      IBUS_BUS(bus), t->engine.c_str(), -1, nullptr,
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (!ibus_bus_set_global_engine_async_finish(IBUS_BUS(bus), result, &error) && error != nullptr)
          logLine(std::string("the daemon did not take the engine: ") + error->message);
        if (error != nullptr) g_error_free(error);
        answered(static_cast<TakeBack*>(data), false);
      },
      t);
}

void focusAsked(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* t = static_cast<TakeBack*>(data);
  gchar* focused = ibus_bus_current_input_context_async_finish(IBUS_BUS(bus), result, nullptr);
  if (focused == nullptr) return answered(t, false);  // no field has the focus yet
  g_free(focused);
  ibus_bus_get_global_engine_async(IBUS_BUS(bus), -1, nullptr, globalEngineAsked, t);
}

gboolean lookAgain(gpointer data) {
  auto* t = static_cast<TakeBack*>(data);
  if (t->asking) return G_SOURCE_CONTINUE;
  if (t->done || g_get_monotonic_time() > t->until || !t->server->connected()) return G_SOURCE_REMOVE;
  t->asking = true;
  ibus_bus_current_input_context_async(t->server->bus(), -1, nullptr, focusAsked, t);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void IbusServer::takeBackTheGlobalEngine(const std::string& engine) {
  auto* t = new TakeBack{this, engine, g_get_monotonic_time() + 600 * G_USEC_PER_SEC};
  g_timeout_add_full(G_PRIORITY_DEFAULT, 250, lookAgain, t, [](gpointer data) { delete static_cast<TakeBack*>(data); });
}

bool IbusServer::daemonAnswers() {
  // The daemon's address as IBus's client library finds it (IBUS_ADDRESS, else the daemon's
  // address file), asked directly: a bus object of the library's would make the address
  // file's folder, also in a home that is already gone.
  ibus_init();
  const gchar* address = ibus_get_address();
  if (address == nullptr) return false;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection == nullptr) return false;
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return true;
}

void IbusServer::handleDisconnected(IBusBus*, gpointer self) {
  auto* server = static_cast<IbusServer*>(self);
  logLine("the input-method daemon went away; connecting again");
  if (server->disconnected_) server->disconnected_();
  if (server->retrySource_ == 0) server->retrySource_ = g_timeout_add(250, retry, server);
}

gboolean IbusServer::retry(gpointer self) {
  auto* server = static_cast<IbusServer*>(self);
  server->connect();
  if (server->connected()) {
    server->retrySource_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

bool IbusEngines::usesServerCandidateList() {
  int v = gServerCandidateList.load();
  if (v < 0) {
    v = XDisplay::reachable() ? 0 : 1;
    gServerCandidateList.store(v);
  }
  return v == 1;
}

void IbusEngines::setUsesServerCandidateList(bool on) { gServerCandidateList.store(on ? 1 : 0); }

std::optional<Rect> IbusEngines::lastCaret() { return gLastCaret; }

bool IbusEngines::showNotice(const std::string& text, double seconds) {
  if (gFocused == nullptr || !gFocused->usesServerCandidateList()) return false;
  hideNotice();
  gFocused->showNotice(text);
  gNoticeShownBy = gFocused;
  gNoticeTimer = g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer) -> gboolean {
    gNoticeTimer = 0;
    hideNotice();
    return G_SOURCE_REMOVE;
  }, nullptr);
  return true;
}

void IbusEngines::hideNotice() {
  if (gNoticeTimer != 0) g_source_remove(std::exchange(gNoticeTimer, 0));
  if (gNoticeShownBy == nullptr) return;
  std::exchange(gNoticeShownBy, nullptr)->hideNotice();
}

}  // namespace kavor
