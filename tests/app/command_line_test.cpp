// The program's command line, through the program itself in private folders: asking for help
// or the version prints and ends, a line it does not know is refused with the usage, and
// neither writes anything. And scripts/run, which a person runs first, shows its build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/startup/command_line.h"
#include "child_process.h"
#include "desktop_scene.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PrivateFolders;

// Every file, folder and link under `root` (but `output`), with its size.
std::set<std::string> contentsOf(const fs::path& root, const fs::path& output) {
  std::set<std::string> contents;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (it->path() == output) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code sizeError;
    const auto size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
    contents.insert(it->path().string() + " " + std::to_string(size));
  }
  return contents;
}

TEST(CommandLine, HelpAndTheVersionPrintAndEndWritingNothing) {
  PrivateFolders folders;
  const fs::path output = folders.root / "output";
  fs::create_directories(output);
  const auto before = contentsOf(folders.root, output);
  // The usage names every option; the version is "Kavor <version> (<build>)" on a line.
  const auto usage = [](const std::string& out) {
    return out.rfind("Usage: Kavor ", 0) == 0 && out.find("--start-engine") != std::string::npos &&
           out.find("--command WORD") != std::string::npos && out.back() == '\n';
  };
  const auto version = [](const std::string& out) {
    const size_t open = out.find(" (");
    return out.rfind("Kavor ", 0) == 0 && open != std::string::npos && open > 6 &&
           out.find_first_not_of("0123456789.", 6) == open && out.size() > open + 4 &&
           out.find_first_not_of("0123456789", open + 2) == out.size() - 2 && out.substr(out.size() - 2) == ")\n";
  };
  const std::pair<std::vector<std::string>, std::function<bool(const std::string&)>> cases[] = {
      {{"--help"}, usage},
      {{"-h"}, usage},
      {{"--ibus", "--after", "1", "--help"}, usage},
      {{"--version"}, version},
  };
  for (const auto& [arguments, printed] : cases) {
    std::vector<std::string> argv{KAVOR_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const testing::Ran ran = testing::runWithOutput(argv, folders.environment(), output, 10s);
    EXPECT_EQ(ran.status, 0) << arguments.back();
    EXPECT_TRUE(printed(ran.out)) << arguments.back() << ":\n" << ran.out;
    EXPECT_EQ(ran.err, "") << arguments.back();
    EXPECT_EQ(contentsOf(folders.root, output), before) << arguments.back() << " wrote something";
  }
}

TEST(CommandLine, ALineItDoesNotKnowIsRefusedWithTheUsage) {
  PrivateFolders folders;
  const fs::path output = folders.root / "output";
  fs::create_directories(output);
  const auto before = contentsOf(folders.root, output);
  // Each line, and the word its refusal names.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"words"}, "words"},
      {{"--ibus", "--verbose"}, "--verbose"},
      {{"--after"}, "--after"},
      {{"--ibus", "--register"}, "--register"},
      {{"--start-ibus", "--ibus"}, "--ibus"},
      {{"--start-engine", "x"}, "x"},
      {{"--command"}, "--command"},
      {{"--command", "pad", "picture"}, "picture"},
  };
  for (const auto& [arguments, named] : cases) {
    std::vector<std::string> argv{KAVOR_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const testing::Ran ran = testing::runWithOutput(argv, folders.environment(), output, 10s);
    const std::string line = argv.back();
    EXPECT_EQ(ran.status, 2) << line;
    EXPECT_EQ(ran.out, "") << line;
    EXPECT_EQ(ran.err.rfind("Kavor: ", 0), 0u) << line << ":\n" << ran.err;
    EXPECT_NE(ran.err.substr(0, ran.err.find('\n')).find(named), std::string::npos) << line << ":\n" << ran.err;
    EXPECT_NE(ran.err.find("\nUsage: Kavor "), std::string::npos) << line << ":\n" << ran.err;
    EXPECT_EQ(contentsOf(folders.root, output), before) << line << " wrote something";
  }
}

// "--register" first registers whatever follows it (the install service runs it so); anywhere
// else it is no option of the input method's.
TEST(CommandLine, RegistrationIsTheFirstArgumentWhateverFollows) {
  const std::pair<std::vector<std::string>, CommandLine::Action> cases[] = {
      {{"--register"}, CommandLine::Action::registration},
      {{"--register", "now"}, CommandLine::Action::registration},
      {{"--register", "--help"}, CommandLine::Action::registration},
      {{"--ibus", "--register"}, CommandLine::Action::refused},
  };
  for (const auto& [arguments, action] : cases) {
    EXPECT_EQ(CommandLine::parse(arguments).action, action) << arguments.back();
  }
}

// The first build takes minutes: scripts/run lets its progress reach the person who ran it.
// The script runs in a copy of its folder, with a stand-in for the setup and for cmake, whose
// build prints a progress line and fails (so the script ends there).
TEST(ScriptsRun, ShowsTheBuildsProgress) {
  PrivateFolders folders;
  const fs::path tree = folders.root / "tree";
  const fs::path bin = folders.root / "bin";
  fs::create_directories(tree / "scripts");
  fs::create_directories(bin);
  fs::copy_file(fs::path(KAVOR_SOURCE_DIR) / "scripts" / "run", tree / "scripts" / "run");
  std::ofstream(tree / "scripts" / "setup") << "#!/bin/sh\nexit 0\n";
  std::ofstream(bin / "cmake") << "#!/bin/sh\n"
                                  "if [ \"$1\" = --build ]; then echo '[1/2] Building CXX object core.o'; exit 1; fi\n"
                                  "echo '-- Configuring done'\n";
  for (const fs::path& script : {tree / "scripts" / "setup", bin / "cmake"}) {
    fs::permissions(script, fs::perms::owner_all);
  }
  auto env = folders.environment();
  env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  const testing::Ran ran =
      testing::runWithOutput({"/bin/bash", (tree / "scripts" / "run").string()}, env, folders.root);
  EXPECT_NE(ran.status, 0);
  EXPECT_NE((ran.out + ran.err).find("[1/2] Building CXX object core.o"), std::string::npos)
      << "out:\n" << ran.out << "\nerr:\n" << ran.err;
}

}  // namespace
}  // namespace kavor
