// The dispatcher's argument table and routing, driven through the bridge as a
// page would call it.
#include <gtest/gtest.h>

#include <thread>

#include "core/json.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "support/shell_fixture.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/panel.h"
#include "shell/tray.h"

namespace mavo {
namespace {

// Calls commands by name with a JSON body and checks how names and arguments are judged before a
// command's body runs. SetUp gives each command in the table a stub that succeeds, so a refusal
// comes from the checks and not from the command. The panel's and tray's real bodies are
// registered after that, because a later registration replaces an earlier one. Requests go through
// the fake desktop to the dispatcher, and the answer returns as a status and a body; what a
// command does to a window is read after pumping.
class DispatcherTest : public test_support::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // Every command accepts what its arguments let through; the panel's and
    // the tray's own bodies take their place.
    for (const auto& c : command_table()) {
      // A sync body returns its result, while an async one takes its own copies of the arguments
      // and answers through `respond`. Either way an empty Reply reaches the page as "null".
      if (c.mode == RunMode::Sync) app->dispatcher().set_sync(c.name, [](const Args&, CommandContext&) -> CallResult { return Reply{}; });
      else app->dispatcher().set_async(c.name, [](Args, CommandContext, Respond respond) { respond(Reply{}); });
    }
    register_panel_commands(*app, platform::fake::FakeServices().services());
    register_tray_commands(*app, platform::fake::FakeServices().services());
  }

  platform::WebResponse call(const std::string& name, const std::string& body, const std::string& window = "panel") {
    // The content type makes the body count as JSON arguments; raw bytes are answered differently,
    // as a test further down shows.
    return desktop.request(window, "ipc://localhost/" + name, body, {{"content-type", "application/json"}});
  }
};

// The vault's three, the GL renderer's name, Ollama's watched start and the
// data export join the nine long commands.
TEST(CommandTable, HasTheThirtyOneCommandsSixteenOfThemAsync) {
  const auto& table = command_table();
  EXPECT_EQ(table.size(), 31u);
  int async = 0;
  for (const auto& c : table) {
    // The comparison adds 1 or 0. With 31 commands and 16 async ones, 15 are left to run
    // synchronously.
    async += c.mode == RunMode::Async;
    EXPECT_GE(std::string(c.name).size(), 8u) << c.name;
    EXPECT_LE(std::string(c.name).size(), 20u) << c.name;
  }
  EXPECT_EQ(async, 16);
}

struct ArgCase {
  const char* name;
  const char* body;
  int status;
  const char* text;  // exact answer; empty: only the status matters
};

// The test library finds this through the argument's namespace, so it must stay beside ArgCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name << " " << c.body; }

// The fixture is already a test class, so only the parameter interface is added; TestWithParam
// would bring in the test base a second time.
class ArgTable : public DispatcherTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ArgTable, AnswersAsTheTableSays) {
  const auto& c = GetParam();
  auto r = call(c.name, c.body);
  EXPECT_EQ(r.status, c.status) << r.body;
  // An empty text means the wording is left open, and only the status is fixed for that row.
  if (*c.text) {
    EXPECT_EQ(r.body, c.text);
  }
}

