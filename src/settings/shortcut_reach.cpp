/*
 * Chooses the one interface text that tells where shortcuts work; a reach outside the named cases
 * gets the same text as nowhere, since both leave the switch.
 */
#include "settings/shortcut_reach.h"

namespace kavor::ShortcutReach {

std::string note(HotKeyLayer::Reach reach, Interface::Language language) {
  using Interface::Text;
  switch (reach) {
    case HotKeyLayer::Reach::everyProgram: return Interface::string(Text::shortcutsEveryProgram, language);
    case HotKeyLayer::Reach::desktopKeybindings: return Interface::string(Text::shortcutsDesktopKeybindings, language);
    case HotKeyLayer::Reach::nowhere: break;
  }
  return Interface::string(Text::shortcutsNowhere, language);
}

}  // namespace kavor::ShortcutReach
