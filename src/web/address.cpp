/*
 * Turns address text into a libcurl URL handle, applies the rules on which web addresses may be
 * read, and builds requests tied to an address that passed them. A read goes through
 * validate_web_url, then resolve_public_host, then pinned_get: the first judges what the text
 * alone shows, the second what the host name resolves to, and the third fixes the connection to
 * that result. A redirect target goes through redirect_reference and resolve_reference, and then
 * has to pass validate_web_url like a first address. IP checks end in public_v4 or public_v6,
 * which work on numbers and bytes, not on text.
 */
#include "web/address.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "net/policy.h"

namespace mavo::web {
namespace {

// Lets unique_ptr release the handle through libcurl, so early returns in the callers free it too.
struct UrlDelete {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDelete>;

// Copies libcurl's allocated string and frees it, so the result is a plain value. A missing part
// and a failed read both come back empty; callers test for emptiness.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || !raw) return {};
  std::string out(raw);
  curl_free(raw);
  return out;
}

// The text as an absolute address; curl's parser also writes the old numeric
// IPv4 forms (127.1, 0x7f000001, 2130706433, 0177.0.0.1) as dotted quads.
Url parse(std::string_view text) {
  Url url(curl_url());
  const std::string input(text);
  // c_str() ends at the first NUL, so text holding one would be judged only up to it; it is
  // refused instead. The flag lets schemes libcurl doesn't support parse too, so that callers can
  // name the scheme they refuse. No default scheme is given, so "example.com" alone does not
  // parse.
  if (!url || input.find('\0') != input.npos ||
      curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  return url;
}

// A scheme the parser would not take without a host (mailto:, data:).
std::optional<std::string> leading_scheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == 0 || colon == text.npos) return std::nullopt;
  // The first character must be a letter; later ones may also be digits, "+", "-" or ".".
  // "mailto:a" gives "mailto", while "1a:b" and "/x:y" give none.
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return std::nullopt;
  }
  return net::ascii_lower(text.substr(0, colon));
}

// Returns a view into the caller's text, which must outlive the result.
std::string_view trim(std::string_view t) {
  while (!t.empty() && std::strchr(" \t\r\n\f\v", t.front())) t.remove_prefix(1);
  while (!t.empty() && std::strchr(" \t\r\n\f\v", t.back())) t.remove_suffix(1);
  return t;
}

// inet_pton takes IPv6 text without the brackets a URL puts round it. "[::1]" becomes "::1"; text
// with only one of the two brackets comes back unchanged.
std::string_view unbracket(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']') && host.size() >= 2) return host.substr(1, host.size() - 2);
  return host;
}

