// The Kavor program: the input-method application.
#include "app/startup/application.h"
#ifdef KAVOR_SETTINGS_FROM_ENVIRONMENT
#include <cstdlib>
#include <fstream>

#include "platform/system/log.h"
#include "update/transport/update_settings.h"
#endif

int main(int argc, char** argv) {
#ifdef KAVOR_SETTINGS_FROM_ENVIRONMENT
  // Only the tests' build of this program: the keys the test made.
  kavor::UpdateSettings::useTestEnvironment();
  // And its log lines appended to the file the test names instead of the system log.
  if (const char* log = std::getenv("KAVOR_TEST_LOG"); log != nullptr && *log != '\0') {
    kavor::setLogSinkForTesting([file = std::string(log)](const std::string& line) {
      std::ofstream(file, std::ios::app) << line << '\n';
    });
  }
#endif
  return kavor::Application::run(argc, argv);
}
