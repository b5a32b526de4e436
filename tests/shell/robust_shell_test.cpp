// The shell's own safety: channel references of one page load, the runtime
// folder the single-instance guard lives in, and the grant table's names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/paths.h"
#include "shell/app.h"
#include "shell/bridge_script.h"
#include "support/shell_fixture.h"

namespace mavo {
namespace {

// Pins down three contracts the shell shares with others: the text form of a channel reference,
// which the page's script writes and channel_id reads back; the exact scripts and grant names the
// pages depend on; and the conditions under which a runtime folder is accepted. The channel tests
// belong together, since the generation parsed from a reference is the one a delivery names and
// the page compares with its own. The folder tests work on real directories below a fresh
// temporary base, which is removed after each test.
TEST(ChannelReferences, CarryTheirPageLoadsGeneration) {
  struct Case {
    const char* ref;
    const char* generation;  // nullptr: not a channel reference
    std::uint64_t id;
  } cases[] = {
      {"__CHANNEL__:lq3k9x2ab:7", "lq3k9x2ab", 7},
      {"__CHANNEL__:A1:18446744073709551615", "A1", 18446744073709551615ULL},
      {"__CHANNEL__:7", nullptr, 0},  // a reference without its load would reach any page
      {"__CHANNEL__::7", nullptr, 0},
      {"__CHANNEL__:g-1:7", nullptr, 0},
      {"__CHANNEL__:g1:", nullptr, 0},
      {"__CHANNEL__:g1:7x", nullptr, 0},
      {"__CHANNEL__:g1:-7", nullptr, 0},
      {"__CHANNEL__:abcdefghijklmnopqrstuvwxyz0123456:7", nullptr, 0},  // 33 characters
      {"__channel__:g1:7", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto ref = channel_id(json(c.ref));
    // A rejected row ends here, because ref is empty and the checks below would read through it.
    if (!c.generation) {
      EXPECT_FALSE(ref.has_value()) << c.ref;
      continue;
    }
    ASSERT_TRUE(ref.has_value()) << c.ref;
    EXPECT_EQ(ref->generation, c.generation);
    EXPECT_EQ(ref->id, c.id);
  }
  // A JSON value that is no string gives an empty result too.
  EXPECT_FALSE(channel_id(json(7)).has_value());
}

class RobustShell : public test_support::ShellFixture {};

TEST_F(RobustShell, DeliveriesNameTheGenerationThePageChecks) {
  // The Channel is a temporary and gone before pump runs, so the delivery must not need it any
  // more.
  Channel(*app, "panel", {"lq3k9x2ab", 4}).send(json{{"type", "end"}});
  desktop.pump();
  EXPECT_EQ(desktop.fake("panel")->scripts,
            std::vector<std::string>{R"(window.__MAVO__&&window.__MAVO__.deliver("lq3k9x2ab",4,{"type":"end"}))"});
  const std::string script = bridge_script("panel");
  // These look for exact source text, so a mere rewording of the script fails them. The first line
  // drops a delivery meant for another load; the second writes the form channel_id parses.
  EXPECT_NE(script.find("if (gen !== generation) return;"), std::string::npos);
  EXPECT_NE(script.find("'__CHANNEL__:' + generation + ':' + id"), std::string::npos);
}

TEST_F(RobustShell, BridgeCarriesTheHostsNoticesAsJson) {
  const std::string script = bridge_script("companion", {"Kept as /tmp/a\"b</script>."});
  // The quote arrives escaped as JSON wants it, and a page without notices gets an empty list, not
  // a missing field.
  EXPECT_NE(script.find(R"(notices: Object.freeze(["Kept as /tmp/a\"b</script>."]))"), std::string::npos) << script;
  EXPECT_NE(bridge_script("panel").find("notices: Object.freeze([])"), std::string::npos);
}

TEST_F(RobustShell, TheShellVersionOperationIsNamedForWhatItIs) {
  // A set, so the order of the grants does not matter. The prefix "app|" is four characters long,
  // hence substr(4).
  std::set<std::string> app_ops;
  for (const auto& entry : config->granted)
    if (entry.starts_with("app|")) app_ops.insert(entry.substr(4));
  EXPECT_EQ(app_ops, (std::set<std::string>{"version", "name", "shell_version", "identifier", "bundle_type",
                                            "register_listener", "remove_listener", "supports_multiple_windows"}));
}

class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "mavo-runtime-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(base); }
  // The name private_runtime_dir gives the folder of that uid; the refusal tests put something
  // there before they call it.
  std::string dir(uid_t uid) const { return base + "/mavo-" + std::to_string(uid); }
  std::string base;
};

TEST_F(RuntimeFolder, MadePrivateWhenMissingAndKeptWhenOurs) {
  const uid_t me = ::getuid();
  auto made = paths::private_runtime_dir(base, me);
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(made.value(), dir(me));
  struct stat st{};
  ASSERT_EQ(::stat(dir(me).c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions, which must be exactly 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The second call finds the folder the first one made and accepts it.
  EXPECT_TRUE(paths::private_runtime_dir(base, me).ok());
}

TEST_F(RuntimeFolder, RefusedWhenAnotherCouldReachIt) {
  const uid_t me = ::getuid();
  const std::string refusal = "belongs to another user or is open to others, so Mavo won't use it.";
  // Open to others.
  ASSERT_EQ(::mkdir(dir(me).c_str(), 0700), 0);
  ::chmod(dir(me).c_str(), 0755);
  // The mode was set with chmod since mkdir's own mode is cut by the umask.
  auto open = paths::private_runtime_dir(base, me);
  ASSERT_FALSE(open.ok());
  EXPECT_NE(open.error().message.find(refusal), std::string::npos) << open.error().message;
  // Made first by another user: here, a folder of ours named for another uid.
  const uid_t other = me + 4242;
  // The mode is right, so only the owner can be the reason: the folder is owned by this user but
  // asked for as uid + 4242.
  ASSERT_EQ(::mkdir(dir(other).c_str(), 0700), 0);
  auto theirs = paths::private_runtime_dir(base, other);
  ASSERT_FALSE(theirs.ok());
  EXPECT_NE(theirs.error().message.find(refusal), std::string::npos);
  // A link to a folder elsewhere.
  const uid_t linked = me + 4343;
  ASSERT_EQ(::mkdir((base + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((base + "/elsewhere").c_str(), dir(linked).c_str()), 0);
  // Only the refusal counts here, not its wording.
  EXPECT_FALSE(paths::private_runtime_dir(base, linked).ok());
}

}  // namespace
}  // namespace mavo
