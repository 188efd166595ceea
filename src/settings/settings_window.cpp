/*
 * Builds the settings window in GTK, lets its controls write to the store and the model, and
 * redraws what the model reports as changed. The first show makes one window, kept behind the
 * `state` pointer, and closing only hides it. A user's change runs from a widget's signal to a
 * handler that stores it; the model then announces the field, and `modelChanged` sets a widget or
 * rebuilds a tab. The `updating` flag keeps values written by code from starting that path again.
 * Handlers whose work may replace the widget that sent the signal wait for the main loop's next
 * turn.
 */
#include "settings/settings_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "app/startup/lifecycle.h"
#include "app/store/store.h"
#include "platform/input/evdev_keys.h"
#include "platform/system/log.h"
#include "settings/font_thumbnails.h"
#include "settings/font_tile.h"
#include "settings/settings_hooks.h"
#include "settings/settings_model.h"
#include "settings/shortcut_reach.h"
#include "settings/shortcut_recorder.h"

namespace kavor {

using Interface::Text;

// The return after the switch answers for a value that matches no case.
Interface::Text SettingsTab::label() const {
  switch (value_) {
    case general: return Text::settingsGeneral;
    case shortcuts: return Text::settingsShortcuts;
    case picture: return Text::pictureSection;
  }
  return Text::settingsGeneral;
}

const char* SettingsTab::symbol() const {
  switch (value_) {
    case general: return "emblem-system-symbolic";
    case shortcuts: return "input-keyboard-symbolic";
    case picture: return "image-x-generic-symbolic";
  }
  return "";
}

// These names are not translated: `make` registers each page in the stack under its name and
// `select` finds the page by it, so both must use this function.
const char* SettingsTab::name() const {
  switch (value_) {
    case general: return "general";
    case shortcuts: return "shortcuts";
    case picture: return "picture";
  }
  return "";
}

namespace {

// Each form asks for at least this many pixels. A control with a larger natural width can still
// push the form wider.
constexpr int formWidth = 520;

// Makes a label wrap within whatever width its row gives it. Its natural width is only its
// longest word, so no text widens the form beyond `formWidth` in any language; a word longer
// than the row breaks between characters.
void wrapInRow(GtkWidget* label) {
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
}

// Everything the window keeps; made on the first show and kept until the process ends.
struct Window {
  GtkWidget* window = nullptr;
  GtkWidget* stack = nullptr;
  // The header bar's title (the label of the tab in front) and each tab's button and label.
  GtkWidget* title = nullptr;
  // Indexed by the tab itself, so the length of these arrays must cover the highest tab value.
  std::array<GtkWidget*, 3> tabButtons{};
  std::array<GtkWidget*, 3> tabLabels{};
  // `make` puts the same widget into `pages` and `forms`: the form is itself the stack's page.
  std::array<GtkWidget*, 3> pages{};
  std::array<GtkWidget*, 3> forms{};
  // The pointers are borrowed from the widget tree, so an entry has to go when its widget is
  // destroyed. Names with a colon form a family, such as "tile:" followed by the font's name,
  // which `rebuild` drops by prefix.
  std::map<std::string, GtkWidget*> controls;
  // Null while no licence is open; the dialog's own destroy handler resets it.
  GtkWidget* licenceDialog = nullptr;
  // Set while the view writes model values into its widgets, so their change signals are
  // not taken for the user's changes.
  bool updating = false;
  std::unique_ptr<ShortcutRecorder> recorder;
  // This and the next four fields record what the tabs were last built from. The model announces
  // fields that did not change too, so `modelChanged` compares with these before it rebuilds
  // anything.
  Interface::Language shownLanguage = Interface::Language::mn;
  std::vector<Licence> shownLicences;
  std::vector<PictureFont> shownFonts;
  std::optional<PictureFont> shownSelection;
  int64_t shownGeneration = -1;
  // The thumbnail squares of the picture tab's tiles, redrawn alone when a thumbnail arrives.
  std::vector<GtkWidget*> tileAreas;
};

// Null until the first show, and not freed afterwards. Functions that can be called earlier have
// to test it.
Window* state = nullptr;

SettingsModel& model() { return SettingsModel::shared(); }
Interface::Language language() { return model().language(); }
// Uses the model's language, whereas `SettingsWindow::relabel` reads the store's; after a refresh
// the two agree.
std::string text(Text t) { return Interface::string(t, language()); }

// A hook may be unset, so each is tested before its call, and a pad that was not opened yet is
// left alone.
void padRelabelWhenLoaded() {
  const SettingsHooks& hooks = SettingsHooks::current();
  if (hooks.padIsLoaded && hooks.padIsLoaded() && hooks.padRelabel) hooks.padRelabel();
}
void padCheckSoonWhenLoaded() {
  const SettingsHooks& hooks = SettingsHooks::current();
  if (hooks.padIsLoaded && hooks.padIsLoaded() && hooks.padCheckSoon) hooks.padCheckSoon(0);
}

// ---- Building blocks ----

GtkWidget* section(GtkWidget* form, std::optional<Text> header) {
  if (header) {
    GtkWidget* title = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    gtk_widget_set_margin_top(title, 6);
    gtk_style_context_add_class(gtk_widget_get_style_context(title), "heading");
    wrapInRow(title);
    std::string markup = "<b>" + std::string(g_markup_escape_text(text(*header).c_str(), -1)) + "</b>";
    gtk_label_set_markup(GTK_LABEL(title), markup.c_str());
    gtk_box_pack_start(GTK_BOX(form), title, FALSE, FALSE, 0);
  }
  // The caller gets the box inside the frame, so the rows it adds land within the border.
  GtkWidget* frame = gtk_frame_new(nullptr);
  GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(rows), 10);
  gtk_container_add(GTK_CONTAINER(frame), rows);
  gtk_box_pack_start(GTK_BOX(form), frame, FALSE, FALSE, 0);
  return rows;
}

GtkWidget* row(GtkWidget* rows, const std::string& title, GtkWidget* content) {
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* label = gtk_label_new(title.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  wrapInRow(label);
  // The label takes the spare width and wraps in it, while the content keeps its natural width at
  // the far end.
  gtk_box_pack_start(GTK_BOX(line), label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(line), content, FALSE, FALSE, 0);
  gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(rows), line, FALSE, FALSE, 0);
  return line;
}

GtkWidget* note(GtkWidget* rows, const std::string& words) {
  GtkWidget* label = gtk_label_new(words.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  wrapInRow(label);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
  gtk_box_pack_start(GTK_BOX(rows), label, FALSE, FALSE, 0);
  return label;
}

// Without words the label is hidden as well as emptied, because an empty visible label would still
// take up a line and its spacing.
void setNote(GtkWidget* label, const std::optional<std::string>& words) {
  gtk_label_set_text(GTK_LABEL(label), words ? words->c_str() : "");
  gtk_widget_set_visible(label, words.has_value());
}

using BoolSetter = void (*)(bool);
GtkWidget* toggle(GtkWidget* rows, const char* name, Text title, bool value, void (*changed)(bool)) {
  GtkWidget* sw = gtk_switch_new();
  // Set before the signal is connected, so the starting value does not count as a change.
  gtk_switch_set_active(GTK_SWITCH(sw), value);
  g_signal_connect(sw, "notify::active", G_CALLBACK(+[](GtkSwitch* s, GParamSpec*, gpointer data) {
                     if (state->updating) return;
                     // The handler travels as the signal's data pointer, which is why `changed`
                     // has to be a plain function and not a lambda with captures.
                     reinterpret_cast<void (*)(bool)>(data)(gtk_switch_get_active(s));
                   }),
                   reinterpret_cast<gpointer>(changed));
  row(rows, text(title), sw);
  // The name must also stand in the list in `rebuild`, or the entry would outlive its switch when
  // the tab is made anew.
  state->controls[name] = sw;
  return sw;
}

// ---- What each control writes ----

void languageChanged(Interface::Language chosen) {
  // The store comes first because `refresh` reads the language back from it. The model's
  // announcement then rebuilds the tabs, and the pad is relabelled last, when store and model both
  // hold the new language.
  Store::setLanguage(chosen);
  model().refresh();
  SettingsWindow::relabel();
  padRelabelWhenLoaded();
}

void startAtLoginChanged(bool on) {
  LoginItem::set(on, SettingsHooks::current().program);
  // The model receives what the login item reports after the call, not what was asked for. If it
  // is still off after a request to turn it on, the announcement moves the switch back through
  // `setSwitch`.
  model().setStartsAtLogin(LoginItem::isSet());
}

void checksCodeChanged(bool on) {
  Store::setChecksCode(on);
  // The announcement comes back to the same switch by way of `modelChanged`, where `updating`
  // keeps it from calling this handler a second time.
  model().setChecksCode(on);
  padCheckSoonWhenLoaded();
}

void checksSpellingChanged(bool on) {
  Store::setChecksSpelling(on);
  model().setChecksSpelling(on);
  padCheckSoonWhenLoaded();
}

void installsUpdatesChanged(bool on) {
  Store::setInstallsUpdates(on);
  model().setInstallsUpdates(on);
  // Called last, so whoever listens finds the new choice in both the store and the model.
  if (auto& changed = SettingsHooks::current().installsChanged) changed();
}

void previewsPictureChanged(bool on) {
  Store::setPreviewsPicture(on);
  model().setPreviewsPicture(on);
}

void keepsPicturesChanged(Store::Keeping keeping) {
  Store::setKeepsPictures(keeping);
  model().setKeepsPictures(keeping);
}

void fontChosen(const PictureFont& font) {
  // The model has no setter for the picture font. The refresh reads the stored font back and also
  // works out anew whether it can be found, which sets or clears the note under the tiles.
  SettingsModel::storePictureFont(font);
  model().refresh();
}

// ---- Licence dialog ----

void showLicence(const Licence& licence) {
  // GTK copies the title and the text into its widgets, so the dialog holds on to nothing of
  // `licence` and can outlast the button it was opened from.
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(state->window));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 560, 460);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_title(GTK_WINDOW(dialog), licence.title.c_str());
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
  gtk_widget_set_vexpand(scroller, TRUE);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  // The four margin setters have the same signature, so one loop can give each side 16 pixels.
  for (auto margin : {gtk_text_view_set_left_margin, gtk_text_view_set_right_margin, gtk_text_view_set_top_margin,
                      gtk_text_view_set_bottom_margin})
    margin(GTK_TEXT_VIEW(view), 16);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "textview { font-size: 11pt; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The view's style context holds its own reference, so the one from creation is given up here.
  g_object_unref(css);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), licence.text.c_str(), -1);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  gtk_box_pack_start(GTK_BOX(content), scroller, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(content), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(bar), 12);
  GtkWidget* title = gtk_label_new(licence.title.c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "dim-label");
  gtk_box_pack_start(GTK_BOX(bar), title, FALSE, FALSE, 0);
  GtkWidget* closeButton = gtk_button_new_with_label(text(Text::licenceClose).c_str());
  gtk_widget_set_can_default(closeButton, TRUE);
  gtk_box_pack_end(GTK_BOX(bar), closeButton, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), bar, FALSE, FALSE, 0);
  // The swapped form passes the dialog as the first argument, so `gtk_widget_destroy` closes the
  // dialog and not the button.
  g_signal_connect_swapped(closeButton, "clicked", G_CALLBACK(gtk_widget_destroy), dialog);
  // Resets the pointer however the dialog ends, by its button, the window manager or `close`, so
  // that a destroyed dialog is not destroyed again.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { state->licenceDialog = nullptr; }),
                   nullptr);
  gtk_widget_show_all(dialog);
  // This needs the can-default flag set above and a button that is already inside its window. With
  // it the Enter key closes the dialog.
  gtk_widget_grab_default(closeButton);
  gtk_widget_grab_focus(closeButton);
  state->licenceDialog = dialog;
}

