#pragma once
// Picture services for tests: an in-memory pasteboard, a temporary pictures folder, a
// background queue and a main queue that the test drains by hand (so it can act while a
// copy renders), and a keeping stand-in that records what it was asked to keep and answers
// when told.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/preview/picture_services.h"
#include "pictures/virora_faces.h"

namespace kavor::testing {

class PictureTestServices {
 public:
  explicit PictureTestServices(const std::filesystem::path& folder) : folder_(folder) {
    pasteboard = std::make_shared<MemoryPasteboard>();
    services.pasteboard = pasteboard;
    services.folder = [this] { return std::optional<std::filesystem::path>(folder_); };
    services.font = [this] { return font; };
    services.page = [](const PictureFont& f) { return PictureTypeface::resolve(f, ViroraFaces{}).page(); };
    services.document = [](const PictureFont& f) { return PictureTypeface::document(f, ViroraFaces{}); };
    services.background = [this](std::function<void()> work) { rendering.push_back(std::move(work)); };
    services.toMain = [this](std::function<void()> work) { answers.push_back(std::move(work)); };
    services.beep = [this] { ++beeps; };
    services.keep = [this](std::vector<KeptPictures::File> files, std::function<void(KeptPictures::Names)> done) {
      kept.push_back(files);
      keepDone.push_back(std::move(done));
    };
    services.reveal = [this](std::vector<std::string> names, std::function<void()> failed) {
      revealed.push_back(names);
      if (!revealWorks) failed();
    };
  }

  // Runs queued rendering and then the answers, until both queues are empty.
  void drain() {
    while (!rendering.empty() || !answers.empty()) {
      while (!rendering.empty()) {
        auto w = std::move(rendering.front());
        rendering.pop_front();
        w();
      }
      while (!answers.empty()) {
        auto w = std::move(answers.front());
        answers.pop_front();
        w();
      }
    }
  }
  // Answers the oldest keep request: the names given, or a failure.
  void answerKeep(KeptPictures::Names names) {
    auto done = std::move(keepDone.front());
    keepDone.pop_front();
    done(std::move(names));
  }

  PictureServices services;
  std::shared_ptr<MemoryPasteboard> pasteboard;
  PictureFont font = PictureFont::noto();
  std::deque<std::function<void()>> rendering;
  std::deque<std::function<void()>> answers;
  std::vector<std::vector<KeptPictures::File>> kept;
  std::deque<std::function<void(KeptPictures::Names)>> keepDone;
  std::vector<std::vector<std::string>> revealed;
  bool revealWorks = true;
  int beeps = 0;

 private:
  std::filesystem::path folder_;
};

}  // namespace kavor::testing
