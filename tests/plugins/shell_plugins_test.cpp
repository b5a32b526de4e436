// Notifications, the opener and the dialogs.
#include <fstream>
#include <sstream>

#include "tests/plugins/support/fixture.h"

namespace mavo::test {
namespace {

using ShellPluginsTest = PluginsTest;

TEST_F(ShellPluginsTest, NotificationsFailClearlyWithoutAService) {
  // Permission is reported as granted even while no service runs. The page learns of the missing
  // service from notify itself, as a 503.
  EXPECT_EQ(call("companion", "plugin:notification|is_permission_granted").value, true);
  EXPECT_EQ(call("companion", "plugin:notification|request_permission").value, "granted");
  auto a = call("companion", "plugin:notification|notify", {{"title", "Mavo · Reminder"}, {"body", "Stretch"}});
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.text, "No notification service is running, so the notification could not be shown.");

  // The same call now succeeds, and the single entry in shown proves that the failed attempt was
  // neither recorded nor kept to be shown later.
  notifier->service_running = true;
  EXPECT_EQ(call("companion", "plugin:notification|notify", {{"title", "Mavo · Reminder"}, {"body", "Stretch"}}).status,
            200);
  EXPECT_EQ(notifier->shown, (std::vector<std::pair<std::string, std::string>>{{"Mavo · Reminder", "Stretch"}}));
}

TEST_F(ShellPluginsTest, OpenerAdmitsOnlyWebAddresses) {
  for (const char* url : {"https://example.com/a?b=1", "http://localhost:11434/"})
    EXPECT_EQ(call("companion", "plugin:opener|open_url", {{"url", url}}).status, 200) << url;
  // Besides other schemes, these are near misses: a missing colon, a single slash, and a leading
  // space, which is not trimmed away before the check.
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "mailto:a@b.c", "tel:123", "HTTPS//x",
                          "https:/x", "ftp://x", " https://x"}) {
    auto a = call("companion", "plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(a.status, 403) << url;
    EXPECT_EQ(a.text, "Mavo opens only web addresses (http or https).");
  }
  // Exactly the two accepted addresses, unchanged and in order, so none of the refused ones
  // reached the opener.
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://example.com/a?b=1", "http://localhost:11434/"}));
}

TEST_F(ShellPluginsTest, OpenDialogStandsInLinuxApplicationsForWindowsOnes) {
  // One answer is used up by each dialog, in order. nullopt is a dialog the user cancelled, which
  // the page receives as null with no error.
  dialogs->answers = {std::string("/usr/share/applications/gedit.desktop"), std::nullopt};
  json args = {{"title", "Choose an app Mavo may open"},
               {"filters", {{{"name", "Applications"}, {"extensions", {"exe", "lnk"}}}}},
               {"multiple", false},
               {"directory", false}};
  EXPECT_EQ(call("panel", "plugin:dialog|open", args).value, "/usr/share/applications/gedit.desktop");
  EXPECT_TRUE(call("panel", "plugin:dialog|open", args).value.is_null());
  ASSERT_EQ(dialogs->opened.size(), 2u);
  // Asking for exe and lnk sets the applications flag and leaves the extensions empty, since a
  // filter on those endings would hide the .desktop file chosen above.
  const auto& filter = dialogs->opened[0].filters.at(0);
  EXPECT_EQ(dialogs->opened[0].title, "Choose an app Mavo may open");
  EXPECT_EQ(filter.name, "Applications");
  EXPECT_TRUE(filter.applications);
  EXPECT_TRUE(filter.extensions.empty());
}

TEST_F(ShellPluginsTest, TheSaveDialogGivesThePathWithTheFileTypesAsked) {
  // No file is created here: the save dialog gives back a path and writes nothing.
  const auto chosen = (temp.path() / "mavo-export.json").string();
  dialogs->answers = {chosen, std::nullopt};
  // The outermost braces after "filters" make the list and the next pair the one object in it.
  // With one pair fewer the page would seem to send a single object instead of a list.
  json save = {{"defaultPath", "mavo-export.json"}, {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}};
  EXPECT_EQ(call("panel", "plugin:dialog|save", save).value, chosen);
  EXPECT_EQ(dialogs->saved.at(0).default_path, "mavo-export.json");
  EXPECT_EQ(dialogs->saved.at(0).filters.at(0).extensions, std::vector<std::string>{"json"});
  EXPECT_TRUE(call("panel", "plugin:dialog|save", save).value.is_null());
}

