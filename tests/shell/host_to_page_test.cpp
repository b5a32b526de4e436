// Host-to-page calls into a real web view on a private X server: every
// message is let go once its call is made, however many are sent.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/linux/desktop.h"
#include "tests/common/xvfb.h"

namespace mavo {
namespace {

// Used both in the page's script and in the sending loop; if the two differed, the page would not
// report at the right message.
constexpr int kMessages = 3000;

// Runs the toolkit's loop until pred holds or the wait runs out.
bool pump_until(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE keeps the call from blocking, so the deadline is looked at again even when the loop
    // has no events.
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

TEST(HostToPage, EveryMessageIsReleasedOnceDelivered) {
  test_support::PrivateXvfb server;
  if (!server.start(640, 480)) GTEST_SKIP() << "Xvfb is not installed";
  const auto data = std::filesystem::temp_directory_path() / ("mavo-host-to-page-" + std::to_string(::getpid()));
  // Declared outside the block because the desktop's handler refers to them, and the desktop ends
  // with the block, before its data folder is removed.
  std::atomic<bool> ready{false}, all_delivered{false};
  {
    auto desktop = platform::make_desktop({"app.mavo.test", data.string(), false});
    desktop->set_request_handler([&](platform::WebRequest r, platform::Responder respond) {
      if (r.path == "/ready") ready = true;
      if (r.path == "/delivered") all_delivered = true;
      respond({200, "text/html", {}, r.scheme == "mavo" ? "<!doctype html><p>page</p>" : ""});
    });
    platform::WindowSetup setup;
    setup.label = "companion";
    setup.url = "mavo://localhost/page.html";
    setup.init_script =
        "window.__MAVO__ = { seen: 0, deliver(generation, id, message) {"
        "  if (++this.seen === " + std::to_string(kMessages) + ")"
        "    fetch('ipc://localhost/delivered', { method: 'POST' }); } };"
        "addEventListener('load', () => fetch('ipc://localhost/ready', { method: 'POST' }));";
    auto window = desktop->create_window(setup);
    ASSERT_TRUE(window.ok()) << window.error().message;
    ASSERT_TRUE(pump_until([&] { return ready.load(); })) << "the page did not load";

    const std::string text(200, 'x');
    for (int i = 0; i < kMessages; ++i) {
      window.value()->call_bridge("deliver", R"(["g",1,{"type":"chunk","text":")" + text + R"("}])");
      // The loop turns only 30 times during the 3000 sends, so messages can pile up as in a burst.
      if (i % 100 == 0) g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_TRUE(pump_until([&] { return all_delivered.load(); })) << "the page did not get every message";
    // Waited for separately, since the page can report the last message before the host has let go
    // of it.
    EXPECT_TRUE(pump_until([] { return platform::gtk::bridge_messages_held() == 0; }))
        << platform::gtk::bridge_messages_held() << " of " << kMessages << " messages are still held";
  }
  std::error_code ec;
  // With an error code given, a failed removal does not throw and so cannot fail the test.
  std::filesystem::remove_all(data, ec);
}

}  // namespace
}  // namespace mavo
