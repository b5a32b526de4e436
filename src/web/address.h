#pragma once
// Where the page reader may go: only public web addresses on the standard
// ports, every host name checked against all of its addresses, and the
// connection pinned to the address that was checked.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "net/test_peers.h"
#include "net/transfer.h"
#include "platform/resolver.h"

namespace mavo::web {

struct WebUrl {
  std::string url;     // normalized: host lower-cased, a default port left out, a bare host with "/"
  std::string scheme;  // http or https
  std::string host;    // as the parser gives it, lower-cased; IPv6 literals keep their brackets
  int port = 0;        // written in the address, else 0
  std::string path;    // without query and fragment
};

struct SocketAddress {
  std::string ip;  // numeric, IPv6 without brackets
  int port = 0;
};

bool is_public_ipv4(std::string_view dotted);
// Numeric text of either family; false for text that is not an address.
bool is_public_ip(std::string_view ip);
bool is_local_host_name(std::string_view lower_host);

// The page reader's limit on an address's length; model downloads follow
// signed storage addresses that run longer.
inline constexpr std::size_t kMaxWebUrl = 2048;
Result<WebUrl> validate_web_url(std::string_view text, std::size_t max_length = kMaxWebUrl);

// Any address of the host that is not public refuses the host as a whole.
// A host the run's test peers name is theirs, without a lookup.
Result<SocketAddress> resolve_public_host(const WebUrl& url, platform::Resolver& resolver, const net::TestPeers& peers);

// The connect-to entry that pins url's host (any port) to the checked address.
std::string pinned_connect_to(const WebUrl& url, const SocketAddress& to);

// Tests only: where a checked address is really connected (a local peer
// standing in for a public host). Identity when empty.
using ConnectOverride = std::function<SocketAddress(const SocketAddress&)>;

// A GET of url sent only to the checked address (or the host's test peer):
// no proxy, no lookup of its own. Headers and limits are the caller's to add.
net::HopRequest pinned_get(const WebUrl& url, const SocketAddress& to, const net::TestPeers& peers);

// The address as the default browser should get it, or the refusal sentence.
Result<std::string> openable_web_url(std::string_view text);

// A redirect's Location value as a reference to read against the address it
// came from: tabs dropped, and spaces and bytes beyond ASCII after the host
// percent-encoded as browsers do (a host beyond ASCII is left for the address
// rules, which take its "xn--" form). None when it is empty or holds a control
// character.
std::optional<std::string> redirect_reference(std::string_view location);

// A reference read against base, normalized; none when it does not parse.
std::optional<std::string> resolve_reference(std::string_view base, std::string_view reference);

}  // namespace mavo::web
