// Endpoint policy, key headers, caller header checks, time limits, redaction.
#include <gtest/gtest.h>

#include "net/policy.h"

namespace mavo::net {
namespace {

// Checks the rules the gateway relies on by calling them directly with tables of inputs, with no
// network or stored keys. The functions follow a request's course: an endpoint URL is validated, a
// redirect target resolved, the provider mapped to its key header, the caller's headers checked
// and the time limit clamped; redaction handles text to be shown. The tests share no state, so
// cases can be added in any order.
TEST(EndpointPolicy, AcceptsAndRefusesInOrder) {
  struct Case {
    const char* url;
    const char* message;  // null: accepted
    const char* host;
  } cases[] = {
      {"https://api.openai.com/v1/chat", nullptr, "api.openai.com"},
      {"https://Api.OpenAI.com:8443/v1", nullptr, "api.openai.com"},
      {"http://localhost:11434/api", nullptr, "localhost"},
      {"http://LOCALHOST:8080/v1", nullptr, "localhost"},
      {"http://127.0.0.1:9/", nullptr, "127.0.0.1"},
      {"http://127.5.6.7/", nullptr, "127.5.6.7"},
      {"http://[::1]:8080/", nullptr, "[::1]"},
      {"not a url", "Invalid URL", nullptr},
      {"", "Invalid URL", nullptr},
      {"https://", "Invalid URL", nullptr},
      {"https://user:pw@api.openai.com/", "URLs with embedded credentials are not allowed", nullptr},
      {"https://user@api.openai.com/", "URLs with embedded credentials are not allowed", nullptr},
      {"https://:pw@api.openai.com/", "URLs with embedded credentials are not allowed", nullptr},
      {"ftp://user:pw@host/", "URLs with embedded credentials are not allowed", nullptr},
      {"file:///etc/passwd", "URL has no host", nullptr},
      {"http://192.168.1.5/", "Only https, or http to localhost, is allowed", nullptr},
      {"http://127.evil.example/", "Only https, or http to localhost, is allowed", nullptr},
      {"http://localhost.example.com/", "Only https, or http to localhost, is allowed", nullptr},
      {"ftp://example.com/", "Only https, or http to localhost, is allowed", nullptr},
      {"http://api.openai.com/", "Only https, or http to localhost, is allowed", nullptr},
  };
  for (const auto& c : cases) {
    auto r = validate_endpoint_url(c.url);
    if (c.message) {
      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_EQ(r.error().message, c.message) << c.url;
    } else {
      ASSERT_TRUE(r.ok()) << c.url << ": " << r.error().message;
      // The host comes back in lower case and without the port, and an IPv6 address keeps its
      // brackets.
      EXPECT_EQ(r->host, c.host) << c.url;
    }
  }
}

TEST(EndpointPolicy, Localhost) {
  for (const char* yes : {"localhost", "LocalHost", "::1", "[::1]", "127.0.0.1", "127.255.0.9"}) EXPECT_TRUE(is_localhost(yes)) << yes;
  for (const char* no : {"", "127.0.0", "127.0.0.1.2", "127.0.0.256", "127.a.b.c", "128.0.0.1", "0.0.0.0", "::2",
                         "localhost.", "mylocalhost", "1.127.0.0"})
    EXPECT_FALSE(is_localhost(no)) << no;
}

TEST(EndpointPolicy, ResolvesRedirectTargets) {
  EXPECT_EQ(resolve_url("http://localhost:1/a/b", "/c").value(), "http://localhost:1/c");
  // A relative path replaces the last segment: b in /a/b gives way to c, and the query comes
  // along.
  EXPECT_EQ(resolve_url("http://localhost:1/a/b", "c?x=1").value(), "http://localhost:1/a/c?x=1");
  EXPECT_EQ(resolve_url("http://localhost:1/a", "https://example.com/z").value(), "https://example.com/z");
}

TEST(AuthHeaders, TableByProvider) {
  struct Case {
    const char* provider;
    const char* header;
    const char* prefix;
  } cases[] = {
      {"openai", "authorization", "Bearer "},     {"openai-compatible", "authorization", "Bearer "},
      {"search-tavily", "authorization", "Bearer "}, {"anthropic", "x-api-key", ""},
      {"gemini", "x-goog-api-key", ""},           {"search-google", "x-goog-api-key", ""},
      {"search-brave", "x-subscription-token", ""}, {"ollama", nullptr, nullptr},
      {"wikipedia", nullptr, nullptr},            {"OpenAI", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto scheme = auth_header_for(c.provider);
    ASSERT_EQ(scheme.has_value(), c.header != nullptr) << c.provider;
    // Providers without a key header have no scheme to read. Names must match exactly, so "OpenAI"
    // is one of them.
    if (!scheme) continue;
    EXPECT_STREQ(scheme->header, c.header);
    EXPECT_STREQ(scheme->prefix, c.prefix);
  }
}

TEST(CallerHeaders, ForbiddenAndIllegal) {
  // Names are given in lower case here; Gateway.CallerHeaders shows that COOKIE is dropped too.
  for (const char* name : {"authorization", "x-api-key", "x-goog-api-key", "x-subscription-token", "cookie", "host",
                           "proxy-authorization"})
    EXPECT_TRUE(is_forbidden_header(name)) << name;
  for (const char* name : {"content-type", "accept", "anthropic-version", "x-request-id"}) EXPECT_FALSE(is_forbidden_header(name));

  for (const char* name : {"Content-Type", "x-custom_1", "a!#$%&'*+-.^_`|~z"}) EXPECT_TRUE(is_valid_header_name(name)) << name;
  for (const char* name : {"", "bad name", "bad:name", "x\r\ny", "x(y)", "\xC3\xA9"}) EXPECT_FALSE(is_valid_header_name(name)) << name;

  for (std::string v : {"", "text/plain; charset=utf-8", "tab\tok", "\xC3\xA9"}) EXPECT_TRUE(is_valid_header_value(v)) << v;
  // CR and LF are each refused alone, not just as a pair, and the NUL string needs its explicit
  // length to keep the byte.
  for (std::string v : {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)})
    EXPECT_FALSE(is_valid_header_value(v));
}

TEST(TimeLimit, Clamped) {
  // No limit given means a minute, and given ones are held between 1000 and 600000 ms, so 0 does
  // not mean unlimited.
  EXPECT_EQ(clamp_timeout_ms(std::nullopt), 60000u);
  EXPECT_EQ(clamp_timeout_ms(0), 1000u);
  EXPECT_EQ(clamp_timeout_ms(999), 1000u);
  EXPECT_EQ(clamp_timeout_ms(5000), 5000u);
  EXPECT_EQ(clamp_timeout_ms(10'000'000), 600000u);
}

TEST(Redaction, KeyLikeWords) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"invalid key sk-abcdefghijklmnopqrst given", "invalid key [redacted] given"},  // 23 characters
      {"sk-123456789", "sk-123456789"},                                             // 12 bytes stay
      {"sk-1234567890", "[redacted]"},                                              // 13 bytes go
      {"AIza12345678", "AIza12345678"},
      {"key=AIzaSyA1234567890 AIzaSyA1234567890", "key=AIzaSyA1234567890 [redacted]"},
      {"Bearer abc", "Bearer abc"},
      {"Authorization: Bearer sk-abcdefghijklmnop", "Authorization: Bearer [redacted]"},
      {"Bearer abcdefghijklmnopqrstuvwxyz", "Bearer abcdefghijklmnopqrstuvwxyz"},
      {"Bearerabcdefghijk", "[redacted]"},
      {"  a  b\tc\n\r\nd  ", "a b c d"},
      {"a\xC2\xA0" "b\xE3\x80\x80" "c", "a b c"},  // no-break space, ideographic space
      {"", ""},
      {" \t ", ""},
      {"x\xFFy sk-abcdefghijklmnop", "x\xFFy [redacted]"},
  };
  // Text is split at whitespace, Unicode spaces included, and rejoined with single spaces. A word
  // is replaced when it starts like a key and is longer than 12 bytes: the one beginning
  // "key=AIza" stays because the match is at the start of the word, and "Bearer" before a space is
  // a short word of its own.
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mavo::net
