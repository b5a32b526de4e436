// File dialogs: GTK's file chooser, shown without a nested main loop; the
// answer comes from its "response" signal.
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include "platform/dialogs.h"
#include "platform/linux/gobject_ptr.h"

// A button that answers at once when the keyboard activates it. GTK's own
// shows itself pressed for a quarter of a second before it acts, and Enter in
// a file chooser activates its accept button twice on the way to an answer
// (once for the name typed, once more after the chooser has checked it):
// half a second between the user's Enter and the dialog's answer.
struct QuickButton {
  GtkButton parent;
};
struct QuickButtonClass {
  GtkButtonClass parent_class;
};
G_DEFINE_TYPE(QuickButton, mavo_quick_button, GTK_TYPE_BUTTON)
static void mavo_quick_button_activate(GtkButton* button) { gtk_button_clicked(button); }
static void mavo_quick_button_class_init(QuickButtonClass* klass) {
  GTK_BUTTON_CLASS(klass)->activate = &mavo_quick_button_activate;
}
static void mavo_quick_button_init(QuickButton*) {}

namespace mavo::platform {
namespace {

// A file chooser whose buttons are Cancel and the quick accept button.
GtkWidget* chooser_dialog(const char* title, GtkFileChooserAction action, const char* accept) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr, action, nullptr, nullptr);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  GtkWidget* button = GTK_WIDGET(g_object_new(mavo_quick_button_get_type(), "label", accept, "use-underline", TRUE, nullptr));
  gtk_widget_set_can_default(button, TRUE);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, GTK_RESPONSE_ACCEPT);  // takes the floating reference
  gtk_widget_show(button);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return dialog;
}

gboolean launchable(const GtkFileFilterInfo* info, gpointer) {
  // Desktop entries come through their pattern; here the executables.
  return info->filename && g_file_test(info->filename, G_FILE_TEST_IS_EXECUTABLE) &&
         !g_file_test(info->filename, G_FILE_TEST_IS_DIR);
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      std::string upper = ext;
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
      gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    if (f.applications) {
      gtk_file_filter_add_pattern(filter, "*.desktop");
      gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, &launchable, nullptr, nullptr);
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// The user's documents folder as `xdg-user-dir DOCUMENTS` names it (user-dirs.dirs),
// or the home folder when none is set or it does not exist.
std::string documents_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

struct Pending {
  DialogDone done;
  bool answered = false;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (std::exchange(pending->answered, true)) return;  // the dialog is on its way out
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    gtk::GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (file) path = file.get();
  }
  DialogDone done = std::move(pending->done);
  // Out of sight at once, and torn down only after the answer has gone out
  // (the main loop's queue runs at the default idle priority): the chooser's
  // teardown takes up to a tenth of a second.
  gtk_widget_hide(GTK_WIDGET(dialog));
  if (done) done(std::move(path));
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer widget) {
        gtk_widget_destroy(GTK_WIDGET(widget));  // frees pending through the closure's notifier
        return G_SOURCE_REMOVE;
      },
      dialog, nullptr);
}

void show(GtkWidget* dialog, DialogDone done) {
  auto pending = std::make_unique<Pending>(Pending{std::move(done)});
  g_signal_connect_data(dialog, "response", G_CALLBACK(&on_response), pending.release(),
                        [](gpointer p, GClosure*) { std::unique_ptr<Pending>(static_cast<Pending*>(p)); },
                        GConnectFlags(0));
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

class GtkDialogs final : public Dialogs {
 public:
  void open_file(const OpenDialog& d, DialogDone done) override {
    GtkWidget* dialog = chooser_dialog(d.title.empty() ? "Open" : d.title.c_str(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
    add_filters(GTK_FILE_CHOOSER(dialog), d.filters);
    show(dialog, std::move(done));
  }

  void save_file(const SaveDialog& d, DialogDone done) override {
    GtkWidget* dialog = chooser_dialog("Save", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, d.filters);
    // A bare name opens in the documents folder, not in the folder Mavo was started from.
    std::string folder = documents_folder();
    if (!d.default_path.empty()) {
      gtk::GCharPtr dir(g_path_get_dirname(d.default_path.c_str()));
      gtk::GCharPtr base(g_path_get_basename(d.default_path.c_str()));
      if (d.default_path.find('/') != std::string::npos && g_file_test(dir.get(), G_FILE_TEST_IS_DIR))
        folder = dir.get();
      gtk_file_chooser_set_current_name(chooser, base.get());
    }
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    show(dialog, std::move(done));
  }
};

}  // namespace

std::unique_ptr<Dialogs> make_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace mavo::platform
