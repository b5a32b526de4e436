#pragma once
// The record of one window in front, and the rules for what of it may be
// reported: the excluded programs, the title keywords, the title's length.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/foreground.h"

namespace mavo::awareness {

enum class NameFrom { exe, window_class };

struct ForegroundApp {
  std::string exe;  // file name of the owner's executable; empty when unreadable
  std::string title;  // only with titles on and the window not excluded
  std::uint32_t pid = 0;
  bool excluded = false;
  std::uint64_t at = 0;  // ms since 1970
  // What names the program: exe, or the window's class where exe is an
  // interpreter or a sandbox running someone else's program, or unreadable.
  std::string name;
  NameFrom name_from = NameFrom::exe;
};

json to_json(const ForegroundApp& app);

struct AwarenessSettings {
  bool include_titles = false;
  std::vector<std::string> excluded_exes;   // the defaults, then the user's
  std::vector<std::string> title_keywords;  // lower-case
};

// The user's list as the command takes it; "Exclusion list is too long"
// beyond 500 entries or for an entry over 260 bytes.
Result<void> check_exclusions(const std::vector<std::string>& entries);

// The defaults followed by the user's entries, each trimmed and lower-cased.
AwarenessSettings make_settings(bool include_titles, const std::vector<std::string>& user_entries);

// What is reported of a window read at now_ms.
ForegroundApp make_record(const platform::ForegroundWindow& window, const AwarenessSettings& settings,
                          std::uint64_t now_ms);

std::uint64_t now_ms();

}  // namespace mavo::awareness
