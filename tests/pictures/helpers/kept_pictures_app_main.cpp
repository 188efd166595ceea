// Stands in for the application in the kept-pictures test: the test copies it into a test
// bundle as Kavor.app/Contents/MacOS/Kavor, beside the real install service, which admits it
// as its peer. It draws its argument (UTF-8 text) as copied pictures, keeps them through the
// process's helper link with the completion on the GLib main loop, and prints the stored
// names one a line, or "none" when keeping failed:   keep <text>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pictures/kept_pictures.h"
#include "pictures/picture_font.h"
#include "platform/text/text.h"

using namespace kavor;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string op = argv[1];
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // A bound for a broken build, not a timing check.
  g_timeout_add_seconds(120, [](gpointer l) -> gboolean {
    std::puts("timed out");
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  if (op == "keep") {
    const auto page = PictureTypeface::resolve(PictureFont::noto(), ViroraFaces{}).page();
    auto pictures = PictureCopy::pictures(toUtf16(argv[2]), page, PagedPicture::Paging::pictures());
    if (!pictures) {
      std::puts("no pictures");
      return 1;
    }
    KeptPictures::keep(KeptPictures::files(*pictures, std::chrono::system_clock::now()),
                       [loop](KeptPictures::Names names) {
                         if (!names) std::puts("none");
                         for (const auto& n : names.value_or(std::vector<std::string>{})) std::puts(n.c_str());
                         g_main_loop_quit(loop);
                       });
  } else {
    return 2;
  }
  g_main_loop_run(loop);
  std::fflush(stdout);
  g_main_loop_unref(loop);
  return 0;
}
