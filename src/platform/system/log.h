#pragma once
// Sparse lines to the system log, each with the process's prefix ("Kavor: " unless set).
#include <functional>
#include <string>
#include <string_view>

namespace kavor {

void setLogPrefix(std::string prefix);
void logLine(std::string_view message);
// Tests capture lines instead of writing them to syslog; an empty function restores syslog.
void setLogSinkForTesting(std::function<void(const std::string&)> sink);

}  // namespace kavor
