// Who may call what: the grant table, the origin check and the asset scheme.
#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "support/shell_fixture.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/core_plugins.h"

namespace mavo {
namespace {

// Sends requests through the fake desktop as a page would, and checks the status, the body and the
// scripts each window was given. The base SetUp has to run first, since it provides the app the
// core plugins are registered on. A call is refused with 403 when its window has no grant for the
// operation, or when its view, page or calling frame is not the program's own. Events and channel
// messages are queued for the main loop, so tests call desktop.pump() before they read a window's
// scripts.
class BridgeTest : public test_support::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    register_core_plugins(*app);
  }
};

// Both windows hold the same grants, so each row is checked against the two of them, and then
// against an unknown label, which is refused even where the row says true.
TEST_F(BridgeTest, GrantTableAllowsTheListedOperationsInBothWindowsOnly) {
  struct Case {
    const char* plugin;
    const char* op;
    bool allowed;
  } cases[] = {
      {"store", "load", true},          {"sql", "execute", true},          {"fs", "write_text_file", false},
      {"fs", "read_text_file", false},  {"fs", "read_dir", false},         {"opener", "open_url", true},
      {"opener", "open_path", false},   {"opener", "reveal_item_in_dir", false},
      {"window", "set_ignore_cursor_events", false}, {"window", "close", false}, {"window", "set_size", true},
      {"window", "set_title", false},   {"global-shortcut", "register", true},
      {"global-shortcut", "register_all", false},    {"process", "exit", true}, {"webview", "set_webview_zoom", false},
  };
  for (const auto& c : cases) {
    for (const char* window : {"companion", "panel"})
      EXPECT_EQ(config->allows(window, c.plugin, c.op), c.allowed) << c.plugin << "|" << c.op << " in " << window;
    EXPECT_FALSE(config->allows("third", c.plugin, c.op)) << "a third window gets nothing";
  }
}

TEST_F(BridgeTest, OpenerScopeAdmitsWebLinksOnly) {
  EXPECT_TRUE(config->opener_allows("https://example.com/a"));
  EXPECT_TRUE(config->opener_allows("http://localhost:8080"));
  for (const char* url : {"mailto:a@b.c", "tel:123", "file:///etc/passwd", "javascript:alert(1)", "https://", "HTTPS"})
    EXPECT_FALSE(config->opener_allows(url)) << url;
}

TEST_F(BridgeTest, RefusedPluginCallNeverRuns) {
  bool ran = false;
  // A working handler is registered first, so the 403 can't come from an absent operation, and
  // `ran` shows that the grant is checked before the handler is reached.
  app->plugins().add("fs", "read_text_file", [&ran](const json&, CommandContext&) -> CallResult {
    ran = true;
    return Reply{};
  });
  auto r = desktop.request("panel", "ipc://localhost/plugin:fs|read_text_file", R"({"path":"/etc/passwd"})");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "fs.read_text_file not allowed. Permissions associated with this command: none");
  EXPECT_FALSE(ran);
}

TEST_F(BridgeTest, GrantedPluginCallAnswers) {
  auto r = desktop.request("companion", "ipc://localhost/plugin:app|version", "{}");
  EXPECT_EQ(r.status, 200);
  // Answers are JSON, so a string keeps its quotes in the body.
  EXPECT_EQ(r.body, "\"0.2.0\"");
}

TEST_F(BridgeTest, OnlyOurOwnPagesInOurOwnViewsMayCall) {
  struct Case {
    const char* window;
    const char* page;
    const char* origin;  // of the calling frame
  } cases[] = {
      {"panel", "https://evil.example/", "https://evil.example"},
      {"panel", "mavo://localhost.evil/x.html", "mavo://localhost.evil"},
      {"", "mavo://localhost/panel.html", "mavo://localhost"},  // a view that is not one of ours
      // Frames inside our own page: a sandboxed one, another site's, none named.
      {"panel", "mavo://localhost/panel.html", "null"},
      {"panel", "mavo://localhost/panel.html", "https://evil.example"},
      {"panel", "mavo://localhost/panel.html", "mavo://localhost.evil"},
      {"panel", "mavo://localhost/panel.html", ""},
  };
  for (const auto& c : cases) {
    // The preflight is held to the same check as the call itself.
    for (const char* method : {"POST", "OPTIONS"}) {
      auto r = desktop.request(c.window, "ipc://localhost/open_panel", "{}", {{"origin", c.origin}}, method, c.page);
      EXPECT_EQ(r.status, 403) << method << " from " << c.origin << " in " << c.page;
    }
  }
  // open_panel would have shown the panel, so this proves that no refused request ran behind its
  // 403.
  EXPECT_FALSE(desktop.fake("panel")->shown);
}

