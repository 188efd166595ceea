// The pad's background checks: both checkers on the checker's worker, one sorted answer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/spell_check_fixture.h"
#include "pack/transliteration.h"
#include "pad/pad_checker.h"
#include "platform/system/bundle.h"
#include "platform/system/log.h"

namespace kavor {
namespace {

using namespace spelltest;
using namespace std::chrono_literals;

// The tests run in the build folder unless KAVOR_BUILD_DIR names it.
std::filesystem::path buildDir() {
  const char* d = std::getenv("KAVOR_BUILD_DIR");
  return d ? std::filesystem::path(d) : std::filesystem::current_path();
}

std::filesystem::path program() { return buildDir() / "Kavor.app/Contents/Resources/tesk-linter.js"; }

// Limits far above what any check here needs, so that a busy machine changes no answer.
const LintSession::Limits generous{60s, 60s};

std::u16string U(const std::string& utf8) { return toUtf16(utf8); }
std::string T(std::string_view transliterated) { return Transliteration::toScript(transliterated); }

// Collects the answers of a checker's checks, in the order they arrive.
class Answers {
 public:
  PadChecker::Done take(int id) {
    return [this, id](std::vector<PadMark> marks) {
      std::lock_guard lock(mutex_);
      answers_.emplace_back(id, std::move(marks));
      arrived_.notify_all();
    };
  }
  std::vector<std::pair<int, std::vector<PadMark>>> wait(size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return answers_.size() >= count; });
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<int, std::vector<PadMark>>> answers_;
};

std::shared_ptr<const SpellCheck> spelling() {
  DictionaryBuilder b;
  b.word(S{DA, A, LA, A}, 10);
  return checker(b);
}

PadChecker::Request request(const std::string& text, bool code = true, bool spelling = true) {
  PadChecker::Request r;
  r.text = U(text);
  r.language = Interface::Language::fr;
  r.code = code;
  r.spelling = spelling;
  return r;
}

std::vector<std::pair<PadMark::Kind, Utf16Range>> kinds(const std::vector<PadMark>& marks) {
  std::vector<std::pair<PadMark::Kind, Utf16Range>> out;
  for (const auto& m : marks) out.emplace_back(m.kind, m.range);
  return out;
}

using K = PadMark::Kind;

TEST(PadChecker, BothCheckersGiveOneSortedListOfMarks) {
  // A suffix joined with no connector (script and spelling at 0), a known word, an unknown
  // word with a Latin letter after it (spelling at 13, script at 15).
  const std::string text = T("qotayin dala ge") + "r";
  PadChecker checker(spelling(), program(), generous);
  Answers answers;
  checker.check(request(text), answers.take(1));
  answers.wait(1);
  checker.check(request(text, true, false), answers.take(2));
  const auto both = answers.wait(2);
  const auto& marks = both[0].second;
  EXPECT_EQ(kinds(marks), (std::vector<std::pair<K, Utf16Range>>{
                              {K::warning, {0, 7}}, {K::spelling, {0, 7}}, {K::spelling, {13, 2}}, {K::error, {15, 1}}}));
  // Script marks carry their message in the request's language and their fix; spelling marks
  // carry no message.
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_NE(marks[0].message.find("suffixe"), std::string::npos) << marks[0].message;
  EXPECT_EQ(marks[0].fix, T("qota-yin"));
  EXPECT_EQ(marks[1].message, "");
  EXPECT_EQ(kinds(both[1].second), (std::vector<std::pair<K, Utf16Range>>{{K::warning, {0, 7}}, {K::error, {15, 1}}}));
}

TEST(PadChecker, RunsOnlyTheCheckersAskedForAndAvailable) {
  const std::string text = T("qotayin dala ge") + "r";
  const struct {
    const char* name;
    bool withProgram;
    bool withSpelling;
    bool code;
    bool spelling;
    std::vector<std::pair<K, Utf16Range>> expected;
  } cases[] = {
      {"spelling only", true, true, false, true, {{K::spelling, {0, 7}}, {K::spelling, {13, 2}}}},
      {"script only", true, true, true, false, {{K::warning, {0, 7}}, {K::error, {15, 1}}}},
      {"no program", false, true, true, true, {{K::spelling, {0, 7}}, {K::spelling, {13, 2}}}},
      {"no spell checker", true, false, true, true, {{K::warning, {0, 7}}, {K::error, {15, 1}}}},
      {"neither asked for", true, true, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PadChecker checker(c.withSpelling ? spelling() : nullptr,
                       c.withProgram ? std::optional(program()) : std::nullopt, generous);
    Answers answers;
    checker.check(request(text, c.code, c.spelling), answers.take(0));
    EXPECT_EQ(kinds(answers.wait(1)[0].second), c.expected);
  }
}

TEST(PadChecker, EmptyTextGivesNoMarks) {
  PadChecker checker(spelling(), program(), generous);
  Answers answers;
  checker.check(request(""), answers.take(0));
  EXPECT_TRUE(answers.wait(1)[0].second.empty());
}

TEST(PadChecker, AQueuedCheckThatANewerOneReplacesNeverAnswers) {
  PadChecker checker(spelling(), program(), generous);
  Answers answers;
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  // The first check holds the worker in its answer until the next two are queued.
  checker.check(request(T("ge") + "r"), [&, released](std::vector<PadMark> marks) {
    started.set_value();
    released.wait();
    answers.take(1)(std::move(marks));
  });
  started.get_future().wait();
  checker.check(request(T("dala ge") + "r"), answers.take(2));
  checker.check(request(T("dala dala ge") + "r"), answers.take(3));
  release.set_value();
  const auto got = answers.wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 1);
  EXPECT_EQ(got[1].first, 3);
  EXPECT_EQ(kinds(got[1].second), (std::vector<std::pair<K, Utf16Range>>{{K::spelling, {10, 2}}, {K::error, {12, 1}}}));
  // Nothing more arrives: the replaced check is gone.
  checker.check(request(""), answers.take(4));
  const auto all = answers.wait(3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].first, 4);
}

