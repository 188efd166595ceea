#pragma once
// The pad's background checks: the script checker and the spell checker run on a worker
// thread of the checker's own, one check at a time, and each check answers with one sorted
// list of marks.
//
// The worker serves a first-in, first-out queue. Its first item opens the script session,
// so every check finds that done. A check queued while an earlier one still waits replaces
// the earlier one, whose `done` is then never called: an answer is never about a text that
// a newer request has already replaced. A check that has started always runs to its end.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "compose/interface_text.h"
#include "core/spelling/spell_check.h"
#include "lint/lint_session.h"
#include "pad/pad_mark.h"

namespace kavor {

class PadChecker {
 public:
  struct Request {
    std::u16string text;             // the whole pad text
    Interface::Language language = Interface::Language::mn;  // of the script's messages
    bool code = true;                // run the script check
    bool spelling = true;            // run the spelling check
    std::unordered_set<std::string> learnt;   // spelling keys the user taught or typed often
    std::unordered_set<std::string> ignored;  // spelling keys the user chose to ignore
  };
  // Called on the checker's worker thread with the sorted marks.
  using Done = std::function<void(std::vector<PadMark>)>;

  // The spell checker over the current language data (made now, on the calling thread) and
  // the bundled checker program (opened first thing on the worker).
  PadChecker();
  // The same with the spell checker and the program given (either may be absent).
  PadChecker(std::shared_ptr<const SpellCheck> spelling, std::optional<std::filesystem::path> script,
             LintSession::Limits limits = {});
  // Checks already queued still run before the worker ends; their answers reach `done`.
  ~PadChecker();
  PadChecker(const PadChecker&) = delete;
  PadChecker& operator=(const PadChecker&) = delete;

  // Queues one check, replacing a check that is queued and not yet started.
  void check(Request request, Done done);

  // The worker thread's name.
  static constexpr const char* threadName = "kavor-checks";

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kavor
