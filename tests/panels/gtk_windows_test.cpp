/*
 * Runs the GTK window layer, its alerts and the candidate and notice panels on a private 1280 by
 * 800 X display, and checks what reaches the screen, the mouse and assistive technology. The
 * display is shared by the tests, while the layer is made anew for each. Panel frames have y up
 * and GDK has y down, so the tests convert with 800 − y. Shows, clicks and typed keys take effect
 * as the main loop runs, which is why iterateUntil stands between an action and its check.
 */
#include "platform/desktop/gtk_windows.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "app/panels/candidate_panel.h"
#include "app/panels/notice_panel.h"
#include "panels/desktop_session.h"
#include "panels/focused_entry.h"
#include "panels/xvfb_display.h"

namespace kavor {
namespace {

using Placement::Anchor;

// Without KAVOR_BUILD_DIR the pictures go to the current directory.
std::string buildPath(const std::string& name) {
  const char* build = std::getenv("KAVOR_BUILD_DIR");
  return std::string(build ? build : ".") + "/" + name;
}

// The colour of one pixel of the screen.
uint32_t screenPixel(int x, int y) {
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  // A failed grab reads as black, which then fails the test for a blue above 150.
  if (!pixbuf) return 0;
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
  // Packed as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456.
  const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  g_object_unref(pixbuf);
  return rgb;
}

// A failed ASSERT here leaves only this helper; the calling test records the failure and goes on.
void writeScreenshot(const std::string& path) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  ASSERT_NE(pixbuf, nullptr);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
}

class GtkWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopSession::start();
    layer = std::make_shared<GtkWindowLayer>();
  }
  std::shared_ptr<GtkWindowLayer> layer;
};

// What the test saw of a shown alert, and the button it pressed.
struct AlertSeen {
  // Responses count the buttons from 0 in the alert's order, so the default presses the first.
  int press = 0;  // the response of the button to press
  std::string title;
  std::string pressedLabel;
  bool pressedIsDestructive = false;
  bool shot = false;
};

// Presses a button of the alert once it is on the screen, after a screenshot of it.
gboolean pressWhenShown(gpointer data) {
  // Runs as a timeout inside the alert's own main loop, since the test is held in runAlert
  // meanwhile. Until a mapped dialog with the wanted button is found it returns G_SOURCE_CONTINUE
  // and is tried again 20 ms later; after the click it removes itself.
  auto* seen = static_cast<AlertSeen*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) dialog = GTK_WIDGET(w->data);
  // The list is ours to free, but its windows are not; dialog stays a borrowed pointer.
  g_list_free(windows);
  if (!dialog) return G_SOURCE_CONTINUE;
  gdk_display_sync(gdk_display_get_default());
  if (!seen->shot) {
    seen->shot = true;
    // The dialog drawn as it stands (the server's copy may not be painted yet).
    const int w = gtk_widget_get_allocated_width(dialog), h = gtk_widget_get_allocated_height(dialog);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(dialog, cr);
    cairo_destroy(cr);
    EXPECT_EQ(cairo_surface_write_to_png(surface, buildPath("alert-xvfb.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
  }
  gchar* text = nullptr;
  // g_object_get hands out a copy of the string, so it is freed once the title has been taken.
  g_object_get(dialog, "text", &text, nullptr);
  seen->title = text ? text : "";
  g_free(text);
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), seen->press);
  if (!button) return G_SOURCE_CONTINUE;
  // The label and style are read before the click, because the click answers the alert and its
  // widgets may be gone afterwards.
  seen->pressedLabel = gtk_button_get_label(GTK_BUTTON(button));
  seen->pressedIsDestructive = gtk_style_context_has_class(gtk_widget_get_style_context(button), "destructive-action");
  gtk_button_clicked(GTK_BUTTON(button));
  return G_SOURCE_REMOVE;
}

