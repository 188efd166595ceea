// Kavor on GNOME, Debian 12's default desktop: GNOME Shell on Wayland with Xwayland, headless,
// Kavor its only input source, the keys from mutter's remote-desktop keyboard. One session for
// every kind of client: Wayland GTK 3 and GTK 4 entries on GNOME's own text-input route (no
// input-method module, as Debian sets GNOME up), and on Xwayland a GTK 3 entry through the IBus
// GTK module, a Qt 5 entry through the IBus Qt module and a GTK 3 entry through XIM.
//
// For each: the demo's words arrive as under X11 (one deletion and one commit per key on the
// text-input route), and the client keeps the focus. Then the candidate panel: an unmanaged X
// window beside the caret, GNOME's own candidate list not shown, a screenshot; and a word left
// composing in one Wayland client stays there when another takes the focus.
//
// Then what takes the keyboard, in front of the Wayland GTK 3 entry: the picture preview of
// Ctrl+Shift+P (Escape closes it, Return copies a picture the clipboard then offers), the pad
// through GNOME's custom keybinding (gsd-media-keys runs Kavor's command), and the settings
// window from the input menu; each is focused and gets the keys, none reaches the entry, and
// the entry has the focus again afterwards. Screenshots of the three.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app_test_support.h"
#include "gnome/gnome_scene_support.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
using testing::activate;
using testing::Box;
using testing::boxOf;
using testing::chord;
using testing::Entry;
using testing::evdev;
using testing::focusedTitle;
using testing::GnomeSession;
using testing::kavorInFront;
using testing::serving;
using testing::typeInto;
using testing::WindowReports;
using Client = GnomeSession::Client;

// The characters of a UTF-8 text, as a GTK entry counts its places.
size_t characters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Whether a window of that title is shown.
bool shown(GnomeSession& gnome, const std::string& title) {
  return gnome.eval("global.get_window_actors().some(a => a.meta_window.get_title() == " +
                    nlohmann::json(title).dump() + ")") == "true";
}

// The kinds of data the clipboard offers, as the shell (and so every Wayland program) sees it.
std::string clipboardTypes(GnomeSession& gnome) {
  auto types = gnome.eval(
      "global.display.get_selection().get_mimetypes(imports.gi.Meta.SelectionType.SELECTION_CLIPBOARD).join(' ')");
  return types ? nlohmann::json::parse(*types).get<std::string>() : "";
}

