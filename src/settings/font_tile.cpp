#include "settings/font_tile.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace kavor {
namespace {

// The widget: a GtkButton that remembers whether it is the chosen font.
struct KavorFontTile {
  GtkButton parent;
  gboolean selected;
};
struct KavorFontTileClass {
  GtkButtonClass parent;
};

// Its accessible object: a button's, with the selectable and selected states added.
struct KavorFontTileAccessible {
  GtkButtonAccessible parent;
};
struct KavorFontTileAccessibleClass {
  GtkButtonAccessibleClass parent;
};

GType kavor_font_tile_get_type();
GType kavor_font_tile_accessible_get_type();

G_DEFINE_TYPE(KavorFontTileAccessible, kavor_font_tile_accessible, GTK_TYPE_BUTTON_ACCESSIBLE)
G_DEFINE_TYPE(KavorFontTile, kavor_font_tile, GTK_TYPE_BUTTON)

AtkStateSet* tileStates(AtkObject* accessible) {
  AtkStateSet* states = ATK_OBJECT_CLASS(kavor_font_tile_accessible_parent_class)->ref_state_set(accessible);
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  if (!widget) return states;  // the tile is gone: the parent's set says so (defunct)
  atk_state_set_add_state(states, ATK_STATE_SELECTABLE);
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, kavor_font_tile_get_type()) &&
      reinterpret_cast<KavorFontTile*>(widget)->selected)
    atk_state_set_add_state(states, ATK_STATE_SELECTED);
  return states;
}

void kavor_font_tile_accessible_class_init(KavorFontTileAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->ref_state_set = tileStates;
}
void kavor_font_tile_accessible_init(KavorFontTileAccessible*) {}

void kavor_font_tile_class_init(KavorFontTileClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), kavor_font_tile_accessible_get_type());
}
void kavor_font_tile_init(KavorFontTile* tile) { tile->selected = FALSE; }

}  // namespace

namespace FontTileButton {

GtkWidget* make(bool selected) {
  auto* tile = static_cast<KavorFontTile*>(g_object_new(kavor_font_tile_get_type(), nullptr));
  tile->selected = selected;
  return GTK_WIDGET(tile);
}

}  // namespace FontTileButton
}  // namespace kavor
