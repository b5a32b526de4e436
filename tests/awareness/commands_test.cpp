// awareness_set through the dispatcher, and "mavo://foreground" reaching both pages.
#include <gtest/gtest.h>

#include "awareness/awareness_state.h"
#include "awareness/commands.h"
#include "platform/fake/fake_services.h"
#include "shell/events.h"
#include "tests/shell/support/shell_fixture.h"

namespace mavo {
namespace {

// Runs the command and the event over the fake desktop. SetUp puts an AwarenessState on the fake
// watcher into the app's states, with a callback that turns each record into JSON and emits it as
// an event, and registers the commands. call() sends awareness_set through the dispatcher and
// gives back its answer, while later window changes come out as scripts in the fake pages.
class AwarenessCommands : public test_support::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    auto emit = [this](const awareness::ForegroundApp& record) { app->emit(events::kForeground, to_json(record)); };
    app->states().manage(std::make_shared<awareness::AwarenessState>(fakes.foreground, emit));
    register_awareness_commands(*app, fakes.services());
  }
  // Expects the answer before invoke returns, since the callback writes into a local variable. A
  // command that has not answered by then counts as failed with "no answer".
  CallResult call(json args) {
    std::optional<CallResult> answer;
    app->dispatcher().invoke(Call{"awareness_set", std::move(args), {}, "companion"}, *app,
                             [&answer](CallResult r) { answer = std::move(r); });
    return answer.value_or(fail("no answer"));
  }
  platform::fake::FakeServices fakes;
};

TEST_F(AwarenessCommands, RecordsGoToEveryPage) {
  fakes.foreground->front = platform::ForegroundWindow{"/usr/bin/gedit", "a.txt", 5, "Gedit"};
  auto r = call(json{{"enabled", true}, {"includeTitles", true}, {"excludedExes", json::array()}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().value["exe"], "gedit");
  EXPECT_EQ(r.value().value["title"], "a.txt");
  EXPECT_EQ(r.value().value["name"], "gedit");
  EXPECT_EQ(r.value().value["nameFrom"], "exe");
  fakes.foreground->bring_to_front(platform::ForegroundWindow{"/usr/bin/python3", "shell", 6, "Terminator"});
  // The event is delivered to the pages by the desktop's loop, so it has to be pumped before the
  // scripts are read.
  desktop.pump();
  for (const char* w : {"companion", "panel"}) {
    // Exactly one script: the first record went back as the command's answer and was not emitted
    // as well. The panel gets the event although the companion made the call.
    ASSERT_EQ(desktop.fake(w)->scripts.size(), 1u) << w;
    EXPECT_NE(desktop.fake(w)->scripts[0].find(R"("mavo://foreground",{"at":)"), std::string::npos);
    // A program an interpreter runs is named by its window.
    EXPECT_NE(desktop.fake(w)->scripts[0].find(R"("exe":"python3")"), std::string::npos);
    // The searched text relies on the keys being in alphabetical order, which puts "at" first and
    // "name" right before "nameFrom".
    EXPECT_NE(desktop.fake(w)->scripts[0].find(R"("name":"Terminator","nameFrom":"windowClass")"), std::string::npos);
  }
  auto off = call(json{{"enabled", false}, {"includeTitles", true}, {"excludedExes", json::array()}});
  ASSERT_TRUE(off.ok());
  EXPECT_TRUE(off.value().value.is_null());
  app->workers().stop_all();
  EXPECT_FALSE(fakes.foreground->running());
}

// A number in the exclusion list is refused with status 400 before the state is touched, so the
// watcher stays off even though enabled is true.
TEST_F(AwarenessCommands, ArgumentsAreChecked) {
  auto r = call(json{{"enabled", true}, {"includeTitles", true}, {"excludedExes", json::array({1})}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().status, 400);
  EXPECT_FALSE(fakes.foreground->running());
}

}  // namespace
}  // namespace mavo
