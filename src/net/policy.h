#pragma once
// The gateway's rules on where a request may go and what it may carry:
// endpoint policy, key headers by provider, caller header checks, time limits
// and the redaction of key-like words in error texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace mavo::net {

struct EndpointUrl {
  std::string url;     // the parsed address as the HTTP client will send it
  std::string scheme;  // lower case
  std::string host;    // ASCII lower-cased; IPv6 literals keep their brackets
  long port = 0;       // explicit or the scheme's default
};

// The parsed address, or the policy's message (status 400).
Result<EndpointUrl> validate_endpoint_url(std::string_view text);

// A redirect target read against the address that answered; none when it does not parse.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

// Same scheme, host and port: a redirect may keep the key only within its origin.
bool same_origin(const EndpointUrl& a, const EndpointUrl& b);

// localhost, ::1 or a dotted IPv4 literal 127.x.y.z (brackets allowed).
bool is_localhost(std::string_view host);

struct AuthScheme {
  const char* header;  // lower case
  const char* prefix;  // precedes the key in the value
};
std::optional<AuthScheme> auth_header_for(std::string_view provider);

// Names a page may never set, after ASCII lower-casing.
bool is_forbidden_header(std::string_view lower_name);
// Every header that can carry a provider key; dropped when a redirect leaves the bound origin.
bool is_key_header(std::string_view lower_name);
// An HTTP token, and a value without CR, LF or NUL.
bool is_valid_header_name(std::string_view name);
bool is_valid_header_value(std::string_view value);

std::string ascii_lower(std::string_view text);

// Wait for the response head: 1000 ... 600000 ms, 60000 when absent.
std::uint64_t clamp_timeout_ms(std::optional<std::uint64_t> requested);

// Replaces white-space-separated words of 13 or more bytes that begin with a
// key prefix or "Bearer"; white-space runs become single spaces.
std::string redact_secrets(std::string_view text);

}  // namespace mavo::net
