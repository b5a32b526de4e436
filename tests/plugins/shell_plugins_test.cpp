// Notifications, the opener, the dialogs and the one file write they admit.
#include <fstream>
#include <sstream>

#include "tests/plugins/support/fixture.h"

namespace mavo::test {
namespace {

using ShellPluginsTest = PluginsTest;

TEST_F(ShellPluginsTest, NotificationsFailClearlyWithoutAService) {
  EXPECT_EQ(call("companion", "plugin:notification|is_permission_granted").value, true);
  EXPECT_EQ(call("companion", "plugin:notification|request_permission").value, "granted");
  auto a = call("companion", "plugin:notification|notify", {{"title", "Mavo · Reminder"}, {"body", "Stretch"}});
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.text, "No notification service is running, so the notification could not be shown.");

  notifier->service_running = true;
  EXPECT_EQ(call("companion", "plugin:notification|notify", {{"title", "Mavo · Reminder"}, {"body", "Stretch"}}).status,
            200);
  EXPECT_EQ(notifier->shown, (std::vector<std::pair<std::string, std::string>>{{"Mavo · Reminder", "Stretch"}}));
}

TEST_F(ShellPluginsTest, OpenerAdmitsOnlyWebAddresses) {
  for (const char* url : {"https://example.com/a?b=1", "http://localhost:11434/"})
    EXPECT_EQ(call("companion", "plugin:opener|open_url", {{"url", url}}).status, 200) << url;
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "mailto:a@b.c", "tel:123", "HTTPS//x",
                          "https:/x", "ftp://x", " https://x"}) {
    auto a = call("companion", "plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(a.status, 403) << url;
    EXPECT_EQ(a.text, "Mavo opens only web addresses (http or https).");
  }
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://example.com/a?b=1", "http://localhost:11434/"}));
}

TEST_F(ShellPluginsTest, OpenDialogStandsInLinuxApplicationsForWindowsOnes) {
  dialogs->answers = {std::string("/usr/share/applications/gedit.desktop"), std::nullopt};
  json args = {{"title", "Choose an app Mavo may open"},
               {"filters", {{{"name", "Applications"}, {"extensions", {"exe", "lnk"}}}}},
               {"multiple", false},
               {"directory", false}};
  EXPECT_EQ(call("panel", "plugin:dialog|open", args).value, "/usr/share/applications/gedit.desktop");
  EXPECT_TRUE(call("panel", "plugin:dialog|open", args).value.is_null());
  ASSERT_EQ(dialogs->opened.size(), 2u);
  const auto& filter = dialogs->opened[0].filters.at(0);
  EXPECT_EQ(dialogs->opened[0].title, "Choose an app Mavo may open");
  EXPECT_EQ(filter.name, "Applications");
  EXPECT_TRUE(filter.applications);
  EXPECT_TRUE(filter.extensions.empty());
}

TEST_F(ShellPluginsTest, WritesOnlyThePathJustChosenOnce) {
  auto chosen = (temp.path() / "mavo-export.json").string();
  auto other = (temp.path() / "other.json").string();
  auto write = [&](const std::string& window, const std::string& path) {
    return call(window, "plugin:fs|write_text_file", {{"path", path}, {"contents", "{\"version\": 2}"}});
  };
  // Nothing chosen yet.
  EXPECT_EQ(write("panel", chosen).status, 403);

  dialogs->answers = {chosen};
  json save = {{"defaultPath", "mavo-export.json"}, {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}};
  EXPECT_EQ(call("panel", "plugin:dialog|save", save).value, chosen);
  EXPECT_EQ(dialogs->saved.at(0).default_path, "mavo-export.json");
  EXPECT_EQ(dialogs->saved.at(0).filters.at(0).extensions, std::vector<std::string>{"json"});

  auto refused = write("panel", other);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.text, "Mavo may only write the file you have just chosen in the save dialog.");
  EXPECT_EQ(write("companion", chosen).status, 403);  // another page did not choose it
  EXPECT_EQ(write("panel", chosen + "/../mavo-export.json").status, 403);
  EXPECT_EQ(write("panel", chosen).status, 200);
  EXPECT_EQ(write("panel", chosen).status, 403);  // once

  std::stringstream text;
  text << std::ifstream(chosen).rdbuf();
  EXPECT_EQ(text.str(), "{\"version\": 2}");
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(ShellPluginsTest, ACancelledSaveAdmitsNothing) {
  json save = {{"defaultPath", "mavo-export.json"}, {"filters", json::array()}};
  EXPECT_TRUE(call("panel", "plugin:dialog|save", save).value.is_null());
  EXPECT_EQ(call("panel", "plugin:fs|write_text_file", {{"path", ""}, {"contents", "x"}}).status, 403);
}

TEST_F(ShellPluginsTest, OtherFileOperationsAreRefusedByTheGrants) {
  for (const char* op : {"plugin:fs|read_text_file", "plugin:fs|write_file", "plugin:opener|open_path",
                         "plugin:opener|reveal_item_in_dir", "plugin:window|set_ignore_cursor_events"}) {
    auto a = call("panel", op, {{"path", "/etc/passwd"}});
    EXPECT_EQ(a.status, 403) << op;
  }
}

}  // namespace
}  // namespace mavo::test

namespace mavo::test {
namespace {

TEST_F(ShellPluginsTest, RestartHandsOverToTheProcessControl) {
  EXPECT_EQ(call("panel", "plugin:process|restart").status, 200);
  EXPECT_EQ(process->restarts, 1);
}

}  // namespace
}  // namespace mavo::test
