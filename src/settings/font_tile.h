#pragma once
// The button of one picture-font tile. It is a plain GTK button whose accessible object also
// tells assistive technologies which tile is the chosen font: every tile is selectable, and
// the chosen one carries the selected state. Main thread only.
typedef struct _GtkWidget GtkWidget;

namespace kavor::FontTileButton {

// A new, empty tile button; `selected` marks it as the chosen font. The picture tab makes its
// tiles anew when the chosen font changes, so a tile keeps its mark for its life.
GtkWidget* make(bool selected);

}  // namespace kavor::FontTileButton
