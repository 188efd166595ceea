// The bridge to the script checker program, driven by small programs written here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "lint/lint_session.h"
#include "lint/virora_lint.h"
#include "platform/system/bundle.h"
#include "platform/system/log.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;

// Captures log lines for one test.
class LogLines {
 public:
  // The sink keeps a pointer to this object, so the object must stay in place for as long as the
  // sink is installed.
  LogLines() {
    setLogSinkForTesting([this](const std::string& line) {
      // Lines may arrive on another thread while the test reads them, so both sides take the lock.
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  // Takes the sink away before the members are destroyed; a later log line would otherwise write
  // into a dead vector.
  ~LogLines() { setLogSinkForTesting({}); }
  // Returns a copy made under the lock, so the caller can look at it while more lines arrive.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A program whose `lint` returns `elements` (a JavaScript expression, where `t` is the text)
// and whose `localize` gives the element's "say" property followed by the language, or
// nothing when it has none.
std::string program(const std::string& elements) {
  // The expression follows return on the same line and must not begin with a line break, because
  // JavaScript would end the statement there and return undefined.
  return "var TeskLint = { lint: function (t) { return " + elements +
         "; }, localize: function (f, language) { return f.say === undefined ? undefined : f.say + '/' + language; } };";
}

// Limits far above what any check here needs, so that a busy machine changes no answer.
const LintSession::Limits generous{60s, 60s};

std::unique_ptr<LintSession> load(const std::string& source) { return LintSession::load(source, generous); }

// Fills in a valid rule and severity, so that a case fails only for the properties it passes in.
// With "start: 0, end: 1" it gives a complete element.
std::string finding(const std::string& more) {
  return "{rule: 'r', severity: 'info', " + more + "}";
}

struct Case {
  const char* name;
  std::u16string text;
  // JavaScript source, put into the program as the return value of lint.
  std::string elements;
  std::vector<LintFinding> expected;
};

// The default message equals the default rule, because the rule stands in when an element has
// neither a localized text nor a message. The range is a start and a length, not a start and an
// end: positions 1 to 3 are expected as {1, 2}.
LintFinding info(Utf16Range range, std::string message = "r", std::optional<std::string> fix = std::nullopt,
                 std::string rule = "r") {
  return LintFinding{std::move(rule), LintFinding::Severity::info, std::move(message), range, std::move(fix)};
}

TEST(LintSession, ValidatesEveryElementByItself) {
  // A bad element is dropped alone, and the rest keep the order of the list. In the text with
  // U+1F600 the scalars begin at UTF-16 offsets 0, 1 and 3, and the text ends at 4, so positions 2
  // to 3 become {3, 1} and 1 to 2 become {1, 2}. The text with NUL is built with an explicit
  // length of 5, since it would otherwise stop at the NUL, and its literal is split so that the c
  // is not read as another hex digit. 55296 is 0xD800 in decimal.
  const std::vector<Case> cases = {
      {"empty text: only (0, 0) passes", u"",
       "[" + finding("start: 0, end: 0") + ", " + finding("start: 0, end: 1") + "]", {info({0, 0})}},
      {"end equal to the scalar count passes, one past it does not", u"abc",
       "[" + finding("start: 1, end: 3") + ", " + finding("start: 1, end: 4") + "]", {info({1, 2})}},
      {"start greater than end", u"abc", "[" + finding("start: 2, end: 1") + "]", {}},
      {"negative start", u"abc", "[" + finding("start: -1, end: 1") + "]", {}},
      {"a scalar above U+FFFF counts 1 as a position and 2 as a range", u"a\U0001F600b",
       "[" + finding("start: 2, end: 3") + ", " + finding("start: 1, end: 2") + "]", {info({3, 1}), info({1, 2})}},
      {"severity with a capital letter or another word",
       u"abc",
       "[{rule: 'r', severity: 'Error', start: 0, end: 1}, {rule: 'r', severity: 'fatal', start: 0, end: 1},"
       " {rule: 'w', severity: 'warning', start: 0, end: 1}]",
       {LintFinding{"w", LintFinding::Severity::warning, "w", {0, 1}, std::nullopt}}},
      {"1.5 is skipped, 2.0 is 2", u"abc", "[" + finding("start: 1.5, end: 2") + ", " + finding("start: 2.0, end: 3") + "]",
       {info({2, 1})}},
      {"positions given as strings", u"abc", "[" + finding("start: '0', end: 1") + "]", {}},
      {"numeric fix is no fix; a string fix is kept", u"abc",
       "[" + finding("start: 0, end: 1, fix: 5") + ", " + finding("start: 1, end: 2, fix: 'x'") + "]",
       {info({0, 1}), info({1, 1}, "r", "x")}},
      {"localize wins over message; message wins over the rule", u"abc",
       "[" + finding("start: 0, end: 1, message: 'm', say: 'l'") + ", " + finding("start: 0, end: 1, message: 'm'") +
           ", " + finding("start: 0, end: 1, message: 7") + "]",
       {info({0, 1}, "l/fr"), info({0, 1}, "m"), info({0, 1}, "r")}},
      {"elements that are not objects", u"abc",
       "[1, 'x', null, undefined, [0, 1], function () {}, " + finding("start: 0, end: 1") + "]", {info({0, 1})}},
      {"missing or non-string rule", u"abc",
       "[{severity: 'info', start: 0, end: 1}, {rule: 3, severity: 'info', start: 0, end: 1}]", {}},
      {"a result that is not a list", u"abc", "'not a list'", {}},
      {"an array-like object is read up to its length", u"abc",
       "{length: 2, 0: " + finding("start: 0, end: 1") + ", 1: " + finding("start: 1, end: 2") + ", 2: " +
           finding("start: 2, end: 3") + "}",
       {info({0, 1}), info({1, 1})}},
      {"a negative length ends the list", u"abc", "{length: -1, 0: " + finding("start: 0, end: 1") + "}", {}},
      {"a length past the elements reads only what is there", u"abc",
       "{length: 5000, 0: " + finding("start: 0, end: 1") + "}", {info({0, 1})}},
      {"a length that is not a number", u"abc", "{length: 'many', 0: " + finding("start: 0, end: 1") + "}", {}},
      {"the text arrives whole: NUL and lone surrogates are kept", std::u16string(u"a\0b\xD800" u"c", 5),
       "[{rule: 'r', severity: 'info', start: 0, end: 5, message: t.length + ':' + t.charCodeAt(1) + ':' + "
       "t.charCodeAt(3)}]",
       {info({0, 5}, "5:0:55296")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own session, so no program can see what another left behind.
    auto session = load(program(c.elements));
    ASSERT_NE(session, nullptr);
    // The language comes back in the expected "l/fr", which shows that it reaches localize.
    EXPECT_EQ(session->findings(c.text, "fr"), c.expected);
  }
}

TEST(LintSession, MessagesKeepNulAndReplaceLoneSurrogates) {
  // The doubled backslashes leave the escapes to JavaScript, so the C++ string itself holds
  // neither a NUL nor a surrogate.
  auto session = load(program("[{rule: 'r', severity: 'info', start: 0, end: 0, say: 'a\\u0000b\\ud800'}]"));
  ASSERT_NE(session, nullptr);
  auto found = session->findings(u"", "en");
  ASSERT_EQ(found.size(), 1u);
  // Nine bytes: a, NUL, b, the three bytes of U+FFFD and "/en". The length is given because the
  // literal would otherwise end at the NUL.
  EXPECT_EQ(found[0].message, std::string("a\0b\xEF\xBF\xBD/en", 9));
}

TEST(LintSession, ReadsAtMostTenThousandFindings) {
  // Each of the 20000 elements is valid for the one-character text, so only the limit can shorten
  // the result.
  auto session = load(program(
      "(function () { var a = []; for (var i = 0; i < 20000; i++) a.push({rule: 'r', severity: 'info', start: 0, end: "
      "1}); return a; })()"));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->findings(u"x", "en").size(), 10000u);
}

TEST(LintSession, KeepsTheProgramsStateBetweenChecks) {
  // The counter lives in the program's global scope, so the rule name tells how often this same
  // instance was called. There is no localize here, which is allowed.
  auto session = load(
      "var calls = 0; var TeskLint = { lint: function (t) { calls++; return [{rule: 'n' + calls, severity: 'info', "
      "start: 0, end: 0}]; } };");
  ASSERT_NE(session, nullptr);
  // at() throws on an empty list, which fails the test instead of reading past the end.
  EXPECT_EQ(session->findings(u"", "en").at(0).rule, "n1");
  EXPECT_EQ(session->findings(u"", "en").at(0).rule, "n2");
}

TEST(LintSession, OpensOnlyAProgramThatLeavesATeskLintObject) {
  const struct {
    const char* name;
    std::string source;
    // Decided by whether TeskLint is an object once the program has stopped, not by whether it ran
    // without an exception. When the throw comes first, the var is declared but still undefined,
    // so nothing opens.
    bool opens;
  } cases[] = {
      {"no TeskLint", "var Other = {};", false},
      {"TeskLint is a number", "var TeskLint = 5;", false},
      {"syntax error", "var TeskLint = {", false},
      {"throws after making TeskLint", "var TeskLint = {lint: function () { return []; }}; throw new Error('x');", true},
      {"throws before making TeskLint", "throw new Error('x'); var TeskLint = {};", false},
      {"a function is an object", "function TeskLint() {}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(c.source) != nullptr, c.opens);
  }
}

TEST(LintSession, OpensFilesThatAreUtf8) {
  // The process number keeps test runs that go on at the same time out of each other's files.
  const auto folder = std::filesystem::temp_directory_path() / ("kavor-lint-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto write = [&](const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  };
  EXPECT_EQ(LintSession::open(std::nullopt), nullptr);
  EXPECT_EQ(LintSession::open(folder / "missing.js"), nullptr);
  // The byte E9 followed by a quote is not valid UTF-8. The source would otherwise leave an
  // object, so only the encoding can be the reason for the refusal.
  EXPECT_EQ(LintSession::open(write("latin1.js", "var TeskLint = {a: '\xE9'};")), nullptr);
  EXPECT_EQ(LintSession::open(folder), nullptr);
  auto good = write("good.js", program("[" + finding("start: 0, end: 1, say: 'ᠠ'") + "]"));
  auto session = LintSession::open(good, generous);
  ASSERT_NE(session, nullptr);
  // The letter is three bytes in UTF-8 but one scalar and one UTF-16 unit, hence {0, 1}.
  EXPECT_EQ(session->findings(std::string_view("ᠠ"), "mn"), std::vector<LintFinding>{info({0, 1}, "ᠠ/mn")});
  EXPECT_EQ(ViroraLint::findings(u"ab", "zh-Hans", good), std::vector<LintFinding>{info({0, 1}, "ᠠ/zh-Hans")});
  // Without a program the answer is an empty list, not an error.
  EXPECT_TRUE(ViroraLint::findings(u"ab", "en", std::nullopt).empty());
  EXPECT_EQ(ViroraLint::findings(std::string_view("ᠠᠡ"), "en", good), std::vector<LintFinding>{info({0, 1}, "ᠠ/en")});
  std::filesystem::remove_all(folder);
}

TEST(LintSession, AnExceptionLeavesTheNextCheckUnharmed) {
  // The text chooses the behaviour: 'throw' fails inside lint, 'x' fails inside localize with a
  // plain number instead of an Error, and anything else comes back as the message.
  auto session = load(
      "var TeskLint = { lint: function (t) { if (t === 'throw') throw new Error('bad'); return [{rule: 'r', "
      "severity: 'info', start: 0, end: 0, say: t}]; }, localize: function (f, l) { if (f.say === 'x') throw 1; "
      "return f.say; } };");
  ASSERT_NE(session, nullptr);
  // An exception in lint loses the whole check, while one in localize costs only the message, as
  // the last check here shows.
  EXPECT_TRUE(session->findings(u"throw", "en").empty());
  EXPECT_EQ(session->findings(u"ok", "en"), std::vector<LintFinding>{info({0, 0}, "ok")});
  // localize throws: the rule stands in for the message.
  EXPECT_EQ(session->findings(u"x", "en"), std::vector<LintFinding>{info({0, 0}, "r")});
}

TEST(LintSession, StopsAProgramThatNeverReturns) {
  // Declared before the session, so it is destroyed after it and catches whatever the session logs
  // until then.
  LogLines log;
  const LintSession::Limits limits{5000ms, 500ms};
  // Three ways to hang, chosen by the input: the text 'loop' in lint, the text 'getter' while the
  // rule of an element is read, and the language 'loop' in localize.
  auto session = LintSession::load(
      "var TeskLint = { lint: function (t) { if (t === 'loop') { while (true) {} }"
      " if (t === 'getter') return [{get rule() { for (;;) {} }, severity: 'info', start: 0, end: 0}];"
      " return [{rule: 'r', severity: 'info', start: 0, end: 0}]; },"
      " localize: function (f, l) { if (l === 'loop') { for (;;) {} } return 'm'; } };",
      limits);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->findings(u"loop", "en").empty());
  // One line for each check that was stopped. The counts below add up over the test, so they also
  // show that the checks that finish log nothing.
  EXPECT_EQ(log.lines().size(), 1u);
  // The session is still usable afterwards.
  EXPECT_EQ(session->findings(u"ok", "en"), std::vector<LintFinding>{info({0, 0}, "m")});
  // A localize that never returns stops the check too.
  EXPECT_TRUE(session->findings(u"ok", "loop").empty());
  EXPECT_EQ(log.lines().size(), 2u);
  // So does a property that never finishes reading.
  EXPECT_TRUE(session->findings(u"getter", "en").empty());
  EXPECT_EQ(log.lines().size(), 3u);
  // Also usable after the third stop, the one made while a property was being read.
  EXPECT_EQ(session->findings(u"ok", "en").size(), 1u);
}

TEST(LintSession, StopsAProgramThatNeverFinishesLoading) {
  LogLines log;
  const LintSession::Limits limits{300ms, 500ms};
  // The loop comes before the assignment, so there is no object when loading is stopped.
  EXPECT_EQ(LintSession::load("while (true) {} var TeskLint = {};", limits), nullptr);
  // Here the object exists before the loop starts. Loading is cut off, but the session opens and
  // can run checks, as with a program that throws late.
  auto session = LintSession::load(
      "var TeskLint = { lint: function () { return [{rule: 'r', severity: 'info', start: 0, end: 0}]; } }; for (;;) {}",
      limits);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->findings(u"", "en").size(), 1u);
  // One line for each of the two stopped loads; the check in between adds none.
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(ViroraLint, Utf16OffsetsCountPairsAsTwoUnits) {
  // There is one entry more than there are scalars, the last being the length of the text, so even
  // empty text gives a single 0.
  EXPECT_EQ(ViroraLint::utf16Offsets(u""), (std::vector<int64_t>{0}));
  // The pair takes offsets 1 and 2, so b starts at 3. A finding on scalars 2 to 3 starts at entry
  // 2 and its length is entry 3 minus entry 2: 4 - 3 = 1.
  EXPECT_EQ(ViroraLint::utf16Offsets(u"a\U0001F600b"), (std::vector<int64_t>{0, 1, 3, 4}));
  // Lone surrogates, in either order, are one scalar of one unit each.
  EXPECT_EQ(ViroraLint::utf16Offsets(std::u16string(u"\xDC00\xD800", 2)), (std::vector<int64_t>{0, 1, 2}));
}

TEST(ViroraLint, BundledIsTheProgramInTheApplicationsResources) {
  // The tests run in the build folder unless KAVOR_BUILD_DIR names it.
  const char* d = std::getenv("KAVOR_BUILD_DIR");
  // The null check comes first because a path cannot be made from a null pointer.
  const auto build = d ? std::filesystem::path(d) : std::filesystem::current_path();
  const auto app = build / "Kavor.app";
  // Replaces the main bundle for the whole process, so it has to be undone at the end.
  Bundle::setMainForTesting(app);
  // Needs the application to be built already: a bundle that is not there gives no path, as the
  // next check shows.
  EXPECT_EQ(ViroraLint::bundled(), app / "Contents/Resources/tesk-linter.js");
  Bundle::setMainForTesting(build / "no-such-bundle");
  EXPECT_EQ(ViroraLint::bundled(), std::nullopt);
  // Gives later tests in this process the usual main bundle again.
  Bundle::setMainForTesting(std::nullopt);
}

}  // namespace
}  // namespace kavor