// The menu's alerts are GTK message dialogs of our own process: the first button (the
// destructive one) answers 0, the second 1.
TEST_F(GtkWindowsTest, AnAlertIsAMessageDialogAnsweredByItsButtons) {
  const Alert alert{"Reset learned words?",
                    "The words and suffixes learned from your typing will be deleted from this computer.",
                    {"Reset", "Cancel"},
                    true};
  AlertSeen first;
  // Set before runAlert, which returns only after the press. The pointer to the local stays good
  // because the timeout ends itself with that press.
  g_timeout_add(20, pressWhenShown, &first);
  EXPECT_EQ(layer->runAlert(alert), std::optional<size_t>(0));
  EXPECT_EQ(first.title, "Reset learned words?");
  EXPECT_EQ(first.pressedLabel, "Reset");
  EXPECT_TRUE(first.pressedIsDestructive);

  AlertSeen second;
  second.press = 1;
  // Marks the picture as already taken, so the first alert's file is not written over.
  second.shot = true;
  g_timeout_add(20, pressWhenShown, &second);
  EXPECT_EQ(layer->runAlert(alert), std::optional<size_t>(1));
  EXPECT_EQ(second.pressedLabel, "Cancel");
  EXPECT_FALSE(second.pressedIsDestructive);
}

TEST_F(GtkWindowsTest, ScreensComeFromTheMonitorsWithYUp) {
  const auto screens = layer->screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame, Rect(0, 0, 1280, 800));
  EXPECT_EQ(layer->mainScreen(), screens[0]);
  EXPECT_FALSE(layer->screenReaderRunning());
}

TEST_F(GtkWindowsTest, PanelsFollowTheDesktopsHighContrastSetting) {
  FloatingPanel panel(*layer);
  EXPECT_FALSE(panel.window().hasBorder());
  // The settings backend lives in this process's memory, so a change made through this object
  // reaches the layer's settings too. It also outlasts the test, hence the return to FALSE below.
  GSettings* settings = g_settings_new("org.gnome.desktop.a11y.interface");
  g_settings_set_boolean(settings, "high-contrast", TRUE);
  EXPECT_TRUE(iterateUntil([&] { return panel.window().hasBorder(); }));
  g_settings_set_boolean(settings, "high-contrast", FALSE);
  EXPECT_TRUE(iterateUntil([&] { return !panel.window().hasBorder(); }));
  g_object_unref(settings);
}

