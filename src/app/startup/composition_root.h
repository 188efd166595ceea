#pragma once
// Where the running program is put together. Start-up (`Application::run`) calls the two
// steps below in its order; between them they make every subsystem and hand it its
// collaborators, so this file and its source are the one place to read how the program is
// wired. No seam the running program needs has a default that does nothing:
// `unconnectedSeams` names every one still empty, start-up refuses to serve while the list is
// not empty, and a test runs it against this wiring. Main thread.
#include <string>
#include <vector>

#include "app/startup/lifecycle.h"

namespace kavor::CompositionRoot {

// First thing at start-up, before any thread starts and before the display is opened: the
// helper link over the store's trust folder, the self-repair, the update scheduler, the data,
// font and picture-keeping subsystems, and the start-up steps (the wait for the previous
// copy, the self-repair, taking back the old support folder).
void wireCore();
// The termination paths' hooks, for `Lifecycle::catchQuit`.
Lifecycle::Hooks lifecycleHooks();
// Once the window and hot-key layers are chosen (`desktop`: GTK windows on a display): the
// front end and hot keys, the writing pad, copying pictures, the settings window, alerts,
// links and the old font. `program` is the program the login item starts.
void wireDesktop(bool desktop, const std::string& program);

// Every seam of the process still empty, as "<owner>.<member>" ("AppServices.openLink",
// "AppUpdateScheduler.settingsShown", …); empty once both steps ran.
std::vector<std::string> unconnectedSeams();

}  // namespace kavor::CompositionRoot
