// Bad input at the bridge: bodies nested far too deep, huge names and values,
// wrong-typed arguments. No call may end the process, and no answer grows with
// what the caller sent.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/posted.h"
#include "shell/dispatcher.h"
#include "tests/plugins/support/fixture.h"

namespace mavo::test {
namespace {

class Robustness : public PluginsTest {
 protected:
  // Posts the body exactly as the text given, so a test can send what a json value could not hold
  // or would be awkward to build, such as 70000 open brackets or a number past 64 bits. The sender
  // is the companion window in each case.
  platform::WebResponse raw(const std::string& name, const std::string& body, const std::string& type = "application/json") {
    return desktop.request("companion", "ipc://localhost/" + name, body, {{"content-type", type}});
  }
};

// nested(3) gives "[[[]]]": the brackets balance, so a refusal is about the depth and not about
// broken syntax. A depth of 0 gives an empty string, which is not JSON at all.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(Robustness, DeepBodiesAreRefusedWhenRead) {
  const std::string deep = nested(70000);
  // Plugin commands and plain ones are mixed, and they must give the same sentence whatever
  // arguments each of them takes.
  for (const char* name : {"plugin:store|set", "plugin:event|emit", "plugin:sql|execute", "plugin:dialog|open",
                           "plugin:global-shortcut|register", "plugin:process|exit", "plugin:window|set_size",
                           "stt_transcribe", "stt_cloud_transcribe", "sync_tray", "http_stream"}) {
    auto r = raw(name, deep);
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.body, "The call's arguments are nested too deeply.") << name;
    // The same depth placed inside a named argument, one level further down, so a check that
    // looked at the outermost value alone would not be enough.
    auto wrapped = raw(name, "{\"value\":" + deep + "}");
    EXPECT_EQ(wrapped.body, "The call's arguments are nested too deeply.") << name;
  }
  // plugin:process|exit is among the names above, so an exit code here would mean that a refused
  // body had still been acted on.
  EXPECT_FALSE(desktop.exit_code.has_value());
  // Nesting a real value could have is read as usual.
  auto rid = call("panel", "plugin:store|load", {{"path", "settings.json"}}).value;
  // The rid was handed to the panel while raw() sends from the companion, so this also relies on a
  // store's rid being usable from the other window. The value sits 201 levels deep, counting the
  // object around it.
  auto fine = raw("plugin:store|set", "{\"rid\":" + rid.dump() + ",\"key\":\"k\",\"value\":" + nested(200) + "}");
  EXPECT_EQ(fine.status, 200) << fine.body;
}

TEST_F(Robustness, AnswersNeverEchoHugeNamesOrValues) {
  const std::string huge(100000, 'x');
  // The two sql cases below expect SQLite's own complaint about the query. Without an open handle
  // they would be answered with the sentence about a database that is not open, and the long query
  // would never be read.
  auto db = call("companion", "plugin:sql|load", {{"db", "sqlite:mavo.db"}});
  ASSERT_EQ(db.status, 200) << db.text;
  // One row for each place where the caller's text could slip into an answer: shortcut text that
  // does not parse (400), an unknown command (404), plugin commands that are not granted (403),
  // and SQLite's messages, which quote the unclosed string or the unknown column name (500).
  struct Case {
    std::string name;
    json args;
    int status;
  } cases[] = {
      {"plugin:global-shortcut|unregister", {{"shortcut", huge}}, 400},
      {"plugin:global-shortcut|register", {{"shortcut", "Ctrl+" + huge}, {"handler", "__CHANNEL__:g1:1"}}, 400},
      {huge, json::object(), 404},
      {"plugin:fs|" + huge, json::object(), 403},
      {"plugin:" + huge + "|load", json::object(), 403},
      {"plugin:sql|execute", {{"db", "sqlite:mavo.db"}, {"query", "SELECT '" + huge}}, 500},
      {"plugin:sql|select", {{"db", "sqlite:mavo.db"}, {"query", "SELECT " + huge}}, 500},
  };
  for (const auto& c : cases) {
    auto a = call("companion", c.name, c.args);
    // The failure messages are cut as well, or a failing row would print 100000 characters.
    EXPECT_EQ(a.status, c.status) << c.name.substr(0, 40) << ": " << a.text.substr(0, 200);
    // The size bound alone would let 200 of the caller's characters through, and the search alone
    // would allow any length of other text, so both are needed. A shortened quote of up to 199 x's
    // still passes.
    EXPECT_LE(a.text.size(), 300u) << c.name.substr(0, 40);
    EXPECT_EQ(a.text.find(std::string(200, 'x')), std::string::npos) << c.name.substr(0, 40);
  }
  // A short name is still named whole.
  EXPECT_EQ(call("companion", "Open_web").text, "Command Open_web not found");
}

