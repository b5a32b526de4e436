/*
 * Copies this process's environment for child processes, leaving out certain variables. Two passes
 * are needed because the names to drop are partly listed in the environment itself, possibly after
 * the entries they name.
 */
#include "platform/child_environment.h"

#include <sstream>
#include <string_view>

extern char** environ;

namespace mavo::platform {
namespace {

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> listed(std::string_view names) {
  std::vector<std::string> out;
  std::istringstream words{std::string(names)};
  for (std::string name; words >> name;) out.push_back(name);
  return out;
}

}  // namespace

std::vector<std::string> environment_for_children(char* const* env) {
  std::vector<std::string> dropped = {kOwnVariables, "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"};
  for (char* const* e = env; e && *e; ++e) {
    const std::string_view entry(*e);
    // The size test rules out an entry without '=', where the substr below would start past its
    // end.
    if (name_of(entry) == kOwnVariables && entry.size() > name_of(entry).size()) {
      const auto own = listed(entry.substr(name_of(entry).size() + 1));
      dropped.insert(dropped.end(), own.begin(), own.end());
    }
  }
  std::vector<std::string> out;
  for (char* const* e = env; e && *e; ++e) {
    const std::string_view entry(*e);
    if (entry.find('=') == std::string_view::npos) continue;
    bool keep = true;
    for (const auto& name : dropped) keep = keep && name_of(entry) != name;
    if (keep) out.emplace_back(entry);
  }
  return out;
}

// Built on the first call and kept, so later changes to the environment are not seen.
const std::vector<std::string>& child_environment() {
  static const std::vector<std::string> kept = environment_for_children(environ);
  return kept;
}

// The pointers lead into the kept static strings, so they outlive the block; nothing may write
// through them. The null marks the end.
std::vector<char*> child_environment_block() {
  std::vector<char*> block;
  for (const auto& entry : child_environment()) block.push_back(const_cast<char*>(entry.c_str()));
  block.push_back(nullptr);
  return block;
}

}  // namespace mavo::platform
