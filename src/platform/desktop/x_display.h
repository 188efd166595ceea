#pragma once
// The X display beside the desktop. Only on an X display can a window of ours stand at
// another program's caret without taking the keyboard (an unmanaged popup placed where it
// asks): in an X11 session, and beside a Wayland compositor that runs Xwayland (GNOME, KDE),
// whose display it names in DISPLAY and starts on the first connection. A Wayland window
// of ours would be placed by the compositor and given the focus.
namespace kavor::XDisplay {

// Whether the display DISPLAY names accepts this process. Decided once, on first use.
bool reachable();
// Makes GTK use that display (its X11 backend, also under Wayland) when it is reachable;
// before GTK opens a display. True when it is.
bool chooseForGtk();

}  // namespace kavor::XDisplay
