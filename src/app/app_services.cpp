#include "app/app_services.h"

namespace kavor {

AppServices& AppServices::shared() {
  static AppServices services;
  return services;
}

}  // namespace kavor
