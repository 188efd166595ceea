#pragma once
// What the tests of the two services share: a home of their own for the programs they start,
// and running a program to its end for what it printed.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kavor::testing {

// Makes "home" under `folder` this process's home (and so that of every program it starts):
// HOME set there, the XDG folders and the session bus unset, the services' idle time 30 s.
// Returns the home.
std::filesystem::path useServiceHome(const std::filesystem::path& folder);

// Runs a program to its end with this process's environment and answers what it printed on
// its standard output (its process id through `spawned`).
std::string printedBy(const std::vector<std::string>& args, pid_t* spawned = nullptr);

// A file's bytes; empty when it cannot be read.
std::string fileText(const std::filesystem::path& file);

}  // namespace kavor::testing
