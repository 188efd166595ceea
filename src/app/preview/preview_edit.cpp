// The preview's edit button hands the copied text to the writing pad. Kept apart from the
// preview's own code: the pad's view and the pictures name their colour types alike.
#include "app/startup/app_services.h"
#include "app/panels/candidate_panel.h"
#include "app/pad/pad_controller.h"

namespace kavor {

namespace PreviewEdit {
void openInPad(const std::string& text);
}  // namespace PreviewEdit

void PreviewEdit::openInPad(const std::string& text) {
  // The application's pad opening shows the pad's window; the pad itself is shown in any case.
  AppServices::shared().openPad();
  PadController& pad = PadController::shared();
  if (!pad.isVisible()) pad.show();
  CandidatePanel::shared().orderOut();
  pad.editor().replaceAll(text);
  pad.view().refresh();
}

}  // namespace kavor
