// The chosen file takes its name only once its whole text is on disk.
#include "plugins/chosen_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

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

TEST(ChosenFile, TheNameShowsTheOldTextUntilTheNewOneIsWhole) {
  TempDir temp;
  const auto path = temp.path() / "export.json";
  std::ofstream(path) << "old";
  {
    ChosenFile file(path.string());
    ASSERT_TRUE(file.write("{\"a\": ").ok());
    ASSERT_TRUE(file.write("1}").ok());
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(names(temp.path()).size(), 2u);  // and the text so far beside it
    auto bytes = file.finish();
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, 8u);
  }
  EXPECT_EQ(read_text(path), "{\"a\": 1}");
  EXPECT_EQ(names(temp.path()), std::vector<std::string>{"export.json"});
}

TEST(ChosenFile, AFileLeftUnfinishedLeavesNothingBehind) {
  TempDir temp;
  const auto path = temp.path() / "export.json";
  std::ofstream(path) << "old";
  {
    ChosenFile file(path.string());
    ASSERT_TRUE(file.write("half").ok());
  }
  EXPECT_EQ(read_text(path), "old");
  EXPECT_EQ(names(temp.path()), std::vector<std::string>{"export.json"});
}

TEST(ChosenFile, AnEmptyTextIsAFileTooAndAMissingFolderIsAFailure) {
  TempDir temp;
  ChosenFile empty((temp.path() / "empty.json").string());
  ASSERT_TRUE(empty.finish().ok());
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "empty.json"));
  ChosenFile gone((temp.path() / "gone" / "export.json").string());
  auto r = gone.write("x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "The file export.json could not be saved.");
  EXPECT_FALSE(gone.finish().ok());
}

}  // namespace
}  // namespace mavo::test
