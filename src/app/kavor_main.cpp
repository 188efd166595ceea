// The Kavor program: the input-method application.
#include "app/application.h"
#ifdef KAVOR_SETTINGS_FROM_ENVIRONMENT
#include "update/update_settings.h"
#endif

int main(int argc, char** argv) {
#ifdef KAVOR_SETTINGS_FROM_ENVIRONMENT
  // Only the tests' build of this program: the keys the test made.
  kavor::UpdateSettings::useTestEnvironment();
#endif
  return kavor::Application::run(argc, argv);
}
