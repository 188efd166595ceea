// The writing pad's window with the real GTK backend under Xvfb: keys typed with xdotool
// into the pad window reach the pad through the key table and land in the pad file; the view
// reads back through ATK (text, caret, selection); a screenshot of the window has ink in its
// first column; SIGTERM saves what was typed last; a restart opens the pad with its text,
// and the close command (Alt+W, Alt being the Command key) hides it.
// One display for the whole test; the pad runs as a child program ended by its process id.
#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_test_support.h"
#include "compose/interface_text.h"
#include "child_process.h"
#include "child_process_wait.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path buildFolder() {
  const char* d = std::getenv("KAVOR_BUILD_DIR");
  return d ? std::filesystem::path(d) : std::filesystem::current_path();
}

int run(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  testing::ChildProcess p(std::move(argv), env);
  auto status = p.wait(30s);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// What the composer makes of the keys typed: "sain baina uu" in the script, each word
// finished by the space after it and the last by the save's end of composition.
const std::string kTypedSentence = "\u1830\u1820\u1836\u1822\u1828 \u182A\u1820\u1822\u1828\u180E\u1820 \u1826\u1826";

bool inkBetween(const std::string& png, int fromX, int toX, int maxY) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  bool ink = false;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    const int h = std::min(maxY, cairo_image_surface_get_height(s)), stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h && !ink; ++y)
      for (int x = fromX; x < toX && x < cairo_image_surface_get_width(s) && !ink; ++x) {
        const auto* px = data + y * stride + x * 4;
        ink = px[0] < 100 && px[1] < 100 && px[2] < 100;
      }
  }
  cairo_surface_destroy(s);
  return ink;
}

// Private folders and a private X display of their own, with the environment a GTK pad
// window needs there.
struct PadDisplay {
  testing::PrivateFolders folders;
  std::map<std::string, std::string> env = folders.environment();
  testing::ChildProcess xvfb{{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                             env, true};
  std::optional<std::string> display = xvfb.readLine();
  PadDisplay() {
    if (!display) return;
    env["DISPLAY"] = ":" + *display;
    env["GDK_BACKEND"] = "x11";
    env["NO_AT_BRIDGE"] = "1";
  }
};

// The pad program's lines: waits for one that starts with a word.
std::optional<std::string> answer(testing::ChildProcess& pad, const std::string& word) {
  for (;;) {
    auto line = pad.readLine(20s);
    if (!line) return std::nullopt;
    if (line->rfind(word, 0) == 0) return line;
  }
}

struct Atk {
  int characters = -1, caret = -1, selections = -1, start = -1, end = -1;
  std::string text;
};

Atk readAtk(testing::ChildProcess& pad) {
  pad.send("atk\n");
  Atk a;
  auto line = answer(pad, "ATK ");
  if (!line) return a;
  char* rest = nullptr;
  const char* p = line->c_str() + 4;
  int* fields[] = {&a.characters, &a.caret, &a.selections, &a.start, &a.end};
  for (int* f : fields) {
    *f = static_cast<int>(std::strtol(p, &rest, 10));
    p = rest + 1;
  }
  a.text = p <= line->c_str() + line->size() ? std::string(p) : "";
  return a;
}

TEST(PadWindowGtk, TypedKeysAreSavedReadByAssistiveTechnologyAndBackAfterARestart) {
  PadDisplay screen;
  ASSERT_TRUE(screen.display) << "Xvfb did not start";
  auto& folders = screen.folders;
  auto& env = screen.env;
  const auto padFile = folders.dataHome() / "Application Support" / "zz.tesk.inputmethod.kavor" / "pad.txt";

  const std::string keys = "sain baina uu";
  {
    testing::ChildProcess pad({KAVOR_PAD_WINDOW}, env, true, true);
    ASSERT_TRUE(answer(pad, "READY")) << "the pad window never got the keyboard";
    ASSERT_EQ(run({"/usr/bin/xdotool", "type", "--delay", "15", "--", keys}, env), 0);
    // xdotool returns once the keys are sent, not once the pad has read them: the view is
    // read until it shows the whole sentence (a busy machine may still be delivering keys).
    ASSERT_TRUE(testing::waitUntil([&] { return readAtk(pad).text == kTypedSentence; }, 10s)) << readAtk(pad).text;
    Atk atk = readAtk(pad);
    const std::string expected = atk.text;
    EXPECT_TRUE(testing::waitUntil([&] { return slurp(padFile) == expected; }, 10s)) << slurp(padFile);
    const int characters = static_cast<int>(g_utf8_strlen(expected.c_str(), -1));
    EXPECT_EQ(atk.characters, characters);
    EXPECT_EQ(atk.caret, characters);
    EXPECT_EQ(atk.selections, 0);
    pad.send("select 1 2\n");
    ASSERT_TRUE(answer(pad, "SELECTED"));
    atk = readAtk(pad);
    EXPECT_EQ(atk.selections, 1);
    EXPECT_EQ(atk.start, 1);
    EXPECT_EQ(atk.end, 3);
    pad.send("select 1000 0\n");  // past the text: the caret goes to its end
    ASSERT_TRUE(answer(pad, "SELECTED"));
    EXPECT_EQ(readAtk(pad).caret, characters);

    const std::string shot = (buildFolder() / "pad-window-gtk.png").string();
    std::filesystem::remove(shot);
    pad.send("shot " + shot + "\n");
    ASSERT_TRUE(answer(pad, "SHOT"));
    EXPECT_TRUE(inkBetween(shot, 0, 60, 300)) << "no ink in the first column of " << shot;
    EXPECT_FALSE(inkBetween(shot, 200, 540, 280)) << "ink far from the text in " << shot;

    // A last key, then SIGTERM before its save is due: the text is saved on the way out.
    ASSERT_EQ(run({"/usr/bin/xdotool", "type", "--", "a"}, env), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return readAtk(pad).characters > characters; }, 10s));
    const std::string last = readAtk(pad).text;
    pad.signal(SIGTERM);
    auto status = pad.wait(20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(slurp(padFile), last);
  }
  {
    testing::ChildProcess pad({KAVOR_PAD_WINDOW}, env, true, true);
    ASSERT_TRUE(answer(pad, "READY"));
    EXPECT_EQ(readAtk(pad).text, slurp(padFile));  // reopened after a restart with its text
    // Alt is the Command key at the edge: Alt+W is the pad's close command.
    ASSERT_EQ(run({"/usr/bin/xdotool", "key", "alt+w"}, env), 0);
    EXPECT_TRUE(testing::waitUntil(
        [&] {
          pad.send("visible\n");
          return answer(pad, "VISIBLE") == std::optional<std::string>("VISIBLE 0");
        },
        10s));
    pad.signal(SIGTERM);
    pad.wait(20s);
  }
  screen.xvfb.signal(SIGTERM);
  screen.xvfb.wait();
}