TEST(PadChecker, QueuedChecksStillAnswerWhenTheCheckerIsDropped) {
  Answers answers;
  {
    PadChecker checker(spelling(), program(), generous);
    checker.check(request(T("ge") + "r"), answers.take(1));
  }
  const auto got = answers.wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second.size(), 2u);
}

TEST(PadChecker, AnAnswerMayDropTheChecker) {
  auto checker = std::make_unique<PadChecker>(spelling(), program(), generous);
  std::promise<void> dropped;
  checker->check(request(""), [&](std::vector<PadMark>) {
    checker.reset();
    dropped.set_value();
  });
  dropped.get_future().wait();
  EXPECT_EQ(checker, nullptr);
}

TEST(PadChecker, AProgramPastItsLimitLeavesTheSpellingMarks) {
  const auto folder = std::filesystem::temp_directory_path() / ("kavor-pad-checker-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto looping = folder / "looping.js";
  std::ofstream(looping) << "var TeskLint = { lint: function (t) { for (;;) {} } };";
  std::vector<std::string> lines;
  std::mutex linesMutex;
  setLogSinkForTesting([&](const std::string& line) {
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
  });
  {
    PadChecker checker(spelling(), looping, LintSession::Limits{1000ms, 100ms});
    Answers answers;
    checker.check(request(T("dala ge") + "r"), answers.take(0));
    EXPECT_EQ(kinds(answers.wait(1)[0].second), (std::vector<std::pair<K, Utf16Range>>{{K::spelling, {5, 2}}}));
  }
  setLogSinkForTesting({});
  EXPECT_EQ(lines.size(), 1u);
  std::filesystem::remove_all(folder);
}

TEST(PadChecker, TheStandardCheckerUsesTheBundledProgramAndTheCurrentData) {
  Bundle::setMainForTesting(buildDir() / "Kavor.app");
  {
    PadChecker checker;
    Answers answers;
    checker.check(request(T("ge") + "r", true, false), answers.take(0));
    EXPECT_EQ(kinds(answers.wait(1)[0].second), (std::vector<std::pair<K, Utf16Range>>{{K::error, {2, 1}}}));
  }
  Bundle::setMainForTesting(std::nullopt);
}

}  // namespace
}  // namespace kavor
