// Where no X display exists, Kavor's candidates and notices go to IBus's own list and
// auxiliary text, which the session's panel draws (GNOME Shell is that panel on Wayland). Kavor
// runs as the real engine process behind a private ibus-daemon; this test is the panel (it owns
// IBus's panel name on the daemon's bus, as the shell does) and a text field's input context.
#include <gtest/gtest.h>
#include <ibus.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "child_process.h"
#include "compose/interface_text.h"
#include "desktop_scene.h"
#include "input_context_field.h"

namespace kavor {
namespace {

using testing::PrivateFolders;
using testing::waitUntil;

void drain() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// The session's panel: what the daemon shows it of the focused context's engine, and its
// clicks and buttons.
class Panel {
 public:
  explicit Panel(const PrivateFolders& folders) {
    g_setenv("IBUS_ADDRESS", folders.ibusAddress().c_str(), TRUE);
    ibus_init();
    bus_ = ibus_bus_new();
    if (!ibus_bus_is_connected(bus_)) return;
    service_ = ibus_panel_service_new(ibus_bus_get_connection(bus_));
    g_object_ref_sink(service_);
    g_signal_connect(service_, "update-lookup-table",
                     G_CALLBACK(+[](IBusPanelService*, IBusLookupTable* table, gboolean visible, gpointer self) {
                       static_cast<Panel*>(self)->take(table, visible);
                     }), this);
    g_signal_connect(service_, "hide-lookup-table", G_CALLBACK(+[](IBusPanelService*, gpointer self) {
                       static_cast<Panel*>(self)->candidates.clear();
                     }), this);
    g_signal_connect(service_, "update-auxiliary-text",
                     G_CALLBACK(+[](IBusPanelService*, IBusText* text, gboolean visible, gpointer self) {
                       static_cast<Panel*>(self)->auxiliary = visible ? ibus_text_get_text(text) : "";
                     }), this);
    g_signal_connect(service_, "hide-auxiliary-text", G_CALLBACK(+[](IBusPanelService*, gpointer self) {
                       static_cast<Panel*>(self)->auxiliary.clear();
                     }), this);
    owned_ = ibus_bus_request_name(bus_, IBUS_SERVICE_PANEL, 0) == 1;
  }
  ~Panel() {
    if (service_ != nullptr) {
      g_signal_handlers_disconnect_by_data(service_, this);
      ibus_object_destroy(IBUS_OBJECT(service_));
      g_object_unref(service_);
    }
    if (bus_ != nullptr) g_object_unref(bus_);
    drain();
  }
  bool owned() const { return owned_; }
  IBusPanelService* service() { return service_; }

  // Runs the main loop until `done`.
  template <class F>
  bool until(F done) {
    return waitUntil([&] {
      drain();
      return done();
    });
  }

  std::vector<std::string> candidates;
  std::vector<std::string> labels;
  std::optional<unsigned> cursor;
  std::string auxiliary;

 private:
  void take(IBusLookupTable* table, gboolean visible) {
    candidates.clear();
    labels.clear();
    cursor.reset();
    if (!visible) return;
    for (guint i = 0; i < ibus_lookup_table_get_number_of_candidates(table); ++i) {
      candidates.push_back(ibus_text_get_text(ibus_lookup_table_get_candidate(table, i)));
    }
    for (guint i = 0; IBusText* label = ibus_lookup_table_get_label(table, i); ++i) {
      labels.push_back(ibus_text_get_text(label));
    }
    if (ibus_lookup_table_is_cursor_visible(table)) cursor = ibus_lookup_table_get_cursor_pos(table);
  }

