/*
 * Answers questions about paths from containers a test fills, and records starts instead of making
 * processes. Both spawn calls share one error text and one list of starts, so a test sees them in
 * call order.
 */
#pragma once
// In-memory file system and process starter for the launch commands' tests.
#include <map>
#include <set>

#include "platform/launcher.h"

namespace mavo::platform::fake {

class FakeLauncher final : public Launcher {
 public:
  FileKind kind(const std::string& path) const override {
    auto it = files.find(path);
    return it == files.end() ? FileKind::Missing : it->second;
  }
  bool executable(const std::string& path) const override { return executables.count(path) > 0; }
  Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
    if (!spawn_error.empty()) return fail(spawn_error);
    started.push_back({program, args});
    return {};
  }
  // The watch time is ignored: the outcome comes at once from `ends`.
  Result<WatchedStart> spawn_watched(const std::string& program, const std::vector<std::string>& args,
                                     std::chrono::milliseconds) override {
    if (!spawn_error.empty()) return fail(spawn_error);
    started.push_back({program, args});
    // True only when `ends` is empty. The caller and `running` share this flag, so a test ends the
    // program by storing false in it.
    auto alive = std::make_shared<std::atomic<bool>>(!ends);
    running.push_back(alive);
    // Counted after the push, so the first watched start gets 4001 and the second 4002; detached
    // starts don't advance it.
    return WatchedStart{ends, alive, static_cast<int>(4000 + running.size())};
  }
  Result<void> open_desktop_entry(const std::string& path) override {
    opened.push_back(path);
    return {};
  }
  std::optional<std::string> desktop_entry_name(const std::string& path) const override {
    auto it = entry_names.find(path);
    if (it == entry_names.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> entry_names;  // desktop entry path -> its Name

  // Fills both containers, since kind() and executable() each look in only one.
  void add_program(const std::string& path) { files[path] = FileKind::Regular, executables.insert(path); }

  std::map<std::string, FileKind> files;
  std::set<std::string> executables;
  std::string spawn_error;
  std::optional<WatchedStart::End> ends;  // how each watched start ends; none: it runs on
  std::vector<std::shared_ptr<std::atomic<bool>>> running;  // of each watched start, for the test to end it
  std::vector<std::pair<std::string, std::vector<std::string>>> started;
  std::vector<std::string> opened;
};

}  // namespace mavo::platform::fake
