/*
 * Puts the prefix before each message and hands the line to the sink if one is set, else to
 * syslog, with one mutex over prefix, sink and output.
 */
#include "platform/system/log.h"

#include <syslog.h>

#include <mutex>

namespace kavor {

namespace {
std::mutex gLock;
std::string gPrefix = "Kavor: ";
std::function<void(const std::string&)> gSink;
}  // namespace

void setLogPrefix(std::string prefix) {
  std::lock_guard lock(gLock);
  gPrefix = std::move(prefix);
}

void setLogSinkForTesting(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(gLock);
  gSink = std::move(sink);
}

void logLine(std::string_view message) {
  std::lock_guard lock(gLock);
  std::string line = gPrefix + std::string(message);
  if (gSink) {
    // Runs with the lock held, so a sink must not log or call the setters.
    gSink(line);
    return;
  }
  ::syslog(LOG_NOTICE, "%s", line.c_str());
}

}  // namespace kavor
