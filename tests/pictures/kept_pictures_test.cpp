#include "pictures/kept_pictures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "pictures/test_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;

// The main queue of these tests: work queued from any thread, run by the test's own thread.
class MainQueue {
 public:
  void post(std::function<void()> work) {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(work));
    ready_.notify_all();
  }
  // Runs queued work until `until` holds.
  void runUntil(const std::function<bool()>& until) {
    // `until` is evaluated with lock_ held, so it must not call post(), which takes the same
    // non-recursive mutex. It is checked again only after a piece of work has run: a change made
    // on another thread without posting anything leaves this wait asleep.
    std::unique_lock guard(lock_);
    while (!until()) {
      ready_.wait(guard, [&] { return !queue_.empty(); });
      auto work = std::move(queue_.front());
      queue_.pop_front();
      // The lock is dropped while the work runs, so that the work, or another thread meanwhile,
      // can post more without a deadlock.
      guard.unlock();
      mainThread_ = std::this_thread::get_id();
      work();
      guard.lock();
    }
  }
  std::thread::id mainThread_;

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

// The install service's two operations as the service answers them: each keep request is held
// until the test replies to it, from a thread of its own as the connection would.
class HeldService {
 public:
  struct Request {
    std::string data, name;
    std::function<void(std::optional<std::string>)> reply;
  };
  void keepPicture(std::string data, const std::string& name, std::function<void(std::optional<std::string>)> reply) {
    requests.push_back(Request{std::move(data), name, std::move(reply)});
  }
  // Replies straight away on the caller's thread, unlike a keep request, which waits for answer().
  void revealPictures(const std::vector<std::string>& names, std::function<void(bool)> reply) {
    revealed = names;
    reply(revealAnswer);
  }
  void answer(size_t index, std::optional<std::string> name) {
    // The reply is copied out of the stored request, so one request can be answered twice. Because
    // of join() the reply has run to its end on the other thread before the test goes on; at()
    // throws for a request that was never made.
    std::thread([reply = requests.at(index).reply, name] { reply(name); }).join();
  }
  std::vector<Request> requests;
  std::vector<std::string> revealed;
  bool revealAnswer = true;
  std::function<void()> failed;
};

// One request with everything around it. The queue lambda and the callbacks hold `this`, so a
// KeepRun must stay where it was built and outlive the request.
struct KeepRun {
  MainQueue main;
  std::shared_ptr<HeldService> service = std::make_shared<HeldService>();
  bool connected = true;
  // A value no test expects, so a completion that never ran cannot pass for a refusal (nullopt) or
  // for an empty list.
  KeptPictures::Names result = std::vector<std::string>{"(no answer yet)"};
  int calls = 0;
  // 60 s is far longer than an answered test needs, so the patience ends a request only where a
  // test shortens it.
  KeptPictures::Road road{[this](std::function<void()> w) { main.post(std::move(w)); }, 60s};

  std::function<std::shared_ptr<HeldService>(std::function<void()>)> installer() {
    // `connected` is read when the connection is asked for, not when installer() is called. A null
    // pointer stands for no service.
    return [this](std::function<void()> failed) {
      service->failed = std::move(failed);
      return connected ? service : nullptr;
    };
  }
  std::function<void(KeptPictures::Names)> done() {
    return [this](KeptPictures::Names names) {
      result = std::move(names);
      ++calls;
    };
  }
  void keep(size_t count) {
    std::vector<KeptPictures::File> files;
    for (size_t i = 0; i < count; ++i) files.push_back({"kavor-2026-03-01-120000-" + std::to_string(i + 1) + ".png", "x"});
    KeptPictures::keep<HeldService>(files, installer(), road, done());
  }
  void settle() { main.runUntil([this] { return calls > 0; }); }
};

