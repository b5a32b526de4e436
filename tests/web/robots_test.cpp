// robots.txt reading, group choice and matching as tables, and the cache's
// freshness and bound.
#include <gtest/gtest.h>

#include "web/robots.h"

namespace mavo::test {
namespace {

using web::RobotsRule;

// Runs the whole chain as a fetch needs it: parse the file into groups, pick the rules of the one
// group that applies to us, then match the path. The agent name is not passed in; rules_for_us
// knows it.
bool forbidden(const std::string& file, const std::string& path) {
  return web::robots_forbid(web::rules_for_us(web::parse_robots(file)), path);
}

// Each row pins one decision. A group naming us beats the star group wherever it stands, and the
// longest matching pattern wins: for /abc, "/ab" outweighs "/a". A pattern is a plain prefix once
// trailing stars and a final dollar are gone, so "/x$" also forbids /xyz.
TEST(Robots, DecisionsTable) {
  struct Case {
    const char* what;
    std::string file;
    const char* path;
    bool forbidden;
  } cases[] = {
      {"no file", "", "/a", false},
      {"star group", "User-agent: *\nDisallow: /private\n", "/private/x", true},
      {"other path", "User-agent: *\nDisallow: /private\n", "/public", false},
      {"own group beats an earlier star", "User-agent: *\nDisallow: /\n\nUser-agent: MavoDesktopCompanion\nAllow: /\n", "/x", false},
      {"part of the token names us", "User-agent: mavo\nDisallow: /\n\nUser-agent: *\nAllow: /\n", "/x", true},
      {"empty agent qualifies", "User-agent:\nDisallow: /e\n\nUser-agent: *\nAllow: /\n", "/e", true},
      {"another bot's group is ignored", "User-agent: googlebot\nDisallow: /\n", "/x", false},
      {"groups are not merged", "User-agent: *\nDisallow: /a\n\nUser-agent: mavodesktopcompanion\nDisallow: /b\n", "/a", false},
      {"equal length: allow wins", "User-agent: *\nDisallow: /a\nAllow: /a\n", "/a/b", false},
      {"longer disallow wins", "User-agent: *\nAllow: /a\nDisallow: /ab\n", "/abc", true},
      {"trailing star", "User-agent: *\nDisallow: /private*\n", "/private.html", true},
      {"inner star is literal", "User-agent: *\nDisallow: /*.pdf\n", "/file.pdf", false},
      {"inner star literal match", "User-agent: *\nDisallow: /*.pdf\n", "/*.pdf", true},
      {"dollar stripped", "User-agent: *\nDisallow: /x$\n", "/xyz", true},
      {"dollar stripped exact", "User-agent: *\nDisallow: /x$\n", "/x", true},
      {"empty disallow allows", "User-agent: *\nDisallow:\n", "/x", false},
      {"only stars forbid all", "User-agent: *\nDisallow: ***\n", "/anything", true},
      {"only stars with matching allow", "User-agent: *\nDisallow: *\nAllow: /ok\n", "/ok/1", false},
      {"case-sensitive path", "User-agent: *\nDisallow: /Admin\n", "/admin", false},
      {"comments and CRLF", "User-agent: * # all\r\nDisallow: /c # no\r\n", "/c", true},
      {"rules before any agent dropped", "Disallow: /\nUser-agent: *\nAllow: /x\n", "/y", false},
      {"two agent lines one group", "User-agent: a\nUser-agent: mavodesktopcompanion\nDisallow: /t\n", "/t", true},
      {"crawl-delay does not split", "User-agent: a\nCrawl-delay: 5\nUser-agent: mavodesktopcompanion\nDisallow: /t\n", "/t", true},
      {"agent after rule starts a group",
       "User-agent: mavodesktopcompanion\nAllow: /\nUser-agent: other\nDisallow: /t\n", "/t", false},
      {"keys any case", "USER-AGENT: *\nDISALLOW: /K\n", "/K", true},
      {"star agent must be exact", "User-agent: * bot\nDisallow: /\n", "/x", false},
  };
  // EXPECT and not ASSERT, so one wrong row does not hide the others; `what` names the row.
  for (const auto& c : cases) EXPECT_EQ(forbidden(c.file, c.path), c.forbidden) << c.what;
}

TEST(Robots, ParserKeepsPatternsAsWritten) {
  // Agent names are put in lower case for comparing, patterns are not, as paths are
  // case-sensitive. The Sitemap line adds no rule and does not split the group.
  auto groups = web::parse_robots("User-agent: A\nuser-agent: B\nDisallow: /X*\nAllow:\nSitemap: /s\nUser-agent: *\nDisallow:\n");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].agents, (std::vector<std::string>{"a", "b"}));
  // The first member is true for Allow. The trailing star is still there, so it is dropped at
  // matching and not here; an empty Allow is kept as a rule.
  EXPECT_EQ(groups[0].rules, (std::vector<RobotsRule>{{false, "/X*"}, {true, ""}}));
  // An empty Disallow forbids nothing and leaves no rule, but its group remains and can still be
  // chosen.
  EXPECT_TRUE(groups[1].rules.empty());
}

TEST(Robots, CacheFreshnessAndBound) {
  web::RobotsCache cache;
  // Times are passed in, so an hour goes by without waiting.
  const auto t0 = web::RobotsCache::Clock::now();
  cache.store("https://a.example", {{false, "/"}}, t0);
  EXPECT_TRUE(cache.fresh("https://a.example", t0 + std::chrono::seconds(3599)).has_value());
  // An entry lasts less than an hour: at 3599 seconds it still counts, at exactly 3600 it must be
  // read again.
  EXPECT_FALSE(cache.fresh("https://a.example", t0 + std::chrono::seconds(3600)).has_value());
  // The scheme is part of the key, so http and https of one host have separate rules.
  EXPECT_FALSE(cache.fresh("http://a.example", t0).has_value());

  // Ten more than fit, each a second newer than the last and all newer than a.example. With that
  // one, eleven must go: a.example and h0 to h9.
  for (std::size_t i = 0; i < web::RobotsCache::kMaxOrigins + 10; ++i)
    cache.store("https://h" + std::to_string(i) + ".example", {}, t0 + std::chrono::seconds(i + 1));
  EXPECT_EQ(cache.size(), web::RobotsCache::kMaxOrigins);
  // Asked at t0, when the entry would be fresh, so only its removal can explain the miss.
  EXPECT_FALSE(cache.fresh("https://a.example", t0).has_value());   // the oldest went first
  EXPECT_FALSE(cache.fresh("https://h0.example", t0).has_value());
  // With a bound of 512 this is the last one stored (512 + 10 - 1). Asking at a time before it was
  // stored still counts as fresh.
  EXPECT_TRUE(cache.fresh("https://h521.example", t0).has_value());
}

}  // namespace
}  // namespace mavo::test