TEST_F(Robustness, ProcessExitNeedsAnExitStatusCode) {
  // Besides wrong shapes and fractions, these are the edges where a careless conversion goes
  // wrong: 18446744073709551616 is one past the unsigned 64-bit range, 18446744073709551615 turns
  // into -1 when read as signed, 2147483648 is one past a 32-bit int, and 256 would become 0 in an
  // eight-bit exit status.
  for (const char* body : {R"({"code":"x"})", "[]", "null", "1.5", "{}", R"({"code":1.5})", R"({"code":null})",
                           R"({"code":18446744073709551616})", R"({"code":18446744073709551615})",
                           R"({"code":2147483648})", R"({"code":[0]})", R"({"code":256})", R"({"code":-1})",
                           R"({"code":-2147483648})", R"({"code":2147483647})", R"({"code":255.5})"}) {
    auto r = raw("plugin:process|exit", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "The call needs a whole number from 0 to 255 for code.") << body;
    // Pumped before looking, so that an exit queued for later would be noticed too.
    desktop.pump();
    EXPECT_FALSE(desktop.exit_code.has_value()) << body;
  }
  // The top of the range is accepted, one below the refused 256.
  raw("plugin:process|exit", R"({"code":255})");
  desktop.pump();
  EXPECT_EQ(desktop.exit_code, 255);
}

TEST_F(Robustness, WrongTypedDialogArgumentsAreArgumentErrors) {
  // Each row has one argument of the wrong type, and the sentence has to name that argument. A
  // fault anywhere inside filters, even in a single extension, is reported for the list as a
  // whole.
  struct Case {
    const char* name;
    const char* body;
    const char* text;
  } cases[] = {
      {"plugin:dialog|open", R"({"title":123})", "The call needs a text value for title."},
      {"plugin:dialog|open", R"({"filters":"json"})", "The call needs filters as a list of {name, extensions}."},
      {"plugin:dialog|open", R"({"filters":[{"name":1,"extensions":["json"]}]})",
       "The call needs filters as a list of {name, extensions}."},
      {"plugin:dialog|open", R"({"filters":[{"name":"A","extensions":"exe"}]})",
       "The call needs filters as a list of {name, extensions}."},
      {"plugin:dialog|open", R"({"filters":[{"name":"A","extensions":[7]}]})",
       "The call needs filters as a list of {name, extensions}."},
      {"plugin:dialog|open", R"({"multiple":"no"})", "The call needs true or false for multiple."},
      {"plugin:dialog|save", R"({"defaultPath":5})", "The call needs a text value for defaultPath."},
      {"plugin:dialog|save", R"({"filters":[null]})", "The call needs filters as a list of {name, extensions}."},
  };
  for (const auto& c : cases) {
    auto r = raw(c.name, c.body);
    EXPECT_EQ(r.status, 400) << c.name << " " << c.body;
    EXPECT_EQ(r.body, c.text) << c.name << " " << c.body;
  }
  // The fake dialogs record what they are asked to show, so empty lists prove that the arguments
  // were checked before a dialog was opened.
  EXPECT_TRUE(dialogs->opened.empty());
  EXPECT_TRUE(dialogs->saved.empty());
  // Absent and null optional arguments are fine.
  EXPECT_EQ(raw("plugin:dialog|open", R"({"title":null,"filters":null,"multiple":false})").status, 200);
  EXPECT_EQ(raw("plugin:dialog|save", "{}").status, 200);
}

// An exception at a command or plugin edge becomes the generic sentence, and
// its detail is logged with where it happened.
TEST_F(Robustness, ExceptionsAtTheEdgesAreLoggedWithTheirPlace) {
  // Throwing handlers are put under existing names, one for each way of registering: a plugin
  // command that returns its answer, one that responds later, and a plain command. The names must
  // be ones the companion may call, or the call would be refused before it reached the handler.
  app->plugins().add("app", "version", [](const json&, CommandContext&) -> CallResult {
    throw std::runtime_error("sync plugin detail");
  });
  app->plugins().add_async("sql", "load", [](json, CommandContext, Respond) { throw std::runtime_error("async plugin detail"); });
  app->dispatcher().set_sync("launch_approved_app", [](const Args&, CommandContext&) -> CallResult {
    throw std::runtime_error("command detail");
  });
  struct Case {
    const char* name;
    const char* body;
    const char* logged;
  } cases[] = {
      {"plugin:app|version", "{}", "mavo: plugin:app|version: sync plugin detail"},
      {"plugin:sql|load", R"({"db":"sqlite:mavo.db"})", "mavo: plugin:sql|load: async plugin detail"},
      {"launch_approved_app", R"({"path":"/x"})", "mavo: launch_approved_app: command detail"},
  };
  for (const auto& c : cases) {
    // Capturing starts anew for each row and ends before the checks, so a row sees its own log
    // alone. Google Test allows one stderr capture at a time, so each start needs its matching
    // end.
    testing::internal::CaptureStderr();
    auto r = raw(c.name, c.body);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 500) << c.name;
    EXPECT_EQ(r.body, kInternalError) << c.name;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
  }
}

TEST(PostedWork, AThrowingPieceIsLoggedAndTheRestStillRun) {
  std::vector<int> ran;
  std::deque<std::function<void()>> batch;
  batch.emplace_back([&] { ran.push_back(1); });
  batch.emplace_back([] { throw std::runtime_error("posted detail"); });
  // An int is no std::exception, so catching that type alone would let this one escape and the
  // fourth piece would never run.
  batch.emplace_back([] { throw 42; });
  batch.emplace_back([&] { ran.push_back(4); });
  testing::internal::CaptureStderr();
  // The count covers the pieces that threw as well: four were taken from the batch, though just
  // the first and the last got to record themselves.
  EXPECT_EQ(platform::run_posted(batch), 4);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran, (std::vector<int>{1, 4}));
  EXPECT_NE(log.find("posted detail"), std::string::npos) << log;
}

}  // namespace
}  // namespace mavo::test
