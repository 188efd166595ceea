#pragma once
// The program's command line. Every way the program is run passes through here first:
// IBus starts the input method from the component description ("--ibus"), the install service
// starts a new build after the old one ends ("--after <pid>") and registers it ("--register"),
// the two autostart entries run "--start-ibus" (registration's) and "--start-engine" (the
// login item), a desktop keybinding runs "--command <word>", and a person may run it with no
// option at all. Asking for help or the version prints and ends; anything else is refused
// with the usage, before anything is read or written.
#include <string>
#include <vector>

namespace kavor {

struct CommandLine {
  enum class Action {
    serve,         // start the input method
    help,          // print the usage on standard output and end with 0
    version,       // print the version on standard output and end with 0
    registration,  // "--register"
    startIbus,     // "--start-ibus"
    startEngine,   // "--start-engine"
    command,       // "--command <word>"
    refused,       // print `error` and the synopsis on standard error and end with `refusedStatus`
  };
  static constexpr int refusedStatus = 2;

  Action action = Action::serve;
  // serve: IBus started the program from the component description.
  bool startedByDaemon = false;
  // command: the word handed to the running program.
  std::string word;
  // refused: what was wrong, in a line of its own.
  std::string error;

  // The arguments after the program's path.
  static CommandLine parse(const std::vector<std::string>& arguments);
  static CommandLine parse(int argc, char** argv);

  // The forms the program is run in, a line each.
  static std::string synopsis();
  // The synopsis and what each option does.
  static std::string usage();
  // "Kavor 1.0 (57)\n": the bundle's version and build.
  static std::string version();
  // The line a copy of the program outside its bundle ends with: where it belongs (the user's
  // Input Methods folder, the home folder written "~").
  static std::string notInItsBundle();
};

}  // namespace kavor
