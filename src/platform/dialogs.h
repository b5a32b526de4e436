#pragma once
// The system's file dialogs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mavo::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
  bool applications = false;            // also admit launchable files (desktop entries, executables)
};

struct OpenDialog {
  std::string title;
  std::vector<FileFilter> filters;
};

struct SaveDialog {
  std::string default_path;  // a file name (shown in the documents folder), or a path whose folder is shown
  std::vector<FileFilter> filters;
};

using DialogDone = std::function<void(std::optional<std::string>)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Main thread. Shows the dialog without blocking the loop; done runs once on the
  // main thread with the chosen absolute path, or nothing when cancelled.
  virtual void open_file(const OpenDialog& dialog, DialogDone done) = 0;
  virtual void save_file(const SaveDialog& dialog, DialogDone done) = 0;
};

std::unique_ptr<Dialogs> make_dialogs();

}  // namespace mavo::platform
