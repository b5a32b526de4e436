// The page half of the bridge, run in JavaScriptCore: a navigate that arrives
// before the router listens reaches it once it does, and the chat commands
// sent before her chat listens reach it, every one in order.
#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/gobject_ptr.h"
#include "shell/app.h"
#include "shell/bridge_script.h"

namespace mavo {
namespace {

using platform::gtk::GObjectPtr;

std::string run(JSCContext* context, const std::string& code) {
  GObjectPtr<JSCValue> value(jsc_context_evaluate(context, code.c_str(), static_cast<gssize>(code.size())));
  // The context keeps its exception; the pointer is borrowed.
  if (JSCException* error = jsc_context_get_exception(context)) {
    // The text is copied before the clear below, because clearing drops the context's hold on the
    // exception this borrowed pointer refers to.
    std::string message = std::string("exception: ") + jsc_exception_get_message(error);
    jsc_context_clear_exception(context);
    return message;
  }
  // The returned string is built from the C string before g_autofree releases it. Numbers come
  // back as text as well, which is why lengths are compared with "0" or "50".
  g_autofree char* text = jsc_value_to_string(value.get());
  return text;
}

class BridgeOf : public ::testing::Test {
 protected:
  void load(const std::string& label) {
    context.reset(jsc_context_new());
    // A plain context has no `window`, so the global object plays it, with addEventListener doing
    // nothing. `seen` is a `var`, so later evaluations can push to it or replace it.
    ASSERT_EQ(run(context.get(), "var window = globalThis; window.addEventListener = () => {}; var seen = []; 'ready'"), "ready");
    // The trailing string is the value of the whole evaluation: if the script throws, the
    // exception text comes back in its place and the assertion fails here.
    ASSERT_EQ(run(context.get(), bridge_script(label) + "; 'loaded'"), "loaded");
  }
  std::string js(const std::string& code) { return run(context.get(), code); }
  GObjectPtr<JSCContext> context;
};

class BridgeLatch : public BridgeOf {
 protected:
  void SetUp() override { load("panel"); }
};

class CompanionBridge : public BridgeOf {
 protected:
  void SetUp() override { load("companion"); }
  // The payload is pasted in as JavaScript source, so unquoted keys work. The result is dropped:
  // an exception here shows only as an entry absent from `seen`.
  void command(const std::string& payload) { js("window.__MAVO__.dispatch('mavo://chat-command', " + payload + "); 0"); }
  void listen(const std::string& name) {
    js("window.__MAVO__.listen('mavo://chat-command', (e) => seen.push('" + name + ":' + JSON.stringify(e.payload))); 0");
  }
};

// Only the latest navigate is kept: 'tasks' replaces 'memory'. Listener a takes it, so b, which
// registers in a later evaluation, first hears 'chat', after a.
TEST_F(BridgeLatch, ANavigateBeforeAnyListenerReachesTheFirstListenerOnce) {
  run(context.get(), "window.__MAVO__.dispatch('mavo://navigate', 'memory'); 0");
  run(context.get(), "window.__MAVO__.dispatch('mavo://navigate', 'tasks'); 0");
  run(context.get(), "window.__MAVO__.listen('mavo://navigate', (e) => seen.push('a:' + e.payload)); 0");
  run(context.get(), "window.__MAVO__.listen('mavo://navigate', (e) => seen.push('b:' + e.payload)); 0");
  EXPECT_EQ(run(context.get(), "seen.join(',')"), "a:tasks");
  run(context.get(), "window.__MAVO__.dispatch('mavo://navigate', 'chat'); 0");
  EXPECT_EQ(run(context.get(), "seen.join(',')"), "a:tasks,a:chat,b:chat");
}

TEST_F(BridgeLatch, ARestartAndATrayIconChangeBeforeAnyListenerAreKeptToo) {
  for (const char* event : {"mavo://restarted", "mavo://tray-icon"}) {
    const std::string e = std::string("'") + event + "'";
    // The payload is false on purpose: a latch that tested the payload's truth instead of whether
    // an event is waiting would lose it.
    run(context.get(), "seen = []; window.__MAVO__.dispatch(" + e + ", false); 0");
    run(context.get(), "window.__MAVO__.listen(" + e + ", (m) => seen.push(String(m.payload))); 0");
    EXPECT_EQ(run(context.get(), "seen.join(',')"), "false") << event;
  }
}

TEST_F(BridgeLatch, OtherEventsWithoutListenersAreNotKept) {
  run(context.get(), "window.__MAVO__.dispatch('plugin:store://change', 1); 0");
  run(context.get(), "window.__MAVO__.listen('plugin:store://change', (e) => seen.push(e.payload)); 0");
  EXPECT_EQ(run(context.get(), "seen.length"), "0");
}

TEST_F(BridgeLatch, AListenerRemovedBeforeTheHandOverGetsNothing) {
  run(context.get(), "window.__MAVO__.dispatch('mavo://navigate', 'memory'); 0");
  // Listening and removing happen in one evaluation because the hand-over comes after listen
  // returns. Split in two, the event could arrive before off() runs.
  run(context.get(),
      "const off = window.__MAVO__.listen('mavo://navigate', (e) => seen.push(e.payload)); off(); 0");
  EXPECT_EQ(run(context.get(), "seen.length"), "0");
}

TEST_F(CompanionBridge, ChatCommandsBeforeHerChatListensReachItEveryOneInOrder) {
  command(R"({type: 'load', id: 7})");
  command(R"({type: 'request-state'})");
  command(R"({type: 'send', text: 'hi'})");
  listen("chat");
  EXPECT_EQ(js("seen.join(' ')"), R"(chat:{"type":"load","id":7} chat:{"type":"request-state"} chat:{"type":"send","text":"hi"})");
  // Handed over once: a later listener hears only what comes after it.
  listen("other");
  command(R"({type: 'new'})");
  EXPECT_EQ(js("seen.slice(3).join(' ')"), R"(chat:{"type":"new"} other:{"type":"new"})");
}

// Sixty commands are sent and fifty kept, so ids 1 to 10 are dropped: the first one handed over is
// 11 and the last is 60.
TEST_F(CompanionBridge, AStartThatNeverListensKeepsOnlyTheLatestCommands) {
  for (int i = 1; i <= 60; ++i) command("{type: 'load', id: " + std::to_string(i) + "}");
  listen("chat");
  EXPECT_EQ(js("seen.length"), "50");
  EXPECT_EQ(js("seen[0] + ' ' + seen[49]"), R"(chat:{"type":"load","id":11} chat:{"type":"load","id":60})");
}

TEST_F(CompanionBridge, AChatListenerRemovedBeforeTheHandOverGetsNothing) {
  command(R"({type: 'new'})");
  js("const off = window.__MAVO__.listen('mavo://chat-command', (e) => seen.push(e.payload)); off(); 0");
  EXPECT_EQ(js("seen.length"), "0");
}

// Whether chat commands are kept depends on the label given to bridge_script: the same dispatch
// that waits under "companion" is dropped under "panel".
TEST_F(BridgeLatch, ThePanelKeepsNoChatCommandsItNeverListensTo) {
  js("window.__MAVO__.dispatch('mavo://chat-command', {type: 'new'}); 0");
  js("window.__MAVO__.listen('mavo://chat-command', (e) => seen.push(e.payload.type)); 0");
  EXPECT_EQ(js("seen.length"), "0");
}

}  // namespace
}  // namespace mavo