// ---- Tabs ----

GtkWidget* newForm() {
  GtkWidget* form = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(form), 16);
  gtk_widget_set_size_request(form, formWidth, -1);
  return form;
}

void clearForm(GtkWidget* form) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(form));
  // GTK hands out a fresh list of the children, so destroying them while walking it does not
  // disturb the walk. Only the list's own cells are left to free afterwards.
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
}

void buildGeneral(GtkWidget* form) {
  SettingsModel& m = model();
  GtkWidget* first = section(form, std::nullopt);
  GtkWidget* languages = gtk_combo_box_text_new();
  for (Interface::Language l : Interface::allLanguages())
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(languages), std::string(Interface::rawValue(l)).c_str(),
                              std::string(Interface::name(l)).c_str());
  // Chosen before the handler is connected, so filling the box does not look like a change of
  // language.
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(languages), std::string(Interface::rawValue(m.language())).c_str());
  g_signal_connect(languages, "changed", G_CALLBACK(+[](GtkComboBox* box, gpointer) {
                     if (state->updating) return;
                     // The id is null when no entry is active, and a text that names no language
                     // gives no value; in both cases nothing happens.
                     const char* id = gtk_combo_box_get_active_id(box);
                     if (auto l = id ? Interface::languageFromRawValue(id) : std::nullopt) {
                       // The form is made anew in the new language; leave this handler first.
                       Interface::Language chosen = *l;
                       onMainThread([chosen] { languageChanged(chosen); });
                     }
                   }),
                   nullptr);
  row(first, text(Text::language), languages);
  state->controls["language"] = languages;
  toggle(first, "startAtLogin", Text::startAtLogin, m.startsAtLogin(), startAtLoginChanged);

  GtkWidget* checks = section(form, std::nullopt);
  toggle(checks, "checksCode", Text::checksCode, m.checksCode(), checksCodeChanged);
  note(checks, text(Text::checksCodeNote));
  toggle(checks, "checksSpelling", Text::checksSpelling, m.checksSpelling(), checksSpellingChanged);
  note(checks, text(Text::checksSpellingNote));

  GtkWidget* updates = section(form, Text::updatesSection);
  const SettingsHooks& hooks = SettingsHooks::current();
  // Where updates are not available the switch is left out. Its name is then missing from the
  // controls, and `setSwitch` passes over it.
  if (hooks.updatesAvailable && hooks.updatesAvailable())
    toggle(updates, "installsUpdates", Text::installsUpdates, m.installsUpdates(), installsUpdatesChanged);
  // The temporary string lives until the call ends, and the label keeps a copy of its text.
  GtkWidget* version = gtk_label_new(hooks.version ? hooks.version().c_str() : "");
  gtk_widget_set_sensitive(version, FALSE);
  row(updates, text(Text::version), version);
  state->controls["version"] = version;

  if (!m.licences().empty()) {
    GtkWidget* licences = section(form, Text::licences);
    for (const Licence& licence : m.licences()) {
      GtkWidget* button = gtk_button_new_with_label(text(Text::licenceShow).c_str());
      // Each button owns a copy of its licence, because the model's list may be replaced while the
      // button is still there. The signal's destroy notify deletes the copy together with the
      // button.
      auto* shown = new Licence(licence);
      g_signal_connect_data(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                              showLicence(*static_cast<Licence*>(data));
                            }),
                            shown, [](gpointer data, GClosure*) { delete static_cast<Licence*>(data); },
                            GConnectFlags(0));
      row(licences, licence.title, button);
      state->controls["licence:" + licence.id] = button;
    }
  }
}

