#include "plugins/chosen_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "core/log.h"
#include "plugins/store.h"

namespace mavo {
namespace {

std::string folder_of(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// ".<name>.XXXXXX", the shape UnfinishedFiles knows as ours.
std::string temporary_beside(const std::string& path) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(6, ' ');
  for (auto& c : suffix) c = kLetters[pick(random)];
  const std::filesystem::path target(path);
  return (target.parent_path() / ("." + target.filename().string() + "." + suffix)).string();
}

// What a file made now gets: 0666 less the umask, read without changing it
// (umask() would change it for every thread at once).
mode_t new_file_mode() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Umask:")) return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 0600;
}

// The mode of the regular file at path, if there is one.
std::optional<mode_t> mode_of_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 0777;
}

}  // namespace

std::string chosen_file_failure(const std::string& path, int err) {
  const std::filesystem::path target(path);
  // No folder is made for a chosen file: the one chosen must still be there.
  if (err == ENOENT || err == ENOTDIR)
    return "The file " + target.filename().string() + " could not be saved because the folder " + folder_of(path) +
           " does not exist any more. Choose another folder, then try again.";
  return write_failure(target, err);
}

ChosenFile::~ChosenFile() { drop_temp(); }

void ChosenFile::drop_temp() {
  if (m_fd >= 0) ::close(m_fd);  // an unnamed file is gone with its last descriptor
  m_fd = -1;
  m_open = false;
  if (m_temp.empty()) return;
  ::unlink(m_temp.c_str());
  if (m_options.unfinished) m_options.unfinished->remove(m_temp);
  m_temp.clear();
}


Error ChosenFile::give_up(int err) {
  log_error("ChosenFile", m_path + ": " + std::strerror(err));
  m_failed = true;
  drop_temp();
  m_error = fail(chosen_file_failure(m_path, err));
  return *m_error;
}

Result<void> ChosenFile::make_named(const std::function<int(const std::string&)>& make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_beside(m_path);
    // Noted first, so that a kill right after it was made still finds it. An
    // unwritable note costs only that: the export goes on.
    if (m_options.unfinished && !m_options.unfinished->add(temp))
      log_error("ChosenFile", "the temporary " + temp + " is not noted");
    if (make(temp) == 0) {
      m_temp = std::move(temp);
      return {};
    }
    const int err = errno;
    if (m_options.unfinished) m_options.unfinished->remove(temp);
    if (err != EEXIST) return give_up(err);
  }
  return give_up(EEXIST);
}

Result<void> ChosenFile::open_temp() {
  const std::string folder = folder_of(m_path);
  if (m_options.unnamed) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      m_fd = fd;
      m_open = true;
      return {};
    }
    // These say the file system (or the kernel) has no unnamed files.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return give_up(errno);
  }
  // A named temporary can be read by whoever may look into the folder: from
  // its making it is no more open than the file it replaces, and private
  // when there is none (a new file gets its own mode at the end).
  const mode_t mode = mode_of_file(m_path).value_or(0600);
  auto made = make_named([this, mode](const std::string& temp) {
    m_fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    return m_fd >= 0 ? 0 : -1;
  });
  if (!made) return made;
  m_open = true;
  return {};
}

Result<void> ChosenFile::write(std::string_view text) {
  if (m_failed) return *m_error;
  if (!m_open)
    if (auto opened = open_temp(); !opened) return opened;
  while (!text.empty()) {
    ssize_t n = ::write(m_fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(errno);
    text.remove_prefix(static_cast<std::size_t>(n));
    m_bytes += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<void> ChosenFile::name_unnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
  auto link_to = [&self](const std::string& name) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  };
  // A new file takes its name at once, with no moment under a second one.
  if (link_to(m_path) == 0) return {};
  if (errno != EEXIST) return give_up(errno);
  // A link never replaces: the one that does goes through a hidden name.
  if (auto made = make_named(link_to); !made) return made;
  return {};
}

Result<std::uint64_t> ChosenFile::finish() {
  if (!m_open || m_failed)
    if (auto started = write(""); !started) return started.error();
  // The data must be on disk before the name points at it.
  if (::fsync(m_fd) != 0) return give_up(errno);
  // A replaced file keeps who may read it; a new one has 0666 less the umask
  // (an unnamed file has it from its making, a named temporary now).
  const std::optional<mode_t> replaced = mode_of_file(m_path);
  if (replaced || !m_temp.empty())
    if (::fchmod(m_fd, replaced.value_or(new_file_mode())) != 0)
      log_error("ChosenFile", m_path + ": its mode is not kept: " + std::strerror(errno));
  if (m_temp.empty())
    if (auto named = name_unnamed(); !named) return named.error();
  if (!m_temp.empty()) {
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) return give_up(errno);
    if (m_options.unfinished) m_options.unfinished->remove(m_temp);
    m_temp.clear();
  }
  int fd = std::exchange(m_fd, -1);
  m_open = false;
  if (::close(fd) != 0) return give_up(errno);
  // The new name itself is on disk only once its folder is.
  int folder = ::open(folder_of(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    const bool synced = ::fsync(folder) == 0 || errno == EINVAL;  // EINVAL: a folder that cannot be synced
    const int err = errno;
    ::close(folder);
    if (!synced) return give_up(err);
  }
  return m_bytes;
}

void ChosenFiles::sweep_later(Runtime& runtime) {
  if (!m_unfinished) return;
  // One sweep at a time, and one more asked for behind it; others would find the same notes.
  static constexpr LongKind kSweep{"unfinished files", 1, 1};
  try {
    (void)runtime.spawn_long(kSweep, [unfinished = m_unfinished] { unfinished->sweep(); });
  } catch (const std::exception& e) {
    log_error("ChosenFiles", std::string("the sweep of unfinished files did not start: ") + e.what());
  }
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
  return std::make_unique<ChosenFile>(path, ChosenFile::Options{m_unfinished});
}

}  // namespace mavo
