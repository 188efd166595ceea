#include "picture/pixel_face.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "picture/column_picture.h"
#include "picture/font.h"
#include "picture/font_registration.h"
#include "pictures/test_fonts.h"
#include "platform/files/paths.h"
#include "support/pinned_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

const std::string pinned = PinnedFonts::pin();

TEST(PixelFace, NamesGridsAndSizes) {
  EXPECT_EQ(PixelFace(PixelFace::regular).postScriptName(), "TeskPixel-Regular");
  EXPECT_EQ(PixelFace::fromRawValue("TeskPixelMini-Regular"), PixelFace(PixelFace::mini));
  EXPECT_FALSE(PixelFace::fromRawValue("Tesk Pixel Mini").has_value());
  const PixelFace regular = PixelFace::regular, mini = PixelFace::mini, qorin = PixelFace::qorin;
  EXPECT_EQ(qorin.editorSize(), 32);
  EXPECT_EQ(mini.sampleSize(), 12);
  EXPECT_EQ(mini.editorSize(), 24);
  EXPECT_EQ(regular.size(0), 16);
  EXPECT_EQ(regular.size(1), 16);
  EXPECT_EQ(mini.size(3), 36);
  EXPECT_EQ(regular.onGrid(40), 32);
  EXPECT_EQ(regular.onGrid(5), 16);
}

TEST(PixelFace, IsOnGrid) {
  struct Case {
    double points, scale;
    bool regular, mini;
  };
  const Case cases[] = {{8, 2, true, false}, {12, 2, false, true}, {12, 1.5, false, false}, {4, 2, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(PixelFace(PixelFace::regular).isOnGrid(c.points, c.scale), c.regular) << c.points << "×" << c.scale;
    EXPECT_EQ(PixelFace(PixelFace::mini).isOnGrid(c.points, c.scale), c.mini) << c.points << "×" << c.scale;
  }
}

TEST(PixelFace, UnscrambleIsItsOwnInverseAndPositional) {
  EXPECT_TRUE(PixelFace::unscramble({}).empty());
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  const auto once = PixelFace::unscramble(bytes);
  EXPECT_NE(once, bytes);
  EXPECT_EQ(PixelFace::unscramble(once), bytes);
  // The same position changes the same way whatever the length.
  const auto shorter = PixelFace::unscramble(std::span(bytes).first(10));
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), once.begin()));
}

TEST(PixelFace, RegistersTheScrambledStandInsAndFindsThemByName) {
  for (PixelFace::Case c : PixelFace::allCases) {
    const PixelFace face(c);
    const auto data = fileBytes(testFont(face.rawValue() + ".bin"));
    ASSERT_FALSE(data.empty()) << face.rawValue();
    EXPECT_TRUE(registerScrambledForTheRun(data)) << face.rawValue();
    const Font font = Font::named(face.postScriptName(), 12);
    ASSERT_TRUE(font.face());
    EXPECT_EQ(font.postScriptName(), face.postScriptName());
  }
  EXPECT_EQ(Font::named("Tesk Pixel Mini", 12).postScriptName(), "TeskPixelMini-Regular");
}

TEST(PixelFace, RefusesBytesThatAreNoFont) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  auto font = PixelFace::unscramble(fileBytes(testFont("TeskPixel-Regular.bin")));
  std::vector<uint8_t> truncated(font.begin(), font.begin() + 12);
  const Case cases[] = {
      {"empty", {}},
      {"a plain font, not scrambled", font},
      {"text", PixelFace::unscramble(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'})},
      {"truncated header", PixelFace::unscramble(truncated)},
  };
  for (const auto& c : cases) EXPECT_FALSE(PixelFace::registerScrambled(c.bytes)) << c.what;
}

// Runs `work` in a child process that exits (exit handlers and all) with its answer, and waits
// for it; or, with `killed`, kills it by process id once `work` is done.
template <typename Work>
int inChild(Work work, bool killed = false) {
  int done[2];
  if (::pipe(done) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = work();
    if (killed) {
      (void)!::write(done[1], "x", 1);
      for (;;) ::pause();
    }
    std::exit(ok ? 0 : 1);
  }
  ::close(done[1]);
  char byte = 0;
  if (killed && ::read(done[0], &byte, 1) == 1) ::kill(child, SIGKILL);
  ::close(done[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The private copies of registered font data go when the process exits. A process killed after
// registering leaves its copy; the next registration of another process sweeps it away.
TEST(FontRegistration, CopiesOfFontDataGoAtExitAndThoseOfKilledProcessesAtTheNextRegistration) {
  const auto data = fileBytes(testFont("TeskPixel-Regular.bin"));
  const auto count = [](const std::filesystem::path& folder) {
    std::error_code ec;
    return std::distance(std::filesystem::directory_iterator(folder, ec), {});
  };
  // This program's own copies, which its children exit with in their list, are never theirs
  // to remove.
  ASSERT_TRUE(registerScrambledForTheRun(data));
  const std::filesystem::path ours = runHome() / "tmp" / "Fonts";
  const auto ourCopies = count(ours);
  ASSERT_GT(ourCopies, 0);

  TempHome home;
  const std::filesystem::path fonts = *Paths::temporary() / "Fonts";
  const auto copies = [&] { return count(fonts); };
  const auto registers = [&] { return PixelFace::registerScrambled(data) && copies() == 1; };
  EXPECT_EQ(inChild(registers), 0);
  EXPECT_EQ(copies(), 0);

  EXPECT_EQ(inChild(registers, true), -SIGKILL);
  EXPECT_EQ(copies(), 1);
  // Another copy of a process that still runs (this one) is never taken.
  std::ofstream(fonts / ("font-" + std::to_string(::getpid()) + "-999.ttf")) << "ours";
  EXPECT_EQ(inChild([&] { return PixelFace::registerScrambled(data) && copies() == 2; }), 0);
  EXPECT_EQ(copies(), 1);
  EXPECT_TRUE(std::filesystem::exists(fonts / ("font-" + std::to_string(::getpid()) + "-999.ttf")));
  EXPECT_EQ(count(ours), ourCopies);
}

}  // namespace
}  // namespace kavor
