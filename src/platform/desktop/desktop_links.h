#pragma once
// Opening links (web pages, mail) with the desktop's own handler: GIO's default application
// for the link's scheme, else xdg-open.
#include <string>

namespace kavor::DesktopLinks {

// Starts the handler for the link and returns; false (and a log line) when none could be
// started. Main thread.
bool open(const std::string& url);

}  // namespace kavor::DesktopLinks
