#include "plugins/unfinished_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/log.h"
#include "plugins/store.h"

namespace mavo {

bool UnfinishedFiles::is_temporary_name(const std::string& name) {
  // "." + the file's name + "." + six characters, as the writers make them.
  constexpr std::size_t kSuffix = 7;
  return name.size() > 1 + kSuffix && name.front() == '.' && name[name.size() - kSuffix] == '.';
}

bool UnfinishedFiles::add(const std::string& temp) {
  std::lock_guard lock(m_mutex);
  m_noted.push_back(temp);
  if (auto saved = save_locked(); !saved) {
    m_noted.pop_back();
    log_error("UnfinishedFiles", saved.error().message);
    return false;
  }
  return true;
}

void UnfinishedFiles::remove(const std::string& temp) {
  std::lock_guard lock(m_mutex);
  auto it = std::find(m_noted.begin(), m_noted.end(), temp);
  if (it == m_noted.end()) return;
  m_noted.erase(it);
  if (auto saved = save_locked(); !saved) log_error("UnfinishedFiles", saved.error().message);
}

void UnfinishedFiles::sweep() {
  std::lock_guard lock(m_mutex);
  std::ifstream in(m_record);
  if (!in) return;
  bool left = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || std::find(m_noted.begin(), m_noted.end(), line) != m_noted.end()) continue;
    const std::filesystem::path temp(line);
    // Only what has the shape of our own temporaries, by an absolute path: a
    // damaged note must not remove anything else.
    if (!temp.is_absolute() || !is_temporary_name(temp.filename().string())) continue;
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
      log_error("UnfinishedFiles", temp.string() + ": " + std::strerror(errno));
      left = true;
    }
  }
  in.close();
  // A temporary that could not be removed is tried again next time.
  if (!left)
    if (auto saved = save_locked(); !saved) log_error("UnfinishedFiles", saved.error().message);
}

Result<void> UnfinishedFiles::save_locked() {
  if (m_noted.empty()) {
    std::error_code ec;
    std::filesystem::remove(m_record, ec);
    if (ec) return fail(m_record.string() + ": " + ec.message());
    return {};
  }
  std::string text;
  for (const auto& temp : m_noted) text += temp + "\n";
  return write_atomically(m_record, text);
}

}  // namespace mavo
