#pragma once
// Connects the settings window to the running program at start-up: the input menu's settings
// command opens the window, and what makes each setting take effect (the pad's labels and
// checks, the update scheduler, the running version) is told to the window. The shared
// settings model is made here, so it holds the hot keys off while a shortcut is recorded and
// counts font changes from launch on. Main thread only.
#include <string>

namespace kavor::SettingsServices {

// Once, at start-up, before the pad key is first applied; `program` is what the login item
// starts.
void install(const std::string& program);

// The pad as the settings see it: whether it was ever opened, and a new check of its text
// after a delay when it was. (Kept apart from the picture types, which share a name with
// the pad view's.)
bool padIsLoaded();
void padCheckSoon(double after);

}  // namespace kavor::SettingsServices
