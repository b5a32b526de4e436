// The embedded front end: exact-path lookup, media types and the page policy.
#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "shell/app.h"
#include "shell/assets.h"
#include "shell/bridge.h"

namespace mavo {
namespace {

// Looks up pages by their full path with the leading slash.
TEST(Assets, ExactPathsOnly) {
  Assets assets(generated::asset_table());
  auto page = assets.find("/companion.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->media_type, "text/html; charset=utf-8");
  EXPECT_NE(page->bytes.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(page->bytes.find("class=\"companion\""), std::string::npos);
  // Matches only a bare tag; one with attributes, such as a src, passes.
  EXPECT_EQ(page->bytes.find("<script>"), std::string::npos) << "no inline script";
  ASSERT_TRUE(assets.find("/panel.html").has_value());
  // None of these is tidied up into a match: a query, other letter case, a missing slash and a
  // step up all miss, and the root has no default page.
  for (const char* missing : {"/index.html", "/", "", "companion.html", "/companion.html?x=1", "/COMPANION.HTML",
                              "/../companion.html", "/companion.htm"})
    EXPECT_FALSE(assets.find(missing).has_value()) << missing;
}

TEST(Assets, EveryEntryUnpacksAndOnlyTheSpeechRuntimeIsWebAssembly) {
  Assets assets(generated::asset_table());
  const auto& t = assets.table();
  // Counted over the whole table and compared with its totals after the loop.
  std::size_t scripts = 0, wasm = 0;
  for (std::size_t i = 0; i < t.count; ++i) {
    std::string path = t.entries[i].path;
    if (i) {
      // Strictly less, so a path listed twice fails as well as one out of order. The strings
      // compare the text; two plain pointers would compare addresses.
      EXPECT_LT(std::string(t.entries[i - 1].path), path) << "table must stay sorted";
    }
    // The browser preview's sql.js stays out; the speech engine's runtime is served.
    if (path.ends_with(".wasm")) {
      EXPECT_EQ(path, "/ort/ort-wasm-simd-threaded.jsep.wasm");
      wasm++;
    }
    // Adds 1 for a script and 0 otherwise. The sum must equal digest_count, so a script without a
    // digest is noticed.
    scripts += path.ends_with(".js") || path.ends_with(".mjs");
    auto a = assets.find(path);
    ASSERT_TRUE(a.has_value()) << path;
    // find returns the unpacked bytes, so their number is checked against the size before packing.
    EXPECT_EQ(a->bytes.size(), t.entries[i].raw_size);
  }
  EXPECT_EQ(t.digest_count, scripts);
  EXPECT_EQ(wasm, 1u);
}

TEST(Assets, MediaTypesByExtension) {
  // The type depends on the path's ending alone, so these files need not be in the table. An
  // unknown ending gives the general binary type.
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {{"/a.js", "text/javascript; charset=utf-8"}, {"/ort/x.mjs", "text/javascript; charset=utf-8"},
               {"/a.css", "text/css; charset=utf-8"},       {"/models/mavo.glb", "model/gltf-binary"},
               {"/mavo-poster.webp", "image/webp"},         {"/x.bin", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(media_type_for(c.path), c.type) << c.path;
}

TEST(Assets, PolicyCarriesEveryScriptDigestInScriptSrc) {
  auto cfg = generate_context();
  ASSERT_TRUE(cfg.ok());
  auto table = generated::asset_table();
  std::string csp = content_security_policy(cfg->csp, table);
  // rfind with start 0 can match only at the very beginning, so this tests how the policy starts.
  EXPECT_EQ(csp.rfind("default-src 'self'; connect-src ipc: 'self' blob: data:", 0), 0u) << csp;
  // Cuts out the one directive up to its semicolon, so that a digest standing in another directive
  // does not count.
  auto script_src = csp.substr(csp.find("script-src"));
  script_src = script_src.substr(0, script_src.find(';'));
  for (std::size_t i = 0; i < table.digest_count; ++i)
    EXPECT_NE(script_src.find(table.script_digests[i]), std::string::npos);
  EXPECT_NE(csp.find("worker-src 'self' blob:"), std::string::npos);
}

TEST(Assets, PagesAreServedWithThePolicyAndUnknownPathsAre404) {
  auto cfg = generate_context();
  ASSERT_TRUE(cfg.ok());
  // No plugins are registered and no windows created here: serving a page needs only the app, the
  // bridge and the handler.
  platform::fake::FakeDesktop desktop;
  App app(desktop, cfg.value());
  Bridge bridge(app, Assets(generated::asset_table()));
  desktop.set_request_handler(
      [&bridge](platform::WebRequest r, platform::Responder respond) { bridge.handle(std::move(r), std::move(respond)); });
  auto page = desktop.request("companion", "mavo://localhost/companion.html", "", {}, "GET");
  EXPECT_EQ(page.status, 200);
  bool has_csp = false;
  for (const auto& [name, value] : page.headers) has_csp = has_csp || name == "Content-Security-Policy";
  EXPECT_TRUE(has_csp);
  // An unknown path on the right host and a known path on another host are both not found.
  EXPECT_EQ(desktop.request("companion", "mavo://localhost/index.html", "", {}, "GET").status, 404);
  EXPECT_EQ(desktop.request("companion", "mavo://elsewhere/companion.html", "", {}, "GET").status, 404);
}

}  // namespace
}  // namespace mavo
