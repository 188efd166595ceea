#pragma once
// What the shortcuts tab says of where the shortcuts work on this desktop, in the interface
// language: in every program on X11; through GNOME's own custom keybindings on GNOME under
// Wayland; and on another Wayland desktop, where no program may take keys meant for others,
// only the picture shortcuts in text fields while Kavor is the input method.
#include <string>

#include "compose/interface_text.h"
#include "platform/input/hot_key_layer.h"

namespace kavor::ShortcutReach {

std::string note(HotKeyLayer::Reach reach, Interface::Language language);

}  // namespace kavor::ShortcutReach