// Builds one role's line: the button for the standard shortcut, then the field that shows and
// records the combination, with the clear button laid over the field. Which of the two extra
// buttons is visible is left to `updateShortcuts`.
GtkWidget* shortcutControl(Shortcut role) {
  ShortcutRecorder& recorder = *state->recorder;
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  const std::string roleName(role.rawValue());
  {
    GtkWidget* standard = gtk_button_new_with_label(recorder.standardTitle(role).c_str());
    // Keeps the button out of the `gtk_widget_show_all` in `rebuild`, which would otherwise show
    // it no matter what the recorder says.
    gtk_widget_set_no_show_all(standard, TRUE);
    g_signal_connect(standard, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       Shortcut r(static_cast<Shortcut::Value>(GPOINTER_TO_INT(data)));
                       // Put off until the click has ended, since the recorder's change can hide
                       // this very button. The role is captured by value.
                       onMainThread([r] { state->recorder->useStandard(r); });
                     }),
                     GINT_TO_POINTER(int(role)));
    gtk_box_pack_start(GTK_BOX(line), standard, FALSE, FALSE, 0);
    state->controls["standard:" + roleName] = standard;
  }
  GtkWidget* overlay = gtk_overlay_new();
  GtkWidget* field = gtk_button_new_with_label(recorder.title(role).c_str());
  gtk_widget_set_size_request(field, 150, 22);
  // The name stays centred and clear of the clear button over the field's trailing edge; a
  // long name ("Ctrl+AltGr+Space") widens the field instead. (Padding, not the label's margins:
  // every new title makes the label anew.)
  static GtkCssProvider* roomy = [] {
    // One style provider serves the fields of every role and every rebuild, so it is made once and
    // kept.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "button { padding-left: 34px; padding-right: 34px; }", -1, nullptr);
    return css;
  }();
  gtk_style_context_add_provider(gtk_widget_get_style_context(field), GTK_STYLE_PROVIDER(roomy),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_set_tooltip_text(field, text(Text::record).c_str());
  AtkObject* accessible = gtk_widget_get_accessible(field);
  // The field's label is only the combination, so a screen reader is given the row's title. Both
  // picture roles share one title.
  atk_object_set_name(accessible, text(role == Shortcut::pad ? Text::padShortcut : Text::pictureShortcuts).c_str());
  // Stored plus one, because missing data reads as 0. A role of value 0 is kept as 1, and
  // `pressHook` subtracts the one again.
  g_object_set_data(G_OBJECT(field), "kavor-recorder", GINT_TO_POINTER(int(role) + 1));
  g_signal_connect(field, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     Shortcut r(static_cast<Shortcut::Value>(GPOINTER_TO_INT(data)));
                     onMainThread([r] { state->recorder->clicked(r); });
                   }),
                   GINT_TO_POINTER(int(role)));
  gtk_container_add(GTK_CONTAINER(overlay), field);
  state->controls["recorder:" + roleName] = field;
  {
    GtkWidget* clear = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
    gtk_widget_set_no_show_all(clear, TRUE);
    gtk_button_set_relief(GTK_BUTTON(clear), GTK_RELIEF_NONE);
    gtk_widget_set_halign(clear, GTK_ALIGN_END);
    gtk_widget_set_valign(clear, GTK_ALIGN_CENTER);
    // Sits inside the 34 pixels of padding that the field leaves free on that side.
    gtk_widget_set_margin_end(clear, 5);
    gtk_widget_set_tooltip_text(clear, text(Text::shortcutTurnOff).c_str());
    atk_object_set_name(gtk_widget_get_accessible(clear), text(Text::shortcutTurnOff).c_str());
    g_signal_connect(clear, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       Shortcut r(static_cast<Shortcut::Value>(GPOINTER_TO_INT(data)));
                       onMainThread([r] { state->recorder->turnOff(r); });
                     }),
                     GINT_TO_POINTER(int(role)));
    // Laid beside the field and not inside it, so a click here does not count as a click on the
    // field.
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), clear);
    state->controls["clear:" + roleName] = clear;
  }
  gtk_box_pack_start(GTK_BOX(line), overlay, FALSE, FALSE, 0);
  return line;
}