TEST(GnomeScene, KavorTypesIntoEveryKindOfClientWithItsPanelAtTheCaretAndKeepsEachWordInItsClient) {
  if (auto why = GnomeSession::unavailable(); !why.empty()) GTEST_SKIP() << why;
  auto started = testing::startGnome(KAVOR_PROGRAM);
  const testing::PrivateFolders& folders = *started.folders;
  GnomeSession& gnome = *started.session;
  ASSERT_EQ(started.error, "") << testing::slurp(gnome.shellLog);

  const std::string sentence = "minu ger tU sara ";
  const std::string keys = testing::kavorKeys(sentence);
  // What the X11 scene's GTK entry ends with; a client that reports no text (XIM) gets no
  // suffix joined to the word before it, as under X11.
  const std::string joined = testing::script("minu ger-tU sar-a ");
  const std::string withoutText = testing::script("minu ger tU sar-a ");

  std::vector<Entry> entries;
  std::string summary;
  for (Client kind : {Client::waylandGtk3, Client::waylandGtk4, Client::xwaylandGtk3, Client::xwaylandQt,
                      Client::xwaylandXim}) {
    const std::string name = GnomeSession::name(kind);
    SCOPED_TRACE(name);
    Entry entry = testing::startEntry(gnome, kind, "Kavor entry " + std::to_string(entries.size() + 1));
    if (!entry.process) {
      summary += name + ": not run (Qt's Python bindings, python3-pyqt5, are not installed)\n";
      continue;
    }
    WindowReports& w = *entry.reports;
    ASSERT_TRUE(w.until([&] { return w.last == "READY"; }, 30s)) << name << " got no focus";
    ASSERT_TRUE(activate(gnome, entry));
    if (entries.empty()) {
      ASSERT_TRUE(serving(gnome, w)) << "Kavor never served the first client; the session's log:\n"
                                     << testing::slurp(gnome.shellLog);
    }
    const size_t linesBefore = w.lines.size();
    typeInto(gnome, w, keys);
    const std::string& expected = kind == Client::xwaylandXim ? withoutText : joined;
    w.until([&] { return w.text == expected && w.preedit.empty(); }, 10s);
    EXPECT_EQ(w.text, expected) << [&] {
      std::string all;
      for (size_t i = linesBefore; i < w.lines.size(); ++i) all += w.lines[i] + "\n";
      return "what the client reported:\n" + all;
    }();
    // The client kept the keyboard all along: no Kavor window took it.
    for (size_t i = linesBefore; i < w.lines.size(); ++i) EXPECT_NE(w.lines[i], "FOCUS out") << "after line " << i;
    EXPECT_EQ(focusedTitle(gnome), entry.title);
    summary += name + ": typed \"" + keys + "\" (" + sentence + "), arrived \"" + w.text + "\"" +
               (w.text == expected ? "" : " instead of \"" + expected + "\"") + "\n";
    entries.push_back(std::move(entry));
  }
  std::printf("GNOME scene, per client kind:\n%s", summary.c_str());
  ASSERT_GE(entries.size(), 2u);

  // The candidate panel of a word left composing in the Wayland GTK 3 entry: an unmanaged
  // window on Xwayland, beside the caret the shell last told IBus, the entry still focused.
  Entry& first = entries[0];
  WindowReports& w = *first.reports;
  ASSERT_TRUE(activate(gnome, first));
  const std::string word = testing::script("bagsi");
  typeInto(gnome, w, testing::kavorKeys("bagsi"));
  ASSERT_TRUE(w.until([&] { return w.preedit == word; }, 10s));
  Box panel, caret;
  bool unmanaged = false;
  const bool beside = testing::waitUntil(
      [&] {
        // The caret as the shell last told IBus, and every window of Kavor's (not an entry of
        // the scene, not the shell's own).
        auto found = gnome.eval(
            "JSON.stringify({caret: Main.inputMethod._cursorRect || null, windows: global.get_window_actors()"
            ".map(a => a.meta_window).filter(w => !w.get_title().startsWith('Kavor entry') &&"
            " w.get_title() != 'gnome-shell').map(w => { const r = w.get_frame_rect(); return {x: r.x, y: r.y,"
            " width: r.width, height: r.height, onX: w.get_client_type() == 1,"
            " unmanaged: w.is_override_redirect()}; })})");
        if (!found) return false;
        const auto scene = nlohmann::json::parse(nlohmann::json::parse(*found).get<std::string>());
        if (scene["caret"].is_null()) return false;
        caret = boxOf(scene["caret"]);
        for (const auto& window : scene["windows"]) {
          panel = boxOf(window);
          unmanaged = window["onX"].get<bool>() && window["unmanaged"].get<bool>();
          // Its columns start 5 points right of its edge, at the caret; it stands 4 points
          // below the caret's line.
          if (std::abs(panel.x - (caret.x - 5)) <= 1 && std::abs(panel.y - (caret.y + caret.height + 4)) <= 1) {
            return true;
          }
        }
        return false;
      },
      20s);
  EXPECT_TRUE(beside) << "panel at " << panel.x << "," << panel.y << "; caret at " << caret.x << "," << caret.y
                      << " height " << caret.height;
  EXPECT_TRUE(unmanaged);
  EXPECT_EQ(focusedTitle(gnome), first.title);
  // GNOME Shell's own candidate list is not drawn beside it.
  EXPECT_EQ(gnome.eval("imports.misc.ibusManager.getIBusManager()._candidatePopup.visible"), "false");
  EXPECT_TRUE(testing::screenshot(gnome, "gnome-wayland-scene.png",
                                  "Screenshot of the GNOME session with the candidate panel"));

  // Another Wayland client takes the focus: the word being typed is put in where it was typed,
  // and nothing of it reaches the other client, which then types its own: a word that a digit
  // ends, the word and the digit both put in in one key.
  Entry& second = entries[1];
  WindowReports& o = *second.reports;
  const std::string otherBefore = o.text;
  ASSERT_TRUE(activate(gnome, second));
  EXPECT_TRUE(w.until([&] { return w.text == joined + word && w.preedit.empty(); }, 10s)) << w.text;
  typeInto(gnome, o, testing::kavorKeys("bagsi") + "1");
  const std::string digitEnded = otherBefore + word + "\u1811";
  EXPECT_TRUE(o.until([&] { return o.text == digitEnded && o.preedit.empty(); }, 10s)) << o.text;
  EXPECT_EQ(w.text, joined + word);

  // The same from a program on Xwayland (the IBus GTK module) to a Wayland one.
  if (entries.size() >= 3 && entries[2].kind == Client::xwaylandGtk3) {
    Entry& third = entries[2];
    WindowReports& x = *third.reports;
    const std::string before = x.text;
    ASSERT_TRUE(activate(gnome, third));
    typeInto(gnome, x, testing::kavorKeys("ger"));
    ASSERT_TRUE(x.until([&] { return x.preedit == testing::script("ger"); }, 10s));
    ASSERT_TRUE(activate(gnome, first));
    EXPECT_TRUE(x.until([&] { return x.text == before + testing::script("ger") && x.preedit.empty(); }, 10s)) << x.text;
    typeInto(gnome, w, " ");
    EXPECT_EQ(w.text, joined + word + " ");
  }

  // The picture shortcut in the Wayland GTK 3 entry, its text selected: the preview comes up
  // in front and holds the keyboard (GNOME does not let an X grab take keys from a Wayland
  // program: the preview is a window GNOME focuses); what is typed while it is up never reaches
  // the entry. Escape closes it, the entry's text as it was and the entry focused again.
  ASSERT_TRUE(activate(gnome, first));
  const std::string selectedText = w.text;
  auto selectAll = [&] {
    return chord(gnome, {"29"}, evdev('a'), [&] {
      return w.until([&] { return w.last == "SELECTION 0 " + std::to_string(characters(selectedText)); }, 5s);
    });
  };
  // A window of Kavor's other than `not` comes in front and gets Xwayland's keyboard: its title.
  auto inFront = [&](const std::string& not_) {
    auto front = testing::comesInFront(gnome, not_);
    return front ? front->title : "";
  };
  auto backInEntry = [&] {
    return testing::waitUntil([&] { return focusedTitle(gnome) == first.title; }, 10s) &&
           w.until([&] { return w.last == "FOCUS in"; }, 10s);
  };
  auto noTextSince = [&](size_t line) {
    for (size_t i = line; i < w.lines.size(); ++i) EXPECT_NE(w.lines[i].rfind("TEXT", 0), 0u) << w.lines[i];
  };
  const std::vector<std::string> ctrlShift{"29", "42"}, ctrlAlt{"29", "56"};
  ASSERT_TRUE(selectAll()) << w.last;
  const size_t beforePreview = w.lines.size();
  std::string preview;
  ASSERT_TRUE(chord(gnome, ctrlShift, "25", [&] { return !(preview = inFront("")).empty(); }))  // Ctrl+Shift+P
      << "no window of Kavor's came in front; focused: " << focusedTitle(gnome) << ", on X: " << gnome.xFocus()
      << testing::slurp(gnome.shellLog);
  EXPECT_EQ(clipboardTypes(gnome).find("image/png"), std::string::npos);
  gnome.keys({evdev('a'), evdev('s'), evdev('d')});
  EXPECT_EQ(kavorInFront(gnome), preview);
  EXPECT_TRUE(testing::screenshot(gnome, "gnome-wayland-preview.png",
                                  "Screenshot of the picture preview in the GNOME session"));
  gnome.keys({"1"});  // Escape
  EXPECT_TRUE(backInEntry()) << focusedTitle(gnome);
  EXPECT_FALSE(shown(gnome, preview));
  // Again: Return copies the picture, which the clipboard then offers.
  ASSERT_TRUE(selectAll()) << w.last;
  ASSERT_TRUE(chord(gnome, ctrlShift, "25", [&] { return inFront("") == preview; })) << focusedTitle(gnome);
  gnome.keys({"28"});  // Return
  EXPECT_TRUE(testing::waitUntil([&] { return clipboardTypes(gnome).find("image/png") != std::string::npos; }, 10s))
      << clipboardTypes(gnome);
  EXPECT_TRUE(backInEntry()) << focusedTitle(gnome);
  EXPECT_EQ(w.text, selectedText);
  noTextSince(beforePreview);

  // The pad's shortcut, GNOME's custom keybinding (Ctrl+Alt+Space on the US layout): the pad
  // comes up in front, the keys typed go to it and not to the entry, and a second press closes
  // it, the entry focused again.
  const size_t beforePad = w.lines.size();
  std::string pad;
  ASSERT_TRUE(chord(gnome, ctrlAlt, "57", [&] { return !(pad = inFront(preview)).empty(); }))
      << "the pad did not come in front; focused: " << focusedTitle(gnome) << ", on X: " << gnome.xFocus();
  // What is typed goes into the pad (which keeps its text in its file a moment after a change).
  const auto padFile = folders.dataHome() / "Application Support" / "zz.tesk.inputmethod.kavor" / "pad.txt";
  for (char c : testing::kavorKeys("minu ")) gnome.keys({evdev(c)});
  EXPECT_TRUE(testing::waitUntil([&] { return testing::slurp(padFile) == testing::script("minu "); }, 10s))
      << testing::slurp(padFile);
  EXPECT_TRUE(testing::screenshot(gnome, "gnome-wayland-pad.png", "Screenshot of the pad in the GNOME session"));
  EXPECT_EQ(kavorInFront(gnome), pad);
  ASSERT_TRUE(chord(gnome, ctrlAlt, "57", backInEntry)) << focusedTitle(gnome);
  EXPECT_FALSE(shown(gnome, pad));
  EXPECT_EQ(w.text, selectedText);
  noTextSince(beforePad);

  // The settings window, opened from the input menu (the item GNOME Shell's input-source menu
  // activates), comes up focused.
  ASSERT_TRUE(gnome.eval("imports.misc.ibusManager.getIBusManager().activateProperty('openSettings',"
                         " imports.gi.IBus.PropState.CHECKED)"));
  const std::string settings = inFront(pad);
  EXPECT_NE(settings, "") << "the settings window did not come in front; focused: " << focusedTitle(gnome)
                          << ", on X: " << gnome.xFocus();
  // Drawn: the shell shows the window's surface.
  EXPECT_TRUE(testing::waitUntil([&] {
    return gnome.eval("global.get_window_actors().some(a => a.meta_window.has_focus() && a.get_n_children() > 0)") ==
           "true";
  }, 10s));
  EXPECT_EQ(kavorInFront(gnome), settings);
  // Its Shortcuts tab (the middle button of its header, whose name becomes the window's
  // title) says how the shortcuts work here.
  // (The shell counts the frames the window draws, so that the screenshot shows the new tab.)
  ASSERT_TRUE(gnome.eval("(a => { global.kavorFrames = 0; a.get_first_child().connect('repaint-scheduled',"
                         " () => global.kavorFrames++); })(global.display.focus_window.get_compositor_private())"));
  auto header = gnome.eval("(r => [r.x + r.width / 2, r.y + 58])(global.display.focus_window.get_frame_rect())");
  ASSERT_TRUE(header);
  const auto place = nlohmann::json::parse(*header);
  // Clicked again until it takes (a click that comes with the pointer's arrival at a window of
  // Xwayland can be lost; a second one on the chosen tab does nothing).
  std::string shortcutsTab;
  EXPECT_TRUE(testing::waitUntil([&] {
    gnome.click(place[0].get<double>(), place[1].get<double>());
    return testing::waitUntil(
        [&] { return !(shortcutsTab = kavorInFront(gnome)).empty() && shortcutsTab != settings; }, 2s);
  }, 15s)) << "the settings window's tab did not change: " << kavorInFront(gnome);
  const std::string frames = gnome.eval("global.kavorFrames").value_or("");
  testing::waitUntil([&] { return gnome.eval("global.kavorFrames").value_or("") != frames; }, 2s);
  EXPECT_TRUE(testing::screenshot(gnome, "gnome-wayland-settings.png",
                                  "Screenshot of the settings window's Shortcuts tab in the GNOME session"));

  testing::quitEntries(entries);
}

}  // namespace
}  // namespace kavor
