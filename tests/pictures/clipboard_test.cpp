// A copied picture pasted into another program: under a private Xvfb this process owns the
// clipboard through GTK and serves it while xclip, a second process, reads it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <tiffio.h>

#include <fstream>
#include <memory>

#include "panels/xvfb_display.h"
#include "picture/png_reading.h"
#include "pictures/picture_copy.h"
#include "pictures/picture_font.h"
#include "pictures/test_fonts.h"
#include "pictures/tiff_reading.h"
#include "platform/desktop/gtk_pasteboard.h"
#include "support/pinned_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

const std::string pinned = PinnedFonts::pin();
namespace fs = std::filesystem;

class Clipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display = std::make_unique<XvfbDisplay>(800, 600);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GDK_BACKEND", "x11", 1);
    ready = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    // The clipboard lets go before the display ends.
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    display.reset();
  }

  // What a second process reads from the clipboard for a type, while this process serves it.
  // `succeeds` is whether xclip is expected to end without an error.
  static std::vector<uint8_t> readWithXclip(const std::string& type, const fs::path& out, bool succeeds = true) {
    const std::string command = "exec xclip -selection clipboard -t '" + type + "' -o > '" + out.string() + "'";
    const gchar* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                       &error)) {
      ADD_FAILURE() << (error ? error->message : "xclip did not start");
      g_clear_error(&error);
      return {};
    }
    struct Wait {
      bool ended = false;
      int status = -1;
    } wait;
    g_child_watch_add(
        pid,
        [](GPid child, gint status, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          w->ended = true;
          w->status = status;
          g_spawn_close_pid(child);
        },
        &wait);
    // A guard against a clipboard that never answers: xclip is ended by its process id.
    const guint guard = g_timeout_add_seconds(
        30, [](gpointer p) { kill(static_cast<pid_t>(GPOINTER_TO_INT(p)), SIGTERM); return G_SOURCE_REMOVE; },
        GINT_TO_POINTER(pid));
    while (!wait.ended) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(guard);
    EXPECT_EQ(g_spawn_check_wait_status(wait.status, nullptr), succeeds) << "xclip for " << type;
    return fileBytes(out);
  }

  static std::unique_ptr<XvfbDisplay> display;
  static bool ready;
  TempHome home;
};
std::unique_ptr<XvfbDisplay> Clipboard::display;
bool Clipboard::ready = false;

TEST_F(Clipboard, ACopiedPictureIsReadByAnotherProgram) {
  ASSERT_TRUE(ready);
  GtkPasteboard pasteboard;
  const auto page = PictureTypeface::resolve(PictureFont::noto(), ViroraFaces{}).page();
  auto pictures = PictureCopy::pictures(u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ ᠢᠶᠡᠷ ᠪᠢᠴᠢᠪᠡ", page, PagedPicture::Paging::pictures());
  ASSERT_TRUE(pictures);
  ASSERT_EQ(pictures->count(), 1u);
  // The picture the one-sheet copy puts there, kept to watch its TIFF promise.
  const PictureCopy::Picture picture = PictureCopy::picture(0, *pictures);
  ASSERT_TRUE(PictureCopy::put(picture, pasteboard));

  const auto png = readWithXclip("image/png", home.path() / "pasted.png");
  auto decoded = decodePng(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, pictures->images[0].width());
  EXPECT_EQ(decoded->height, pictures->images[0].height());
  EXPECT_EQ(png, pictures->pngs[0]);
  keepForLooking("clipboard-pasted.png", png);

  const auto targets = readWithXclip("TARGETS", home.path() / "targets.txt");
  const std::string list(targets.begin(), targets.end());
  EXPECT_NE(list.find("image/png"), std::string::npos);
  EXPECT_NE(list.find("image/tiff"), std::string::npos);
  EXPECT_FALSE(picture.tiff->made());  // offered, not yet made

  const auto tiff = readWithXclip("image/tiff", home.path() / "pasted.tiff");
  EXPECT_TRUE(picture.tiff->made());
  auto fromTiff = decodeTiff(tiff);
  ASSERT_TRUE(fromTiff);
  EXPECT_EQ(fromTiff->compression, COMPRESSION_LZW);
  EXPECT_EQ(fromTiff->pixels.width, decoded->width);
  EXPECT_EQ(fromTiff->pixels.height, decoded->height);
  EXPECT_EQ(fromTiff->pixels.rgb, decoded->rgb);
  EXPECT_EQ(readWithXclip("image/tiff", home.path() / "again.tiff"), tiff);
}

// A TIFF that cannot be made is not served: the paster gets no data, the PNG still comes.
TEST_F(Clipboard, AFailedTiffIsNotServed) {
  ASSERT_TRUE(ready);
  GtkPasteboard pasteboard;
  PasteboardItem item;
  item.set(Pasteboard::png, {1, 2, 3});
  item.promise(Pasteboard::tiff, [] { return std::optional<std::vector<uint8_t>>(); });
  pasteboard.clearContents();
  ASSERT_TRUE(pasteboard.writeObjects({item}));
  EXPECT_TRUE(readWithXclip("image/tiff", home.path() / "none.tiff", false).empty());
  EXPECT_EQ(readWithXclip("image/png", home.path() / "small.png"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(Clipboard, SeveralPicturesAreOfferedAsFiles) {
  ASSERT_TRUE(ready);
  GtkPasteboard pasteboard;
  const fs::path a = home.path() / "kavor-1.png", b = home.path() / "kavor 2.png";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  pasteboard.clearContents();
  ASSERT_TRUE(pasteboard.writeObjects({PasteboardItem{{}, a}, PasteboardItem{{}, b}}));
  const auto uris = readWithXclip("text/uri-list", home.path() / "uris.txt");
  EXPECT_EQ(std::string(uris.begin(), uris.end()),
            "file://" + a.string() + "\r\nfile://" + home.path().string() + "/kavor%202.png\r\n");
  const auto gnome = readWithXclip("x-special/gnome-copied-files", home.path() / "gnome.txt");
  EXPECT_EQ(std::string(gnome.begin(), gnome.end()).substr(0, 5), "copy\n");
  EXPECT_EQ(pasteboard.items().size(), 2u);
}

}  // namespace
}  // namespace kavor