// Brings the shortcut rows in line with the model in place: the widgets stay, so a press on
// a recorder that changes the recording still ends in that recorder's click.
void updateShortcuts() {
  SettingsModel& m = model();
  ShortcutRecorder& recorder = *state->recorder;
  for (Shortcut role : Shortcut::allCases) {
    const std::string name(role.rawValue());
    // The lookup gives null for a control that does not exist, and that part is then skipped.
    if (GtkWidget* field = SettingsWindow::control("recorder:" + name))
      gtk_button_set_label(GTK_BUTTON(field), recorder.title(role).c_str());
    if (GtkWidget* standard = SettingsWindow::control("standard:" + name))
      gtk_widget_set_visible(standard, recorder.showsStandard(role));
    if (GtkWidget* clear = SettingsWindow::control("clear:" + name))
      gtk_widget_set_visible(clear, recorder.showsClear(role));
  }
  std::optional<std::string> padNote;
  // While the pad's shortcut is being recorded, a problem with the recording goes before the one
  // from its last registration. Otherwise the registration's problem shows, if there is one.
  if (m.recording() == Shortcut::pad && m.recordingProblem())
    padNote = m.recordingProblem();
  else
    padNote = m.padProblem();
  if (GtkWidget* label = SettingsWindow::control("padNote")) setNote(label, padNote);
  std::optional<std::string> pictureNote;
  // The two picture roles share one note, and it speaks only of a recording in progress.
  if ((m.recording() == Shortcut::picture || m.recording() == Shortcut::secondPicture) && m.recordingProblem())
    pictureNote = m.recordingProblem();
  if (GtkWidget* label = SettingsWindow::control("pictureNote")) setNote(label, pictureNote);
  if (GtkWidget* label = SettingsWindow::control("reachNote"))
    setNote(label, ShortcutReach::note(HotKeyLayer::current().reach(), language()));
}

void buildShortcuts(GtkWidget* form) {
  GtkWidget* rows = section(form, std::nullopt);
  row(rows, text(Text::padShortcut), shortcutControl(Shortcut::pad));
  // The notes start empty; `rebuild` calls `updateShortcuts` once the form is shown, and that
  // fills or hides them.
  GtkWidget* padLabel = note(rows, "");
  state->controls["padNote"] = padLabel;
  GtkWidget* pictures = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_halign(pictures, GTK_ALIGN_END);
  // Both picture shortcuts stand in one row under a single title, one above the other and aligned
  // to the right.
  for (Shortcut role : {Shortcut::picture, Shortcut::secondPicture}) {
    GtkWidget* control = shortcutControl(role);
    gtk_widget_set_halign(control, GTK_ALIGN_END);
    gtk_box_pack_start(GTK_BOX(pictures), control, FALSE, FALSE, 0);
  }
  row(rows, text(Text::pictureShortcuts), pictures);
  GtkWidget* pictureLabel = note(rows, "");
  state->controls["pictureNote"] = pictureLabel;
  // Where the shortcuts work on this desktop.
  state->controls["reachNote"] = note(rows, "");
}

// One tile: the thumbnail square (the selected one ringed) and the font's name under it.
gboolean drawTile(GtkWidget* area, cairo_t* cr, gpointer data) {
  const PictureFont& font = *static_cast<PictureFont*>(data);
  FontThumbnails& thumbnails = FontThumbnails::shared();
  // Asking from the draw handler means that a thumbnail is requested only when its tile is really
  // drawn. Its arrival leads to `thumbnailsChanged`, which queues the next draw.
  thumbnails.request(font);
  // The square and its inset on both sides make 88 + 2 × 4 = 96, the size `tile` requests for this
  // area. The inset leaves room for the ring.
  const double side = 88, inset = 4;
  const bool selected = font == model().pictureFont();
  auto rounded = [cr](double x, double y, double w, double h, double r) {
    // Starts a path of its own, so that no line is drawn from an earlier point to the first
    // corner. The four arcs then run clockwise from the top right, and cairo joins them with the
    // straight sides.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  };
  // Centres the square when the area is wider than it asked for: at a width of 100 this gives (100
  // - 88 - 8) / 2 + 4 = 6.
  const double x = (gtk_widget_get_allocated_width(area) - side - 2 * inset) / 2 + inset;
  // The clip and the scaling below must end before the outlines are drawn, or the ring, which lies
  // outside the square, would be cut off.
  cairo_save(cr);
  rounded(x, inset, side, side, 6);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.05);
  // Keeps the path, because the clip on the next line uses the same rounded square.
  cairo_fill_preserve(cr);
  cairo_clip(cr);
  auto image = thumbnails.images().find(font);
  if (image != thumbnails.images().end()) {
    // Drawn at its own size in points (pixels ÷ the scale it was drawn for), centred.
    const Bitmap& bitmap = image->second;
    // A scale that is not above zero counts as 1, so the divisions below hold. A bitmap 176 pixels
    // wide at scale 2 becomes 88 points and fills the square exactly.
    const double scale = thumbnails.scale() > 0 ? thumbnails.scale() : 1;
    const double w = bitmap.width() / scale, h = bitmap.height() / scale;
    cairo_translate(cr, x + (side - w) / 2, inset + (side - h) / 2);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, bitmap.surface(), 0, 0);
    // At the matching scale one bitmap pixel falls on one screen pixel, so smoothing would only
    // blur it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  // The half pixel puts the middle of the thin line on a pixel's centre: a line at 4.5 covers 4 to
  // 5 and stays sharp.
  rounded(x + 0.5, inset + 0.5, side - 1, side - 1, 6);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (selected) {
    // The ring is 3 wide and runs 1.5 inside the outer edge, so its stroke covers 0 to 3 at the
    // top and, with a height of 88 + 8 - 3 = 93, 93 to 96 at the bottom. It just fits the area.
    rounded(x - inset + 1.5, 1.5, side + 2 * inset - 3, side + 2 * inset - 3, 9);
    cairo_set_source_rgb(cr, 0.21, 0.52, 0.89);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }
  // FALSE lets GTK carry on with its other draw handlers.
  return FALSE;
}

