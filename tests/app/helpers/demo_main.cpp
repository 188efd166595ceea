// The demo of scripts/run on a machine without a desktop: the typing scene under Xvfb with a
// word left half typed, so that the vertical candidate panel stands beside the caret in a
// screenshot of the screen; then the text Kavor typed and where each screenshot is.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app_test_support.h"
#include "typing_scene.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: kavor-demo <Kavor program> <test window> <screenshot.png>\n");
    return 2;
  }
  kavor::testing::TypingScene scene;
  scene.program = argv[1];
  scene.window = argv[2];
  scene.shot = std::filesystem::absolute(argv[3]);
  // The screen while the candidate panel shows the half-typed word's candidates.
  scene.screenShot = std::filesystem::path(scene.shot).replace_extension().concat("-panel.png");
  const std::string sentence = "minu ger tU sara ";
  scene.keys = kavor::testing::kavorKeys(sentence);
  scene.expected = kavor::testing::script("minu ger-tU sar-a ");
  scene.thenKeys = kavor::testing::kavorKeys("bagsi");
  scene.thenPreedit = kavor::testing::script("bagsi");
  // GDK_SCALE=2 runs the scene on a screen drawn at a scale of 2.
  if (const char* scale = std::getenv("GDK_SCALE"); scale != nullptr && std::string(scale) == "2")
    scene.scaling = kavor::testing::TypingScene::Scaling::environment;
  std::printf("Typing on the kavor layout (US keys): \"%s%s\"\n", scene.keys.c_str(), scene.thenKeys.c_str());
  const auto result = scene.run();
  std::printf("Kavor typed:    %s\n", result.text.c_str());
  std::printf("Still composing: %s\n", result.preedit.c_str());
  // Beside the caret only when the X server has the panel there, against the entry's caret.
  const auto& p = result.panel;
  const auto& c = result.caret;
  if (result.besideCaret) {
    std::printf("Candidates:     %zu beside the caret\n", result.candidates.size());
  } else if (!result.candidates.empty()) {
    std::printf("Candidates:     %zu, NOT beside the caret: panel at %d,%d %dx%d, caret at %d,%d height %d\n",
                result.candidates.size(), p.x, p.y, p.width, p.height, c.x, c.y, c.height);
  } else {
    std::printf("Candidates:     none shown\n");
  }
  std::printf("Screenshot of the screen with the candidate panel: %s\n", scene.screenShot.c_str());
  std::printf("Screenshot of the window after a candidate was picked: %s\n", scene.shot.c_str());
  if (!result.ok) {
    std::fprintf(stderr, "The demo failed: %s\n", result.error.c_str());
    return 1;
  }
  return 0;
}
