#pragma once
// The one file each page may write: the path its save dialog has just given.
// Its text goes to a file without a name in the same folder (O_TMPFILE),
// which is given the name only once the whole text is on disk: a crash, a
// kill or a failure leaves the file that stood under that name as it was,
// and nothing beside it. Where the file system has no unnamed files, a
// hidden temporary beside it takes their place, noted in UnfinishedFiles so
// that one a killed process left is removed at the next start.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "plugins/unfinished_files.h"
#include "shell/runtime.h"

namespace mavo {

// The sentence for a write of the chosen path that failed with err: the
// cause, the folder, and what to do about it.
std::string chosen_file_failure(const std::string& path, int err);

// A chosen file being written. One thread at a time.
class ChosenFile {
 public:
  struct Options {
    std::shared_ptr<UnfinishedFiles> unfinished;  // where named temporaries are noted; none: not noted
    bool unnamed = true;                          // false: always a named temporary, as without O_TMPFILE
  };
  explicit ChosenFile(std::string path) : ChosenFile(std::move(path), Options{}) {}
  ChosenFile(std::string path, Options options) : m_path(std::move(path)), m_options(std::move(options)) {}
  ~ChosenFile();  // what an unfinished file wrote is removed
  ChosenFile(const ChosenFile&) = delete;
  ChosenFile& operator=(const ChosenFile&) = delete;

  // Blocks on the disk. Adds text; after a failure nothing more is written.
  Result<void> write(std::string_view text);
  // Blocks on the disk. Puts the file in place under its name, with the mode
  // of the file it replaces (or 0666 less the umask for a new one), and syncs
  // the folder; its size in bytes.
  Result<std::uint64_t> finish();
  const std::string& path() const { return m_path; }

 private:
  Result<void> open_temp();
  Result<void> name_unnamed();
  Result<void> make_named(const std::function<int(const std::string&)>& make);
  void drop_temp();
  Error give_up(int err);

  std::string m_path;
  Options m_options;
  std::string m_temp;     // the named temporary, while there is one
  bool m_open = false;    // a temporary, named or not, holds the text so far
  int m_fd = -1;
  std::uint64_t m_bytes = 0;
  bool m_failed = false;
  std::optional<Error> m_error;  // the sentence of the failure that ended it
};

// Managed state: the path each window's save dialog last gave, until it is written.
class ChosenFiles {
 public:
  explicit ChosenFiles(std::shared_ptr<UnfinishedFiles> unfinished = nullptr) : m_unfinished(std::move(unfinished)) {}
  // Any thread. The page in window may now write path, once.
  void admit(const std::string& window, const std::string& path);
  // Any thread. The file to write path with, when window's dialog gave it;
  // the admission is then used up.
  Result<std::unique_ptr<ChosenFile>> take(const std::string& window, const std::string& path);
  // Any thread. Removes the temporaries a killed process left, on a thread
  // of its own: a note that names a file on a stalled file system (a network
  // share) holds up nothing else, the start of the windows least of all.
  void sweep_later(Runtime& runtime);

 private:
  std::shared_ptr<UnfinishedFiles> m_unfinished;
  std::mutex m_mutex;
  std::map<std::string, std::string> m_paths;
};

}  // namespace mavo