GtkWidget* tile(const PictureFont& font, bool selected) {
  GtkWidget* button = FontTileButton::make(selected);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  // No padding of its own: four tiles fit the form's width.
  static GtkCssProvider* flat = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "button { padding: 0; min-width: 0; }", -1, nullptr);
    return css;
  }();
  gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(flat),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  atk_object_set_name(gtk_widget_get_accessible(button), font.name().c_str());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 7);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 96, 96);
  // The drawing area and the button each get a copy of the font, freed with the signal of the
  // widget it belongs to. One shared copy would be deleted twice.
  auto* kept = new PictureFont(font);
  g_signal_connect_data(area, "draw", G_CALLBACK(drawTile), kept,
                        [](gpointer data, GClosure*) { delete static_cast<PictureFont*>(data); }, GConnectFlags(0));
  // A borrowed pointer; `rebuild` empties the list before it destroys the tiles.
  state->tileAreas.push_back(area);
  gtk_box_pack_start(GTK_BOX(box), area, FALSE, FALSE, 0);
  GtkWidget* name = gtk_label_new(font.name().c_str());
  gtk_label_set_justify(GTK_LABEL(name), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(name), TRUE);
  gtk_label_set_lines(GTK_LABEL(name), 2);
  // Cutting in the middle keeps both ends of a long name, where families of one maker often
  // differ.
  gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_MIDDLE);
  // 100 points wide, in at most two lines.
  gtk_label_set_max_width_chars(GTK_LABEL(name), 1);
  gtk_widget_set_size_request(name, 100, -1);
  // The dimming is fixed when the tile is made, so a new selection needs the tab rebuilt, which
  // `modelChanged` does. The ring is decided at each draw.
  if (!selected) gtk_style_context_add_class(gtk_widget_get_style_context(name), "dim-label");
  gtk_box_pack_start(GTK_BOX(box), name, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(button), box);
  auto* chosen = new PictureFont(font);
  g_signal_connect_data(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                          // Copied out first: choosing a font rebuilds the tab, which deletes the
                          // button together with the copy behind `data`.
                          PictureFont f = *static_cast<PictureFont*>(data);
                          onMainThread([f] { fontChosen(f); });
                        }),
                        chosen, [](gpointer data, GClosure*) { delete static_cast<PictureFont*>(data); },
                        GConnectFlags(0));
  state->controls["tile:" + font.name()] = button;
  return button;
}

void buildPicture(GtkWidget* form) {
  SettingsModel& m = model();
  GtkWidget* first = section(form, std::nullopt);
  GtkWidget* heading = gtk_label_new(text(Text::pictureFont).c_str());
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  gtk_box_pack_start(GTK_BOX(first), heading, FALSE, FALSE, 0);
  const std::vector<PictureFont> fonts = m.fonts();
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 12);
  gtk_widget_set_margin_start(grid, 4);
  gtk_widget_set_margin_end(grid, 4);
  for (size_t i = 0; i < fonts.size(); ++i) {
    GtkWidget* t = tile(fonts[i], fonts[i] == m.pictureFont());
    gtk_widget_set_valign(t, GTK_ALIGN_START);
    // Fills row by row: the tile at index 5 goes to column 1 of row 1.
    gtk_grid_attach(GTK_GRID(grid), t, int(i % 4), int(i / 4), 1, 1);
  }
  // Always four equal columns: fewer fonts leave the rest of the first row empty.
  for (size_t i = fonts.size(); i < 4; ++i) gtk_grid_attach(GTK_GRID(grid), gtk_label_new(nullptr), int(i), 0, 1, 1);
  // Up to eight fonts fill at most two rows and stand directly in the form. A ninth would start a
  // third row, so from there on the grid scrolls at a fixed height.
  if (fonts.size() < 9) {
    gtk_widget_set_halign(grid, GTK_ALIGN_FILL);
    gtk_box_pack_start(GTK_BOX(first), grid, FALSE, FALSE, 0);
  } else {
    gtk_widget_set_margin_top(grid, 6);
    gtk_widget_set_margin_bottom(grid, 6);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_widget_set_size_request(scroller, -1, 317);
    gtk_container_add(GTK_CONTAINER(scroller), grid);
    gtk_box_pack_start(GTK_BOX(first), scroller, FALSE, FALSE, 0);
    state->controls["fontScroller"] = scroller;
    // Opens with the chosen font's row in the middle of the view.
    size_t at = 0;
    // The list contains the chosen font, because `fonts()` adds it when it is missing, so this
    // loop stops at a match.
    for (; at < fonts.size() && fonts[at] != m.pictureFont(); ++at) {
    }
    const int rowIndex = int(at / 4);
    g_signal_connect_data(scroller, "size-allocate", G_CALLBACK(+[](GtkWidget* s, GdkRectangle*, gpointer data) {
                            // The page size is known only once the scroller has been laid out,
                            // hence the work in this signal. The mark lets it happen once, so that
                            // later layouts leave the user's own scrolling alone.
                            if (g_object_get_data(G_OBJECT(s), "kavor-scrolled")) return;
                            g_object_set_data(G_OBJECT(s), "kavor-scrolled", GINT_TO_POINTER(1));
                            // The 96 of the square, the 7 between square and name, 34 for the name
                            // and the 12 between rows: 149 in all.
                            const double rowHeight = 96 + 7 + 34 + 12;
                            GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(s));
                            const double page = gtk_adjustment_get_page_size(adj);
                            const double centre = 6 + GPOINTER_TO_INT(data) * rowHeight + rowHeight / 2;
                            // With a page of 317, row 3 has its centre at 6 + 447 + 74.5 = 527.5
                            // and the view starts at 369. Row 0 would give -78, which the
                            // adjustment limits to its lower end.
                            gtk_adjustment_set_value(adj, centre - page / 2);
                          }),
                          GINT_TO_POINTER(rowIndex), nullptr, GConnectFlags(0));
  }
  GtkWidget* fontNote = note(first, "");
  // Sets the text for now; `rebuild` shows the whole form afterwards and then hides this label
  // again if it is empty.
  setNote(fontNote, m.fontProblem());
  state->controls["fontNote"] = fontNote;

  GtkWidget* second = section(form, std::nullopt);
  toggle(second, "previewsPicture", Text::previewsPicture, m.previewsPicture(), previewsPictureChanged);
  note(second, text(Text::previewsPictureNote));
  GtkWidget* keeping = gtk_combo_box_text_new();
  // The ids of the three entries have to be the store's raw values, since both the selection below
  // and the handler go through them.
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(keeping), "day", text(Text::keepDay).c_str());
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(keeping), "week", text(Text::keepWeek).c_str());
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(keeping), "always", text(Text::keepAlways).c_str());
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(keeping), std::string(Store::rawValue(m.keepsPictures())).c_str());
  g_signal_connect(keeping, "changed", G_CALLBACK(+[](GtkComboBox* box, gpointer) {
                     if (state->updating) return;
                     const char* id = gtk_combo_box_get_active_id(box);
                     // Called at once, unlike the language's handler: this change sets the
                     // picker's entry again but does not rebuild the form that holds it.
                     if (auto k = id ? Store::keepingFromRawValue(id) : std::nullopt) keepsPicturesChanged(*k);
                   }),
                   nullptr);
  row(second, text(Text::keepsPictures), keeping);
  state->controls["keepsPictures"] = keeping;
  note(second, text(Text::keepsPicturesNote));
}

