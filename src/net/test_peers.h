#pragma once
// Desktop test runs only: MAVO_TEST_PEERS="host=port,host=port" names hosts
// that local peers on 127.0.0.1 stand in for (search and page servers the
// tests cannot reach). Without the variable nothing here applies.
#include <optional>
#include <string>
#include <string_view>

namespace mavo::net {

// The local port standing in for host (compared ASCII lower-cased, brackets
// and a trailing dot ignored), when the test run names it.
std::optional<int> test_peer(std::string_view host);

// The connect-to entry that sends requests for host (any port) to the peer.
std::string peer_connect_to(std::string_view host, int port);

}  // namespace mavo::net
