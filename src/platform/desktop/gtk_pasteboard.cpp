/*
 * Puts items on the desktop clipboard and serves their bytes when another program asks for them.
 * Writing builds one block that holds the items and a list of target names, and hands it to GTK
 * together with two callbacks: one answers requests, the other frees the block when ownership
 * ends. The block shares the pasteboard's state, so it can outlive the pasteboard object. The
 * state points back at the block only while GTK holds it, which is how the items can be read back.
 */
#include "platform/desktop/gtk_pasteboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

namespace kavor {

namespace {

const char* uriList = "text/uri-list";
const char* gnomeFiles = "x-special/gnome-copied-files";

// The contents one clipboard ownership serves; GTK holds it until another owner takes over.
struct Served {
  std::shared_ptr<GtkPasteboard::State> state;
  std::vector<PasteboardItem> items;
  std::vector<std::string> targets;  // by target info number
};

std::string uriOf(const std::filesystem::path& file) {
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

}  // namespace

struct GtkPasteboard::State {
  GtkClipboard* clipboard = nullptr;
  Served* current = nullptr;  // owned by GTK's clipboard while set
};

namespace {

void serve(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* served = static_cast<Served*>(data);
  if (info >= served->targets.size()) return;
  const std::string& target = served->targets[info];
  const GdkAtom atom = gdk_atom_intern(target.c_str(), FALSE);
  if (target == uriList || target == gnomeFiles) {
    std::string text = target == gnomeFiles ? "copy" : "";
    for (const auto& item : served->items) {
      if (!item.file) continue;
      if (target == gnomeFiles) {
        text += "\n" + uriOf(*item.file);
      } else {
        text += uriOf(*item.file) + "\r\n";
      }
    }
    gtk_selection_data_set(selection, atom, 8, reinterpret_cast<const guchar*>(text.data()),
                           static_cast<gint>(text.size()));
    return;
  }
  for (const auto& item : served->items) {
    if (const auto* bytes = item.find(target)) {
      gtk_selection_data_set(selection, atom, 8, bytes->data(), static_cast<gint>(bytes->size()));
      return;
    }
  }
}

void release(GtkClipboard*, gpointer data) {
  auto* served = static_cast<Served*>(data);
  // A newer block may already be the current one, so only the block's own pointer is cleared.
  if (served->state->current == served) served->state->current = nullptr;
  delete served;
}

}  // namespace

GtkPasteboard::GtkPasteboard() : state_(std::make_shared<State>()) {
  state_->clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// The served contents stay with GTK until another owner takes the clipboard.
GtkPasteboard::~GtkPasteboard() = default;

void GtkPasteboard::clearContents() {
  // Clearing makes GTK call release, which deletes the block, so the pointer must not be used
  // afterwards.
  if (state_->current) gtk_clipboard_clear(state_->clipboard);
  state_->current = nullptr;
}

bool GtkPasteboard::writeObjects(std::vector<PasteboardItem> items) {
  auto* served = new Served{state_, std::move(items), {}};
  bool files = false;
  for (const auto& item : served->items) {
    files = files || item.file.has_value();
    for (const auto& type : item.types()) {
      if (std::find(served->targets.begin(), served->targets.end(), type) == served->targets.end()) {
        served->targets.push_back(type);
      }
    }
  }
  if (files) {
    served->targets.push_back(uriList);
    served->targets.push_back(gnomeFiles);
  }
  // Built once the target list is complete: the entries point into its strings, which could move
  // if the list grew.
  std::vector<GtkTargetEntry> entries;
  for (size_t i = 0; i < served->targets.size(); ++i) {
    entries.push_back(GtkTargetEntry{const_cast<gchar*>(served->targets[i].c_str()), 0, static_cast<guint>(i)});
  }
  if (entries.empty()) {
    delete served;
    return true;
  }
  if (!gtk_clipboard_set_with_data(state_->clipboard, entries.data(), static_cast<guint>(entries.size()), serve,
                                   release, served)) {
    // When GTK refuses the data it ignores both callbacks, so the block is still ours to delete.
    delete served;
    return false;
  }
  state_->current = served;
  gtk_clipboard_set_can_store(state_->clipboard, entries.data(), static_cast<gint>(entries.size()));
  return true;
}

std::vector<PasteboardItem> GtkPasteboard::items() const {
  return state_->current ? state_->current->items : std::vector<PasteboardItem>{};
}

}  // namespace kavor
