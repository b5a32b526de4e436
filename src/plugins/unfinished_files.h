#pragma once
// Named temporaries that a chosen file passes through, noted in a small file
// of the program's own before each is made and struck off once it has taken
// its name or is gone. A process killed in between leaves the note, and the
// next start (or the next export) removes what it names: nothing of the
// user's data stays hidden beside the file she chose.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"

namespace mavo {

// Managed state. Every method may be called from any thread; each blocks on the disk.
class UnfinishedFiles {
 public:
  explicit UnfinishedFiles(std::filesystem::path record) : m_record(std::move(record)) {}

  // Notes temp before it is made. False when the note could not be written.
  bool add(const std::string& temp);
  // Strikes temp off once it is renamed or removed.
  void remove(const std::string& temp);
  // Removes every temporary a note names and that is still there, then the notes.
  void sweep();

  // Whether name has the shape of the temporaries Mavo makes: ".<name>.XXXXXX".
  static bool is_temporary_name(const std::string& name);

 private:
  Result<void> save_locked();

  std::filesystem::path m_record;
  std::mutex m_mutex;
  std::vector<std::string> m_noted;
};

}  // namespace mavo
