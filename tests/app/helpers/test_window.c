/* A GTK 3 window with one text entry, for the end-to-end test: it writes "READY" once the
 * window is shown and the entry has the focus, "TEXT <text>" whenever the entry's text
 * changes and "PREEDIT <text>" whenever its preedit changes, each as a line on descriptor 3.
 * Commands on standard input: "shot <file>" writes a PNG of the window and answers
 * "SHOT <file>"; "screen <file>" writes a PNG of the whole screen (with every other window
 * on it, such as panels) and answers "SCREEN <file>"; "where" answers "ENTRY x y w h", the
 * entry's frame on the screen, then "CARET x y w h", the caret at the end of the entry's text
 * (preedit included) as the entry tells it to the input method, on the screen, both in the
 * screen's device pixels (as the X server has them, whatever scale GTK draws at); "scale"
 * answers "SCALE n", the scale GTK draws the window at now; "quit" ends the program. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static FILE *out;
static GtkWidget *window;
static GtkWidget *entry;
static gboolean ready;

static void say(const char *what, const char *text) {
  fprintf(out, "%s %s\n", what, text);
  fflush(out);
}

static void changed(GtkEditable *editable, gpointer data) {
  (void)data;
  say("TEXT", gtk_entry_get_text(GTK_ENTRY(editable)));
}

static void preedit(GtkEntry *e, gchar *text, gpointer data) {
  (void)e, (void)data;
  say("PREEDIT", text);
}

static gboolean check_ready(gpointer data) {
  (void)data;
  if (ready) return G_SOURCE_REMOVE;
  if (gtk_window_is_active(GTK_WINDOW(window)) && gtk_widget_has_focus(entry)) {
    ready = TRUE;
    /* The caret at the end, nothing selected: the first commit replaces nothing. */
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    say("READY", "");
    return G_SOURCE_REMOVE;
  }
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(entry);
  return G_SOURCE_CONTINUE;
}

static gboolean command(GIOChannel *channel, GIOCondition condition, gpointer data) {
  (void)condition, (void)data;
  gchar *line = NULL;
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  g_strchomp(line);
  if (strncmp(line, "shot ", 5) == 0) {
    /* The window drawn as it stands now (the server's copy may lag behind the last change). */
    int w = gtk_widget_get_allocated_width(window), h = gtk_widget_get_allocated_height(window);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t *cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    gboolean saved = cairo_surface_write_to_png(surface, line + 5) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    say(saved ? "SHOT" : "SHOTFAILED", line + 5);
  } else if (strncmp(line, "screen ", 7) == 0) {
    /* GDK takes a part of a window in its own pixels, a scale of the screen's device pixels
     * each: the picture holds every device pixel of the screen. */
    GdkWindow *root = gdk_get_default_root_window();
    Display *x = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(root));
    const int s = gdk_window_get_scale_factor(root);
    GdkPixbuf *pixels = gdk_pixbuf_get_from_window(root, 0, 0, DisplayWidth(x, DefaultScreen(x)) / s,
                                                   DisplayHeight(x, DefaultScreen(x)) / s);
    gboolean saved = pixels != NULL && gdk_pixbuf_save(pixels, line + 7, "png", NULL, NULL);
    if (pixels != NULL) g_object_unref(pixels);
    say(saved ? "SCREEN" : "SCREENFAILED", line + 7);
  } else if (strcmp(line, "scale") == 0) {
    char scale[16];
    snprintf(scale, sizeof scale, "%d", gtk_widget_get_scale_factor(window));
    say("SCALE", scale);
  } else if (strcmp(line, "where") == 0) {
    /* GTK's pixels times its scale are the screen's device pixels. */
    const int s = gtk_widget_get_scale_factor(window);
    GtkAllocation a;
    gtk_widget_get_allocation(entry, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
    int wx = 0, wy = 0;
    gtk_widget_translate_coordinates(entry, window, 0, 0, &wx, &wy);
    char where[96];
    snprintf(where, sizeof where, "%d %d %d %d", s * (x + wx), s * (y + wy), s * a.width, s * a.height);
    say("ENTRY", where);
    /* The entry tells the input method a caret as tall as its text area, at the cursor's x
     * in its layout; the test keeps the cursor at the end. */
    GdkRectangle area;
    gtk_entry_get_text_area(GTK_ENTRY(entry), &area);
    PangoLayout *layout = gtk_entry_get_layout(GTK_ENTRY(entry));
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, (int)strlen(pango_layout_get_text(layout)), &strong, NULL);
    int lx = 0, ly = 0;
    gtk_entry_get_layout_offsets(GTK_ENTRY(entry), &lx, &ly);
    snprintf(where, sizeof where, "%d %d %d %d", s * (x + wx + lx + PANGO_PIXELS(strong.x)), s * (y + wy + area.y), 0,
             s * area.height);
    say("CARET", where);
  } else if (strcmp(line, "quit") == 0) {
    gtk_main_quit();
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
  out = fdopen(3, "w");
  if (out == NULL) out = stdout;
  gtk_init(&argc, &argv);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kavor test window");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 120);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 24);
  entry = gtk_entry_new();
  PangoFontDescription *font = pango_font_description_from_string("Noto Sans Mongolian 28");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_widget_override_font(entry, font);
  G_GNUC_END_IGNORE_DEPRECATIONS
  pango_font_description_free(font);
  gtk_box_pack_start(GTK_BOX(box), entry, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(entry, "changed", G_CALLBACK(changed), NULL);
  g_signal_connect(entry, "preedit-changed", G_CALLBACK(preedit), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  g_timeout_add(20, check_ready, NULL);
  GIOChannel *in = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP, command, NULL);
  gtk_main();
  return 0;
}
