#pragma once
// Named temporaries that a chosen file passes through, noted in a small file
// of the program's own before each is made and struck off once it has taken
// its name or is gone. A process killed in between leaves the note, and a
// later sweep removes what it names: nothing of the user's data stays hidden
// beside the file she chose. A note is struck off only once its file is gone
// for sure: one that could not be removed, or whose folder is not there (a
// share or a stick not mounted now), is tried again at the next sweep.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"

namespace mavo {

// Managed state. Every method may be called from any thread.
class UnfinishedFiles {
 public:
  // Removes one noted temporary: 0 once it is gone (removed, or not there in
  // a folder that is), else the errno that keeps it noted. May block for as
  // long as the file system it lies on does.
  using Remove = std::function<int(const std::string& temp)>;
  static int remove_temporary(const std::string& temp);

  explicit UnfinishedFiles(std::filesystem::path record, Remove remove = remove_temporary)
      : m_record(std::move(record)), m_remove(std::move(remove)) {}

  // Blocks on the disk of the record. Notes temp before it is made. False
  // when the note could not be written.
  bool add(const std::string& temp);
  // Blocks on the disk of the record. Strikes temp off once it is renamed or removed.
  void remove(const std::string& temp);
  // Blocks on the disks the notes name. Removes every temporary an earlier
  // run left, striking off each one that is gone. Nothing else waits for it
  // meanwhile: add and remove go on, and a sweep asked for while one runs
  // returns at once.
  void sweep();

  // Whether name has the shape of the temporaries Mavo makes: ".<name>.XXXXXX".
  static bool is_temporary_name(const std::string& name);

 private:
  // With m_mutex held.
  void load_locked();
  Result<void> save_locked();

  const std::filesystem::path m_record;
  const Remove m_remove;
  std::mutex m_mutex;
  bool m_loaded = false;               // what earlier runs left has been read from the record
  bool m_sweeping = false;
  std::vector<std::string> m_left;     // earlier runs' temporaries, still to remove
  std::vector<std::string> m_noted;    // this run's, until they have their name
};

}  // namespace mavo
