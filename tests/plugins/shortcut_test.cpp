/*
 * Checks how a page's shortcut text becomes a key combination and how that combination is grabbed,
 * looked up, fired and released. parse_accelerator() is tried by itself first, and the later tests
 * go through the plugin's calls as a page would. The fixture's shortcuts object plays the desktop:
 * grabs holds what Mavo has, taken what another program has, and press() fires a combination. A
 * press travels back as a script in the companion's window, which shows up once the desktop has
 * been pumped.
 */
#include <algorithm>
#include <chrono>
#include <functional>

#include "plugins/accelerator.h"
#include "shell/page_restart.h"
#include "tests/plugins/support/fixture.h"

namespace mavo::test {
namespace {

using platform::KeyCombo;
using namespace platform;

// Different spellings must end as one KeyCombo, since later lookups compare the keys and not the
// text. Case and spaces do not matter, and CommandOrControl means Ctrl here. In "Ctrl++" the first
// plus separates and the second is the key, the same result as "Ctrl+Plus". A key without
// modifiers, such as F5, has the mask 0.
TEST(Accelerator, ParsesThePagesNotation) {
  struct Row {
    const char* text;
    KeyCombo combo;
  } rows[] = {
      {"CommandOrControl+Alt+K", {kCtrl | kAlt, "K"}},
      {"CommandOrControl+Shift+Space", {kCtrl | kShift, "Space"}},
      {"CmdOrCtrl+Alt+Z", {kCtrl | kAlt, "Z"}},
      {"ctrl+alt+s", {kCtrl | kAlt, "S"}},
      {"Control+Option+F12", {kCtrl | kAlt, "F12"}},
      {"Super+Enter", {kSuper, "Enter"}},
      {"Shift+Return", {kShift, "Enter"}},
      {"Alt+KeyJ", {kAlt, "J"}},
      {"Ctrl+Digit5", {kCtrl, "5"}},
      {"Ctrl+ArrowUp", {kCtrl, "Up"}},
      {"Ctrl+Plus", {kCtrl, "+"}},
      {"Ctrl++", {kCtrl, "+"}},
      {"Alt + /", {kAlt, "/"}},
      {"F5", {0, "F5"}},
  };
  for (const auto& r : rows) {
    auto got = parse_accelerator(r.text);
    ASSERT_TRUE(got.ok()) << r.text;
    EXPECT_EQ(got.value(), r.combo) << r.text;
  }
}

TEST(Accelerator, RefusesWhatIsNoKeyCombination) {
  // In turn: nothing at all, a missing key, modifiers alone, an unknown modifier, two letters as
  // one key, a function key out of range, a letter outside the known keys, and an empty part
  // before the plus. The message quotes the text as it was sent.
  for (const char* text : {"", "Ctrl+", "Ctrl+Alt", "Hyper+K", "Ctrl+KK", "F25", "Ctrl+Alt+Ü", "+K"}) {
    auto got = parse_accelerator(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().message, std::string("The shortcut \"") + text + "\" is not a valid key combination.");
  }
}

class ShortcutTest : public PluginsTest {
 protected:
  // The handler text carries two parts, "g1" and the channel number, and both come back as the
  // first arguments of deliver() when the keys are pressed.
  Answer reg(const std::string& accel, int channel = 7) {
    return call("companion", "plugin:global-shortcut|register",
                {{"shortcut", accel}, {"handler", "__CHANNEL__:g1:" + std::to_string(channel)}});
  }
  // Pumps first, because a delivery may still be queued. The window's scripts are not cleared, so
  // the result holds each delivery since the test began, and scripts of other kinds are left out.
  std::vector<std::string> deliveries() {
    desktop.pump();
    std::vector<std::string> out;
    for (const auto& s : win("companion").scripts)
      if (s.find("__MAVO__.deliver(") != std::string::npos) out.push_back(s);
    return out;
  }
};

TEST_F(ShortcutTest, APressReachesThePagesChannel) {
  ASSERT_EQ(reg("CommandOrControl+Alt+K").status, 200);
  EXPECT_EQ(call("companion", "plugin:global-shortcut|is_registered", {{"shortcut", "Ctrl+Alt+K"}}).value, true);
  ASSERT_TRUE(shortcuts->press({kCtrl | kAlt, "K"}));
  // The page gets back the spelling it registered with, not a normalised one, so it can match the
  // text against its own list.
  EXPECT_EQ(deliveries(), std::vector<std::string>{
                              R"(window.__MAVO__&&window.__MAVO__.deliver("g1",7,{"shortcut":"CommandOrControl+Alt+K","state":"Pressed"}))"});
}

// Her page waits to come back after its web process ended twice in a row:
// one of her shortcuts asks for her, and the page is reloaded at once.
TEST_F(ShortcutTest, APressReloadsAPageThatWaitsToComeBack) {
  using Clock = PageRestarts::Clock;
  ASSERT_EQ(reg("CommandOrControl+Alt+K").status, 200);
  // The clock stands still unless the test moves it, and it starts an hour in so that no time
  // falls at or before the clock's zero.
  auto now = Clock::time_point() + std::chrono::hours(1);
  // Delayed tasks are gathered here instead of being timed, and the test runs them itself.
  std::vector<std::function<void()>> timers;
  auto restarts = std::make_shared<PageRestarts>(
      *app, [&](Clock::duration, std::function<void()> task) { timers.push_back(std::move(task)); }, [&] { return now; });
  app->states().manage(restarts);
  auto reloads = [this] {
    const auto& calls = win("companion").calls;
    return std::count(calls.begin(), calls.end(), "reload");
  };
  // The first end is followed by running the gathered task. The second comes at the same clock
  // time, which counts as twice in a row and leaves the page waiting; its task is deliberately not
  // run, so the reload below can come from the press alone.
  restarts->ended(win("companion"), "crashed");
  for (auto& t : timers) t();
  desktop.pump();
  restarts->ended(win("companion"), "crashed");
  ASSERT_TRUE(restarts->waiting_until());
  const auto before = reloads();
  ASSERT_TRUE(shortcuts->press({kCtrl | kAlt, "K"}));
  EXPECT_EQ(reloads(), before + 1);
  EXPECT_FALSE(restarts->waiting_until());
}

TEST_F(ShortcutTest, EachRegistrationFailsOnItsOwn) {
  // L belongs to another program. Its refusal must not disturb K, which is registered before it
  // and must still be held at the end.
  shortcuts->taken.insert({kCtrl | kAlt, "L"});
  EXPECT_EQ(reg("CommandOrControl+Alt+K").status, 200);
  auto taken = reg("CommandOrControl+Alt+L");
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.text, "That key combination is taken by another program.");
  EXPECT_EQ(reg("CommandOrControl+Alt+K").text, "The shortcut CommandOrControl+Alt+K is already registered.");
  EXPECT_EQ(reg("Ctrl+Nope").status, 400);
  EXPECT_EQ(call("companion", "plugin:global-shortcut|is_registered", {{"shortcut", "Ctrl+Alt+L"}}).value, false);
  EXPECT_TRUE(shortcuts->grabs.count({kCtrl | kAlt, "K"}));
}

TEST_F(ShortcutTest, UnregisterReleasesTheKeys) {
  reg("CommandOrControl+Alt+K");
  reg("CommandOrControl+Alt+J", 8);
  call("companion", "plugin:global-shortcut|unregister", {{"shortcut", "CommandOrControl+Alt+K"}});
  // J is still grabbed: releasing one shortcut leaves the others alone.
  EXPECT_EQ(shortcuts->grabs.size(), 1u);
  EXPECT_EQ(call("companion", "plugin:global-shortcut|unregister_all").status, 200);
  EXPECT_TRUE(shortcuts->grabs.empty());
  EXPECT_EQ(reg("CommandOrControl+Alt+K").status, 200);
}

TEST_F(ShortcutTest, ACheckSaysWhetherTheKeysCouldBeRegisteredAndRegistersNothing) {
  shortcuts->taken.insert({kCtrl | kAlt, "L"});
  ASSERT_EQ(reg("CommandOrControl+Alt+J").status, 200);
  // heldBy is null for free keys and otherwise the text they were registered with: "ctrl+alt+j"
  // finds "CommandOrControl+Alt+J" because the keys are compared. Keys of another program give the
  // same 409 as a real registration would.
  struct Row {
    const char* shortcut;
    int status;
    json value;  // or the sentence
  } rows[] = {
      {"Ctrl+Alt+U", 200, {{"heldBy", nullptr}}},
      {"ctrl+alt+j", 200, {{"heldBy", "CommandOrControl+Alt+J"}}},
      {"Ctrl+Alt+L", 409, "That key combination is taken by another program."},
      {"Ctrl+Alt+K+U", 400, "The shortcut \"Ctrl+Alt+K+U\" is not a valid key combination."},
      {"", 400, "The shortcut \"\" is not a valid key combination."},
  };
  for (const auto& r : rows) {
    auto a = call("companion", "plugin:global-shortcut|check", {{"shortcut", r.shortcut}});
    EXPECT_EQ(a.status, r.status) << r.shortcut;
    if (r.status == 200) EXPECT_EQ(a.value, r.value) << r.shortcut;
    else EXPECT_EQ(a.text, r.value.get<std::string>()) << r.shortcut;
  }
  // Still just J, so checking U left no grab behind, and U can be registered right after.
  EXPECT_EQ(shortcuts->grabs.size(), 1u);
  EXPECT_EQ(call("companion", "plugin:global-shortcut|is_registered", {{"shortcut", "Ctrl+Alt+U"}}).value, false);
  EXPECT_EQ(reg("Ctrl+Alt+U", 8).status, 200);
}

TEST_F(ShortcutTest, TheHandlerMustBeAChannel) {
  // "7" lacks the channel prefix. The handler must be refused before the keys are grabbed, or they
  // would stay held with nowhere to deliver a press.
  auto a = call("companion", "plugin:global-shortcut|register", {{"shortcut", "Ctrl+K"}, {"handler", "7"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_TRUE(shortcuts->grabs.empty());
}

}  // namespace
}  // namespace mavo::test