// The sheets are named by the pictures folder, in this process's time zone, and paired in order.
TEST(KeptPictures, FilesPairTheSheetsWithTheFolderNamesInTheLocalZone) {
  const char* before = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv gave. Later `before` is only tested
  // for null, which tells an unset TZ from an empty one.
  const std::string saved = before ? before : "";
  setenv("TZ", "Asia/Ulaanbaatar", 1);
  tzset();
  const auto at = std::chrono::system_clock::from_time_t(1772379045);  // 2026-03-01 15:30:45 UTC
  PictureCopy::Pictures one;
  one.images.resize(1);
  one.pngs = {{1, 2}};
  // 15:30:45 UTC is 23:30:45 at UTC+8, hence 233045. A lone sheet gets no number, while three
  // sheets end in -1 to -3.
  EXPECT_EQ(KeptPictures::files(one, at),
            (std::vector<KeptPictures::File>{{"kavor-2026-03-01-233045.png", std::string("\1\2", 2)}}));
  PictureCopy::Pictures three;
  three.images.resize(3);
  three.pngs = {{1}, {2}, {3}};
  const auto files = KeptPictures::files(three, at);
  ASSERT_EQ(files.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(files[i].name, PicturesFolder::names(3, at, "Asia/Ulaanbaatar")[i]);
    EXPECT_EQ(files[i].data, std::string(1, static_cast<char>(i + 1)));
  }
  EXPECT_EQ(files[2].name, "kavor-2026-03-01-233045-3.png");
  if (before) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(KeptPictures, RepliesInAnyOrderGiveTheNamesInFileOrder) {
  KeepRun run;
  run.keep(3);
  // All the requests are out before any is answered: a file does not wait for the reply to the one
  // before it.
  ASSERT_EQ(run.service->requests.size(), 3u);
  EXPECT_EQ(run.service->requests[1].name, "kavor-2026-03-01-120000-2.png");
  run.service->answer(2, "c.png");
  run.service->answer(0, "a_2.png");  // the service may store under another name
  EXPECT_EQ(run.calls, 0);
  run.service->answer(1, "b.png");
  run.service->answer(1, "again.png");  // a slot is counted once
  run.settle();
  EXPECT_EQ(run.main.mainThread_, std::this_thread::get_id());
  EXPECT_EQ(run.result, KeptPictures::Names(std::vector<std::string>{"a_2.png", "b.png", "c.png"}));
}

TEST(KeptPictures, OneRefusalFailsTheRequestOnce) {
  KeepRun run;
  run.keep(3);
  run.service->answer(0, "a.png");
  run.service->answer(1, std::nullopt);
  run.service->answer(2, "c.png");
  run.service->failed();  // a lost connection after the end changes nothing
  run.settle();
  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(run.result, KeptPictures::Names(std::nullopt));
}

// The first failure settles the request as nullopt. The second failure changes nothing, nor do the
// replies that follow, even though both files then have a name.
TEST(KeptPictures, ConnectionFailuresEndTheRequestOnce) {
  KeepRun run;
  run.keep(2);
  run.service->failed();
  run.service->failed();
  run.service->answer(0, "a.png");
  run.service->answer(1, "b.png");
  run.settle();
  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(run.result, KeptPictures::Names(std::nullopt));
}

TEST(KeptPictures, ARequestWithoutRepliesFailsAfterItsPatience) {
  KeepRun run;
  // Set before keep(), which is handed the road. With one of two replies given, settle() blocks
  // until the 50 ms run out and the failure is posted.
  run.road.patience = 50ms;
  run.keep(2);
  run.service->answer(0, "a.png");
  run.settle();
  EXPECT_EQ(run.result, KeptPictures::Names(std::nullopt));
  run.service->answer(1, "b.png");
  EXPECT_EQ(run.calls, 1);
}

TEST(KeptPictures, EndsAtOnceWithoutSending) {
  struct Case {
    const char* what;
    std::vector<KeptPictures::File> files;
    bool connected;
    KeptPictures::Names result;
  };
  // No files is a success with an empty list of names; the other cases fail with nullopt. The NUL
  // name is built with its length, 10, because from the bare literal the string would stop at
  // "kavor".
  const Case cases[] = {
      {"no files", {}, true, std::vector<std::string>{}},
      {"no service", {{"kavor-1.png", "x"}}, false, std::nullopt},
      {"a name with a folder", {{"../kavor-1.png", "x"}}, true, std::nullopt},
      {"a hidden name", {{".kavor.png", "x"}}, true, std::nullopt},
      {"a name with NUL", {{std::string("kavor\0.png", 10), "x"}}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    KeepRun run;
    run.connected = c.connected;
    KeptPictures::keep<HeldService>(c.files, run.installer(), run.road, run.done());
    EXPECT_EQ(run.calls, 1) << c.what;  // at once, on the calling thread
    EXPECT_EQ(run.result, c.result) << c.what;
    EXPECT_TRUE(run.service->requests.empty()) << c.what;
  }
}

TEST(KeptPictures, KeepsOnlyWhenTheModeIsAlways) {
  PictureCopy::Pictures pictures;
  pictures.images.resize(0);
  pictures.pngs = {{1}, {2}};
  for (auto mode : {PictureCopy::Keeping::day, PictureCopy::Keeping::week}) {
    KeepRun run;
    bool failed = false;
    // With keeping set to day or week nothing is sent, and that is not a failure: the callback
    // stays silent.
    KeptPictures::keepIfOn<HeldService>(pictures, mode, run.installer(), run.road, [&] { failed = true; });
    EXPECT_TRUE(run.service->requests.empty());
    EXPECT_FALSE(failed);
  }
  KeepRun run;
  TempHome home;
  bool failed = false;
  const auto pdf = home.path() / "kavor.pdf";
  std::ofstream(pdf) << "%PDF-1.5";
  KeptPictures::keepIfOn<HeldService>(pdf, PictureCopy::Keeping::always, run.installer(), run.road,
                                      [&] { failed = true; });
  ASSERT_EQ(run.service->requests.size(), 1u);
  EXPECT_EQ(run.service->requests[0].data, "%PDF-1.5");
  EXPECT_TRUE(run.service->requests[0].name.ends_with(".pdf"));
  KeptPictures::keepIfOn<HeldService>(home.path() / "missing.pdf", PictureCopy::Keeping::always, run.installer(),
                                      run.road, [&] { failed = true; });
  EXPECT_TRUE(failed);  // at once
}

TEST(KeptPictures, Reveal) {
  KeepRun run;
  int failures = 0;
  KeptPictures::reveal<HeldService>({"kavor-2026-03-01-120000.png"}, run.installer(), run.road, [&] { ++failures; });
  EXPECT_EQ(run.service->revealed, std::vector<std::string>{"kavor-2026-03-01-120000.png"});
  run.service->revealAnswer = false;
  KeptPictures::reveal<HeldService>({}, run.installer(), run.road, [&] { ++failures; });
  run.main.runUntil([&] { return failures > 0; });
  // Without a service the failure is counted before reveal() returns, so the total of 2 is checked
  // without running the queue again.
  run.connected = false;
  KeptPictures::reveal<HeldService>({"x"}, run.installer(), run.road, [&] { ++failures; });
  EXPECT_EQ(failures, 2);
}

}  // namespace
}  // namespace kavor
