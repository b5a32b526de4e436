/*
 * Turns a list of hosts and ports into a table and rewrites requests for those hosts so that they
 * connect to 127.0.0.1. The table is filled once by for_run and only read afterwards. host_key
 * shapes both the stored and the requested names, so they compare alike.
 */
#include "net/test_peers.h"

#include <charconv>

#include "net/policy.h"
#include "net/transfer.h"

namespace mavo::net {
namespace {

std::string host_key(std::string_view host) {
  std::string key = ascii_lower(host);
  if (key.ends_with('.')) key.pop_back();
  return key;
}

}  // namespace

TestPeers TestPeers::for_run(bool automation, const char* list) {
  TestPeers peers;
  if (!automation || !list) return peers;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    rest = comma == rest.npos ? std::string_view() : rest.substr(comma + 1);
    const auto eq = entry.find('=');
    if (eq == entry.npos || eq == 0) continue;
    int port = 0;
    const auto value = entry.substr(eq + 1);
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The whole value must be a number in range: "a=80x" and "a=65536" are skipped, and later
    // entries still count.
    if (ec == std::errc() && end == value.data() + value.size() && port > 0 && port < 65536)
      peers.m_ports.emplace_back(host_key(entry.substr(0, eq)), port);
  }
  return peers;
}

std::optional<int> TestPeers::port_for(std::string_view host) const {
  if (m_ports.empty()) return std::nullopt;
  const std::string wanted = host_key(host);
  // The first entry wins when a host is listed twice.
  for (const auto& [name, port] : m_ports)
    if (name == wanted) return port;
  return std::nullopt;
}

bool TestPeers::route(HopRequest& r, std::string_view host) const {
  const auto port = port_for(host);
  if (!port) return false;
  // Only the scheme changes. The address keeps its host name, so the peer still sees which host
  // was meant.
  if (r.url.starts_with("https://")) r.url = "http://" + r.url.substr(8);
  // An empty source port matches every port of the host.
  r.connect_to = std::string(host) + "::127.0.0.1:" + std::to_string(*port);
  // Without this a configured proxy could take the connection meant for the local peer.
  r.direct = true;
  return true;
}

}  // namespace mavo::net
