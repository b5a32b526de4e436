#pragma once
// The one file each page may write: the path its save dialog has just given.
// Its text goes to a temporary file beside it, which takes the name only once
// the whole text is on disk, so a crash or a failure leaves the file that
// stood under that name as it was.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.h"

namespace mavo {

// A chosen file being written. One thread at a time.
class ChosenFile {
 public:
  explicit ChosenFile(std::string path) : m_path(std::move(path)) {}
  ~ChosenFile();  // what an unfinished file wrote is removed
  ChosenFile(const ChosenFile&) = delete;
  ChosenFile& operator=(const ChosenFile&) = delete;

  // Blocks on the disk. Adds text; after a failure nothing more is written.
  Result<void> write(std::string_view text);
  // Blocks on the disk. Puts the file in place under its name; its size in bytes.
  Result<std::uint64_t> finish();
  const std::string& path() const { return m_path; }

 private:
  Error give_up(int err);

  std::string m_path;
  std::string m_temp;  // empty until the first write
  int m_fd = -1;
  std::uint64_t m_bytes = 0;
  bool m_failed = false;
};

// Managed state: the path each window's save dialog last gave, until it is written.
class ChosenFiles {
 public:
  // Any thread. The page in window may now write path, once.
  void admit(const std::string& window, const std::string& path);
  // Any thread. The file to write path with, when window's dialog gave it;
  // the admission is then used up.
  Result<std::unique_ptr<ChosenFile>> take(const std::string& window, const std::string& path);

 private:
  std::mutex m_mutex;
  std::map<std::string, std::string> m_paths;
};

}  // namespace mavo