TEST_F(GtkWindowsTest, CandidatePanelShowsBesideTheCaretAndPicksTheClickedColumn) {
  CandidatePanel panel(*layer);
  std::vector<size_t> picks;
  panel.setOnPick([&](size_t i) { picks.push_back(i); });
  // A caret at x 200 and 300 points from the top of the screen (y up: 800 − 300 − 16).
  const Anchor caret(Rect(200, 484, 2, 16), std::nullopt, Placement::Orientation::horizontal);
  panel.show({"\u182E\u1823\u1829\u182D\u1823\u182F", "\u1824\u1828", "\u182A\u1822\u1834\u1822\u182D",
              "\u1832\u1820\u1837\u1822\u1833"},
             1, caret, std::nullopt);
  // The cast holds because the fixture's layer is the GTK one.
  auto& window = static_cast<GtkPanel&>(panel.window());
  ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(window.window()); }));
  // The sync waits until the X server has handled the requests sent so far; the loop after it
  // works off pending events and drawing. Without both, the position and pixels read below could
  // be stale.
  gdk_display_sync(gdk_display_get_default());
  iterateUntil([] { return !g_main_context_pending(nullptr); });

  // The panel's top left on screen: below the caret line (4 points), its list's margin
  // left of the caret.
  const Rect frame = panel.window().frame();
  // With y up, maxY is the panel's top edge: a frame whose maxY is 480 starts 800 − 480 = 320
  // pixels down the screen. The left edge is the caret's 200 less the margin of 5.
  const int left = static_cast<int>(frame.minX());
  const int top = static_cast<int>(800 - frame.maxY());
  EXPECT_EQ(left, 195);
  EXPECT_EQ(top, 300 + 16 + 4);
  // Compares the converted frame with the position GTK itself holds for the window.
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window.window()), &x, &y);
  EXPECT_EQ(x, left);
  EXPECT_EQ(y, top);

  writeScreenshot(buildPath("candidate-panel-xvfb.png"));
  // The highlighted second column's background shows in the selection colour.
  const double column = panel.list().columnWidth(panel.writing());
  // Skips the margin of 5 and the first column, then goes 3 pixels into the second: a column 40
  // wide gives 195 + 48 = 243.
  const int secondColumnX = left + static_cast<int>(5 + column + 3);
  const uint32_t highlight = screenPixel(secondColumnX, top + 8);
  // Bounds on blue and red rather than one exact colour: 0x0A64DC would pass with blue 220 and red
  // 10.
  EXPECT_GT(highlight & 0xff, 150u) << std::hex << highlight;
  EXPECT_LT(highlight >> 16, 60u) << std::hex << highlight;

  // A real click on the second column reaches the panel and picks index 1; one in the left
  // margin picks nothing.
  const int clickX = left + static_cast<int>(5 + column * 1.5);
  ASSERT_EQ(runProgram({"xdotool", "mousemove", std::to_string(left + 2), std::to_string(top + 20), "click", "1"}), 0);
  ASSERT_EQ(runProgram({"xdotool", "mousemove", std::to_string(clickX), std::to_string(top + 20), "click", "1"}), 0);
  EXPECT_TRUE(iterateUntil([&] { return !picks.empty(); }));
  // The margin click was sent first, so a pick from it would stand before the 1 and break the
  // equality.
  EXPECT_EQ(picks, std::vector<size_t>{1});

  // Assistive technology reads a polite live region named after the highlighted candidate.
  AtkObject* accessible = window.accessibleObject();
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_PANEL);
  EXPECT_STREQ(atk_object_get_name(accessible), "\u1824\u1828");
  // The attribute set belongs to the caller and is freed after the search.
  AtkAttributeSet* attributes = atk_object_get_attributes(accessible);
  bool live = false;
  for (GSList* a = attributes; a; a = a->next) {
    auto* attribute = static_cast<AtkAttribute*>(a->data);
    if (std::string(attribute->name) == "live" && std::string(attribute->value) == "polite") live = true;
  }
  atk_attribute_set_free(attributes);
  EXPECT_TRUE(live);

  panel.orderOut();
  EXPECT_TRUE(iterateUntil([&] { return !gtk_widget_get_mapped(window.window()); }));
}

TEST_F(GtkWindowsTest, TheKeyboardStaysWithTheClientWhileThePanelShowsAndIsClicked) {
  // The client takes the keyboard before the panel exists, so a later loss of focus could only
  // come from showing or clicking the panel.
  FocusedEntry client(100, 100);
  ASSERT_TRUE(client.hasKeyboard());
  ASSERT_EQ(runProgram({"xdotool", "type", "--delay", "0", "ab"}), 0);
  // xdotool may end before GTK has read the keys, so the loop runs until the text arrives.
  EXPECT_TRUE(iterateUntil([&] { return client.text() == "ab"; })) << client.text();
  // The panel goes under the entry's caret, as the input method places it while typing.
  const GdkRectangle caret = client.caret();
  CandidatePanel panel(*layer);
  std::vector<size_t> picks;
  panel.setOnPick([&](size_t i) { picks.push_back(i); });
  // The caret goes from y down to y up by its lower edge: at y 110 and 17 high, its rectangle
  // starts at 800 − 127 = 673, and the panel's top is expected at 110 + 17 + 4 = 131.
  panel.show({"\u182E\u1823\u1829\u182D\u1823\u182F", "\u1824\u1828", "\u182A\u1822\u1834\u1822\u182D"}, 0,
             Anchor(Rect(caret.x, 800 - (caret.y + caret.height), caret.width, caret.height), std::nullopt,
                    Placement::Orientation::horizontal),
             std::nullopt);
  auto& window = static_cast<GtkPanel&>(panel.window());
  ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(window.window()); }));
  gdk_display_sync(gdk_display_get_default());
  iterateUntil([] { return !g_main_context_pending(nullptr); });
  EXPECT_EQ(static_cast<int>(panel.window().frame().minX()), caret.x - 5);
  EXPECT_EQ(static_cast<int>(800 - panel.window().frame().maxY()), caret.y + caret.height + 4);
  writeScreenshot(buildPath("candidate-panel-at-entry-xvfb.png"));
  const Rect frame = panel.window().frame();
  const double column = panel.list().columnWidth(panel.writing());
  ASSERT_EQ(runProgram({"xdotool", "mousemove", std::to_string(static_cast<int>(frame.minX() + 5 + column * 1.5)),
                        std::to_string(static_cast<int>(800 - frame.maxY() + 20)), "click", "1"}),
            0);
  EXPECT_TRUE(iterateUntil([&] { return !picks.empty(); }));
  EXPECT_EQ(picks, std::vector<size_t>{1});
  EXPECT_TRUE(client.hasKeyboard());
  // Typing once more shows that keys really still reach the entry after the click, beyond what the
  // focus flags say.
  ASSERT_EQ(runProgram({"xdotool", "type", "--delay", "0", "c"}), 0);
  EXPECT_TRUE(iterateUntil([&] { return client.text() == "abc"; })) << client.text();
}