// An interface text in the pad program's language, the standard one.
std::string words(Interface::Text t) { return Interface::string(t, Interface::Language::mn); }

// Numbers after a word in one of the pad program's answers.
std::vector<int> numbers(const std::optional<std::string>& line) {
  std::vector<int> out;
  if (!line) return out;
  std::istringstream in(line->substr(line->find(' ') + 1));
  for (int n = 0; in >> n;) out.push_back(n);
  return out;
}

// Whether a band of rows of a PNG holds anything darker than the paper.
bool inkInRows(const std::string& png, int fromX, int toX, int fromY, int toY) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  bool ink = false;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = std::max(0, fromY); y < toY && y < cairo_image_surface_get_height(s) && !ink; ++y)
      for (int x = std::max(0, fromX); x < toX && x < cairo_image_surface_get_width(s) && !ink; ++x) {
        const auto* px = data + y * stride + x * 4;
        ink = px[0] < 160 && px[1] < 160 && px[2] < 160;
      }
  }
  cairo_surface_destroy(s);
  return ink;
}

// Undo and redo in the GTK window as a person uses them: typing undone by Control-Z and redone
// by Alt-Shift-Z (Alt is the Command key), the Clear button clicked and undone, with the pad
// file following the text put back; a long word cut over columns that stay within their
// length; the context menu with its picture and PDF items, on a screenshot of the screen.
TEST(PadWindowGtk, UndoRedoClearColumnsAndTheContextMenuInTheRealWindow) {
  PadDisplay screen;
  ASSERT_TRUE(screen.display) << "Xvfb did not start";
  auto& folders = screen.folders;
  auto& env = screen.env;
  const auto padFile = folders.dataHome() / "Application Support" / "zz.tesk.inputmethod.kavor" / "pad.txt";
  {
    testing::ChildProcess pad({KAVOR_PAD_WINDOW}, env, true, true);
    ASSERT_TRUE(answer(pad, "READY")) << "the pad window never got the keyboard";
    auto shows = [&](const std::string& text) {
      return testing::waitUntil([&] { return readAtk(pad).text == text; }, 10s);
    };
    ASSERT_EQ(run({"/usr/bin/xdotool", "type", "--delay", "15", "--", "sain"}, env), 0);
    // The word as the composer holds it while it is being typed, once the pad has it all.
    std::string word;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          word = readAtk(pad).text;
          return g_utf8_strlen(word.c_str(), -1) >= 4 && slurp(padFile) == word;
        },
        10s))
        << readAtk(pad).text;

    // The run of typing is one step. Undo ends the word first, so what comes back is the
    // word as the composer finished it.
    ASSERT_EQ(run({"/usr/bin/xdotool", "key", "ctrl+z"}, env), 0);
    EXPECT_TRUE(shows("")) << readAtk(pad).text;
    ASSERT_EQ(run({"/usr/bin/xdotool", "key", "alt+shift+z"}, env), 0);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          word = readAtk(pad).text;
          return g_utf8_strlen(word.c_str(), -1) >= 4;
        },
        10s))
        << readAtk(pad).text;

    // Clear, clicked: the text and, a moment later, the file go; undone, both come back.
    pad.send("button 0\n");
    const auto clear = numbers(answer(pad, "BUTTON"));
    ASSERT_EQ(clear.size(), 2u);
    ASSERT_EQ(run({"/usr/bin/xdotool", "mousemove", std::to_string(clear[0]), std::to_string(clear[1]), "click", "1"}, env), 0);
    EXPECT_TRUE(shows("")) << readAtk(pad).text;
    EXPECT_TRUE(testing::waitUntil([&] { return !std::filesystem::exists(padFile); }, 10s));
    ASSERT_EQ(run({"/usr/bin/xdotool", "key", "alt+z"}, env), 0);
    EXPECT_TRUE(shows(word)) << readAtk(pad).text;
    EXPECT_TRUE(testing::waitUntil([&] { return slurp(padFile) == word; }, 10s)) << slurp(padFile);

    // A word far longer than a column: its pieces are cut between letters, and none reaches
    // into the margin below the columns.
    ASSERT_EQ(run({"/usr/bin/xdotool", "key", "End"}, env), 0);
    const std::string longKeys = "mongolbichigmongolbichigmongolbichigmongolbichigmongolbichigmongolbichig";
    ASSERT_EQ(run({"/usr/bin/xdotool", "type", "--delay", "10", "--", longKeys}, env), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return g_utf8_strlen(readAtk(pad).text.c_str(), -1) >= 70; }, 20s));
    pad.send("area\n");
    const auto area = numbers(answer(pad, "AREA"));
    ASSERT_EQ(area.size(), 6u);
    const std::string shot = (buildFolder() / "pad-window-gtk-columns.png").string();
    std::filesystem::remove(shot);
    pad.send("shot " + shot + "\n");
    ASSERT_TRUE(answer(pad, "SHOT"));
    const int left = area[4], top = area[5], width = area[2], height = area[3];
    EXPECT_TRUE(inkBetween(shot, left + 16, left + 16 + 3 * 39, top + height - 16)) << shot;
    // The columns end 16 points above the view's bottom edge.
    EXPECT_FALSE(inkInRows(shot, left, left + width, top + height - 13, top + height)) << "ink below the columns in " << shot;

    // The context menu, opened with the right button: the text items, then the copies. A
    // click first ends the word and takes its candidates away.
    const std::string x = std::to_string(area[0] + 300), y = std::to_string(area[1] + 60);
    ASSERT_EQ(run({"/usr/bin/xdotool", "mousemove", x, y, "click", "1", "sleep", "0.3", "click", "3"}, env), 0);
    std::string menu;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
          pad.send("menu\n");
          menu = answer(pad, "MENU").value_or("");
          return menu != "MENU";
        },
        10s));
    EXPECT_EQ(menu, "MENU|" + words(Interface::Text::cut) + "|" + words(Interface::Text::copy) + "|" +
                        words(Interface::Text::paste) + "|-|" + words(Interface::Text::selectAll) + "|-|" +
                        words(Interface::Text::copyPicture) + "|" + words(Interface::Text::copyPDF));
    const std::string screen = (buildFolder() / "pad-window-gtk-menu.png").string();
    std::filesystem::remove(screen);
    EXPECT_EQ(run({KAVOR_PREVIEW_SCREEN, "shot", screen}, env), 0);
    EXPECT_TRUE(std::filesystem::exists(screen));
    run({"/usr/bin/xdotool", "key", "Escape"}, env);
    pad.signal(SIGTERM);
    pad.wait(20s);
  }
  screen.xvfb.signal(SIGTERM);
  screen.xvfb.wait();
}

}  // namespace
}  // namespace kavor
