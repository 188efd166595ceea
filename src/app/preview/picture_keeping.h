#pragma once
// The picture copier's part of start-up: the process-wide picture-keeping mode follows the
// settings store (at start-up and after every change of the setting), and old temporary
// batches of copied pictures are deleted by age.
#include "app/store/store.h"
#include "pictures/picture_copy.h"

namespace kavor {

class PictureKeeping {
 public:
  PictureKeeping() = delete;

  // Installs `setKeeping` and `removeOldPictures` in `AppServices::shared()` and follows the
  // settings store's changes of the mode. Once, at start-up, before the start-up steps run.
  static void install();

  static PictureCopy::Keeping of(Store::Keeping stored);
};

}  // namespace kavor
