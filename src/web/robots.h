#pragma once
// robots.txt: the reader, the choice of the one group that speaks to us, the
// path matcher, and a bounded cache of the rules by origin.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mavo::web {

inline constexpr std::string_view kRobotsToken = "mavodesktopcompanion";

struct RobotsRule {
  bool allow = false;
  std::string pattern;  // as written, case kept
  bool operator==(const RobotsRule&) const = default;
};

struct RobotsGroup {
  std::vector<std::string> agents;  // lower-cased
  std::vector<RobotsRule> rules;    // file order
};

std::vector<RobotsGroup> parse_robots(std::string_view text);
// Our own group if one names a part of our token, else the "*" group; only its rules count.
std::vector<RobotsRule> rules_for_us(const std::vector<RobotsGroup>& groups);
// True when the deciding rule (longest pattern, allow winning ties) forbids the path.
bool robots_forbid(const std::vector<RobotsRule>& rules, std::string_view path);

class RobotsCache {
 public:
  using Clock = std::chrono::steady_clock;
  // Sites come and go over a long session; the oldest reads make room.
  static constexpr std::size_t kMaxOrigins = 512;
  static constexpr auto kFresh = std::chrono::seconds(3600);

  std::optional<std::vector<RobotsRule>> fresh(const std::string& origin, Clock::time_point now = Clock::now()) const;
  void store(const std::string& origin, std::vector<RobotsRule> rules, Clock::time_point now = Clock::now());
  std::size_t size() const;

 private:
  struct Entry {
    std::vector<RobotsRule> rules;
    Clock::time_point fetched_at;
  };
  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
};

}  // namespace mavo::web
