#pragma once
// The button of one picture-font tile. It is a plain GTK button whose accessible object also
// tells assistive technologies which tile is the chosen font: every tile is selectable, and
// the chosen one carries the selected state. Main thread only.
typedef struct _GtkWidget GtkWidget;

namespace kavor::FontTileButton {

// A new, empty tile button; `selected` marks it as the chosen font.
GtkWidget* make(bool selected);
// Marks the tile chosen or not and tells assistive technologies when that changed.
void setSelected(GtkWidget* tile, bool selected);
bool isSelected(GtkWidget* tile);

}  // namespace kavor::FontTileButton
