#pragma once
// One private X display and GTK for the whole test program: started by the first test that
// needs it, ended (GDK's connection closed, then Xvfb ended by its pid) after the last test.
namespace kavor::DesktopSession {

void start();

}  // namespace kavor::DesktopSession