// Names are matched with their case, and an unknown name gives 404 before its body is parsed. An
// absent required key and a wrong type both give 400 with different wording, while an optional
// argument may be absent or null, and an unknown key is ignored. 4294967296 is one more than 32
// unsigned bits can hold, so it is refused like -1 and 1.5. A field absent inside `req` is
// reported under the outer argument's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgTable,
    ::testing::Values(
        ArgCase{"Open_web", R"({"url":"https://a.example"})", 404, "Command Open_web not found"},
        ArgCase{"open_web2", "{}", 404, "Command open_web2 not found"},
        // No command, no reading its body: not even as JSON.
        ArgCase{"open_web2", "{not json", 404, "Command open_web2 not found"},
        ArgCase{"sync_tray", "{}", 400, "command sync_tray missing required key paused"},
        ArgCase{"sync_tray", R"({"paused":"yes"})", 400,
                "invalid args `paused` for command `sync_tray`: invalid type: a string, expected a boolean"},
        ArgCase{"sync_tray", R"({"paused":true,"extra":1})", 200, "null"},
        ArgCase{"sync_tray", R"({"paused":true,"awarenessPaused":"yes"})", 400,
                "invalid args `awarenessPaused` for command `sync_tray`: invalid type: a string, expected a boolean"},
        ArgCase{"open_panel", R"({"route":null})", 200, "null"},
        ArgCase{"open_panel", "{}", 200, "null"},
        ArgCase{"open_panel", R"({"route":"chat"})", 200, "null"},
        ArgCase{"open_panel", R"({"route":7})", 400, ""},
        ArgCase{"ollama_start", R"({"lookOnly":"yes"})", 400,
                "invalid args `lookOnly` for command `ollama_start`: invalid type: a string, expected a boolean"},
        ArgCase{"ollama_start", R"({"lookOnly":null})", 200, "null"},
        ArgCase{"capture_screen", R"({"maxWidth":-1})", 400, ""},
        ArgCase{"capture_screen", R"({"maxWidth":1.5})", 400, ""},
        ArgCase{"capture_screen", R"({"maxWidth":4294967296})", 400, ""},
        ArgCase{"capture_screen", R"({"maxWidth":null})", 200, "null"},
        ArgCase{"tts_synthesize", R"({"text":"hi","pitch":1,"generation":1})", 400,
                "command tts_synthesize missing required key rate"},
        ArgCase{"tts_cancel", R"({"generation":-3})", 400, ""},
        ArgCase{"awareness_set", R"({"enabled":true,"includeTitles":false,"excludedExes":["a",2]})", 400, ""},
        ArgCase{"secret_set", R"({"provider":"openai","key":"k","baseUrl":null,"note":"x"})", 200, "null"},
        ArgCase{"http_stream", R"({"req":{"id":"1","provider":"ollama","url":"http://127.0.0.1"},"onEvent":"__CHANNEL__:g1:1"})", 400,
                "invalid args `req` for command `http_stream`: missing field `method`"},
        ArgCase{"http_stream",
                R"({"req":{"id":"1","provider":"p","url":"u","method":"GET"},"onEvent":"not-a-channel"})", 400,
                "invalid args `onEvent` for command `http_stream`: expected a channel reference"}));

