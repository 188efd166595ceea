// The IBus engine in this process, on one end of a socketpair D-Bus connection, driven from
// the other end exactly as the daemon drives it: no daemon, no display.
#include "platform/desktop/ibus_engine.h"

#include <gtest/gtest.h>
#include <ibus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "app/application.h"
#include "app/store.h"
#include "app_test_support.h"
#include "platform/evdev_keys.h"
#include "support/temp_home.h"
#include "text_field_model.h"

namespace kavor {
namespace {

using testing::TextFieldModel;

// Runs the main context until `done` or nothing more can happen for a moment.
template <class F>
void spin(F done) {
  for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
}

void drain() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

class IbusEngineTest : public ::testing::Test {
 protected:
  static constexpr const char* path = "/org/freedesktop/IBus/Engine/Test";

  IbusEngineTest() {
    Store::resetForTesting();
    ibus_init();
    IbusEngines::setSessionMaker([](const std::string& engine, PreeditClient& client, std::function<void()> changed) {
      return std::make_unique<ControllerSession>(engine, client, std::move(changed));
    });
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    GSocket* a = g_socket_new_from_fd(fds[0], nullptr);
    GSocket* b = g_socket_new_from_fd(fds[1], nullptr);
    GIOStream* sa = G_IO_STREAM(g_socket_connection_factory_create_connection(a));
    GIOStream* sb = G_IO_STREAM(g_socket_connection_factory_create_connection(b));
    gchar* guid = g_dbus_generate_guid();
    g_dbus_connection_new(sa, guid, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER, nullptr, nullptr, madeServer, this);
    client_ = g_dbus_connection_new_sync(sb, nullptr, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr,
                                         nullptr);
    spin([this] { return server_ != nullptr; });
    g_free(guid);
    g_object_unref(a), g_object_unref(b), g_object_unref(sa), g_object_unref(sb);
    engine_ = IBUS_ENGINE(g_object_new(IbusEngines::type(), "engine-name", "kavor", "object-path", path,
                                       "connection", server_, "has-focus-id", TRUE, nullptr));
    signals_ = g_dbus_connection_signal_subscribe(client_, nullptr, "org.freedesktop.IBus.Engine", nullptr, path,
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    call("SetCapabilities", g_variant_new("(u)", IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_FOCUS | IBUS_CAP_SURROUNDING_TEXT |
                                                     IBUS_CAP_PROPERTY));
    call("Enable", nullptr);
    call("FocusInId", g_variant_new("(ss)", "/org/freedesktop/IBus/InputContext_1", "gtk3-im:test-window"));
    report();
  }

  ~IbusEngineTest() override {
    g_dbus_connection_signal_unsubscribe(client_, signals_);
    ibus_object_destroy(IBUS_OBJECT(engine_));
    g_object_unref(engine_);
    g_dbus_connection_close_sync(client_, nullptr, nullptr);
    g_object_unref(client_);
    drain();
    g_object_unref(server_);
    Store::resetForTesting();
  }

  static void madeServer(GObject*, GAsyncResult* result, gpointer self) {
    static_cast<IbusEngineTest*>(self)->server_ = g_dbus_connection_new_finish(result, nullptr);
  }

  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* params,
                       gpointer data) {
    auto* self = static_cast<IbusEngineTest*>(data);
    const std::string signal = name;
    if (signal == "CommitText" || signal == "UpdatePreeditText") {
      GVariant* v = g_variant_get_child_value(params, 0);
      GVariant* inner = g_variant_get_variant(v);
      IBusText* text = IBUS_TEXT(ibus_serializable_deserialize(inner));
      const std::string s = ibus_text_get_text(text);
      if (signal == "CommitText") {
        self->field.commit(s);
      } else {
        gboolean visible = FALSE;
        g_variant_get_child(params, 2, "b", &visible);
        self->field.preedit = s;
        self->field.preeditVisible = visible;
      }
      g_object_unref(g_object_ref_sink(text));
      g_variant_unref(inner);
      g_variant_unref(v);
    } else if (signal == "DeleteSurroundingText") {
      gint offset = 0;
      guint count = 0;
      g_variant_get(params, "(iu)", &offset, &count);
      self->field.deleteSurrounding(offset, count);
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

  // Calls an engine method as the daemon does and waits for its reply.
  GVariant* call(const char* method, GVariant* params) {
    struct Reply {
      GVariant* value = nullptr;
      bool done = false;
    } reply;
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
    return reply.value;
  }

  // One key press and release; true when the engine used the press.
  bool key(uint32_t evdev, uint32_t state = 0) {
    GVariant* r = call("ProcessKeyEvent", g_variant_new("(uuu)", 0u, evdev, state));
    gboolean used = FALSE;
    if (r != nullptr) {
      g_variant_get(r, "(b)", &used);
      g_variant_unref(r);
    }
    if (GVariant* up = call("ProcessKeyEvent", g_variant_new("(uuu)", 0u, evdev, state | IBUS_RELEASE_MASK))) {
      g_variant_unref(up);
    }
    return used;
  }

  // The text field's report of its text around the caret, as a synchronous client sends it.
  void report() {
    IBusText* text = ibus_text_new_from_string(field.utf8().c_str());
    GVariant* serialized = ibus_serializable_serialize(IBUS_SERIALIZABLE(text));
    g_object_unref(g_object_ref_sink(text));
    const guint cursor = static_cast<guint>(field.cursor);
    if (GVariant* r = call("SetSurroundingText", g_variant_new("(vuu)", serialized, cursor, cursor))) g_variant_unref(r);
  }

  // Types US keys; a space or Return the engine lets pass is typed by the field itself.
  void type(const std::string& keys) {
    for (char c : keys) {
      const uint32_t evdev = *EvdevKeys::evdevKeyCode(testing::usKey(c));
      if (!key(evdev) && (c == ' ' || c == '\n')) field.commit(c == ' ' ? " " : "\n");
      report();
    }
  }

  TempHome home;
  TextFieldModel field;
  std::vector<std::string> properties;
  GDBusConnection* client_ = nullptr;
  GDBusConnection* server_ = nullptr;
  IBusEngine* engine_ = nullptr;
  guint signals_ = 0;
};

TEST_F(IbusEngineTest, TypesASentenceKeyByKey) {
  type(testing::kavorKeys("minu ger tU sara "));
  EXPECT_EQ(field.utf8(), testing::script("minu ger-tU sar-a "));
  EXPECT_FALSE(field.preeditVisible);
}

TEST_F(IbusEngineTest, TheWordBeingTypedIsAPreeditOutsideTheText) {
  type(testing::kavorKeys("minu bag"));
  EXPECT_EQ(field.utf8(), testing::script("minu "));
  EXPECT_TRUE(field.preeditVisible);
  EXPECT_EQ(field.preedit, testing::script("bag"));
  // A reset from the client (a click, a caret move) commits the word: no key is lost.
  if (GVariant* r = call("Reset", nullptr)) g_variant_unref(r);
  EXPECT_EQ(field.utf8(), testing::script("minu bag"));
  EXPECT_FALSE(field.preeditVisible);
}

TEST_F(IbusEngineTest, ReleasesModifiersAndShortcutsPass) {
  EXPECT_FALSE(key(42));                                   // Shift alone
  EXPECT_FALSE(key(29));                                   // Control alone
  EXPECT_FALSE(key(46, IBUS_CONTROL_MASK));               // Control-C
  EXPECT_FALSE(key(30, IBUS_MOD1_MASK));                   // Alt-A
  GVariant* r = call("ProcessKeyEvent", g_variant_new("(uuu)", 0u, 30u, static_cast<guint>(IBUS_RELEASE_MASK)));
  gboolean used = TRUE;
  g_variant_get(r, "(b)", &used);
  g_variant_unref(r);
  EXPECT_FALSE(used);
  EXPECT_TRUE(key(30));                                    // A types
  EXPECT_EQ(field.preedit, "\u1820");
}

TEST_F(IbusEngineTest, TheMenuIsThePropertyListAndItsTogglesWork) {
  ASSERT_FALSE(properties.empty());
  EXPECT_EQ(properties.front(), "copyPictureFromMenu");
  EXPECT_NE(std::find(properties.begin(), properties.end(), "toggleSuggestions"), properties.end());
  EXPECT_TRUE(Store::suggests());
  if (GVariant* r = call("PropertyActivate", g_variant_new("(su)", "toggleSuggestions", 0u))) g_variant_unref(r);
  EXPECT_FALSE(Store::suggests());
}

TEST_F(IbusEngineTest, ATerminalClientTypesPlainly) {
  if (GVariant* r = call("FocusInId", g_variant_new("(ss)", "/ic/2", "xim:xterm"))) g_variant_unref(r);
  type(testing::kavorKeys("bag"));
  EXPECT_EQ(field.utf8(), testing::script("bag"));
  EXPECT_FALSE(field.preeditVisible);
}

TEST_F(IbusEngineTest, HugeTextsAndCursorsPastTheTextKeepItServing) {
  field.text = toScalars(std::string(150000, 'a') + " ");
  field.cursor = field.text.size();
  report();
  // A report whose cursor lies past its text.
  IBusText* text = ibus_text_new_from_string("abc");
  GVariant* serialized = ibus_serializable_serialize(IBUS_SERIALIZABLE(text));
  g_object_unref(g_object_ref_sink(text));
  if (GVariant* r = call("SetSurroundingText", g_variant_new("(vuu)", serialized, 99u, 99u))) g_variant_unref(r);
  report();
  type(testing::kavorKeys("sara "));
  EXPECT_EQ(field.utf8().substr(150001), testing::script("sar-a "));
}

}  // namespace
}  // namespace kavor
