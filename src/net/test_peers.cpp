#include "net/test_peers.h"

#include <charconv>
#include <cstdlib>

#include "net/policy.h"

namespace mavo::net {

std::optional<int> test_peer(std::string_view host) {
  const char* env = std::getenv("MAVO_TEST_PEERS");
  if (!env || !*env) return std::nullopt;
  std::string wanted = ascii_lower(host);
  if (wanted.ends_with('.')) wanted.pop_back();
  std::string_view list(env);
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    list = comma == list.npos ? std::string_view() : list.substr(comma + 1);
    const auto eq = entry.find('=');
    if (eq == entry.npos || ascii_lower(entry.substr(0, eq)) != wanted) continue;
    int port = 0;
    const auto value = entry.substr(eq + 1);
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (ec == std::errc() && end == value.data() + value.size() && port > 0 && port < 65536) return port;
  }
  return std::nullopt;
}

std::string peer_connect_to(std::string_view host, int port) {
  // An empty source port matches every port of the host.
  return std::string(host) + "::127.0.0.1:" + std::to_string(port);
}

}  // namespace mavo::net
