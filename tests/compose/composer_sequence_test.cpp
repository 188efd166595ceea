// Seeded random key sequences through the fake client, checking after every key that the
// client shows what the composer holds, that every ranged insert replaced exactly the text
// it claimed to, and that a verified context is what the client has before the caret.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compose/composer.h"
#include "compose/composer_support.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using namespace kavor::testing;

// Each kind but normal changes one setting in the SequenceRun constructor; dropsMarkedText also
// makes go() remove marked text in the middle of a run.
enum class ClientKind { normal, cannotReportText, noMarkedRange, dropsMarkedText };

const char* name(ClientKind k) {
  switch (k) {
    case ClientKind::normal:
      return "normal";
    case ClientKind::cannotReportText:
      return "cannot report text";
    case ClientKind::noMarkedRange:
      return "no marked range";
    case ClientKind::dropsMarkedText:
      return "drops marked text";
  }
  return "";
}

KavorDataSet sequenceSet() {
  const std::string bar = BA + A + RA, gal = GA + A + LA, bo = BA + O, shi = SHA + I;
  // Built on the first call and shared by every later run. Only the data set around it is made
  // anew.
  static const auto dictionary = DictionaryBuilder()
                                     .word(bar, 100)
                                     .word(gal, 60)
                                     .word(bo, 50)
                                     .word(shi, 20)
                                     .word(NA + E + GA + E + NA, 10)
                                     .bigram(bar, gal, 9)
                                     .bigram(bar, bo, 5)
                                     .sentenceStart(bar, 7)
                                     .suffix(DA + U, 40)
                                     .build();
  return dataSet(3, dictionary, {{BA + RA, bar}, {BA + O + RA, BA + U + RA}},
                 {Suffix{DA + U, "dative-locative", Suffix::Harmony::neutral, Suffix::Condition::any, false},
                  Suffix{A + "\u1834" + A, "ablative", Suffix::Harmony::masculine, Suffix::Condition::any, true}});
}

// Passes reads on, noting whether the composer read its context anew (the commit check
// asks for at most 32 units; a context read asks for 64 or more).
class NotingHost : public ComposerHost {
 public:
  explicit NotingHost(FakeClientHost host) : host_(std::move(host)) {}
  std::optional<std::string> textBefore(int64_t n) override {
    // Once set, the flag stays set, so a short read after a long one does not hide it. Each step
    // makes its own host, which limits the flag to that step.
    readContext = readContext || n >= 64;
    return host_.textBefore(n);
  }
  std::optional<std::string> textAfter(int64_t n) override { return host_.textAfter(n); }
  std::optional<std::string> textMarked() override { return host_.textMarked(); }
  bool hasSelection() override { return host_.hasSelection(); }

  bool readContext = false;

 private:
  FakeClientHost host_;
};

struct Press {
  uint16_t code;
  KeyState state;
};

// Letters, selectors and the separator, Space, Return, Delete, the next-form key, Tab,
// Escape, arrows and punctuation, with weights that keep words forming.
std::vector<Press> pressPool() {
  std::vector<Press> pool;
  // Repeats are the weights, since go() draws evenly from the list. Of its 34 entries Space has
  // three, and a and Delete two each. Adding or moving an entry changes the keys that every seed
  // produces.
  for (uint16_t c : {code::a, code::a, code::b, code::e, code::i, code::n, code::g, code::q, code::r, code::x,
                     code::l, code::d, code::v}) {
    pool.push_back({c, {}});
  }
  for (Press p : std::vector<Press>{{code::quote, KeyState::shift},  // U+180C
                                    {10, KeyState::shift},           // U+180D
                                    {code::minus, {}},               // U+180E
                                    {code::space, {}},
                                    {code::space, {}},
                                    {code::space, {}},
                                    {code::ret, {}},
                                    {code::del, {}},
                                    {code::del, {}},
                                    {code::quote, {}},
                                    {code::tab, {}},
                                    {code::tab, KeyState::shift},
                                    {code::escape, {}},
                                    {code::left, {}},
                                    {code::right, {}},
                                    {code::up, {}},
                                    {code::down, {}},
                                    {code::comma, {}},
                                    {code::period, {}},
                                    {code::one, KeyState::option},
                                    {code::one, KeyState::shift}}) {
    pool.push_back(p);
  }
  return pool;
}

