/*
 * Decides where a request may go and which headers it may carry, and takes key-like words out of
 * texts. Address rules read the parts of libcurl's parse instead of the raw text, and the accepted
 * address is rebuilt from that same parse. The functions share no state. Header name checks
 * compare exactly, so a caller lower-cases names with ascii_lower first.
 */
#include "net/policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <vector>

#include "net/utf8.h"

namespace mavo::net {
namespace {

struct UrlDelete {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDelete {
  void operator()(char* p) const { curl_free(p); }
};

// One part of a parsed address; empty when the address has none.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || !raw) return {};
  // libcurl allocated the text, so curl_free must release it, even if the copy below throws.
  std::unique_ptr<char, TextDelete> owned(raw);
  return std::string(raw);
}

bool is_ipv4_loopback(std::string_view host) {
  int numbers = 0;
  std::size_t pos = 0;
  while (pos <= host.size()) {
    std::size_t dot = host.find('.', pos);
    if (dot == std::string_view::npos) dot = host.size();
    std::string_view piece = host.substr(pos, dot - pos);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // from_chars stops quietly at the first non-digit, so the end must be compared too; otherwise
    // "1x" would pass as 1.
    if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size() || value > 255) return false;
    if (numbers == 0 && value != 127) return false;
    ++numbers;
    pos = dot + 1;
  }
  return numbers == 4;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Result<EndpointUrl> validate_endpoint_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlDelete> url(curl_url());
  if (!url) return fail("Invalid URL", 400);
  // libcurl reads only up to the first NUL, so text that holds one would be judged by its
  // beginning alone; it is refused instead.
  const std::string input(text);
  // Other schemes must parse so that they meet the scheme rule, not "Invalid URL".
  if (input.find('\0') != std::string::npos || curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return fail("Invalid URL", 400);
  if (!part(url.get(), CURLUPART_USER).empty() || !part(url.get(), CURLUPART_PASSWORD).empty())
    return fail("URLs with embedded credentials are not allowed", 400);
  EndpointUrl out;
  out.host = ascii_lower(part(url.get(), CURLUPART_HOST));
  if (out.host.empty()) return fail("URL has no host", 400);
  out.scheme = ascii_lower(part(url.get(), CURLUPART_SCHEME));
  if (out.scheme != "https" && !(out.scheme == "http" && is_localhost(out.host)))
    return fail("Only https, or http to localhost, is allowed", 400);
  out.url = part(url.get(), CURLUPART_URL);
  const std::string port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  std::from_chars(port.data(), port.data() + port.size(), out.port);
  return out;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  std::unique_ptr<CURLU, UrlDelete> url(curl_url());
  const std::string b(base), r(reference);
  if (!url || r.find('\0') != r.npos) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, b.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, r.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  return part(url.get(), CURLUPART_URL);
}

bool same_origin(const EndpointUrl& a, const EndpointUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool is_localhost(std::string_view host) {
  // The parsed host of an IPv6 literal still has its brackets, so "[::1]" becomes "::1" before the
  // comparison.
  if (host.starts_with('[')) host.remove_prefix(1);
  if (host.ends_with(']')) host.remove_suffix(1);
  const std::string h = ascii_lower(host);
  return h == "localhost" || h == "::1" || is_ipv4_loopback(h);
}

std::optional<AuthScheme> auth_header_for(std::string_view provider) {
  static constexpr std::array<std::pair<std::string_view, AuthScheme>, 7> table{{
      {"openai", {"authorization", "Bearer "}},
      {"openai-compatible", {"authorization", "Bearer "}},
      {"search-tavily", {"authorization", "Bearer "}},
      {"anthropic", {"x-api-key", ""}},
      {"gemini", {"x-goog-api-key", ""}},
      {"search-google", {"x-goog-api-key", ""}},
      {"search-brave", {"x-subscription-token", ""}},
  }};
  for (const auto& [id, scheme] : table)
    if (id == provider) return scheme;
  return std::nullopt;
}

// Keep this in step with the headers in auth_header_for's table: a name missing here would also be
// missing from is_forbidden_header, so a caller could set it.
bool is_key_header(std::string_view name) {
  return name == "authorization" || name == "x-api-key" || name == "x-goog-api-key" || name == "x-subscription-token";
}

bool is_forbidden_header(std::string_view name) {
  return is_key_header(name) || name == "cookie" || name == "host" || name == "proxy-authorization";
}

bool is_valid_header_name(std::string_view name) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || extra.find(c) != extra.npos;
  });
}

// The explicit length of 3 brings NUL into the set; as a plain literal it would end before it.
bool is_valid_header_value(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos; }

std::uint64_t clamp_timeout_ms(std::optional<std::uint64_t> requested) {
  if (!requested) return 60000;
  // Zero does not mean unlimited: 0 becomes 1000, and 700000 becomes 600000.
  return std::clamp<std::uint64_t>(*requested, 1000, 600000);
}

std::string redact_secrets(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, start = 0;
  const auto cut = [&](std::size_t end) {
    if (end > start) words.push_back(text.substr(start, end - start));
  };
  while (pos < text.size()) {
    const std::size_t here = pos;
    char32_t c;
    // A byte that does not decode counts as one non-space character, so the scan moves on and the
    // byte stays in its word.
    if (!utf8::next(text, pos, c)) pos = here + 1, c = 0xFFFD;
    if (utf8::is_white_space(c)) {
      cut(here);
      start = pos;
    }
  }
  cut(text.size());
  std::string out;
  for (auto word : words) {
    // The size counts the prefix: "sk-" plus ten bytes is 13 and is replaced, "sk-" plus nine is
    // kept.
    const bool secret = word.size() >= 13 && (word.starts_with("sk-") || word.starts_with("AIza") || word.starts_with("Bearer"));
    if (!out.empty()) out += ' ';
    out += secret ? std::string_view("[redacted]") : word;
  }
  return out;
}

}  // namespace mavo::net