// The dialogs build every file type on the main thread that both windows
// share: a page asking for thousands would hold her and the panel.
TEST_F(ShellPluginsTest, DialogsRefuseMoreFileTypesOrLongerNamesThanMavoEverAsks) {
  // Repeats one filter n times as a JSON array, so a row can go past the count limit while each
  // entry stays valid.
  auto types = [](std::size_t n, const json& filter) { return json(std::vector<json>(n, filter)); };
  const json plain = {{"name", "JSON"}, {"extensions", {"json"}}};
  std::string accented;
  // Each é takes two bytes in UTF-8, so the name is 100 characters but 200 bytes long. A limit
  // counted in bytes would refuse it.
  for (int i = 0; i < 100; ++i) accented += "\u00e9";
  // The limits are tried at their edge and one past it: 20 and 21 file types, 100 and 101
  // characters in a name, 32 and 33 in an extension. For the number of extensions there is just
  // the refused 21.
  struct Case {
    json filters;
    int status;
    const char* sentence;
  } cases[] = {
      {types(20, plain), 200, ""},
      {types(21, plain), 400, "The dialog takes at most 20 file types."},
      {types(10000, plain), 400, "The dialog takes at most 20 file types."},
      {types(1, {{"name", std::string(100, 'n')}, {"extensions", {"json"}}}), 200, ""},
      {types(1, {{"name", accented}, {"extensions", {"json"}}}), 200, ""},  // characters, not bytes
      {types(1, {{"name", std::string(101, 'n')}, {"extensions", {"json"}}}), 400,
       "A file type's name in the dialog may be at most 100 characters long."},
      {types(1, {{"name", "JSON"}, {"extensions", std::vector<std::string>(21, "json")}}), 400,
       "A file type in the dialog takes at most 20 extensions."},
      {types(1, {{"name", "JSON"}, {"extensions", {std::string(32, 'e')}}}), 200, ""},
      {types(1, {{"name", "JSON"}, {"extensions", {std::string(33, 'e')}}}), 400,
       "An extension in the dialog may be at most 32 characters long."},
  };
  // Counts the calls that were accepted. Four rows pass and each goes through both dialogs, so it
  // ends at 8 and the fakes must have recorded as many.
  std::size_t shown = 0;
  for (const auto& c : cases) {
    for (const char* op : {"plugin:dialog|save", "plugin:dialog|open"}) {
      // Set again for each call, because a refused call leaves its answer unused and leftovers
      // would otherwise pile up.
      dialogs->answers = {std::nullopt};
      auto a = call("panel", op, {{"defaultPath", "x.json"}, {"title", "Choose"}, {"filters", c.filters}});
      EXPECT_EQ(a.status, c.status) << op << " " << c.filters.dump().substr(0, 80);
      if (c.status != 200) EXPECT_EQ(a.text, c.sentence) << op;
      else ++shown;
    }
  }
  // A refused call never reaches the dialogs.
  EXPECT_EQ(dialogs->saved.size() + dialogs->opened.size(), shown);
}

// GTK lays out a dialog's title and proposed path on the main thread both
// windows share: a page's longer text is refused before any dialog is made.
TEST_F(ShellPluginsTest, DialogsRefuseATitleOrPathLongerThanMavoEverAsks) {
  std::string accented;
  // 200 characters in 400 bytes: exactly at the title's limit, so adding a plain "e" below makes
  // it one too long.
  for (int i = 0; i < 200; ++i) accented += "\u00e9";
  // The path is measured in bytes, unlike the title, hence plain ASCII strings of 4096 and 4097.
  // The 10 MiB text stands for a page that sends far more than any limit.
  const std::string path_in(4096, 'p'), path_over(4097, 'p'), huge(10 * 1024 * 1024, 'x');
  struct Case {
    const char* op;
    json args;
    int status;
    const char* sentence;
  } cases[] = {
      {"plugin:dialog|open", {{"title", std::string(200, 't')}}, 200, ""},
      {"plugin:dialog|open", {{"title", accented}}, 200, ""},  // characters, not bytes
      {"plugin:dialog|open", {{"title", std::string(201, 't')}}, 400, "The dialog's title may be at most 200 characters long."},
      {"plugin:dialog|open", {{"title", accented + "e"}}, 400, "The dialog's title may be at most 200 characters long."},
      {"plugin:dialog|open", {{"title", huge}}, 400, "The dialog's title may be at most 200 characters long."},
      {"plugin:dialog|save", {{"defaultPath", path_in}}, 200, ""},
      {"plugin:dialog|save", {{"defaultPath", "/home/u/" + accented + ".json"}}, 200, ""},
      {"plugin:dialog|save", {{"defaultPath", path_over}}, 400, "The suggested path may be at most 4096 bytes long."},
      {"plugin:dialog|save", {{"defaultPath", huge}}, 400, "The suggested path may be at most 4096 bytes long."},
  };
  // Two titles and two paths are within the limits, so this ends at 4, and the refused rows must
  // leave no trace in the fakes.
  std::size_t shown = 0;
  for (const auto& c : cases) {
    dialogs->answers = {std::nullopt};
    auto a = call("panel", c.op, c.args);
    // The arguments may hold 10 MiB, so the failure message shows just their first 60 characters.
    EXPECT_EQ(a.status, c.status) << c.op << " " << c.args.dump().substr(0, 60);
    if (c.status != 200) EXPECT_EQ(a.text, c.sentence) << c.op;
    else ++shown;
  }
  EXPECT_EQ(dialogs->saved.size() + dialogs->opened.size(), shown);
}

TEST_F(ShellPluginsTest, OtherFileOperationsAreRefusedByTheGrants) {
  // Writing a text file too: the export is written by the host itself.
  for (const char* op : {"plugin:fs|write_text_file", "plugin:fs|read_text_file", "plugin:fs|write_file", "plugin:opener|open_path",
                         "plugin:opener|reveal_item_in_dir", "plugin:window|set_ignore_cursor_events"}) {
    auto a = call("panel", op, {{"path", "/etc/passwd"}});
    EXPECT_EQ(a.status, 403) << op;
  }
}

}  // namespace
}  // namespace mavo::test

namespace mavo::test {
namespace {

// The fixture's process control merely counts, so the test can ask for a restart without ending
// its own process.
TEST_F(ShellPluginsTest, RestartHandsOverToTheProcessControl) {
  EXPECT_EQ(call("panel", "plugin:process|restart").status, 200);
  EXPECT_EQ(process->restarts, 1);
}

}  // namespace
}  // namespace mavo::test