// One seeded run. Each key or pick copies the client, lets the composer act, sends its actions,
// runs the queue, replays the logged calls on the copy and then compares the composer with the
// client. The order matters: the copy must predate the first action, and the queue must have run
// before the replay reads the log.
class SequenceRun {
 public:
  SequenceRun(ClientKind kind, bool holds, uint32_t seed) : kind_(kind), random_(seed), scene_(sequenceSet(), "") {
    scene_.composer.setHoldsWords(holds);
    if (kind == ClientKind::cannotReportText) scene_.client.setReportsText(false);
    if (kind == ClientKind::noMarkedRange) scene_.client.setReportsMarkedRange(false);
    if (kind == ClientKind::dropsMarkedText) scene_.driver.setChecksDroppedMarkedText(true);
  }

  void go(int steps) {
    const std::vector<Press> pool = pressPool();
    for (int step = 0; step < steps && !failed_; ++step) {
      // One roll picks the kind of step: 0 to 94 is a key, 95 a commitAll, 96 to 99 a pick. A pick
      // index runs from 0 to 9 whatever candidates there are, so picks that match nothing are
      // tried too.
      const uint32_t roll = random_() % 100;
      // Rolls 0 to 3 also fall in the key range, so the marked text vanishes just before a key is
      // pressed and that same step must cope with it.
      if (kind_ == ClientKind::dropsMarkedText && roll < 4 && scene_.composer.isComposing() &&
          !scene_.composer.preview()) {
        scene_.client.dropMarkedText();
      }
      if (roll >= 96) {
        trace_ << "pick ";
        pickStep(static_cast<int>(random_() % 10));
      } else if (roll == 95) {
        trace_ << "commitAll ";
        // This goes straight through the driver, so no claims are gathered and nothing is
        // replayed; only check() judges the result.
        scene_.driver.commitAll(scene_.composer);
        check();
      } else {
        const Press p = pool[random_() % pool.size()];
        trace_ << p.code << "/" << p.state.rawValue << " ";
        keyStep(ComposerKey::forKey(p.code, p.state, KeyLayout::kavor));
      }
    }
  }

 private:
  struct Claims {
    std::vector<std::string> immediate;
    std::vector<std::string> queued;
  };

  // Runs before the client is copied, so that a step begins with composer and driver both rid of
  // text the client no longer shows.
  void forgetWhatTheClientDropped() {
    Composer& composer = scene_.composer;
    if (kind_ == ClientKind::dropsMarkedText && composer.isComposing() && scene_.driver.clientDroppedMarkedText()) {
      composer.discard();
      scene_.driver.forgetMarkedText();
    }
  }

  void keyStep(const ComposerKey& key) {
    forgetWhatTheClientDropped();
    const FakeClient before = scene_.client;
    // The log grows over the whole run; this index marks where the step's own calls begin.
    const size_t logStart = scene_.client.log().size();
    NotingHost host(scene_.driver.host());
    const Outcome outcome = scene_.composer.handle(key, host);
    Claims claims = perform(outcome);
    // Taken after the composer's direct actions and before the client's own handling, so replay()
    // can play the key at the same point between the logged calls.
    const size_t clientTurn = scene_.client.log().size();
    if (!outcome.handled) scene_.driver.clientHandles(key);
    finishQueue(claims);
    replay(before, logStart, clientTurn, outcome.handled ? nullptr : &key, claims);
    // A Delete the client handles leaves the verified copy as it was, until the next read.
    stale_ = (stale_ && !host.readContext) || (key.kind == ComposerKey::Kind::deleteKey && !outcome.handled);
    check();
  }

