// The writing pad on its own, for the tests under Xvfb: the GTK window layer, the pad handed
// to the application as at start-up, and the termination signal caught as the application
// catches it (the pad is saved before the process ends). It opens the pad and writes
// "READY" on descriptor 3 once the pad window has the keyboard. Commands on standard input:
// "shot <file>" writes a PNG of the pad window and answers "SHOT <file>"; "atk" answers
// "ATK <characters> <caret> <selections> <start> <end> <text>" as assistive technology
// reads the pad view; "select <location> <length>" selects a range (UTF-16 units);
// "visible" answers "VISIBLE 1" or "VISIBLE 0"; "menu" answers "MENU" and the titles of the
// context menu shown now, each after a "|" ("-" for a separator; nothing while none is shown);
// "button <index>" answers "BUTTON <x> <y>", the centre of a button of the row on the screen
// (y down); "area" answers "AREA <x> <y> <width> <height> <left> <top>": the view's top left on
// the screen (y down), its size, and its top left in the window.
#include <atk/atk.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/startup/app_services.h"
#include "app/startup/application.h"
#include "app/startup/lifecycle.h"
#include "app/pad/pad_panel.h"
#include "platform/desktop/gtk_pad_window.h"
#include "platform/desktop/gtk_windows.h"

namespace {

FILE* out = stdout;

void say(const std::string& line) {
  std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
}

kavor::GtkPadWindow& padWindow() { return static_cast<kavor::GtkPadWindow&>(kavor::PadPanel::shared().window()); }

void onMain(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

gboolean command(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* raw = nullptr;
  if (g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
  std::string line = raw;
  g_free(raw);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("shot ", 0) == 0) {
    const std::string file = line.substr(5);
    GtkWidget* window = padWindow().window();
    const int w = gtk_widget_get_allocated_width(window), h = gtk_widget_get_allocated_height(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    const bool saved = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    say((saved ? "SHOT " : "SHOTFAILED ") + file);
  } else if (line == "atk") {
    AtkText* text = ATK_TEXT(padWindow().accessibleView());
    gchar* all = atk_text_get_text(text, 0, -1);
    gint start = 0, end = 0;
    const gint selections = atk_text_get_n_selections(text);
    gchar* selected = selections > 0 ? atk_text_get_selection(text, 0, &start, &end) : nullptr;
    say("ATK " + std::to_string(atk_text_get_character_count(text)) + " " + std::to_string(atk_text_get_caret_offset(text)) +
        " " + std::to_string(selections) + " " + std::to_string(start) + " " + std::to_string(end) + " " +
        (all ? all : ""));
    g_free(all);
    g_free(selected);
  } else if (line.rfind("select ", 0) == 0) {
    long long location = 0, length = 0;
    if (std::sscanf(line.c_str() + 7, "%lld %lld", &location, &length) == 2) {
      auto& pad = kavor::PadPanel::shared().controller();
      pad.editor().select(kavor::Utf16Range(location, length));
      pad.view().refresh();
    }
    say("SELECTED");
  } else if (line == "menu") {
    std::string titles = "MENU";
    GtkWidget* menu = padWindow().contextMenu();
    if (menu && gtk_widget_get_mapped(menu)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
      for (GList* c = children; c; c = c->next) {
        GtkWidget* item = GTK_WIDGET(c->data);
        const char* label = GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        titles += std::string("|") + (label ? label : "");
      }
      g_list_free(children);
    }
    say(titles);
  } else if (line.rfind("button ", 0) == 0) {
    const auto frame = padWindow().buttonFrame(std::strtoul(line.c_str() + 7, nullptr, 10));
    const double height = static_cast<kavor::GtkWindowLayer&>(kavor::WindowLayer::current()).arrangementHeight();
    if (frame) {
      say("BUTTON " + std::to_string(static_cast<int>(frame->midX())) + " " +
          std::to_string(static_cast<int>(height - frame->midY())));
    } else {
      say("BUTTON none");
    }
  } else if (line == "area") {
    const double height = static_cast<kavor::GtkWindowLayer&>(kavor::WindowLayer::current()).arrangementHeight();
    const kavor::Point origin = padWindow().viewOrigin();
    const kavor::Size size = padWindow().viewSize();
    GtkAllocation a;
    gtk_widget_get_allocation(padWindow().area(), &a);
    say("AREA " + std::to_string(static_cast<int>(origin.x)) + " " + std::to_string(static_cast<int>(height - origin.y)) +
        " " + std::to_string(static_cast<int>(size.width)) + " " + std::to_string(static_cast<int>(size.height)) + " " +
        std::to_string(a.x) + " " + std::to_string(a.y));
  } else if (line == "visible") {
    say(std::string("VISIBLE ") + (kavor::PadPanel::shared().isVisible() ? "1" : "0"));
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (FILE* pipe = fdopen(3, "w")) out = pipe;
  kavor::Lifecycle::Hooks hooks;
  hooks.saveState = [] { kavor::Application::saveState(); };
  // This pad on its own counts no launches.
  hooks.markStable = [] {};
  hooks.markCountedStable = [] {};
  hooks.releaseShortcuts = [] {};  // and registers no hot key
  hooks.ending = [] {};            // and no copy waits for it
  hooks.onMain = onMain;
  kavor::Lifecycle::catchQuit(hooks);

  gtk_init(&argc, &argv);
  auto layer = std::make_shared<kavor::GtkWindowLayer>();
  kavor::WindowLayer::setCurrent(layer);
  kavor::PadPanel::install();
  kavor::AppServices::shared().openPad();
  kavor::Lifecycle::start(nullptr);

  g_timeout_add(20, [](gpointer) -> gboolean {
    auto& panel = kavor::PadPanel::shared();
    if (panel.isKey() && gtk_widget_has_focus(padWindow().area())) {
      say("READY");
      return G_SOURCE_REMOVE;
    }
    panel.show();
    return G_SOURCE_CONTINUE;
  }, nullptr);
  GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), command, nullptr);
  gtk_main();
  return 0;
}
