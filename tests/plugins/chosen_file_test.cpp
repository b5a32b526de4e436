// The chosen file takes its name only once its whole text is on disk, and
// nothing of it outlives the process beside that name.
#include "plugins/chosen_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/paths.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "plugins/plugins.h"
#include "plugins/sql.h"
#include "plugins/store.h"
#include "shell/app.h"
#include "shell/config.h"
#include "tests/plugins/support/fixture.h"

namespace mavo::test {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::vector<std::string> names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Whether the file system of folder has files without a name.
bool has_unnamed_files(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Unnamed temporaries where the file system has them, and the named ones of
// a file system without.
struct Kind {
  const char* name;
  bool unnamed;
};
const Kind kKinds[] = {{"unnamed", true}, {"named", false}};

// Mavo starting over the same folders: its plugins registered, as at every start.
void start_again() {
  auto generated = generate_context();
  ASSERT_TRUE(generated.ok());
  platform::fake::FakeDesktop desktop;
  platform::fake::FakeServices fakes;
  App app(desktop, generated.value());
  app.states().manage(std::make_shared<StoreState>(paths::app_data_dir()));
  app.states().manage(std::make_shared<SqlState>(paths::app_config_dir()));
  register_plugins(app, fakes.services());
}

class ChosenFileKinds : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
  }
  std::filesystem::path record() { return std::filesystem::path(paths::app_data_dir()) / "unfinished-files"; }
  ChosenFile::Options options() { return {std::make_shared<UnfinishedFiles>(record()), GetParam().unnamed}; }
  std::filesystem::path folder() {
    auto f = temp.path() / "chosen";
    std::filesystem::create_directories(f);
    return f;
  }
  TempDir temp;
};

INSTANTIATE_TEST_SUITE_P(, ChosenFileKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ChosenFileKinds, TheNameShowsTheOldTextUntilTheNewOneIsWhole) {
  const auto path = folder() / "export.json";
  std::ofstream(path) << "old";
  {
    ChosenFile file(path.string(), options());
    ASSERT_TRUE(file.write("{\"a\": ").ok());
    ASSERT_TRUE(file.write("1}").ok());
    EXPECT_EQ(read_text(path), "old");
    // The text so far has no name of its own, or a hidden one beside it.
    const bool unnamed = GetParam().unnamed && has_unnamed_files(path.parent_path());
    EXPECT_EQ(names(path.parent_path()).size(), unnamed ? 1u : 2u);
    auto bytes = file.finish();
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_EQ(*bytes, 8u);
  }
  EXPECT_EQ(read_text(path), "{\"a\": 1}");
  EXPECT_EQ(names(path.parent_path()), std::vector<std::string>{"export.json"});
  EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_P(ChosenFileKinds, AFileLeftUnfinishedLeavesNothingBehind) {
  const auto path = folder() / "export.json";
  std::ofstream(path) << "old";
  {
    ChosenFile file(path.string(), options());
    ASSERT_TRUE(file.write("half").ok());
  }
  EXPECT_EQ(read_text(path), "old");
  EXPECT_EQ(names(path.parent_path()), std::vector<std::string>{"export.json"});
}

// A kill -9 (or a power loss) runs no destructor: an unnamed file goes with
// the process, a named one is removed at the next start from its note.
TEST_P(ChosenFileKinds, AKilledWriteLeavesNothingBesideTheFileAfterTheNextStart) {
  const auto path = folder() / "export.json";
  std::ofstream(path) << "old";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ChosenFile file(path.string(), options());
    if (!file.write(std::string(3 << 20, 'x')).ok()) ::_exit(1);
    ::raise(SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(read_text(path), "old");
  const bool unnamed = GetParam().unnamed && has_unnamed_files(path.parent_path());
  if (unnamed) EXPECT_EQ(names(path.parent_path()), std::vector<std::string>{"export.json"});
  else EXPECT_EQ(names(path.parent_path()).size(), 2u);  // until the next start
  EXPECT_EQ(std::filesystem::exists(record()), !unnamed);
  start_again();
  EXPECT_FALSE(std::filesystem::exists(record()));
  EXPECT_EQ(names(path.parent_path()), std::vector<std::string>{"export.json"});
  EXPECT_EQ(read_text(path), "old");
}

TEST_P(ChosenFileKinds, AReplacedFileKeepsItsModeAndANewOneHasTheUmasks) {
  const auto dir = folder();
  struct Case {
    const char* name;
    int existing;  // -1: no file there yet
    mode_t umask;
    unsigned expected;
  } cases[] = {
      {"readable.json", 0644, 077, 0644},
      {"private.json", 0600, 022, 0600},
      {"group.json", 0640, 022, 0640},
      {"new.json", -1, 022, 0644},
      {"new-private.json", -1, 077, 0600},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    if (c.existing >= 0) {
      std::ofstream(path) << "old";
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    const mode_t before = ::umask(c.umask);
    {
      ChosenFile file(path.string(), options());
      ASSERT_TRUE(file.write("{}").ok());
      EXPECT_TRUE(file.finish().ok());
    }
    ::umask(before);
    EXPECT_EQ(read_text(path), "{}") << c.name;
    EXPECT_EQ(mode_of(path), c.expected) << c.name;
  }
}

TEST(ChosenFile, EachFailureSaysItsCauseAndWhatToDo) {
  const std::string path = "/home/ann/Papers/new.json";
  struct Case {
    int err;
    const char* sentence;
  } cases[] = {
      {EROFS, "The file new.json could not be saved because the folder /home/ann/Papers is on a read-only file system. "
              "Make it writable, then try again."},
      {ENOSPC, "The file new.json could not be saved because the disk that holds /home/ann/Papers is full. "
               "Free some space on it, then try again."},
      {EACCES, "The file new.json could not be saved because Mavo may not write in the folder /home/ann/Papers "
               "(permission denied). Give your user write permission on it, then try again."},
      {ENOENT, "The file new.json could not be saved because the folder /home/ann/Papers does not exist any more. "
               "Choose another folder, then try again."},
      {EISDIR, "The file new.json could not be saved because a folder of that name is in its place in /home/ann/Papers. "
               "Move that folder away, then try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen_file_failure(path, c.err), c.sentence) << c.err;
}

TEST(ChosenFile, AnEmptyTextIsAFileTooAndAMissingFolderIsAFailureThatSaysSo) {
  TempDir temp;
  ChosenFile empty((temp.path() / "empty.json").string());
  ASSERT_TRUE(empty.finish().ok());
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "empty.json"));
  for (bool unnamed : {true, false}) {
    ChosenFile gone((temp.path() / "gone" / "export.json").string(), {nullptr, unnamed});
    auto r = gone.write("x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, chosen_file_failure((temp.path() / "gone" / "export.json").string(), ENOENT));
    EXPECT_FALSE(gone.finish().ok());
  }
}

}  // namespace
}  // namespace mavo::test