// Makes a tab's form anew from the model (after a change of what it shows).
void rebuild(SettingsTab tab) {
  GtkWidget* form = state->forms[tab];
  // Forget the controls of this tab; the others stay.
  static const std::map<SettingsTab::Value, std::vector<std::string>> prefixes{
      {SettingsTab::general, {"language", "startAtLogin", "checksCode", "checksSpelling", "installsUpdates", "version", "licence:"}},
      {SettingsTab::shortcuts, {"recorder:", "standard:", "clear:", "padNote", "pictureNote", "reachNote"}},
      {SettingsTab::picture, {"tile:", "fontNote", "fontScroller", "previewsPicture", "keepsPictures"}}};
  // Names are compared by their beginnings, so "licence:" takes every licence button with it. A
  // new control needs an entry in its tab's list, and no name on another tab may begin with one of
  // these.
  std::erase_if(state->controls, [&](const auto& entry) {
    for (const std::string& p : prefixes.at(tab))
      if (entry.first.starts_with(p)) return true;
    return false;
  });
  // Covers the whole build, so nothing set while the widgets are made is taken for the user's
  // change.
  state->updating = true;
  state->shownLanguage = model().language();
  // Goes before `clearForm`, so that the list does not point to destroyed squares.
  if (tab == SettingsTab::picture) state->tileAreas.clear();
  clearForm(form);
  switch (tab) {
    case SettingsTab::general:
      buildGeneral(form);
      // Remembered so that the next refresh with the same licences leaves the tab as it is.
      state->shownLicences = model().licences();
      break;
    case SettingsTab::shortcuts: buildShortcuts(form); break;
    case SettingsTab::picture:
      buildPicture(form);
      state->shownFonts = model().fonts();
      state->shownSelection = model().pictureFont();
      state->shownGeneration = FontThumbnails::shared().generation();
      break;
  }
  gtk_widget_show_all(form);
  // Must follow the call that shows everything, because it hides the notes and buttons that do not
  // apply now.
  if (tab == SettingsTab::shortcuts) updateShortcuts();
  // Notes without text stay hidden.
  for (const char* name : {"padNote", "pictureNote", "fontNote"})
    if (auto it = state->controls.find(name); it != state->controls.end())
      gtk_widget_set_visible(it->second, *gtk_label_get_text(GTK_LABEL(it->second)) != '\0');
  state->updating = false;
}

// Brings a switch or picker in line with the model without running its change handler.
void setSwitch(const char* name, bool value) {
  auto it = state->controls.find(name);
  // A switch that was not built, such as the one for updates where there are none, is passed over.
  if (it == state->controls.end()) return;
  state->updating = true;
  gtk_switch_set_active(GTK_SWITCH(it->second), value);
  state->updating = false;
}

void modelChanged(SettingsModel::Field field) {
  if (!state) return;
  using F = SettingsModel::Field;
  SettingsModel& m = model();
  switch (field) {
    // A refresh announces the language even when it is the same. The comparison saves making all
    // three tabs again each time the window is shown.
    case F::language:
      // Every text of every tab follows the language.
      if (state->shownLanguage != m.language()) {
        // The first rebuild already records the new language, but the test has been passed by
        // then, so the other tabs follow in the same loop.
        for (SettingsTab tab : SettingsTab::allCases) rebuild(tab);
        // However the language changed, the tabs and the title follow it.
        SettingsWindow::relabel();
      }
      break;
    case F::licences:
      if (state->shownLicences != m.licences()) rebuild(SettingsTab::general);
      break;
    case F::startsAtLogin: setSwitch("startAtLogin", m.startsAtLogin()); break;
    case F::checksCode: setSwitch("checksCode", m.checksCode()); break;
    case F::checksSpelling: setSwitch("checksSpelling", m.checksSpelling()); break;
    case F::installsUpdates: setSwitch("installsUpdates", m.installsUpdates()); break;
    case F::previewsPicture: setSwitch("previewsPicture", m.previewsPicture()); break;
    case F::keepsPictures: {
      state->updating = true;
      if (auto it = state->controls.find("keepsPictures"); it != state->controls.end())
        gtk_combo_box_set_active_id(GTK_COMBO_BOX(it->second), std::string(Store::rawValue(m.keepsPictures())).c_str());
      state->updating = false;
      break;
    }
    // These four fields feed the same labels, buttons and notes, so a change in one of them brings
    // all the shortcut rows up to date.
    case F::shortcuts:
    case F::padProblem:
    case F::recording:
    case F::recordingProblem: updateShortcuts(); break;
    // Compares the finished list and not the found families alone: a family that was already known
    // changes nothing, while a new selection with the same list still needs the tab made again.
    case F::pictureFont:
    case F::families:
      if (m.fonts() != state->shownFonts || m.pictureFont() != state->shownSelection) rebuild(SettingsTab::picture);
      break;
    case F::fontProblem: {
      if (auto it = state->controls.find("fontNote"); it != state->controls.end()) setNote(it->second, m.fontProblem());
      break;
    }
  }
}

// A thumbnail arrived or the cache was emptied: only the tiles' squares are drawn again. A
// new generation (the window was shown) keeps the tiles' widgets: drawn again, each asks for
// its thumbnail, and a scrolled list opens again on the chosen font. Making the tab anew
// instead would lay out and style every control of it in the turn that first shows a tile.
void thumbnailsChanged() {
  if (!state) return;
  const int64_t generation = FontThumbnails::shared().generation();
  if (generation != state->shownGeneration) {
    state->shownGeneration = generation;
    if (GtkWidget* scroller = SettingsWindow::control("fontScroller")) {
      // Removing the mark lets the scroller's size handler move to the chosen font once more.
      g_object_set_data(G_OBJECT(scroller), "kavor-scrolled", nullptr);
      // Without a change of size GTK would have no reason to allocate again, and the handler would
      // not run.
      gtk_widget_queue_allocate(scroller);
    }
  }
  for (GtkWidget* area : state->tileAreas) gtk_widget_queue_draw(area);
}

// A shortcut being recorded ends when the window loses the keyboard or closes.
void stopRecording() {
  // Tests first, because the window also loses the keyboard or closes when nothing is being
  // recorded.
  if (model().recording()) state->recorder->stop();
}