  // Follows keyStep without a turn for the client: the null key makes replay() ignore clientTurn.
  // A pick can clear stale_ but not set it.
  void pickStep(int index) {
    forgetWhatTheClientDropped();
    const FakeClient before = scene_.client;
    const size_t logStart = scene_.client.log().size();
    NotingHost host(scene_.driver.host());
    const Outcome outcome = scene_.composer.pick(index, host);
    Claims claims = perform(outcome);
    const size_t clientTurn = scene_.client.log().size();
    finishQueue(claims);
    replay(before, logStart, clientTurn, nullptr, claims);
    stale_ = stale_ && !host.readContext;
    check();
  }

  // Sends the actions one by one, noting for each commit that replaces text what its
  // ranged insert must find in the client: the replaced text and the marked text.
  Claims perform(const Outcome& outcome) {
    Claims claims;
    for (const ComposerAction& action : outcome.actions) {
      // Read before the action is performed, which may change the marked text. Replacing "ab"
      // while "c" is marked gives the claim "abc", and the range must cover all of it.
      const std::string claim = action.replacing + scene_.driver.markedText();
      const size_t logBefore = scene_.client.log().size();
      const size_t queuedBefore = scene_.driver.queued().size();
      scene_.driver.perform(action);
      if (action.kind != ComposerAction::Kind::commit || action.replacing.empty()) continue;
      bool ranged = false;
      // One action may log several calls, so all those added since logBefore are searched. A
      // ranged insert among them makes the claim immediate; otherwise a longer queue means the
      // insert is still to come.
      for (size_t i = logBefore; i < scene_.client.log().size(); ++i) {
        const FakeClient::Call& call = scene_.client.log()[i];
        if (call.kind == FakeClient::Call::Kind::insertText && call.range.found()) ranged = true;
      }
      if (ranged) {
        claims.immediate.push_back(claim);
      } else if (scene_.driver.queued().size() > queuedBefore) {
        claims.queued.push_back(claim);
      } else {
        ADD_FAILURE() << "a commit replacing " << action.replacing << " reached the client as a plain insert; keys "
                      << trace_.str();
      }
    }
    return claims;
  }

  void finishQueue(Claims& claims) {
    const size_t droppedBefore = scene_.driver.dropped().size();
    scene_.driver.runQueue();
    // The queue is sent whole or dropped whole: nothing in it changes the marked text.
    if (scene_.driver.dropped().size() > droppedBefore) claims.queued.clear();
  }

  // Plays the logged edits again on a copy of the client as it was, checking the text under
  // each ranged insert before it is replaced.
  void replay(FakeClient shadow, size_t from, size_t clientTurn, const ComposerKey* clientKey, const Claims& claims) {
    // Immediate claims come first because the queue runs only after every action has been
    // performed, which is also the order of the inserts in the log.
    std::vector<std::string> expected = claims.immediate;
    expected.insert(expected.end(), claims.queued.begin(), claims.queued.end());
    size_t next = 0;
    OutcomeDriver shadowDriver(shadow);
    const std::vector<FakeClient::Call> log = scene_.client.log();
    // The loop goes one step past the last call, for a client key that came after all of them.
    // With 5 logged calls and clientTurn 5, the key is played at i = 5 and the loop then breaks.
    for (size_t i = from; i <= log.size(); ++i) {
      if (i == clientTurn && clientKey != nullptr) shadowDriver.clientHandles(*clientKey);
      if (i == log.size()) break;
      const FakeClient::Call& call = log[i];
      if (call.kind == FakeClient::Call::Kind::setMarkedText) {
        shadow.setMarkedText(call.text, call.range, call.selection);
      } else if (call.kind == FakeClient::Call::Kind::insertText) {
        if (call.range.found()) {
          // A failed ASSERT leaves only replay(); the step still reaches check(), which sees the
          // failure and ends the run.
          ASSERT_LT(next, expected.size()) << "an unclaimed ranged insert; keys " << trace_.str();
          const std::u16string& doc = shadow.document();
          ASSERT_GE(call.range.location, 0);
          ASSERT_LE(call.range.end(), static_cast<int64_t>(doc.size())) << trace_.str();
          // Range and document both count UTF-16 units. The bounds are asserted first because
          // substr throws when the start lies beyond the end.
          const std::u16string under = doc.substr(static_cast<size_t>(call.range.location),
                                                  static_cast<size_t>(call.range.length));
          EXPECT_EQ(fromUtf16(under), expected[next]) << "keys " << trace_.str();
          ++next;
        }
        shadow.insertText(call.text, call.range);
      }
    }
    // A claim left over means a replacement was announced but no ranged insert carried it out. The
    // document comparison then shows that the logged calls and the client's key account for the
    // whole change.
    EXPECT_EQ(next, expected.size()) << "keys " << trace_.str();
    EXPECT_EQ(shadow.document(), scene_.client.document()) << "keys " << trace_.str();
  }

