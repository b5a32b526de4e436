// The Linux system probe over a folder laid out like /proc, /sys and /etc.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/system_probe.h"

namespace mavo {
namespace {

namespace fs = std::filesystem;

// Each test lays out a small folder tree under the temp directory and asks a probe rooted there
// for its facts, so most results depend on the files written, not on the machine. The helpers
// build the tree: write() makes the parent folders and the file, and card() adds one adapter with
// its driver link. SetUp only clears the root, so a test that writes nothing has no folder until
// it makes one.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    root = fs::temp_directory_path() / ("mavo-probe-" + std::to_string(::getpid()));
    fs::remove_all(root);
  }
  void TearDown() override { fs::remove_all(root); }
  void write(const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  }
  void card(int n, const std::string& driver, const std::string& vram) {
    const std::string dev = "devices/card" + std::to_string(n);
    write(dev + "/vendor", "0x1002\n");
    write(dev + "/device", "0x73bf\n");
    // An empty vram leaves the file out altogether, and the probe is then expected to report 0
    // bytes.
    if (!vram.empty()) write(dev + "/mem_info_vram_total", vram + "\n");
    fs::create_directories(root / "drivers" / driver);
    // The adapter's expected name is the last part of this link's target, such as "amdgpu".
    fs::create_directory_symlink(root / "drivers" / driver, root / dev / "driver");
    fs::create_directories(root / ("sys/class/drm/card" + std::to_string(n)));
    fs::create_directory_symlink(root / dev, root / ("sys/class/drm/card" + std::to_string(n)) / "device");
  }
  fs::path root;
};

TEST_F(ProbeTest, FactsFromTheirFiles) {
  write("proc/meminfo", "MemTotal:       16303232 kB\nMemFree:  1000 kB\nMemAvailable:    8151616 kB\n");
  write("proc/self/status", "Name:\tmavo\nVmRSS:\t  204800 kB\n");
  write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  card(1, "i915", "");
  // Card 0 is made after card 1 yet expected first, so the result can't follow creation order.
  card(0, "amdgpu", "8589934592");
  card(2, "vkms", "");
  fs::create_directories(root / "sys/class/drm/card0-HDMI-A-1");
  auto probe = platform::make_system_probe(root.string());
  // The files count in kB and the probe in bytes: 204800 kB of VmRSS becomes 209715200.
  EXPECT_EQ(probe->memory().total_bytes, 16303232ull * 1024);
  EXPECT_EQ(probe->memory().available_bytes, 8151616ull * 1024);
  EXPECT_EQ(probe->process_memory(), 204800ull * 1024);
  EXPECT_EQ(probe->os_name(), "Debian GNU/Linux 12 (bookworm)");
  auto gpus = probe->gpus();
  ASSERT_EQ(gpus.size(), 2u);  // the software renderer and the connector are not adapters
  EXPECT_EQ(gpus[0].name, "amdgpu");
  EXPECT_EQ(gpus[0].dedicated_vram_bytes, 8589934592ull);
  EXPECT_EQ(gpus[1].name, "i915");
  EXPECT_EQ(gpus[1].dedicated_vram_bytes, 0u);
  EXPECT_GE(probe->cpu_count(), 1u);
}

TEST_F(ProbeTest, NothingReadableGivesEmptyFacts) {
  fs::create_directories(root);
  auto probe = platform::make_system_probe(root.string());
  EXPECT_EQ(probe->memory().total_bytes, 0u);
  EXPECT_EQ(probe->process_memory(), 0u);
  EXPECT_EQ(probe->os_name(), "");
  EXPECT_TRUE(probe->gpus().empty());
  // The same probe has already answered "", so this also shows that the empty name wasn't kept.
  // With no PRETTY_NAME, the unquoted NAME serves.
  write("etc/os-release", "NAME=Fedora\n");
  EXPECT_EQ(probe->os_name(), "Fedora");
}

TEST_F(ProbeTest, TheGlRendererIsAskedOnceAndKept) {
  auto probe = platform::make_system_probe(root.string());
  const std::string first = probe->gl_renderer();
  EXPECT_EQ(probe->gl_renderer(), first);
  // Named for the avatar bench: the driver is not asked at all.
  ::setenv("MAVO_GL_RENDERER", "Test GPU", 1);
  EXPECT_EQ(platform::make_system_probe(root.string())->gl_renderer(), "Test GPU");
  ::unsetenv("MAVO_GL_RENDERER");
}

}  // namespace
}  // namespace mavo
