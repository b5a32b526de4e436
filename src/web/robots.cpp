/*
 * Reads robots.txt text into groups, picks the rules that apply to this program, decides whether
 * they forbid a path, and caches rules by origin. The steps run in that order: parse_robots,
 * rules_for_us, then robots_forbid on the chosen list. RobotsCache guards its map with a mutex and
 * hands out copies, so callers use the rules without holding the lock.
 */
#include "web/robots.h"

#include "net/policy.h"

namespace mavo::web {
namespace {

// Newlines need no handling here, since the text is already split at them.
std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\f' || t.front() == '\v'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\f' || t.back() == '\v'))
    t.remove_suffix(1);
  return t;
}

std::string_view stripped(std::string_view pattern) {
  while (pattern.ends_with('*')) pattern.remove_suffix(1);
  while (pattern.ends_with('$')) pattern.remove_suffix(1);
  return pattern;
}

}  // namespace

std::vector<RobotsGroup> parse_robots(std::string_view text) {
  std::vector<RobotsGroup> groups;
  // True while user-agent lines follow each other, so that they share one group. Agents a and b, a
  // disallow line, then agent c give two groups. Blank lines and unknown keys leave it as it is.
  bool after_agent = false;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == text.npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (const auto hash = line.find('#'); hash != line.npos) line = line.substr(0, hash);
    line = trim(line);
    const auto colon = line.find(':');
    if (colon == line.npos) continue;
    const std::string key = net::ascii_lower(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (key == "user-agent") {
      if (!after_agent || groups.empty()) groups.emplace_back();
      groups.back().agents.push_back(net::ascii_lower(value));
      after_agent = true;
    } else if (key == "allow") {
      after_agent = false;
      // A rule before the first user-agent line belongs to no group and is dropped.
      if (!groups.empty()) groups.back().rules.push_back({true, std::string(value)});
    } else if (key == "disallow") {
      after_agent = false;
      // An empty disallow forbids nothing; kept, its empty pattern would match every path.
      if (!groups.empty() && !value.empty()) groups.back().rules.push_back({false, std::string(value)});
    }
  }
  return groups;
}

// A group naming this program beats a "*" group wherever it stands. The first match supplies all
// the rules; groups are not merged.
std::vector<RobotsRule> rules_for_us(const std::vector<RobotsGroup>& groups) {
  for (const auto& g : groups)
    for (const auto& agent : g.agents)
      if (agent != "*" && kRobotsToken.find(agent) != std::string_view::npos) return g.rules;
  for (const auto& g : groups)
    for (const auto& agent : g.agents)
      if (agent == "*") return g.rules;
  return {};
}

bool robots_forbid(const std::vector<RobotsRule>& rules, std::string_view path) {
  const RobotsRule* deciding = nullptr;
  std::size_t best = 0;
  for (const auto& rule : rules) {
    const std::string_view p = stripped(rule.pattern);
    if (!path.starts_with(p)) continue;
    // The longest matching pattern decides, and allow wins a tie. With disallow "/a" and allow
    // "/a/b", path "/a/b/c" matches lengths 2 and 4 and is allowed. Testing deciding first lets a
    // pattern of length 0 count.
    if (!deciding || p.size() > best || (p.size() == best && rule.allow && !deciding->allow)) {
      deciding = &rule;
      best = p.size();
    }
  }
  return deciding && !deciding->allow;
}

std::optional<std::vector<RobotsRule>> RobotsCache::fresh(const std::string& origin, Clock::time_point now) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(origin);
  // A stale entry stays in the map until store() replaces or evicts it.
  if (it == m_entries.end() || now - it->second.fetched_at >= kFresh) return std::nullopt;
  return it->second.rules;
}

void RobotsCache::store(const std::string& origin, std::vector<RobotsRule> rules, Clock::time_point now) {
  std::lock_guard lock(m_mutex);
  // Replacing a known origin needs no room; only a new one evicts the oldest entry.
  if (!m_entries.contains(origin) && m_entries.size() >= kMaxOrigins) {
    auto oldest = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
      if (it->second.fetched_at < oldest->second.fetched_at) oldest = it;
    m_entries.erase(oldest);
  }
  m_entries[origin] = Entry{std::move(rules), now};
}

std::size_t RobotsCache::size() const {
  std::lock_guard lock(m_mutex);
  return m_entries.size();
}

}  // namespace mavo::web