bool is_ascii(std::string_view text) {
  // char may be signed, so the cast matters: byte 0xC3 could otherwise be negative and pass as
  // below 0x80.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A host name with letters beyond ASCII in its "xn--" form, as libcurl itself
// would write it (the same IDNA rules, the older ones as a fallback).
std::optional<std::string> idna_ascii(const std::string& host) {
  std::optional<std::string> out;
  // The first set of rules that accepts the host decides; none is returned when both refuse it.
  // For example, "bücher.example" becomes "xn--bcher-kva.example".
  for (int flags : {int(IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL), int(IDN2_TRANSITIONAL)}) {
    uint8_t* ascii = nullptr;
    if (idn2_lookup_u8(reinterpret_cast<const uint8_t*>(host.c_str()), &ascii, flags) == IDN2_OK && ascii) {
      // The assignment copies the text, which has to happen before the buffer is freed.
      out = reinterpret_cast<const char*>(ascii);
      idn2_free(ascii);
      break;
    }
    idn2_free(ascii);
  }
  return out;
}

// Lower-cased host, normalized serialization.
std::string normalized(CURLU* url) {
  const std::string host = part(url, CURLUPART_HOST);
  const std::string lower = net::ascii_lower(host);
  if (lower != host) curl_url_set(url, CURLUPART_HOST, lower.c_str(), 0);
  return part(url, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

bool in_v4(std::uint32_t a, std::uint32_t net, int bits) {
  // Shifting a 32-bit value by 32 is undefined, so a zero-length prefix gets its mask separately.
  // With bits = 12 the mask is 0xFFF00000: 0xAC1F0001 lies in network 0xAC100000, 0xAC200001 does
  // not.
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
  return (a & mask) == (net & mask);
}

// Takes the address in host byte order and calls it public when no block holds it.
bool public_v4(std::uint32_t a) {
  // Keep the declared size equal to the number of entries. Too few entries would leave {0, 0} at
  // the end, whose zero-length prefix matches every address, and nothing would be public.
  static constexpr std::array<std::pair<std::uint32_t, int>, 14> blocks{{
      {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
      {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
      {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
  }};
  for (const auto& [net, bits] : blocks)
    if (in_v4(a, net, bits)) return false;
  return true;
}

// Reads four bytes in network order into the host-order number public_v4 expects: 7F 00 00 01
// becomes 0x7F000001. at must lie between 0 and 12.
std::uint32_t v4_at(const std::array<std::uint8_t, 16>& b, int at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

bool has_prefix(const std::array<std::uint8_t, 16>& b, std::initializer_list<std::uint8_t> bytes, int bits) {
  // Bytes not listed stay zero and are compared too, so four listed bytes with bits = 96 also
  // require bytes 4 to 11 to be zero.
  std::array<std::uint8_t, 16> want{};
  std::size_t i = 0;
  for (auto v : bytes) want[i++] = v;
  // Goes bit by bit from the highest, so a prefix may end inside a byte: 0xFC with bits = 7
  // matches both 0xFC and 0xFD.
  for (int bit = 0; bit < bits; ++bit) {
    const int byte = bit / 8, shift = 7 - bit % 8;
    if (((b[byte] >> shift) & 1) != ((want[byte] >> shift) & 1)) return false;
  }
  return true;
}

// from is included, to is not.
bool zero_bytes(const std::array<std::uint8_t, 16>& b, int from, int to) {
  for (int i = from; i < to; ++i)
    if (b[i] != 0) return false;
  return true;
}

// The IPv4 addresses an IPv6 address carries and that the system may reach
// through it: IPv4-compatible, IPv4-translated (::ffff:0:a.b.c.d), 6to4,
// NAT64 (the well-known prefix, and the local-use one in its /96 form),
// Teredo (its server, and its client stored inverted) and ISATAP (whatever
// prefix precedes it).
std::vector<std::uint32_t> embedded_v4(const std::array<std::uint8_t, 16>& b) {
  // The tests are independent, so one address can yield several entries; public_v6 needs all of
  // them to be public.
  std::vector<std::uint32_t> out;
  if (has_prefix(b, {}, 96)) out.push_back(v4_at(b, 12));
  if (has_prefix(b, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}, 96)) out.push_back(v4_at(b, 12));
  if (has_prefix(b, {0x20, 0x02}, 16)) out.push_back(v4_at(b, 2));
  if (has_prefix(b, {0x00, 0x64, 0xFF, 0x9B}, 96) || has_prefix(b, {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01}, 96))
    out.push_back(v4_at(b, 12));
  if (has_prefix(b, {0x20, 0x01, 0x00, 0x00}, 32)) {
    out.push_back(v4_at(b, 4));
    // Undoes the inversion: stored bytes 80 FF FF FE stand for 0x7F000001, which public_v4
    // refuses.
    out.push_back(~v4_at(b, 12));
  }
  // The interface identifier 0000:5efe or 0200:5efe (the group and local bits
  // aside) before the IPv4 address.
  if ((b[8] & 0xFC) == 0 && b[9] == 0 && b[10] == 0x5E && b[11] == 0xFE) out.push_back(v4_at(b, 12));
  return out;
}

bool public_v6(const std::array<std::uint8_t, 16>& b) {
  // A mapped address gets the answer of the IPv4 address in its last four bytes. It must return
  // here: embedded_v4 does not list this form, so the loop at the end would find nothing to check.
  if (has_prefix(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96)) return public_v4(v4_at(b, 12));
  const auto prefix = [&](std::initializer_list<std::uint8_t> bytes, int bits) { return has_prefix(b, bytes, bits); };
  if (prefix({}, 128)) return false;                                                // ::
  if (prefix({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128)) return false;  // ::1
  if (prefix({0xFF}, 8) || prefix({0xFC}, 7) || prefix({0xFE, 0x80}, 10) || prefix({0xFE, 0xC0}, 10) ||
      prefix({0x01, 0x00, 0, 0, 0, 0, 0, 0}, 64) || prefix({0x20, 0x01, 0x0D, 0xB8}, 32))
    return false;  // multicast, unique local, link-local, site-local, discard, documentation
  // NAT64 is judged by the address it carries, in the forms it carries one;
  // any other address under its prefixes leads nowhere known.
  if (prefix({0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01}, 48)) {
    if (!zero_bytes(b, 6, 12)) return false;
  } else if (prefix({0x00, 0x64, 0xFF, 0x9B}, 32) && !zero_bytes(b, 4, 12)) {
    return false;
  }
  // An address that carries no IPv4 address skips the loop and counts as public.
  for (std::uint32_t v4 : embedded_v4(b))
    if (!public_v4(v4)) return false;
  return true;
}

}  // namespace

bool is_public_ipv4(std::string_view dotted) {
  in_addr a{};
  const std::string text(dotted);
  // inet_pton accepts only the full four-part form, so "127.1" is refused here, and refused text
  // counts as not public.
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  return public_v4(ntohl(a.s_addr));
}

// Takes IPv6 with or without brackets. A host name gives false, so names have to be resolved
// before they come here.
bool is_public_ip(std::string_view ip) {
  const std::string text(unbracket(ip));
  if (in_addr a{}; inet_pton(AF_INET, text.c_str(), &a) == 1) return public_v4(ntohl(a.s_addr));
  std::array<std::uint8_t, 16> b{};
  if (inet_pton(AF_INET6, text.c_str(), b.data()) == 1) return public_v6(b);
  return false;
}

// Compares exact characters, so the host must already be lower-case. The dot in each suffix
// matters: "printer.local" matches, "mylocal" does not.
bool is_local_host_name(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);  // "localhost." names the same host
  return host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") || host.ends_with(".internal");
}

static bool is_ip_literal(std::string_view host) {
  const std::string text(unbracket(host));
  // Sixteen bytes are enough for either family; only whether the text parses counts, and the bytes
  // are dropped.
  std::array<std::uint8_t, 16> b{};
  return inet_pton(AF_INET, text.c_str(), b.data()) == 1 || inet_pton(AF_INET6, text.c_str(), b.data()) == 1;
}

Result<WebUrl> validate_web_url(std::string_view text, std::size_t max_length) {
  // Measured before trimming, so blanks around the address count towards the limit.
  if (text.size() > max_length) return fail("URL is too long", 400);
  const std::string_view input = trim(text);
  Url url = parse(input);
  if (!url) {
    if (auto scheme = leading_scheme(input); scheme && *scheme != "http" && *scheme != "https")
      return fail("Only web links (http/https) are allowed, not " + *scheme + ":", 400);
    return fail("That isn't a valid web address", 400);
  }
  WebUrl out;
  out.scheme = net::ascii_lower(part(url.get(), CURLUPART_SCHEME));
  if (out.scheme != "http" && out.scheme != "https")
    return fail("Only web links (http/https) are allowed, not " + out.scheme + ":", 400);
  if (!part(url.get(), CURLUPART_USER).empty() || !part(url.get(), CURLUPART_PASSWORD).empty())
    return fail("Links with embedded usernames or passwords are not allowed", 400);
  // Without a written port, out.port stays 0 and resolve_public_host picks the scheme's default.
  // Both 80 and 443 are accepted with either scheme.
  if (const std::string port = part(url.get(), CURLUPART_PORT); !port.empty()) {
    std::from_chars(port.data(), port.data() + port.size(), out.port);
    if (out.port != 80 && out.port != 443) return fail("Only standard web ports are allowed", 400);
  }
  out.host = part(url.get(), CURLUPART_HOST);
  if (!is_ascii(out.host)) {
    // libcurl would look the name up again in its ASCII form, past the check
    // and the pin: both are made on that form, and libcurl gets it too.
    auto ascii = idna_ascii(out.host);
    if (!ascii || curl_url_set(url.get(), CURLUPART_HOST, ascii->c_str(), 0) != CURLUE_OK)
      return fail("That isn't a valid web address", 400);
    out.host = std::move(*ascii);
  }
  // The host tests below compare exact characters, so the lower-casing has to come before them.
  out.host = net::ascii_lower(out.host);
  if (out.host.empty()) return fail("Link has no host", 400);
  // Drops one final dot so that "intranet." still counts as a name without a dot. The host is
  // known not to be empty here, so the subtraction cannot wrap round.
  const std::string_view label = std::string_view(out.host).substr(0, out.host.size() - out.host.ends_with('.'));
  if (is_local_host_name(out.host) || (label.find('.') == label.npos && !is_ip_literal(out.host)))
    return fail("Local and intranet addresses are not allowed", 400);
  // Only literals can be judged from the text; the addresses behind a name are judged in
  // resolve_public_host.
  if (is_ip_literal(out.host) && !is_public_ip(out.host)) return fail("Private or local network addresses are not allowed", 400);
  out.path = part(url.get(), CURLUPART_PATH);
  // Written from the handle that already holds the ASCII host, so url and host name the same
  // machine.
  out.url = normalized(url.get());
  return out;
}

Result<SocketAddress> resolve_public_host(const WebUrl& url, platform::Resolver& resolver, const net::TestPeers& peers) {
  const std::string host(unbracket(url.host));
  if (host.empty()) return fail("Link has no host", 400);
  const int port = url.port ? url.port : url.scheme == "http" ? 80 : 443;
  // Comes before the address test because a test peer sits on the loopback address, which that
  // test would refuse.
  if (auto peer = peers.port_for(host)) return SocketAddress{"127.0.0.1", *peer};
  std::vector<std::string> candidates;
  if (is_ip_literal(host)) {
    candidates.push_back(host);
  } else {
    auto found = resolver.resolve(host, port);
    if (!found || found.value().empty()) return fail("Couldn't find " + host, 400);
    candidates = std::move(found.value());
  }
  // Every candidate is tested although only the first is used: a name with one public and one
  // private address is refused.
  for (const auto& ip : candidates)
    if (!is_public_ip(ip)) return fail(host + " points to a private or local address, so Mavo won't read it", 400);
  return SocketAddress{candidates.front(), port};
}

std::string pinned_connect_to(const WebUrl& url, const SocketAddress& to) {
  // Colons separate the fields of the entry, so an IPv6 address needs brackets. The empty field
  // after the host is the port and matches any: "a.example::[2001:db8::1]:443".
  const bool v6 = to.ip.find(':') != std::string::npos;
  return url.host + "::" + (v6 ? "[" + to.ip + "]" : to.ip) + ":" + std::to_string(to.port);
}

net::HopRequest pinned_get(const WebUrl& url, const SocketAddress& to, const net::TestPeers& peers) {
  // The request stores a pointer to its headers, so the empty default has to outlive this call;
  // hence static.
  static const net::Headers none;
  net::HopRequest r;
  r.url = url.url;
  r.method = "GET";
  r.headers = &none;
  r.direct = true;
  r.connect_to = pinned_connect_to(url, to);
  peers.route(r, url.host);
  return r;
}

// Shares the scheme and credential rules with validate_web_url, but applies no length, port or
// host rule.
Result<std::string> openable_web_url(std::string_view text) {
  const std::string_view input = trim(text);
  Url url = parse(input);
  if (!url) {
    if (auto scheme = leading_scheme(input); scheme && *scheme != "http" && *scheme != "https")
      return fail("Only web links (http/https) can be opened", 400);
    return fail("That isn't a valid web address", 400);
  }
  const std::string scheme = net::ascii_lower(part(url.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return fail("Only web links (http/https) can be opened", 400);
  if (!part(url.get(), CURLUPART_USER).empty() || !part(url.get(), CURLUPART_PASSWORD).empty())
    return fail("Links with embedded usernames or passwords are not opened", 400);
  return normalized(url.get());
}

std::optional<std::string> redirect_reference(std::string_view location) {
  std::string value;
  for (char c : location) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') continue;
    // Runs before the trimming, so a line break at either end refuses the value as well.
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    value += c;
  }
  const std::string_view trimmed = trim(value);
  if (trimmed.empty()) return std::nullopt;
  // Where the host ends, when the reference names one ("http://host/..." or "//host/...").
  std::size_t rest = 0;
  const auto slashes = trimmed.find("//");
  const auto scheme = leading_scheme(trimmed);
  if (slashes == 0 || (scheme && slashes == scheme->size() + 1)) {
    rest = trimmed.find_first_of("/?#", slashes + 2);
    if (rest == trimmed.npos) rest = trimmed.size();
  }
  static const char* hex = "0123456789ABCDEF";
  std::string out(trimmed.substr(0, rest));
  for (char c : trimmed.substr(rest)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && c != ' ') {
      out += c;
    } else {
      // Each byte is encoded by itself: a space becomes %20, and "ü" in UTF-8 becomes %C3%BC. An
      // existing "%" is ASCII and passes through, so encoded text is not encoded twice.
      out += {'%', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return out;
}

std::optional<std::string> resolve_reference(std::string_view base, std::string_view reference) {
  Url url = parse(base);
  const std::string r(reference);
  if (!url || r.find('\0') != r.npos || curl_url_set(url.get(), CURLUPART_URL, r.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  return normalized(url.get());
}

}  // namespace mavo::web
