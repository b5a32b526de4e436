#pragma once
// Desktop test runs (--automation) only: local peers on 127.0.0.1 stand in
// for hosts the tests cannot reach (search and page servers), named as
// "host=port,host=port". Every other run has none, whatever it is handed.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mavo::net {

struct HopRequest;

class TestPeers {
 public:
  TestPeers() = default;
  // The peers of a run: the list counts only when the run is automated;
  // entries that do not parse are left out.
  static TestPeers for_run(bool automation, const char* list);

  // The local port standing in for host (compared ASCII lower-cased, a
  // trailing dot ignored), when the run names it.
  std::optional<int> port_for(std::string_view host) const;

  // Sends r, a request for host, to host's peer and answers true; false with
  // r untouched when host has none. The peers speak plain HTTP, so an https
  // address reaches them in the clear: this is why only automated runs have any.
  bool route(HopRequest& r, std::string_view host) const;

 private:
  std::vector<std::pair<std::string, int>> m_ports;
};

}  // namespace mavo::net
