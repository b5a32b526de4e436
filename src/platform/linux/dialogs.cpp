// File dialogs: GTK's file chooser, shown without a nested main loop; the
// answer comes from its "response" signal.
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "platform/dialogs.h"
#include "platform/linux/gobject_ptr.h"

namespace mavo::platform {
namespace {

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
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    gtk::GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (file) path = file.get();
  }
  DialogDone done = std::move(pending->done);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees pending through the closure's notifier
  if (done) done(std::move(path));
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
    GtkWidget* dialog = gtk_file_chooser_dialog_new(d.title.empty() ? "Open" : d.title.c_str(), nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    add_filters(GTK_FILE_CHOOSER(dialog), d.filters);
    show(dialog, std::move(done));
  }

  void save_file(const SaveDialog& d, DialogDone done) override {
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Save", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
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