TEST_F(GtkWindowsTest, AChangedHighlightIsToldOnlyWhileAScreenReaderRuns) {
  CandidatePanel panel(*layer);
  const Anchor caret(Rect(200, 484, 2, 16), std::nullopt, Placement::Orientation::horizontal);
  auto& window = static_cast<GtkPanel&>(panel.window());
  int told = 0;
  // Connected before the first show, so that a signal sent while no screen reader runs would be
  // counted too.
  g_signal_connect(window.accessibleObject(), "visible-data-changed",
                   G_CALLBACK(+[](AtkObject*, gpointer count) { ++*static_cast<int*>(count); }), &told);
  panel.show({"\u1824\u1828", "\u182A\u1822"}, 0, caret, std::nullopt);
  EXPECT_EQ(told, 0);
  GSettings* settings = g_settings_new("org.gnome.desktop.a11y.applications");
  g_settings_set_boolean(settings, "screen-reader-enabled", TRUE);
  ASSERT_TRUE(layer->screenReaderRunning());
  // The same candidates with the highlight moved from 0 to 1: one change, one signal.
  panel.show({"\u1824\u1828", "\u182A\u1822"}, 1, caret, std::nullopt);
  EXPECT_EQ(told, 1);
  EXPECT_STREQ(atk_object_get_name(window.accessibleObject()), "\u182A\u1822");
  panel.show({"\u1824\u1828", "\u182A\u1822"}, 1, caret, std::nullopt);  // unchanged
  EXPECT_EQ(told, 1);
  // Put back because the in-memory settings are shared with the other tests, one of which expects
  // no screen reader.
  g_settings_set_boolean(settings, "screen-reader-enabled", FALSE);
  g_object_unref(settings);
  // The handler writes to told, which is destroyed before the panel declared above it, so it is
  // disconnected while both exist.
  g_signal_handlers_disconnect_by_data(window.accessibleObject(), &told);
}

TEST_F(GtkWindowsTest, NoticeIsANotificationThatFadesOut) {
  NoticePanel panel(*layer);
  panel.show("Text copied.", Anchor(Rect(600, 400, 2, 16), std::nullopt, Placement::Orientation::horizontal),
             std::nullopt);
  auto& window = static_cast<GtkPanel&>(panel.window());
  ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(window.window()); }));
  // Role and name are read while the notice is still up, before the wait for its end.
  AtkObject* accessible = window.accessibleObject();
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_NOTIFICATION);
  EXPECT_STREQ(atk_object_get_name(accessible), "Text copied.");
  // Hidden again by its own timers, 2 seconds and a fade later.
  EXPECT_TRUE(iterateUntil([&] { return !gtk_widget_get_mapped(window.window()); }));
}

}  // namespace
}  // namespace kavor
