#include "plugins/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/log.h"
#include "plugins/args.h"
#include "shell/app.h"

namespace mavo {
namespace {

constexpr const char* kChangeEvent = "plugin:store://change";

Error write_error(const std::filesystem::path& path, int err) {
  log_error("write_atomically", path.string() + ": " + std::strerror(err));
  return fail(write_failure(path, err));
}

}  // namespace

std::string write_failure(const std::filesystem::path& path, int err) {
  const std::string folder = path.parent_path().string();
  const std::string because = "The file " + path.filename().string() + " could not be saved because ";
  switch (err) {
    case EROFS:
      return because + "the folder " + folder + " is on a read-only file system. Make it writable, then try again.";
    case ENOSPC:
      return because + "the disk that holds " + folder + " is full. Free some space on it, then try again.";
    case EDQUOT:
      return because + "your disk quota for " + folder + " is used up. Free some space, then try again.";
    case EACCES:
    case EPERM:
      return because + "Mavo may not write in the folder " + folder +
             " (permission denied). Give your user write permission on it, then try again.";
    case EISDIR:  // the rename found a folder where the file goes
      return because + "a folder of that name is in its place in " + folder + ". Move that folder away, then try again.";
    case ENOENT:
    case ENOTDIR:
      return because + "the folder " + folder +
             " does not exist and could not be made. Check that its parent folders can be written to, then try again.";
    default:
      return "The file " + path.filename().string() + " could not be saved in the folder " + folder + ": " +
             std::strerror(err) + ". Check that the folder can be written to, then try again.";
  }
}

Result<void> write_atomically(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return write_error(path, errno);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return write_error(path, err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the name points at it.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return write_error(path, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return write_error(path, err);
  }
  return {};
}

namespace {

// The members of the stored settings object and the kind each has in the
// pages' settings schema. One of them of another kind means the file is not
// one Mavo wrote: read as it is, the pages would put their defaults in its
// place without a word (the setup wizard, for a flag that is not a boolean).
using KindTest = bool (json::*)() const noexcept;
const std::array<std::pair<const char*, KindTest>, 17> kSettingsKinds{{
    {"version", &json::is_number},     {"onboardingComplete", &json::is_boolean}, {"ai", &json::is_object},
    {"personality", &json::is_object}, {"memory", &json::is_object},              {"voice", &json::is_object},
    {"translation", &json::is_object}, {"awareness", &json::is_object},           {"reminders", &json::is_object},
    {"screen", &json::is_object},      {"proactive", &json::is_object},           {"tools", &json::is_object},
    {"companion", &json::is_object},   {"search", &json::is_object},              {"sleep", &json::is_object},
    {"shortcuts", &json::is_object},   {"privacy", &json::is_object},
}};

// Why the stored settings object cannot be the pages' settings; nothing when it can.
std::optional<std::string> settings_fault(const json& entries) {
  auto it = entries.find(StoreState::kSettingsKey);
  if (it == entries.end()) return std::nullopt;
  if (!it->is_object()) return "the settings are not an object";
  for (const auto& [key, is_kind] : kSettingsKinds)
    if (auto member = it->find(key); member != it->end() && !((*member).*is_kind)())
      return std::string("settings member ") + key + " is of the wrong kind";
  return std::nullopt;
}

// The file's JSON object, or nothing when it is not one (the reason is logged).
// No more than the store could ever have written is read.
std::optional<json> read_object(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {  // a folder, a device, a link that leads nowhere
    log_error("StoreState::load", path.string() + ": not a regular file");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text;
  std::array<char, 65536> piece;
  while (in) {
    in.read(piece.data(), piece.size());
    text.append(piece.data(), static_cast<std::size_t>(in.gcount()));
    if (text.size() > StoreState::kMaxFileBytes) {
      log_error("StoreState::load", path.string() + ": larger than any settings file Mavo writes");
      return std::nullopt;
    }
  }
  if (!in.is_open() || in.bad()) {
    log_error("StoreState::load", path.string() + ": cannot be read");
    return std::nullopt;
  }
  try {
    json parsed = parse_page_json(text);
    if (!parsed.is_object()) {
      log_error("StoreState::load", path.string() + ": not a JSON object");
    } else if (auto fault = settings_fault(parsed)) {
      log_error("StoreState::load", path.string() + ": " + *fault);
    } else {
      return parsed;
    }
  } catch (const std::exception& e) {
    log_error("StoreState::load", path.string() + ": " + e.what());
  }
  return std::nullopt;
}

// Renames path to "<name>.damaged-<time>" beside it, never over another file;
// the new path, or nothing when it could not be moved.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& path, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path.filename().string() + ".damaged-" + stamp;
  for (int n = 1; n <= 9; ++n) {
    auto target = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno != EEXIST) {
      log_error("StoreState::set_aside", target.string() + ": " + std::strerror(errno));
      return std::nullopt;
    }
  }
  log_error("StoreState::set_aside", base + ": every name is taken");
  return std::nullopt;
}

// Whether name is one of write_atomically's temporaries for file_name:
// "." + file_name + "." and the six letters or digits mkstemp puts there.
bool is_temporary_of(const std::string& name, const std::string& file_name) {
  const std::string prefix = "." + file_name + ".";
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A save cut short (the program killed between the temporary's creation and
// its rename) leaves the temporary behind. Only one copy of Mavo runs, and it
// has saved nothing yet when it first reads the file, so every such file is a
// leftover.
void remove_stale_temporaries(const std::filesystem::path& file) {
  std::error_code ec;
  const std::string own = file.filename().string();
  for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (!is_temporary_of(name, own) || it->symlink_status(type_ec).type() != std::filesystem::file_type::regular) continue;
    if (std::error_code gone; !std::filesystem::remove(it->path(), gone) && gone)
      log_error("StoreState::load", name + ": " + gone.message());
  }
}

}  // namespace

Result<void> StoreState::ensure_loaded() {
  if (m_loaded) return {};
  remove_stale_temporaries(file());
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(file(), ec);
  if (status.type() == std::filesystem::file_type::not_found) {  // a first start: nothing stored yet
    m_loaded = true;
    return {};
  }
  if (auto parsed = ec ? std::nullopt : read_object(file())) {
    m_entries = std::move(*parsed);
    m_loaded = true;
    return {};
  }
  // The damaged file stays for the user, out of the way of the next save.
  auto kept = set_aside(file(), m_clock());
  if (!kept) return fail("The settings file settings.json is damaged and could not be read.");
  m_notice = "Mavo's settings file was damaged, so Mavo started with its default settings. The old file was kept as " +
             kept->string() + ".";
  m_loaded = true;
  return {};
}

std::optional<std::string> StoreState::damaged_notice() {
  std::lock_guard lock(m_mutex);
  (void)ensure_loaded();
  return m_notice;
}

Result<void> StoreState::check(std::uint64_t rid) const {
  if (!m_resources.count(rid)) return fail("The settings file is not open.", 400);
  return {};
}

Result<json> StoreState::value_at(const std::string& pointer) {
  std::lock_guard lock(m_mutex);
  if (auto ok = ensure_loaded(); !ok) return ok.error();
  try {
    json::json_pointer ptr(pointer);
    return m_entries.contains(ptr) ? m_entries.at(ptr) : json();
  } catch (const std::exception&) {
    return json();
  }
}

Result<std::uint64_t> StoreState::load(const std::string& window) {
  std::lock_guard lock(m_mutex);
  if (auto ok = ensure_loaded(); !ok) return ok.error();
  std::uint64_t rid = m_next_rid++;
  m_resources[rid] = window;
  return rid;
}

Result<std::pair<json, bool>> StoreState::get(std::uint64_t rid, const std::string& key) {
  std::lock_guard lock(m_mutex);
  if (auto ok = check(rid); !ok) return ok.error();
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return std::pair(json(), false);
  return std::pair(*it, true);
}

Result<std::set<std::string>> StoreState::set(std::uint64_t rid, const std::string& key, json value) {
  std::lock_guard lock(m_mutex);
  if (auto ok = check(rid); !ok) return ok.error();
  m_entries[key] = std::move(value);
  std::set<std::string> readers;
  for (const auto& [id, window] : m_resources) readers.insert(window);
  return readers;
}

Result<std::pair<bool, std::set<std::string>>> StoreState::remove(std::uint64_t rid, const std::string& key) {
  std::lock_guard lock(m_mutex);
  if (auto ok = check(rid); !ok) return ok.error();
  bool existed = m_entries.erase(key) > 0;
  std::set<std::string> readers;
  for (const auto& [id, window] : m_resources) readers.insert(window);
  return std::pair(existed, readers);
}

Result<void> StoreState::save(std::uint64_t rid) {
  std::lock_guard save_lock(m_save_mutex);
  std::string text;
  {
    std::lock_guard lock(m_mutex);
    if (auto ok = check(rid); !ok) return ok.error();
    text = m_entries.dump(2, ' ', false, json::error_handler_t::replace);
  }
  // What is written can always be read again at the next start.
  if (text.size() > kMaxFileBytes) return fail("Mavo's settings are too large to be saved.", 413);
  return write_atomically(file(), text);
}

namespace {
// The store resource and key that get, has, set and delete all name.
Result<std::pair<std::uint64_t, std::string>> entry_args(const json& args) {
  auto rid = id_arg(args, "rid");
  if (!rid) return rid.error();
  auto key = text_arg(args, "key");
  if (!key) return key.error();
  return std::pair{*rid, *key};
}
}  // namespace

void register_store_plugin(App& app) {
  auto state = app.states().require<StoreState>();
  auto& p = app.plugins();

  auto announce = [&app](const std::set<std::string>& readers, const std::string& key, const json& value,
                         bool exists) {
    json change = {{"path", StoreState::kSettingsFile}, {"key", key}, {"value", value}, {"exists", exists}};
    for (const auto& window : readers) app.emit(kChangeEvent, change, window);
  };

  p.add("store", "load", [state](const json& args, CommandContext& ctx) -> CallResult {
    auto path = text_arg(args, "path");
    if (!path) return path.error();
    // The pages name the file; the folder is always ours.
    if (*path != StoreState::kSettingsFile) return fail("Only the settings file settings.json can be opened.", 403);
    auto rid = state->load(ctx.window);
    if (!rid) return rid.error();
    return Reply{*rid};
  });
  p.add("store", "get", [state](const json& args, CommandContext&) -> CallResult {
    auto at = entry_args(args);
    if (!at) return at.error();
    const auto& [rid, key] = at.value();
    auto got = state->get(rid, key);
    if (!got) return got.error();
    return Reply{json::array({got->first, got->second})};
  });
  p.add("store", "has", [state](const json& args, CommandContext&) -> CallResult {
    auto at = entry_args(args);
    if (!at) return at.error();
    const auto& [rid, key] = at.value();
    auto got = state->get(rid, key);
    if (!got) return got.error();
    return Reply{got->second};
  });
  p.add("store", "set", [state, announce](const json& args, CommandContext&) -> CallResult {
    auto at = entry_args(args);
    if (!at) return at.error();
    const auto& [rid, key] = at.value();
    json value = args.value("value", json());
    auto readers = state->set(rid, key, value);
    if (!readers) return readers.error();
    announce(*readers, key, value, true);
    return Reply{};
  });
  p.add("store", "delete", [state, announce](const json& args, CommandContext&) -> CallResult {
    auto at = entry_args(args);
    if (!at) return at.error();
    const auto& [rid, key] = at.value();
    auto removed = state->remove(rid, key);
    if (!removed) return removed.error();
    if (removed->first) announce(removed->second, key, nullptr, false);
    return Reply{removed->first};
  });
  // Off the main thread: the write waits for the disk.
  p.add_async("store", "save", [state](json args, CommandContext, Respond respond) {
    auto rid = id_arg(args, "rid");
    if (!rid) return respond(rid.error());
    auto saved = state->save(*rid);
    respond(saved ? CallResult(Reply{}) : CallResult(saved.error()));
  });
}

}  // namespace mavo