  void check() {
    const Composer& composer = scene_.composer;
    const std::string shown = composer.held() + composer.marked() + composer.preview().value_or("");
    EXPECT_EQ(scene_.client.markedText(), shown) << "keys " << trace_.str();
    // HasFailure covers the whole test, not just this run, so after one failure each later run
    // stops after its first step. The printed trace therefore ends at the step that failed.
    failed_ = failed_ || scene_.client.markedText() != shown || ::testing::Test::HasFailure();
    // Without a verified context there is no outdated copy left to excuse, so the next verified
    // one is checked in full.
    if (!composer.verified()) stale_ = false;
    if (composer.verified() && !stale_) {
      const std::u16string doc = scene_.client.document();
      const std::u16string upToCaret = doc.substr(0, static_cast<size_t>(scene_.client.caret()));
      // Held words are not added here, unlike in shown above, so for this check to pass context()
      // must itself end with them.
      const std::u16string mine = toUtf16(composer.context() + composer.marked() + composer.preview().value_or(""));
      // The length test comes first because the unsigned subtraction would wrap around if mine
      // were longer. With 12 units before the caret and 5 in mine, the comparison starts at unit
      // 7.
      const bool suffix = upToCaret.size() >= mine.size() &&
                          upToCaret.compare(upToCaret.size() - mine.size(), mine.size(), mine) == 0;
      EXPECT_TRUE(suffix) << "context " << composer.context() << " client " << scene_.client.picture() << " keys "
                          << trace_.str();
      failed_ = failed_ || !suffix;
    }
  }

  ClientKind kind_;
  // The standard fixes this generator's output, and go() reduces it with % instead of a
  // distribution, so a seed gives the same keys with any standard library.
  std::mt19937 random_;
  Scene scene_;
  std::ostringstream trace_;
  bool failed_ = false;
  // True while the verified context may lag behind the client after a Delete the client handled
  // itself; check() then skips the context comparison but still compares the marked text.
  bool stale_ = false;
};

// Four kinds, held words off and on, and six seeds make 48 runs of up to 400 steps. The trace
// names the kind, the setting and the seed, which is enough to repeat a failing run.
TEST(Composer, RandomKeySequencesKeepTheClientInStep) {
  for (ClientKind kind : {ClientKind::normal, ClientKind::cannotReportText, ClientKind::noMarkedRange,
                          ClientKind::dropsMarkedText}) {
    for (bool holds : {false, true}) {
      for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(std::string(name(kind)) + (holds ? ", held words" : "") + ", seed " + std::to_string(seed));
        SequenceRun run(kind, holds, seed);
        run.go(400);
      }
    }
  }
}

}  // namespace
}  // namespace kavor
