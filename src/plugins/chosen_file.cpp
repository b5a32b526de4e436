#include "plugins/chosen_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/log.h"

namespace mavo {

ChosenFile::~ChosenFile() {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
}

Error ChosenFile::give_up(int err) {
  log_error("ChosenFile", m_path + ": " + std::strerror(err));
  m_failed = true;
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
  return fail("The file " + std::filesystem::path(m_path).filename().string() + " could not be saved.");
}

Result<void> ChosenFile::write(std::string_view text) {
  if (m_failed) return fail("The file " + std::filesystem::path(m_path).filename().string() + " could not be saved.");
  if (m_temp.empty()) {
    std::filesystem::path target(m_path);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return give_up(errno);
    m_fd = fd;
    m_temp = std::move(temp);
  }
  while (!text.empty()) {
    ssize_t n = ::write(m_fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(errno);
    text.remove_prefix(static_cast<std::size_t>(n));
    m_bytes += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<std::uint64_t> ChosenFile::finish() {
  if (m_temp.empty() || m_failed)
    if (auto started = write(""); !started) return started.error();
  // The data must be on disk before the name points at it.
  if (::fsync(m_fd) != 0) return give_up(errno);
  int fd = std::exchange(m_fd, -1);
  if (::close(fd) != 0) return give_up(errno);
  if (::rename(m_temp.c_str(), m_path.c_str()) != 0) return give_up(errno);
  m_temp.clear();
  return m_bytes;
}

void ChosenFiles::admit(const std::string& window, const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_paths[window] = path;
}

Result<std::unique_ptr<ChosenFile>> ChosenFiles::take(const std::string& window, const std::string& path) {
  std::lock_guard lock(m_mutex);
  auto it = m_paths.find(window);
  if (it == m_paths.end() || it->second != path)
    return fail("Mavo may only write the file you have just chosen in the save dialog.", 403);
  m_paths.erase(it);
  return std::make_unique<ChosenFile>(path);
}

}  // namespace mavo
