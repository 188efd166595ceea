/*
 * Turns the program's arguments into one CommandLine value and builds the texts that go with it.
 * Parsing goes from the most binding rule to the loosest: a leading registration option, then help
 * or version, then the actions that stand alone, and last the options of the input method itself.
 * The first rule that matches decides, so the order of the checks is part of the behaviour.
 * Parsing itself prints nothing and starts nothing; a bad line comes back as a value with its
 * error text.
 */
#include "app/startup/command_line.h"

#include "platform/files/paths.h"
#include "update/updaters/running_build.h"

namespace kavor {

namespace {

CommandLine refused(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::refused;
  line.error = std::move(error);
  return line;
}

// The other fields keep their defaults, so `word` and `error` are empty and `startedByDaemon` is
// false.
CommandLine only(CommandLine::Action action) {
  CommandLine line;
  line.action = action;
  return line;
}

}  // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
  const size_t count = arguments.size();
  // Registration is what the install service runs after an install: "--register" first
  // registers, whatever follows it.
  if (count > 0 && arguments[0] == "--register") return only(Action::registration);
  // Help and the version win wherever they stand, as a person adds them to a line that did
  // something else; but not as the word of "--command".
  for (size_t i = 0; i < count; ++i) {
    const std::string& a = arguments[i];
    // "--command --help" therefore yields the word "--help", while "--ibus --help" prints the
    // help.
    if (a == "--command") break;
    if (a == "--help" || a == "-h") return only(Action::help);
    if (a == "--version") return only(Action::version);
  }
  // No arguments means serve, not started by the daemon; returning here also keeps the read of
  // arguments[0] below within bounds.
  if (count == 0) return {};
  const std::string& first = arguments[0];
  // The actions that end at once, each the only argument.
  const std::pair<const char*, Action> alone[] = {
      {"--start-ibus", Action::startIbus},
      {"--start-engine", Action::startEngine}};
  for (const auto& [name, action] : alone) {
    if (first != name) continue;
    // Only the first surplus argument is named in the error.
    if (count > 1) return refused(std::string(name) + " takes no other argument: " + arguments[1]);
    return only(action);
  }
  if (first == "--command") {
    // Only a missing or empty word is refused here; a word outside the three named is passed on
    // unchanged.
    if (count < 2 || arguments[1].empty()) return refused("--command needs a word: pad, picture or second-picture");
    if (count > 2) return refused("--command takes one word: " + arguments[2] + " is one too many");
    CommandLine line = only(Action::command);
    line.word = arguments[1];
    return line;
  }
  // The input method itself: as IBus starts it, or after an earlier copy (the install
  // service's relaunch), in any order.
  CommandLine line;
  for (size_t i = 0; i < count; ++i) {
    const std::string& a = arguments[i];
    if (a == "--ibus") {
      line.startedByDaemon = true;
    } else if (a == "--after") {
      if (i + 1 >= count) return refused("--after needs the id of the process to wait for");
      // Without this step the id would reach the last branch and be refused as an unexpected
      // argument. Its form is not checked here, so "--after abc" parses too.
      ++i;  // its value, read by the wait for the previous copy
    } else if (a.size() > 1 && a[0] == '-') {
      return refused("unknown option: " + a);
    } else {
      return refused("unexpected argument: " + a);
    }
  }
  return line;
}

CommandLine CommandLine::parse(int argc, char** argv) {
  std::vector<std::string> arguments;
  // Starts at 1 because argv[0] is the program's path.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return parse(arguments);
}

// parse() does not read this text, so a new option has to be added in both places.
std::string CommandLine::synopsis() {
  return "Usage: Kavor [--ibus] [--after PID]\n"
         "       Kavor --register | --start-ibus | --start-engine\n"
         "       Kavor --command pad|picture|second-picture\n"
         "       Kavor --help | --version\n";
}

std::string CommandLine::usage() {
  return synopsis() +
         "\n"
         "Kavor, the input method for the Mongolian traditional script, as an IBus engine.\n"
         "\n"
         "  (no option)      run the input method, registering it with the running IBus\n"
         "  --ibus           run the input method as IBus starts it from its component\n"
         "  --after PID      run the input method once process PID has ended (after an update)\n"
         "  --register       register Kavor with your IBus for this session and every later\n"
         "                   login, then end\n"
         "  --start-ibus     make sure the session's IBus offers Kavor, then end (the\n"
         "                   registration's autostart entry runs it at login)\n"
         "  --start-engine   the same, then have IBus start Kavor's engine without changing\n"
         "                   the input source, so the pad's shortcut works at once (the login\n"
         "                   item, \"Start Kavor at login\" in the settings, runs it)\n"
         "  --command WORD   hand a shortcut's action to the running Kavor: pad, picture or\n"
         "                   second-picture\n"
         "  -h, --help       print this help and end\n"
         "  --version        print the version and end\n";
}

std::string CommandLine::version() { return "Kavor " + RunningBuild::current().version + "\n"; }

std::string CommandLine::notInItsBundle() {
  std::string folder = Paths::inputMethods().lexically_normal().string();
  std::string home = Paths::home().lexically_normal().string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // The character after the prefix must be a slash: with home "/home/ann", "/home/ann/x" becomes
  // "~/x" but "/home/annex" stays whole. An empty home would otherwise match every absolute path.
  if (!home.empty() && home != "/" && folder.compare(0, home.size(), home) == 0 &&
      (folder.size() == home.size() || folder[home.size()] == '/')) {
    folder = "~" + folder.substr(home.size());
  }
  return "Kavor runs from Kavor.app in " + folder + "\n";
}

}  // namespace kavor