  IBusBus* bus_ = nullptr;
  IBusPanelService* service_ = nullptr;
  bool owned_ = false;
};

bool isNothingToCopy(const std::string& text) {
  for (auto language : {Interface::Language::mn, Interface::Language::en, Interface::Language::fr,
                        Interface::Language::zhHans}) {
    if (text == Interface::string(Interface::Text::pictureNothing, language)) return true;
  }
  return false;
}

TEST(IbusServerList, WhereNoXDisplayExistsIBusOwnListAndTextServeKavor) {
  PrivateFolders folders;
  ASSERT_EQ(testing::runToEnd({KAVOR_PROGRAM, "--register"}, folders.environment()), 0);
  // The daemon starts Kavor in its own environment: a Wayland session with no X display.
  auto env = folders.environment();
  env["XDG_SESSION_TYPE"] = "wayland";
  testing::PrivateDaemon daemon(folders, env);
  ASSERT_TRUE(daemon.ready());
  {
    Panel panel(folders);
    ASSERT_TRUE(panel.owned());
    testing::InputContextField field(folders);
    ASSERT_TRUE(field.usable());
    ASSERT_TRUE(field.select("kavor"));
    field.report();

    // A notice (the menu's picture command with nothing to copy) shows in the auxiliary text
    // and leaves after its time.
    field.activate("copyPictureFromMenu");
    EXPECT_TRUE(panel.until([&] { return isNothingToCopy(panel.auxiliary); })) << panel.auxiliary;
    EXPECT_TRUE(panel.until([&] { return panel.auxiliary.empty(); }));

    // The word's candidates: no digit labels, no highlight until one is moved to.
    field.type(testing::kavorKeys("bagsi"));
    ASSERT_TRUE(panel.until([&] { return panel.candidates.size() >= 2; }));
    const std::vector<std::string> shown = panel.candidates;
    EXPECT_EQ(panel.labels, std::vector<std::string>(shown.size(), " "));
    EXPECT_FALSE(panel.cursor);
    // The panel's cursor and page buttons move the highlight; the highlighted candidate's
    // label is the key that takes it.
    ibus_panel_service_cursor_down(panel.service());
    EXPECT_TRUE(panel.until([&] { return panel.cursor == 0u; }));
    ibus_panel_service_page_down(panel.service());
    const unsigned last = static_cast<unsigned>(shown.size() - 1);
    EXPECT_TRUE(panel.until([&] { return panel.cursor == last; }));
    ASSERT_EQ(panel.labels.size(), shown.size());
    EXPECT_EQ(panel.labels[last], "\u2423");
    ibus_panel_service_page_up(panel.service());
    EXPECT_TRUE(panel.until([&] { return panel.cursor == 0u; }));
    EXPECT_EQ(panel.candidates, shown);

    // A click on the second candidate picks it: the word with that suffix and a space.
    ibus_panel_service_candidate_clicked(panel.service(), 1, 1, 0);
    EXPECT_TRUE(panel.until([&] { return !field.model.preeditVisible && !field.model.text.empty(); }));
    EXPECT_EQ(field.model.utf8(), testing::script("bagsi") + shown[1] + " ");
  }
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  testing::endCopiesOf(KAVOR_PROGRAM, &folders);
}

// IBus's own panel (ibus-ui-gtk3, on an X display of its own) draws the notice and the list of
// a Kavor that has no display: no digit labels, the highlighted candidate marked with Space's
// sign. The pictures are for a person to look at.
TEST(IbusServerList, IBusOwnPanelDrawsTheNoticeAndTheList) {
  PrivateFolders folders;
  ASSERT_EQ(testing::runToEnd({KAVOR_PROGRAM, "--register"}, folders.environment()), 0);
  testing::DesktopScene scene(folders);
  ASSERT_EQ(scene.startDisplay(), "");
  auto env = folders.environment();
  env["XDG_SESSION_TYPE"] = "wayland";
  testing::PrivateDaemon daemon(folders, env);
  ASSERT_TRUE(daemon.ready());
  {
    // The panel keeps its list of engines in its settings: Kavor is the one it was given.
    auto panelEnv = scene.env;
    panelEnv["GSETTINGS_BACKEND"] = "keyfile";
    const auto settings = folders.root / "config" / "glib-2.0" / "settings";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "keyfile") << "[desktop/ibus/general]\npreload-engines=['kavor']\nengines-order=['kavor']\n";
    testing::ChildProcess panel({"/usr/libexec/ibus-ui-gtk3"}, panelEnv);
    g_setenv("IBUS_ADDRESS", folders.ibusAddress().c_str(), TRUE);
    IBusBus* bus = ibus_bus_new();
    const bool panelUp = waitUntil([&] { return ibus_bus_name_has_owner(bus, IBUS_SERVICE_PANEL); });
    g_object_unref(bus);
    ASSERT_TRUE(panelUp);
    testing::InputContextField field(folders);
    ASSERT_TRUE(field.usable());
    ASSERT_TRUE(field.select("kavor"));
    field.report();

    // The panel's popup window as it stands, written to `name` in the build folder.
    auto shot = [&](const std::string& name) {
      std::vector<std::string> box;
      const bool shown = waitUntil([&] {
        drain();
        const auto windows = testing::linesOf({KAVOR_PREVIEW_SCREEN, "windows"}, scene.env);
        if (windows.empty()) return false;
        std::istringstream in(windows.back());
        box.assign(std::istream_iterator<std::string>(in), {});
        return box.size() == 4;
      });
      if (!shown) return false;
      const auto file = testing::buildFolder() / name;
      return testing::runToEnd({KAVOR_PREVIEW_SCREEN, "shot", file.string(), box[0], box[1], box[2], box[3]},
                               scene.env) == 0;
    };
    field.activate("copyPictureFromMenu");
    EXPECT_TRUE(shot("app-ibus-notice.png"));
    // The notice leaves after its time, and the panel with it.
    EXPECT_TRUE(waitUntil([&] { return testing::linesOf({KAVOR_PREVIEW_SCREEN, "windows"}, scene.env).empty(); }));
    field.type(testing::kavorKeys("bagsi") + "\t\t");
    EXPECT_TRUE(shot("app-ibus-list.png"));
  }
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  testing::endCopiesOf(KAVOR_PROGRAM, &folders);
}

}  // namespace
}  // namespace kavor
