#pragma once
// When the application may hand itself over to a staged build: never while text is being
// composed or right after a key press; a critical update stops waiting for open windows once it
// has waited long enough.
namespace kavor::RestartGate {

// Seconds since the last key press that count as quiet.
inline constexpr double quiet = 5.0;
// How long a critical update waits for the pad and the settings window to be closed.
inline constexpr double criticalPatience = 600.0;

bool mayRestart(bool composing, bool padComposing, bool padShown, bool settingsShown, double sinceLastKey,
                bool critical, double waited);

}  // namespace kavor::RestartGate
