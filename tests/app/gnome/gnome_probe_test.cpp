// TEMPORARY probe: holds a GNOME session open and forwards commands from a FIFO.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app_test_support.h"
#include "gnome/gnome_session.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
using testing::GnomeSession;

// Skips unless KAVOR_GNOME_PROBE is set, because the loop below ends only on a stop line. Each
// line is a command word, a space and its argument; answers are appended to the out file in the
// same folder.
TEST(GnomeProbe, Hold) {
  if (!std::getenv("KAVOR_GNOME_PROBE")) GTEST_SKIP();
  testing::PrivateFolders folders;
  GnomeSession gnome(folders);
  const std::string error = gnome.start(KAVOR_PROGRAM);
  ASSERT_EQ(error, "") << testing::slurp(gnome.shellLog);
  const std::string dir = "/tmp/gprobe";
  std::filesystem::create_directories(dir);
  ::unlink((dir + "/cmd").c_str());
  ::mkfifo((dir + "/cmd").c_str(), 0600);
  {
    std::ofstream env(dir + "/env.sh");
    // An empty value stands for a variable to remove: A with no value gives "unset A", A with b
    // gives "export A='b'".
    for (const auto& [k, v] : gnome.env) env << (v.empty() ? "unset " + k : "export " + k + "='" + v + "'") << "\n";
    env << "export SHELL_LOG='" << gnome.shellLog.string() << "'\n";
    env << "export REPORT='" << gnome.report.string() << "'\n";
  }
  std::ofstream out(dir + "/out", std::ios::app);
  std::vector<std::unique_ptr<testing::ChildProcess>> clients;
  std::vector<std::unique_ptr<testing::WindowReports>> reports;
  // Opened for writing too, so the FIFO keeps a writer when the shell that sent a command closes
  // its end; otherwise poll would keep waking for the hang-up.
  int fd = ::open((dir + "/cmd").c_str(), O_RDWR | O_NONBLOCK);
  std::string buffer;
  for (;;) {
    for (size_t i = 0; i < reports.size(); ++i) {
      while (reports[i]->take(5ms)) out << "client" << i << ": " << reports[i]->last << std::endl;
    }
    pollfd p{fd, POLLIN, 0};
    // The wait ends after 100 ms without a command, so that the clients' reports above are still
    // logged.
    if (::poll(&p, 1, 100) <= 0) continue;
    char b[4096];
    ssize_t n = ::read(fd, b, sizeof b);
    if (n <= 0) continue;
    buffer.append(b, n);
    size_t nl;
    // One read may bring several lines or part of one; an unfinished tail stays in buffer for the
    // next read.
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      std::string cmd = line.substr(0, line.find(' '));
      std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
      if (cmd == "stop") return;
      if (cmd == "eval") out << "EVAL " << gnome.eval(rest).value_or("<failed>") << std::endl;
      if (cmd == "keys") {
        std::vector<std::string> chords;
        std::istringstream in(rest);
        for (std::string c; in >> c;) chords.push_back(c);
        out << "KEYS " << gnome.keys(chords) << std::endl;
      }
      if (cmd == "down" || cmd == "up") {
        std::vector<std::string> codes;
        std::istringstream in(rest);
        for (std::string c; in >> c;) codes.push_back(c);
        out << "KEYS " << (cmd == "down" ? gnome.down(codes) : gnome.up(codes)) << std::endl;
      }
      if (cmd == "shot") out << "SHOT " << gnome.shot(rest) << std::endl;
      if (cmd == "client") {
        // "client 0 My entry" gives kind 0 and the title "My entry": one digit, one space, the
        // rest.
        int kind = std::stoi(rest.substr(0, 1));
        clients.push_back(gnome.client(GnomeSession::Client(kind), rest.substr(2)));
        // Pushed together with the process, so one index names both; "send 0 quit" writes to
        // client 0.
        reports.push_back(std::make_unique<testing::WindowReports>(*clients.back()));
        out << "CLIENT " << clients.back()->pid() << std::endl;
      }
      if (cmd == "send") {
        size_t i = std::stoul(rest.substr(0, rest.find(' ')));
        clients[i]->send(rest.substr(rest.find(' ') + 1) + "\n");
      }
    }
  }
}

}  // namespace
}  // namespace kavor