TEST_F(BridgeTest, AnswersAreSharedWithOurOwnOriginOnly) {
  for (const char* method : {"POST", "OPTIONS"}) {
    auto r = desktop.request("companion", "ipc://localhost/plugin:app|version", "{}", {}, method);
    EXPECT_LT(r.status, 300) << method;
    // The values are collected in a list so that a repeated header fails the comparison as surely
    // as an absent one.
    std::vector<std::string> allowed;
    for (const auto& [name, value] : r.headers)
      if (name == "Access-Control-Allow-Origin") allowed.push_back(value);
    EXPECT_EQ(allowed, std::vector<std::string>{"mavo://localhost"}) << method;
  }
}

// emit goes to both windows and emit_to to its target, so the companion ends with two scripts and
// the panel with one, in the order sent.
TEST_F(BridgeTest, EventsReachEveryWindowOrOnlyTheTarget) {
  desktop.request("panel", "ipc://localhost/plugin:event|emit", R"({"event":"mavo://data-changed","payload":"tasks"})");
  desktop.request("panel", "ipc://localhost/plugin:event|emit_to",
                  R"({"target":"companion","event":"x","payload":"</script><b>"})");
  desktop.pump();
  auto& c = desktop.fake("companion")->scripts;
  auto& p = desktop.fake("panel")->scripts;
  ASSERT_EQ(c.size(), 2u);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], R"(window.__MAVO__&&window.__MAVO__.dispatch("mavo://data-changed","tasks"))");
  // Payloads are JSON-encoded into the script, never pasted as source.
  EXPECT_EQ(c[1], R"(window.__MAVO__&&window.__MAVO__.dispatch("x","</script><b>"))");
}

TEST_F(BridgeTest, ChannelMessagesArriveInOrderInTheCallersWindow) {
  // The pair names the channel on the page: "g1" and 7 come back as the first two arguments of
  // deliver, ahead of the message.
  Channel ch(*app, "panel", {"g1", 7});
  std::thread worker([&ch] {
    for (int i = 0; i < 100; ++i) ch.send(json{{"n", i}});
  });
  // Joining before the pump means all hundred messages are queued from the worker before the main
  // thread hands out the first.
  worker.join();
  desktop.pump();
  auto& scripts = desktop.fake("panel")->scripts;
  ASSERT_EQ(scripts.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(scripts[i], "window.__MAVO__&&window.__MAVO__.deliver(\"g1\",7,{\"n\":" + std::to_string(i) + "})");
  EXPECT_TRUE(desktop.fake("companion")->scripts.empty());
}

// The comparison is of exact text, so key order counts: a serializer that sorted its keys would
// put "kind" before "type" in the first message and fail.
TEST_F(BridgeTest, StreamEventsNameTheirTypeFirst) {
  Channel ch(*app, "companion", {"g1", 3});
  ch.send(json{{"type", "error"}, {"kind", "auth"}, {"message", "No key."}});
  ch.send(json{{"type", "end"}});
  ch.send(json{{"received", 1}, {"total", 2}});
  desktop.pump();
  auto& s = desktop.fake("companion")->scripts;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], R"(window.__MAVO__&&window.__MAVO__.deliver("g1",3,{"type":"error","kind":"auth","message":"No key."}))");
  EXPECT_EQ(s[1], R"(window.__MAVO__&&window.__MAVO__.deliver("g1",3,{"type":"end"}))");
  EXPECT_EQ(s[2], R"(window.__MAVO__&&window.__MAVO__.deliver("g1",3,{"received":1,"total":2}))");
}

TEST_F(BridgeTest, CloseRequestsAreLeftToTheHandler) {
  // The handler hides the window instead of destroying it, so a close request leaves the panel out
  // of sight but still found by its label.
  desktop.set_close_handler([](platform::WebWindow& w) { w.hide(); });
  auto* panel = desktop.fake("panel");
  panel->show();
  desktop.close_request("panel");
  EXPECT_FALSE(panel->shown);
  EXPECT_NE(desktop.window("panel"), nullptr);
}

}  // namespace
}  // namespace mavo
