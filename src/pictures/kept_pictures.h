#pragma once
// Copies of copied pictures and PDFs kept for good in the folder "Кавор" of the user's
// Pictures folder. The application may not write there, so each file goes to the install
// service, which stores it under a safe, non-clashing name and answers with the name it used.
// The replies of one request, arriving in any order on any thread, are gathered into one
// completion on the main thread.
//
// The service is reached through an `Installer`: any type with the install service's
// operations `keepPicture(data, name, reply)` and `revealPictures(names, reply)` (the service
// proxy of the helper link), got from a function that takes the action to run when a message
// cannot be delivered or its reply is lost, and answers null without a service.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pictures/picture_copy.h"
#include "update/files/pictures_folder.h"
#include "update/link/service_interfaces.h"

namespace kavor {

namespace KeptPictures {

using Names = std::optional<std::vector<std::string>>;

// One file to keep: the proposed name and the PNG or PDF bytes.
struct File {
  std::string name;
  std::string data;
  friend bool operator==(const File&, const File&) = default;
};

// What a keep request needs of the application: the main queue, and how long to wait for the
// service's replies before the request ends as a failure.
struct Road {
  std::function<void(std::function<void()>)> toMain;
  std::chrono::milliseconds patience = std::chrono::seconds(60);
};

// Pairs the sheets' PNGs with the names the pictures folder proposes for them at `at` in this
// process's time zone: one sheet gives stamp + ".png", more give stamp + "-N.png" from 1.
std::vector<File> files(const PictureCopy::Pictures& pictures, std::chrono::system_clock::time_point at);

// The replies of one keep request: one slot per file; the completion runs at most once.
class Gather : public std::enable_shared_from_this<Gather> {
 public:
  Gather(size_t count, std::function<void(Names)> finish);
  // A stored name for file `index`; ignored once the request ended or the slot is filled.
  void set(size_t index, std::string name);
  // The request fails (a lost message, a refusal, the time-out); later calls do nothing.
  void fail();
  bool ended() const;
  // Fails the request unless it ends within `patience` (a waiting thread of its own).
  void failAfter(std::chrono::milliseconds patience);

 private:
  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::vector<std::optional<std::string>> names_;
  size_t left_;
  std::function<void(Names)> finish_;
};

// Sends every file at once; `done` runs once on the main thread with the stored names in file
// order, or with nothing on any failure. An empty list gives an empty list at once; a name that
// is not one plain file name, or no service, gives nothing at once, on the calling thread.
template <typename Installer>
void keep(const std::vector<File>& files, std::function<std::shared_ptr<Installer>(std::function<void()>)> installer,
          const Road& road, std::function<void(Names)> done) {
  if (files.empty()) {
    done(std::vector<std::string>{});
    return;
  }
  for (const auto& f : files) {
    if (!PictureCopy::isPlainName(f.name)) {
      done(std::nullopt);
      return;
    }
  }
  auto toMain = road.toMain;
  auto gather = std::make_shared<Gather>(files.size(), [toMain, done](Names names) {
    toMain([done, names = std::move(names)] { done(names); });
  });
  std::weak_ptr<Gather> weak = gather;
  auto proxy = installer([weak] {
    if (auto g = weak.lock()) g->fail();
  });
  if (!proxy) {
    done(std::nullopt);
    return;
  }
  gather->failAfter(road.patience);
  for (size_t i = 0; i < files.size(); ++i) {
    proxy->keepPicture(files[i].data, files[i].name, [gather, i](std::optional<std::string> name) {
      if (name) {
        gather->set(i, std::move(*name));
      } else {
        gather->fail();
      }
    });
  }
}

// Keeps the pictures when the mode is `always`; `failed` runs on the main thread when keeping
// fails. Any other mode sends nothing.
template <typename Installer>
void keepIfOn(const PictureCopy::Pictures& pictures, PictureCopy::Keeping mode,
              std::function<std::shared_ptr<Installer>(std::function<void()>)> installer, const Road& road,
              std::function<void()> failed) {
  if (!mode.inPictures()) return;
  keep<Installer>(files(pictures, std::chrono::system_clock::now()), std::move(installer), road, [failed](Names names) {
    if (!names) failed();
  });
}

// The same for a PDF file; a file that cannot be read fails at once.
std::optional<std::string> readWhole(const std::filesystem::path& file);
template <typename Installer>
void keepIfOn(const std::filesystem::path& pdf, PictureCopy::Keeping mode,
              std::function<std::shared_ptr<Installer>(std::function<void()>)> installer, const Road& road,
              std::function<void()> failed) {
  if (!mode.inPictures()) return;
  auto data = readWhole(pdf);
  if (!data) {
    failed();
    return;
  }
  keep<Installer>({File{PicturesFolder::pdfName(std::chrono::system_clock::now(), PicturesFolder::currentZone()),
                        std::move(*data)}}, std::move(installer), road,
                  [failed](Names names) {
                    if (!names) failed();
                  });
}

// Asks the service to show the stored files in the file viewer; `failed` runs on the main
// thread when it cannot.
template <typename Installer>
void reveal(const std::vector<std::string>& names,
            std::function<std::shared_ptr<Installer>(std::function<void()>)> installer, const Road& road,
            std::function<void()> failed) {
  auto toMain = road.toMain;
  auto proxy = installer([toMain, failed] { toMain(failed); });
  if (!proxy) {
    failed();
    return;
  }
  proxy->revealPictures(names, [toMain, failed](bool shown) {
    if (!shown) toMain(failed);
  });
}

// ---- The running program's road ----
// The operations above over the install service reached through the process's helper link,
// with every completion queued on the GLib main context (the main queue). Called on the main
// thread.

// The helper link's installer; null when the service can be neither reached nor started.
std::shared_ptr<KavorInstalling> serviceInstaller(std::function<void()> failed);
// Completions queued on the default GLib main context; the standard patience.
Road mainRoad();
void keep(const std::vector<File>& files, std::function<void(Names)> done);
// Keep when the process-wide keeping mode (`PictureCopy::keeping()`) is `always`.
void keepIfOn(const PictureCopy::Pictures& pictures, std::function<void()> failed);
void keepIfOn(const std::filesystem::path& pdf, std::function<void()> failed);
void reveal(const std::vector<std::string>& names, std::function<void()> failed);

}  // namespace KeptPictures

}  // namespace kavor
