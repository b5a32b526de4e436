#pragma once
// The key-value store behind the pages' settings: one JSON object in
// settings.json in the app data folder, shared by every page that loads it and
// by the host.
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace mavo {

class App;

// Writes text to path so that a crash leaves either the old file or the new one,
// never half of either: a temporary file beside it, flushed, then renamed over it.
// A failure says why (write_failure).
Result<void> write_atomically(const std::filesystem::path& path, const std::string& text);

// The sentence for a write of path that failed with err: the cause the disk
// gave, the folder, and what to do about it.
std::string write_failure(const std::filesystem::path& path, int err);

// Managed state. Every method may be called from any thread.
class StoreState {
 public:
  static constexpr const char* kSettingsFile = "settings.json";
  static constexpr const char* kSettingsKey = "settings";
  // Far above any settings Mavo writes (a few kilobytes), far below what would
  // keep a start waiting on the parse: a larger file counts as damaged, and a
  // save that would write one is refused.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  using Clock = std::function<std::time_t()>;
  explicit StoreState(std::filesystem::path folder, Clock clock = [] { return std::time(nullptr); })
      : m_folder(std::move(folder)), m_clock(std::move(clock)) {}

  // The value at a JSON pointer ("/settings/tools/approvedApps") as the pages last
  // set it, saved or not; null when absent, the store's error when it cannot be
  // read. Reads the file on first use.
  Result<json> value_at(const std::string& pointer);

  // A file that cannot be read as one JSON object (or is larger than
  // kMaxFileBytes, or whose settings are not of the kinds the pages write) is
  // renamed beside itself with the time ("settings.json.damaged-20260102-030405")
  // and the store starts empty. Reads the file on first use; the sentence for the user
  // when that happened, nothing otherwise.
  std::optional<std::string> damaged_notice();

  // Plugin side.
  Result<std::uint64_t> load(const std::string& window);
  Result<std::pair<json, bool>> get(std::uint64_t rid, const std::string& key);
  // Returns the windows that loaded the file, to tell them of the change.
  Result<std::set<std::string>> set(std::uint64_t rid, const std::string& key, json value);
  Result<std::pair<bool, std::set<std::string>>> remove(std::uint64_t rid, const std::string& key);
  Result<void> save(std::uint64_t rid);

  std::filesystem::path file() const { return m_folder / kSettingsFile; }

 private:
  Result<void> ensure_loaded();  // m_mutex held
  Result<void> check(std::uint64_t rid) const;  // m_mutex held

  std::filesystem::path m_folder;
  Clock m_clock;
  std::optional<std::string> m_notice;
  std::mutex m_mutex;       // the entries, the resources, the readers
  std::mutex m_save_mutex;  // one writer at a time, the newest snapshot last
  bool m_loaded = false;
  json m_entries = json::object();
  std::map<std::uint64_t, std::string> m_resources;  // rid → window that loaded it
  std::uint64_t m_next_rid = 1;
};

// Registers plugin:store|* over the StoreState start-up built (on the app data folder).
void register_store_plugin(App& app);

}  // namespace mavo
