#pragma once
// The input menu of the active input controller: the picture, pad, settings, update and
// support commands, the five typing aids and the two destructive commands. Built anew at
// every request from the settings and services of that moment; titles in the interface
// language of the settings.
#include <string>
#include <vector>

#include "app/front_end/input_controller.h"
#include "platform/input/input_session.h"

namespace kavor::InputMenu {

std::vector<MenuItem> build(KavorInputController& controller);
// Runs the command named by a menu item's key.
void choose(KavorInputController& controller, const std::string& key);

}  // namespace kavor::InputMenu