TEST_F(DispatcherTest, ArgumentErrorsNeverEchoTheValue) {
  // A number stands where text is expected, which forces a type error on the key itself. The
  // message may name the argument and the types, but repeating the value could leak a secret into
  // whatever shows or logs the error.
  auto r = call("secret_set", R"({"provider":"openai","key":12345678901234})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.find("12345678901234"), std::string::npos) << r.body;
}

TEST_F(DispatcherTest, RawBodyWhereAKeyIsExpected) {
  // Raw bytes have no keys to look up, so the message tells of the payload's kind instead of
  // calling `paused` missing.
  auto r = desktop.request("panel", "ipc://localhost/sync_tray", "\x01\x02",
                           {{"content-type", "application/octet-stream"}});
  EXPECT_EQ(r.body, "command sync_tray expected a value for key paused but the IPC call used a bytes payload");
}

// A command of the table that no area gave a body is no command at all.
using BareShell = test_support::ShellFixture;
// The plain fixture registers no bodies, so these two names are in the table with nothing to run,
// and the answer is worded as for an unknown name.
TEST_F(BareShell, ACommandWithoutABodyIsNotFound) {
  for (const char* name : {"system_info", "tts_voices"}) {
    auto r = desktop.request("panel", std::string("ipc://localhost/") + name, "{}", {{"content-type", "application/json"}});
    EXPECT_EQ(r.status, 404) << name;
    EXPECT_EQ(r.body, std::string("Command ") + name + " not found");
  }
}

// The page no longer reports its shape (the host reads it from what it paints):
// 16,384 rectangles posted as before are answered at once, and cut nothing.
TEST_F(DispatcherTest, AShapeReportIsNoCommand) {
  // The list is flat, four numbers to a rectangle. The first is written here and the loop adds
  // 16,383 more, which makes 16,384.
  std::string rects = "[0,0,1,1";
  for (int i = 1; i < 16384; ++i) rects += "," + std::to_string(i % 300) + ",0,1,1";
  rects += "]";
  auto r = desktop.request("companion", "ipc://localhost/companion_shape", R"({"rects":)" + rects + "}",
                           {{"content-type", "application/json"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "Command companion_shape not found");
  EXPECT_EQ(desktop.fake("companion")->shape, platform::WindowShape{});
}

TEST_F(DispatcherTest, AsyncCommandsAnswerIndependently) {
  // A slow task must not hold up a quick one.
  std::atomic<bool> release{false};
  // This replaces the stub from SetUp. "slow" waits for the flag, so if async commands shared a
  // single thread, "fast" would never get its turn and the call below would hang.
  app->dispatcher().set_async("web_fetch", [&release](Args args, CommandContext, Respond respond) {
    if (args.text("id") == "slow")
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    respond(Reply{args.text("id")});
  });
  std::optional<platform::WebResponse> slow;
  // The handler is called directly because call() waits for its answer, and this one can't come
  // until `release` is set. The reply may arrive on another thread, so it is posted to the main
  // loop, and `slow` is written and read on the main thread alone.
  desktop.handler_(
      platform::WebRequest{"panel", "mavo://localhost/panel.html", "ipc", "localhost", "/web_fetch", "POST",
                           {{"content-type", "application/json"}}, R"({"id":"slow","url":"u"})", "mavo://localhost"},
      [&](platform::WebResponse r) { desktop.post_to_main([&slow, r] { slow = r; }); });
  auto fast = call("web_fetch", R"({"id":"fast","url":"u"})");
  EXPECT_EQ(fast.body, "\"fast\"");
  EXPECT_FALSE(slow.has_value());
  release = true;
  // The worker wakes in its own time, so one pump might come too early. The assertion also guards
  // the use of `slow` below.
  ASSERT_TRUE(desktop.pump_until([&] { return slow.has_value(); }));
  EXPECT_EQ(slow->body, "\"slow\"");
}

TEST_F(DispatcherTest, OpenPanelShowsAndNavigatesOnlyWithARoute) {
  auto* panel = desktop.fake("panel");
  call("open_panel", "{}");
  desktop.pump();
  // The order is part of the check: the window is unminimized, then shown, then given the focus.
  // Without a route no event follows.
  EXPECT_EQ(panel->calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
  EXPECT_TRUE(panel->scripts.empty());
  call("open_panel", R"({"route":"settings"})");
  desktop.pump();
  ASSERT_EQ(panel->scripts.size(), 1u);
  EXPECT_NE(panel->scripts[0].find(R"(dispatch("mavo://navigate","settings"))"), std::string::npos);
  EXPECT_TRUE(desktop.fake("companion")->scripts.empty());
}

// A route goes to the panel's page as an event: one longer than any of its
// routes is refused before the panel is shown or anything sent.
TEST_F(DispatcherTest, OpenPanelRefusesARouteLongerThanAnyOfThePanels) {
  std::string accented;
  // This character takes two bytes in UTF-8, so the string is 200 characters but 400 bytes. It
  // must pass, and one more letter makes 201 characters and must not.
  for (int i = 0; i < 200; ++i) accented += "\u00e9";
  struct Case {
    std::string route;
    int status;
  } cases[] = {
      {std::string(200, 'r'), 200},
      {accented, 200},  // characters, not bytes
      {std::string(201, 'r'), 400},
      {accented + "e", 400},
      {std::string(10 * 1024 * 1024, 'r'), 400},
  };
  auto* panel = desktop.fake("panel");
  for (const auto& c : cases) {
    // All cases share one fake panel, so what an accepted route left behind would make the
    // emptiness checks of a refused one fail.
    panel->calls.clear();
    panel->scripts.clear();
    auto r = call("open_panel", json{{"route", c.route}}.dump());
    desktop.pump();
    EXPECT_EQ(r.status, c.status) << c.route.size();
    if (c.status == 200) {
      EXPECT_EQ(panel->scripts.size(), 1u);
      continue;
    }
    EXPECT_EQ(r.body, "A panel route may be at most 200 characters long.");
    EXPECT_TRUE(panel->calls.empty()) << "the panel was shown";
    EXPECT_TRUE(panel->scripts.empty()) << "the route was sent";
  }
}

TEST_F(DispatcherTest, SecondInstanceOpensThePanelWithoutNavigating) {
  // A second start brings the panel forward as open_panel does without a route: the page stays
  // where it was, and the companion is not shown.
  on_second_instance(*app);
  desktop.pump();
  EXPECT_TRUE(desktop.fake("panel")->shown);
  EXPECT_TRUE(desktop.fake("panel")->scripts.empty());
  EXPECT_FALSE(desktop.fake("companion")->shown);
}

TEST_F(DispatcherTest, ALoneSurrogateInArgumentsIsReplacedNotFatal) {
  // In a raw string the escape reaches the JSON parser as written: the first half of a surrogate
  // pair with no second half, which UTF-8 can't express. The route still arrives, with the
  // replacement character U+FFFD, bytes EF BF BD, in its place.
  auto r = call("open_panel", R"({"route":"caf\ud83d"})");
  EXPECT_EQ(r.status, 200) << r.body;
  desktop.pump();
  auto& scripts = desktop.fake("panel")->scripts;
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("caf\xEF\xBF\xBD"), std::string::npos) << scripts[0];
}

}  // namespace
}  // namespace mavo
