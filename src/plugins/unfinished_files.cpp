#include "plugins/unfinished_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/log.h"
#include "plugins/store.h"

namespace mavo {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

bool UnfinishedFiles::is_temporary_name(const std::string& name) {
  // "." + the file's name + "." + six characters, as the writers make them.
  constexpr std::size_t kSuffix = 7;
  return name.size() > 1 + kSuffix && name.front() == '.' && name[name.size() - kSuffix] == '.';
}

int UnfinishedFiles::remove_temporary(const std::string& temp) {
  if (::unlink(temp.c_str()) == 0) return 0;
  const int err = errno;
  if (err != ENOENT) return err;
  // Not there because its folder is not: a file system not mounted now,
  // which may bring the file back.
  struct stat folder {};
  const std::string parent = std::filesystem::path(temp).parent_path().string();
  if (::stat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return ENOENT;
  return 0;
}

void UnfinishedFiles::load_locked() {
  if (m_loaded) return;
  m_loaded = true;
  std::ifstream in(m_record);
  for (std::string line; std::getline(in, line);) {
    const std::filesystem::path temp(line);
    // Only what has the shape of our own temporaries, by an absolute path: a
    // damaged note must not remove anything else.
    if (!temp.is_absolute() || !is_temporary_name(temp.filename().string()) || contains(m_left, line)) continue;
    m_left.push_back(line);
  }
}

bool UnfinishedFiles::add(const std::string& temp) {
  // A note is a line: a folder with a line break in its name would split it
  // into two, the second of which could name a file of another folder.
  if (temp.find('\n') != std::string::npos) {
    log_error("UnfinishedFiles", "a temporary whose folder has a line break in its name is not noted");
    return false;
  }
  std::lock_guard lock(m_mutex);
  load_locked();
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
  load_locked();
  auto it = std::find(m_noted.begin(), m_noted.end(), temp);
  if (it == m_noted.end()) return;
  m_noted.erase(it);
  if (auto saved = save_locked(); !saved) log_error("UnfinishedFiles", saved.error().message);
}

void UnfinishedFiles::sweep() {
  std::vector<std::string> left;
  {
    std::lock_guard lock(m_mutex);
    load_locked();
    if (m_sweeping) return;
    m_sweeping = true;
    left = m_left;
  }
  // Without the lock: a file on a stalled file system holds up this sweep only.
  for (const auto& temp : left) {
    const int err = m_remove(temp);
    std::lock_guard lock(m_mutex);
    if (err != 0) {
      log_error("UnfinishedFiles", temp + ": " + std::strerror(err) + "; tried again at the next sweep");
      continue;
    }
    m_left.erase(std::find(m_left.begin(), m_left.end(), temp));
    if (auto saved = save_locked(); !saved) log_error("UnfinishedFiles", saved.error().message);
  }
  std::lock_guard lock(m_mutex);
  m_sweeping = false;
}

Result<void> UnfinishedFiles::save_locked() {
  if (m_left.empty() && m_noted.empty()) {
    std::error_code ec;
    std::filesystem::remove(m_record, ec);
    if (ec) return fail(m_record.string() + ": " + ec.message());
    return {};
  }
  std::string text;
  for (const auto& list : {&m_left, &m_noted})
    for (const auto& temp : *list) text += temp + "\n";
  return write_atomically(m_record, text);
}

}  // namespace mavo
