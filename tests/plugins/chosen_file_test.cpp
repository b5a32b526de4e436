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
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "core/paths.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "plugins/plugins.h"
#include "plugins/sql.h"
#include "plugins/store.h"
#include "shell/app.h"
#include "shell/config.h"
#include "shell/runtime.h"
#include "tests/plugins/support/fixture.h"
#include "tests/support/eventually.h"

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

// Mavo starting over the same folders: its plugins registered, as at every
// start, and running until swept() holds (the sweep runs off the main thread).
void start_again(const std::function<bool()>& swept) {
  auto generated = generate_context();
  ASSERT_TRUE(generated.ok());
  platform::fake::FakeDesktop desktop;
  platform::fake::FakeServices fakes;
  App app(desktop, generated.value());
  app.states().manage(std::make_shared<StoreState>(paths::app_data_dir()));
  app.states().manage(std::make_shared<SqlState>(paths::app_config_dir()));
  register_plugins(app, fakes.services());
  EXPECT_TRUE(eventually(swept)) << "the start's sweep did not end";
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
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
  start_again([&] { return !std::filesystem::exists(record()); });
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

// On a file system without unnamed files the text goes to a hidden file
// beside the chosen one: from its making it is no more open than the file it
// replaces, and private where there is none. The file in place at the end
// has the replaced file's mode, or a new file's.
TEST(ChosenFile, ANamedTemporaryIsNoMoreOpenThanTheFileItReplacesFromItsMaking) {
  TempDir temp;
  struct Case {
    const char* name;
    int existing;  // -1: no file there yet
    mode_t umask;
    unsigned while_written;
    unsigned at_the_end;
  } cases[] = {
      {"private.json", 0600, 022, 0600, 0600},
      {"group.json", 0640, 022, 0640, 0640},
      {"owner-only-read.json", 0400, 022, 0400, 0400},
      {"readable-umask-077.json", 0644, 077, 0600, 0644},
      {"new.json", -1, 022, 0600, 0644},
      {"new-group-writable.json", -1, 002, 0600, 0664},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = temp.path() / c.name;
    if (c.existing >= 0) {
      std::ofstream(path) << "old";
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    const mode_t before = ::umask(c.umask);
    {
      ChosenFile file(path.string(), {nullptr, false});
      ASSERT_TRUE(file.write("{\"secret\": 1}").ok());
      std::vector<std::filesystem::path> hidden;
      for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        if (UnfinishedFiles::is_temporary_name(entry.path().filename().string())) hidden.push_back(entry.path());
      ASSERT_EQ(hidden.size(), 1u);
      EXPECT_EQ(mode_of(hidden.front()), c.while_written);
      EXPECT_TRUE(file.finish().ok());
    }
    ::umask(before);
    EXPECT_EQ(read_text(path), "{\"secret\": 1}");
    EXPECT_EQ(mode_of(path), c.at_the_end);
  }
}

// A note is struck off once its file is gone for sure, and only then: a file
// whose folder is not there now (its share not mounted) is removed once the
// folder is back, and one that could not be removed is tried again, its note
// kept through the exports made meanwhile.
TEST(UnfinishedFiles, ANoteIsStruckOffOnlyOnceItsFileIsGone) {
  TempDir temp;
  const auto record = temp.path() / "unfinished-files";
  const auto here = temp.path() / "here";
  const auto share = temp.path() / "share";  // not mounted: no folder there
  std::filesystem::create_directories(here);
  const std::string there = (here / ".a.json.AAAAAA").string();
  const std::string already_gone = (here / ".b.json.BBBBBB").string();
  const std::string unmounted = (share / ".c.json.CCCCCC").string();
  const std::string refused = (here / ".d.json.DDDDDD").string();
  std::ofstream(there) << "x";
  std::ofstream(refused) << "x";
  std::ofstream(record) << there << "\n" << already_gone << "\n" << unmounted << "\n" << refused << "\n";
  // The file system refuses to remove one file, until it is let.
  std::atomic<bool> refusing = true;
  auto remove = [&](const std::string& temp_path) {
    if (temp_path == refused && refusing) return EBUSY;
    return UnfinishedFiles::remove_temporary(temp_path);
  };
  {
    UnfinishedFiles unfinished(record, remove);
    unfinished.sweep();
    EXPECT_FALSE(std::filesystem::exists(there));
    EXPECT_TRUE(std::filesystem::exists(refused));
    EXPECT_EQ(lines_of(record), (std::vector<std::string>{unmounted, refused}));
    // An export meanwhile notes its own temporary and strikes it off: the others stay noted.
    const std::string mine = (here / ".e.json.EEEEEE").string();
    ASSERT_TRUE(unfinished.add(mine));
    EXPECT_EQ(lines_of(record), (std::vector<std::string>{unmounted, refused, mine}));
    unfinished.remove(mine);
    EXPECT_EQ(lines_of(record), (std::vector<std::string>{unmounted, refused}));
  }
  {
    // The next start: the share is mounted again, the file may go now.
    std::filesystem::create_directories(share);
    std::ofstream(unmounted) << "x";
    refusing = false;
    UnfinishedFiles unfinished(record, remove);
    unfinished.sweep();
    EXPECT_FALSE(std::filesystem::exists(unmounted));
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_FALSE(std::filesystem::exists(record));
  }
}

// Only what has the shape of our temporaries, by an absolute path, is ever
// removed: a damaged note, or a folder with a line break in its name, which
// would split a note in two, removes nothing else.
TEST(UnfinishedFiles, RemovesNothingButItsOwnTemporaries) {
  TempDir temp;
  const auto record = temp.path() / "unfinished-files";
  const auto victim = temp.path() / ".victim.json.VVVVVV";
  const auto plain = temp.path() / "notes.txt";
  std::ofstream(victim) << "x";
  std::ofstream(plain) << "x";
  std::ofstream(record) << "relative/.x.json.XXXXXX\n" << plain.string() << "\n";
  UnfinishedFiles unfinished(record);
  unfinished.sweep();
  EXPECT_TRUE(std::filesystem::exists(plain));
  const std::string split = (temp.path() / "a\n").string() + victim.string();
  EXPECT_FALSE(unfinished.add(split));
  UnfinishedFiles after(record);
  after.sweep();
  EXPECT_TRUE(std::filesystem::exists(victim));
}

// A note that names a file on a stalled file system holds up its own sweep
// only: the start's sweep runs off the thread that asked for it, exports
// note and strike off their temporaries meanwhile, and a sweep asked for
// while it runs returns at once.
TEST(UnfinishedFiles, AStalledFileSystemHoldsUpOnlyItsSweep) {
  TempDir temp;
  const auto record = temp.path() / "unfinished-files";
  const std::string stalled = (temp.path() / "nfs" / ".a.json.AAAAAA").string();
  std::ofstream(record) << stalled << "\n";
  std::promise<void> unstall;
  std::shared_future<void> unstalled = unstall.get_future().share();
  std::atomic<int> tries = 0;
  auto unfinished = std::make_shared<UnfinishedFiles>(record, [&, unstalled](const std::string&) {
    ++tries;
    unstalled.wait();
    return 0;
  });
  ChosenFiles chosen(unfinished);
  Runtime runtime;
  chosen.sweep_later(runtime);
  ASSERT_TRUE(eventually([&] { return tries == 1; }));
  // Meanwhile, on this thread: none of these waits for the stalled file.
  auto meanwhile = std::async(std::launch::async, [&] {
    const std::string mine = (temp.path() / ".b.json.BBBBBB").string();
    EXPECT_TRUE(unfinished->add(mine));
    EXPECT_EQ(lines_of(record), (std::vector<std::string>{stalled, mine}));
    unfinished->remove(mine);
    unfinished->sweep();
    chosen.sweep_later(runtime);
  });
  const bool went_on = meanwhile.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  unstall.set_value();
  meanwhile.wait();
  EXPECT_TRUE(went_on) << "a note or a sweep waited for the stalled file";
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(record); }));
}

}  // namespace
}  // namespace mavo::test
