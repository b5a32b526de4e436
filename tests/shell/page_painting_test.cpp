// Whether the pages are painted on the CPU: the machine's GL told from its devices and Mesa's switch, and a choice already made kept.
#include "platform/page_painting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/page_painting.h"

namespace {

namespace fs = std::filesystem;
using mavo::platform::gtk::gl_is_software;

// Builds a throwaway device folder for each row, hands it to gl_is_software with the row's switch
// value and compares the answer, so the machine's real /dev plays no part. The last test goes
// through choose_page_painting instead, which has only the process environment to look at here, so
// the test sets the variable first and unsets it at the end.
struct DriCase {
  const char* name;
  std::vector<std::string> entries;  // under the fake /dev; "dri/." an empty dri folder
  // Null is a switch that is not set at all; the empty string is a separate case with its own row.
  const char* always_software;
  bool software;
};

class GlIsSoftware : public testing::TestWithParam<DriCase> {};

TEST_P(GlIsSoftware, TellsFromTheDevicesAndMesasOwnSwitch) {
  const DriCase& c = GetParam();
  // The process id and the case name keep parallel runs and rows apart; a leftover folder of the
  // same name is removed before use.
  const fs::path root = fs::temp_directory_path() / ("mavo-dri-" + std::to_string(::getpid()) + "-" + c.name);
  fs::remove_all(root);
  const fs::path dev = root / "dev";
  fs::create_directories(dev);
  for (const auto& entry : c.entries) {
    fs::create_directories((dev / entry).parent_path());
    // "dri/." has the file name ".", so only its parent dri is made and no file is written.
    if (fs::path(entry).filename() != ".") std::ofstream(dev / entry).put('\n');
  }
  EXPECT_EQ(gl_is_software(dev, c.always_software), c.software);
  fs::remove_all(root);
}

// A card or a render node under dri counts as hardware, and so does nvidia0 without dri, but
// nvidiactl and nvidia-modeset alone do not. "1" outweighs the nodes that are there, while "0" and
// "" leave the answer to them. The names become test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlIsSoftware,
    testing::Values(DriCase{"no_dri_folder", {"null"}, nullptr, true}, DriCase{"empty_dri_folder", {"dri/."}, nullptr, true},
                    DriCase{"render_node", {"dri/renderD128"}, nullptr, false},
                    DriCase{"card_only", {"dri/card0"}, nullptr, false},
                    DriCase{"other_entries", {"dri/by-path/x", "nvidiactl", "nvidia-modeset"}, nullptr, true},
                    DriCase{"nvidia_node_without_dri", {"nvidia0", "nvidiactl"}, nullptr, false},
                    DriCase{"told_software", {"dri/card0", "dri/renderD128"}, "1", true},
                    DriCase{"told_not", {"dri/renderD128"}, "0", false},
                    DriCase{"told_empty", {"dri/renderD128"}, "", false}),
    [](const testing::TestParamInfo<DriCase>& info) { return std::string(info.param.name); });

TEST(ChoosePagePainting, KeepsAChoiceAlreadyInTheEnvironment) {
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0", 1);
  mavo::platform::choose_page_painting();
  EXPECT_STREQ(std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0");
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

}  // namespace
