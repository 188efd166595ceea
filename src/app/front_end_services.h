#pragma once
// The running program's links between the input controller and the rest of the desktop:
// the hot keys (the pad key from start-up on, the picture keys while a client has the input
// method active), the pad-key notice and menu text, and the alerts of the input menu run
// through the window layer. Everything here runs on the main thread.
#include <optional>
#include <string>

namespace kavor {

class KavorInputController;

namespace FrontEndServices {

// Sets the hot keys' hooks and the services' defaults that depend on them. Called once at
// start-up, before the pad key is applied.
void install();

// The picture keys follow the controller whose client has the input method active; null
// removes them.
void setPictureKeysController(KavorInputController* controller);
KavorInputController* pictureKeysController();

// The notice that the pad key could not be registered, once after each such registration.
std::optional<std::string> padKeyNotice();

// A line for the test that started the program: on descriptor KAVOR_READY_FD, or appended
// to the file KAVOR_TEST_REPORT; nothing when neither is set.
void reportToTest(const std::string& line);
bool reportsToTest();

}  // namespace FrontEndServices

}  // namespace kavor