void rescaleThumbnails() {
  FontThumbnails::shared().show(state->window ? gtk_widget_get_scale_factor(state->window) : 2);
}

// Every mouse press in the window while recording: a press outside the recording role's
// field ends it. The press goes on to whatever it was on.
gboolean pressHook(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  // TRUE keeps an emission hook installed; FALSE would remove it for good, so every way out of
  // this function returns TRUE.
  if (!state || !state->window || !model().recording()) return TRUE;
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
  // The hook hears presses on widgets in all of the program's windows. One in another window ends
  // the recording straight away.
  if (gtk_widget_get_toplevel(widget) != state->window) {
    state->recorder->stop();
    return TRUE;
  }
  std::optional<Shortcut> on;
  // Climbs from the pressed widget to the nearest one marked as a recorder's field. A press on the
  // clear button finds no role, because that button is the field's neighbour under the overlay and
  // not its child.
  for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
    if (int r = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "kavor-recorder")); r > 0) {
      on = Shortcut(static_cast<Shortcut::Value>(r - 1));
      break;
    }
  }
  // Without a role the press was outside every field; with one, the recorder can tell its own
  // field from another role's.
  state->recorder->mouseDown(on);
  return TRUE;
}

// The Alt keys held while the window has the keyboard: the right one is AltGr.
EvdevKeys::AltKeys alts;

// The modifiers of a key press as the key road reads them and the global hot keys grab them
// (EvdevKeys: Ctrl is control, Alt command, AltGr option), so that a recorded combination is
// the one that later fires.
KeyState shortcutState(uint32_t evdev, guint held) {
  auto key = EvdevKeys::keyEvent(evdev, held, alts);
  // A key that the tables do not know yields an empty state.
  return key ? KeyState(key->modifierFlags) : KeyState();
}

gboolean keyReleased(GtkWidget*, GdkEventKey* event, gpointer) {
  // Hardware key codes lie 8 above the evdev codes, so 38 becomes 30. Anything below 8 has no
  // evdev code and is skipped, which also keeps the subtraction from wrapping around.
  if (event->hardware_keycode >= 8) alts.note(event->hardware_keycode - 8u, event->state, false);
  return FALSE;
}

gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer) {
  const uint32_t evdev = event->hardware_keycode >= 8 ? event->hardware_keycode - 8 : 0;
  // Noted before the test for a recording, so that an Alt key already held when the recording
  // starts is known as the left or the right one.
  alts.note(evdev, event->state, true);
  if (!model().recording()) return FALSE;
  // Looked up with no modifiers held, as only the key's own code is wanted here; `shortcutState`
  // reads the modifiers.
  auto key = EvdevKeys::keyEvent(evdev, 0);
  if (!key) return TRUE;  // a key with no place in the key tables cannot be a shortcut
  // Modifier keys alone make no combination.
  if (event->is_modifier) return FALSE;
  // The logo key belongs to the desktop: no shortcut of ours is held with it.
  if (event->state & (GDK_MOD4_MASK | GDK_SUPER_MASK)) return FALSE;
  // The recorder's answer goes back to GTK, where TRUE ends the handling of the key and FALSE
  // passes it on.
  return state->recorder->key(key->keyCode, shortcutState(evdev, event->state));
}

// A taller tab grows the window downwards, which can take its lower rows off a low screen;
// the window then moves up as far as it must to end within the monitor's work area.
void keepOnScreen(GtkWidget* window) {
  // There is no GDK window until the widget is realized, and so nothing to move.
  GdkWindow* shown = gtk_widget_get_window(window);
  if (!shown) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(shown), shown);
  if (!monitor) return;
  GdkRectangle area, frame;
  gdk_monitor_get_workarea(monitor, &area);
  gdk_window_get_frame_extents(shown, &frame);
  // The highest position needed. In a work area from 0 to 1000, a frame 700 tall gets 300. A frame
  // taller than the area gets the area's top edge, so the header stays in reach.
  const int top = std::max(area.y, area.y + area.height - frame.height);
  // Leaves a window alone that already fits or that would have to move down. The move below causes
  // another configure event, and this test ends the round there.
  if (frame.y + frame.height <= area.y + area.height || top >= frame.y) return;
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window), &x, &y);
  // Only the difference is applied, because the frame's coordinates and the position GTK reports
  // need not be the same: a frame at 400 with a top of 300 moves up by 100.
  gtk_window_move(GTK_WINDOW(window), x, y - (frame.y - top));
}

// One tab's button in the header bar: the tab's symbol over its label, pressed while the tab
// is in front. A press brings its tab to the front.
GtkWidget* tabButton(SettingsTab tab, GtkWidget* group) {
  // The first button starts a radio group and the later ones join it, which keeps exactly one of
  // them pressed.
  GtkWidget* button = group ? gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(group)) : gtk_radio_button_new(nullptr);
  // Draws the radio button as an ordinary button, without the round mark.
  gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(button), FALSE);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(button, FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(box), 2);
  GtkWidget* icon = gtk_image_new_from_icon_name(tab.symbol(), GTK_ICON_SIZE_LARGE_TOOLBAR);
  GtkWidget* label = gtk_label_new(text(tab.label()).c_str());
  gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(button), box);
  gtk_widget_set_size_request(button, 76, -1);
  g_signal_connect(button, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer data) {
                     // The signal also comes from the button that is being released; only the one
                     // now pressed picks the page.
                     if (!gtk_toggle_button_get_active(b)) return;
                     const SettingsTab chosen(static_cast<SettingsTab::Value>(GPOINTER_TO_INT(data)));
                     gtk_stack_set_visible_child(GTK_STACK(state->stack), state->pages[chosen]);
                   }),
                   GINT_TO_POINTER(int(tab)));
  state->tabButtons[tab] = button;
  state->tabLabels[tab] = label;
  state->controls[std::string("tab:") + tab.name()] = button;
  return button;
}

