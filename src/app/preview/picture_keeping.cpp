#include "app/preview/picture_keeping.h"

#include <cmath>

#include "app/startup/app_services.h"

namespace kavor {

PictureCopy::Keeping PictureKeeping::of(Store::Keeping stored) {
  switch (stored) {
    case Store::Keeping::week: return PictureCopy::Keeping::week;
    case Store::Keeping::always: return PictureCopy::Keeping::always;
    case Store::Keeping::day: break;
  }
  return PictureCopy::Keeping::day;
}

void PictureKeeping::install() {
  AppServices& services = AppServices::shared();
  services.setKeeping = [](Store::Keeping stored) { PictureCopy::setKeeping(of(stored)); };
  Store::onKeepingChanged([](Store::Keeping stored) { PictureCopy::setKeeping(of(stored)); });
  services.removeOldPictures = [](double age) {
    auto folder = PictureCopy::folder();
    if (!folder || !std::isfinite(age)) return;
    PictureCopy::removeOld(*folder, static_cast<int64_t>(age), PictureCopy::Clock::now());
  };
}

}  // namespace kavor
