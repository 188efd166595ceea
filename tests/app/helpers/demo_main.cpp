// The demo of scripts/run on a machine without a desktop: the typing scene under Xvfb with a
// word left half typed, so that the vertical candidate panel stands beside the caret in a
// screenshot of the screen; then the text Kavor typed and where each screenshot is.
#include <cstdio>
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
  std::printf("Typing on the kavor layout (US keys): \"%s%s\"\n", scene.keys.c_str(), scene.thenKeys.c_str());
  const auto result = scene.run();
  std::printf("Kavor typed:    %s\n", result.text.c_str());
  std::printf("Still composing: %s\n", result.preedit.c_str());
  std::printf("Candidates:     %zu beside the caret\n", result.candidates.size());
  std::printf("Screenshot of the screen with the candidate panel: %s\n", scene.screenShot.c_str());
  std::printf("Screenshot of the window after a candidate was picked: %s\n", scene.shot.c_str());
  if (!result.ok) {
    std::fprintf(stderr, "The demo failed: %s\n", result.error.c_str());
    return 1;
  }
  return 0;
}
