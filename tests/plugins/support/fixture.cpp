/*
 * Builds an app on a fake desktop and lets a test act as one of its pages. The constructor turns
 * the XDG folders to a temporary one, then sets up the app, its states, the plugins, the windows
 * and the bridge. call() sends a request that the desktop hands to the bridge, and events() picks
 * a page's events out of the scripts recorded for its window.
 */
#include "tests/plugins/support/fixture.h"

#include <cstdlib>

#include "core/paths.h"
#include "plugins/plugins.h"
#include "plugins/sql.h"
#include "plugins/store.h"
#include "shell/bridge.h"
#include "shell/core_plugins.h"

namespace mavo::test {

TempDir::TempDir() {
  // mkdtemp writes the final name over the X's, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "mavo-plugins-XXXXXX").string();
  m_path = ::mkdtemp(pattern.data());
}
TempDir::~TempDir() {
  // With an error code a failed removal is not thrown, as an exception leaving a destructor would
  // end the test program.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

// The variables are set before the states ask for their folders, or those could be the user's own.
PluginsTest::PluginsTest() {
  ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
  auto generated = generate_context();
  EXPECT_TRUE(generated.ok());
  config = generated.value();
  app = std::make_unique<App>(desktop, config);
  app->states().manage(std::make_shared<StoreState>(paths::app_data_dir()));
  app->states().manage(std::make_shared<SqlState>(paths::app_config_dir()));
  register_plugins(*app, fakes.services());
  register_core_plugins(*app);
  for (auto desc : config.windows) desktop.create_window(desc);
  desktop.pump();  // the first turn of the loop, as the real start-up has it
  bridge = std::make_unique<Bridge>(*app, Assets(generated::asset_table()));
  desktop.set_request_handler(
      [this](platform::WebRequest r, platform::Responder respond) { bridge->handle(std::move(r), std::move(respond)); });
}

PluginsTest::~PluginsTest() = default;

Answer PluginsTest::call(const std::string& window, const std::string& name, const json& args) {
  auto r = desktop.request(window, "ipc://localhost/" + name, dump_json(args), {{"content-type", "application/json"}});
  Answer a{r.status, json(), r.body};
  // For other statuses value stays null and text holds the reason.
  if (r.status == 200) a.value = json::parse(r.body);
  return a;
}

std::vector<json> PluginsTest::events(const std::string& window, const std::string& name) {
  desktop.pump();
  // Events reach a page as __MAVO__.dispatch(<event>,<payload>).
  std::string head = "window.__MAVO__&&window.__MAVO__.dispatch(" + dump_json(name) + ",";
  // Cutting off the head and the closing parenthesis leaves the payload as JSON.
  std::vector<json> out;
  for (const auto& s : win(window).scripts)
    if (s.starts_with(head)) out.push_back(json::parse(s.substr(head.size(), s.size() - head.size() - 1)));
  return out;
}

}  // namespace mavo::test