void make() {
  // Set before anything is built, since the functions called below reach the window through
  // `state`.
  state = new Window();
  // Needed before the forms are filled: `shortcutControl` takes the texts of its buttons from the
  // recorder.
  state->recorder = std::make_unique<ShortcutRecorder>(model());
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = window;
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), ":close");
  GtkWidget* stack = gtk_stack_new();
  state->stack = stack;
  // Lets the stack be as tall as the tab in front and not as the tallest one.
  gtk_stack_set_vhomogeneous(GTK_STACK(stack), FALSE);
  gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_NONE);
  for (SettingsTab tab : SettingsTab::allCases) {
    GtkWidget* form = newForm();
    state->forms[tab] = form;
    gtk_stack_add_titled(GTK_STACK(stack), form, tab.name(), text(tab.label()).c_str());
    state->pages[tab] = form;
  }
  // The header bar holds the title, which names the tab in front, and under it the tabs'
  // buttons, each with its symbol and its label.
  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_margin_top(top, 4);
  gtk_widget_set_margin_bottom(top, 4);
  GtkWidget* title = gtk_label_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "title");
  gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
  state->title = title;
  state->controls["title"] = title;
  gtk_box_pack_start(GTK_BOX(top), title, FALSE, FALSE, 0);
  GtkWidget* switcher = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
  GtkWidget* group = nullptr;
  for (SettingsTab tab : SettingsTab::allCases) {
    // Each button is handed on as the group for the next; any member of a radio group will do.
    group = tabButton(tab, group);
    gtk_box_pack_start(GTK_BOX(switcher), group, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(top), switcher, FALSE, FALSE, 0);
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), top);
  gtk_window_set_titlebar(GTK_WINDOW(window), header);
  gtk_container_add(GTK_CONTAINER(window), stack);
  // The forms are filled before the signals and the observer below are connected, so none of those
  // handlers meets a half-built window.
  for (SettingsTab tab : SettingsTab::allCases) rebuild(tab);

  // Runs for a click on a tab button as well as for `select`. After a click the button is already
  // pressed, so setting it again does not start another round.
  g_signal_connect(stack, "notify::visible-child", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {
                     // The front tab's button is the pressed one, however the tab came to the front.
                     gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(state->tabButtons[SettingsWindow::selected()]),
                                                  TRUE);
                     SettingsWindow::relabel();
                     // The window takes the height of the tab in front.
                     if (state->window) gtk_window_resize(GTK_WINDOW(state->window), 1, 1);
                   }),
                   nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     keepOnScreen(w);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     SettingsWindow::close();
                     // TRUE keeps GTK from destroying the window, which is shown again later with
                     // its widgets.
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer) {
                     if (!gtk_window_is_active(w)) stopRecording();
                   }),
                   nullptr);
  g_signal_connect(window, "notify::scale-factor",
                   G_CALLBACK(+[](GtkWidget*, GParamSpec*, gpointer) { rescaleThumbnails(); }), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), nullptr);
  g_signal_connect(window, "key-release-event", G_CALLBACK(keyReleased), nullptr);
  // Hooked to the signal of every widget, because a press on a button is handled there and may not
  // reach the window's own handlers.
  g_signal_add_emission_hook(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), 0, pressHook, nullptr, nullptr);
  // The token is dropped, so the observer stays for the life of the process, as the window does.
  model().observe(modelChanged);
  FontThumbnails::shared().changed = thumbnailsChanged;
  gtk_widget_show_all(stack);
  gtk_widget_show_all(header);
  SettingsWindow::relabel();
}

}  // namespace

namespace SettingsWindow {

void show() {
  // Comes first so that a new window is built from current values. A window that exists already is
  // brought up to date through its observer.
  model().refresh();
  // Does not wait for the search: families found later arrive as a change of the model and rebuild
  // the picture tab if the list differs.
  model().detectFamilies();
  if (!state) make();
  updateShortcuts();  // also where the shortcuts work, which no field of the model tells
  gtk_widget_show(state->window);
  gtk_window_present(GTK_WINDOW(state->window));
  // Last, when the window is on a screen and its scale factor can be read.
  rescaleThumbnails();
}

bool isShown() { return state && state->window && gtk_widget_get_visible(state->window); }

void relabel() {
  if (!state) return;
  const Interface::Language stored = Store::language();
  // Only what changed is set, so a relabel in the same language lays nothing out again.
  for (SettingsTab tab : SettingsTab::allCases) {
    const std::string label = Interface::string(tab.label(), stored);
    if (label != gtk_label_get_text(GTK_LABEL(state->tabLabels[tab])))
      gtk_label_set_text(GTK_LABEL(state->tabLabels[tab]), label.c_str());
    // GTK returns the page's title as a new string, or null if it has none, so it is freed after
    // the comparison.
    gchar* shown = nullptr;
    gtk_container_child_get(GTK_CONTAINER(state->stack), state->pages[tab], "title", &shown, nullptr);
    if (!shown || label != shown)
      gtk_container_child_set(GTK_CONTAINER(state->stack), state->pages[tab], "title", label.c_str(), nullptr);
    g_free(shown);
  }
  const std::string title = Interface::string(selected().label(), stored);
  // This text belongs to GTK and is not freed here; it is null until a title has been set.
  const char* shownTitle = gtk_window_get_title(GTK_WINDOW(state->window));
  if (!shownTitle || title != shownTitle) gtk_window_set_title(GTK_WINDOW(state->window), title.c_str());
  if (title != gtk_label_get_text(GTK_LABEL(state->title))) gtk_label_set_text(GTK_LABEL(state->title), title.c_str());
}

GtkWidget* window() { return state ? state->window : nullptr; }

SettingsTab selected() {
  if (!state) return SettingsTab::general;
  GtkWidget* child = gtk_stack_get_visible_child(GTK_STACK(state->stack));
  for (SettingsTab tab : SettingsTab::allCases)
    if (state->pages[tab] == child) return tab;
  return SettingsTab::general;
}

void select(SettingsTab tab) {
  // Before the first show this does nothing, and the choice is not remembered. Otherwise the
  // stack's signal moves the pressed button and the title along.
  if (state) gtk_stack_set_visible_child_name(GTK_STACK(state->stack), tab.name());
}

// A rebuild of the tab destroys the widget behind the answer, so callers should look it up each
// time and not keep it.
GtkWidget* control(const std::string& name) {
  if (!state) return nullptr;
  auto it = state->controls.find(name);
  return it == state->controls.end() ? nullptr : it->second;
}

GtkWidget* licenceDialog() { return state ? state->licenceDialog : nullptr; }

void close() {
  if (!state) return;
  // Ends the recording while the window is still there, since the hot keys stay off for as long as
  // one is in progress.
  stopRecording();
  // The dialog's destroy handler resets the pointer, so a second close finds nothing to destroy.
  if (state->licenceDialog) gtk_widget_destroy(state->licenceDialog);
  gtk_widget_hide(state->window);
  // The cached thumbnails are let go with the window hidden; its tiles ask for them again when
  // they are next drawn.
  FontThumbnails::shared().clear();
}

}  // namespace SettingsWindow
}  // namespace kavor
