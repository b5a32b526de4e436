// How the pages are painted is chosen by the launcher, from the GL renderer
// that will draw, before it hands over to the host: followed here with a
// stand-in host that reports the environment it was started with, and a
// stand-in probe that names a renderer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace mavo {
namespace {

namespace fs = std::filesystem;

struct Started {
  std::map<std::string, std::string> env;  // the host's, of the variables asked about
  std::string said;                        // the launcher's standard error
  int probes = 0;                          // how often the probe ran
};

class PagePainting : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* launcher = std::getenv("MAVO_BINARY");
    ASSERT_NE(launcher, nullptr);
    dir = fs::temp_directory_path() / ("mavo-painting-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "libexec");
    fs::copy_file(launcher, dir / "mavo");
    script("libexec/mavo",
           "for v in WEBKIT_SKIA_ENABLE_CPU_RENDERING MAVO_GL_RENDERER; do\n"
           "  eval \"x=\\${$v+set}\"; [ \"$x\" = set ] && eval \"echo $v=\\$$v\" >> '" + (dir / "env").string() + "'\n"
           "done\nexit 0\n");
  }
  void TearDown() override { fs::remove_all(dir); }

  void script(const std::string& name, const std::string& body) {
    std::ofstream(dir / name) << "#!/bin/sh\n" << body;
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  // The probe prints this line (none: no probe at all).
  void probe_says(std::optional<std::string> line) {
    fs::remove(dir / "libexec/mavo-gl-renderer");
    if (line)
      script("libexec/mavo-gl-renderer",
             "echo x >> '" + (dir / "probes").string() + "'\nprintf '%s\\n' '" + *line + "'\n");
  }

  // The launcher run with these variables set (others of the two unset).
  Started run(const std::map<std::string, std::string>& set) {
    fs::remove(dir / "env");
    fs::remove(dir / "probes");
    fs::remove(dir / "said");
    const pid_t child = ::fork();
    if (child == 0) {
      ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
      ::unsetenv("MAVO_GL_RENDERER");
      for (const auto& [k, v] : set) ::setenv(k.c_str(), v.c_str(), 1);
      std::freopen((dir / "said").c_str(), "w", stderr);
      const std::string program = (dir / "mavo").string();
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execv(program.c_str(), argv);
      std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    Started r;
    std::ifstream env(dir / "env");
    for (std::string line; std::getline(env, line);) {
      const auto eq = line.find('=');
      r.env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    std::stringstream said;
    said << std::ifstream(dir / "said").rdbuf();
    r.said = said.str();
    std::ifstream probes(dir / "probes");
    for (std::string line; std::getline(probes, line);) ++r.probes;
    return r;
  }

  fs::path dir;
};

// Mesa's software rasterizers, also behind another layer, paint on the CPU;
// a GPU's renderer paints through GL, whatever devices the machine has.
TEST_F(PagePainting, IsChosenFromTheRendererThatWillDraw) {
  struct Case {
    const char* renderer;
    bool cpu;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa swrast", true},
      {"Software Rasterizer", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"", true},  // no GL context could be made
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Intel(R) UHD Graphics 630 (CFL GT2))", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderer);
    probe_says(c.renderer);
    const Started r = run({});
    EXPECT_EQ(r.probes, 1);
    EXPECT_EQ(r.env.count("WEBKIT_SKIA_ENABLE_CPU_RENDERING") ? r.env.at("WEBKIT_SKIA_ENABLE_CPU_RENDERING") : "unset",
              c.cpu ? "1" : "unset");
    // The host is told the renderer, so that it does not ask again.
    EXPECT_EQ(r.env.count("MAVO_GL_RENDERER") ? r.env.at("MAVO_GL_RENDERER") : "unset", c.renderer);
    // Said once.
    EXPECT_EQ(r.said.find("mavo: painting: "), 0u) << r.said;
    EXPECT_EQ(r.said.find("mavo: painting: ", 1), std::string::npos) << r.said;
    EXPECT_NE(r.said.find(c.cpu ? "on the CPU" : "with the GL renderer"), std::string::npos) << r.said;
  }
}

// A choice already in the environment is kept, and asks nothing; a renderer
// named in it is taken as it is; a probe that cannot run leaves the choice to WebKit.
TEST_F(PagePainting, KeepsWhatTheEnvironmentSaysAndStartsTheHostWithoutAProbe) {
  probe_says("llvmpipe (LLVM 15.0.6, 256 bits)");
  Started r = run({{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}});
  EXPECT_EQ(r.env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"], "0");
  EXPECT_EQ(r.probes, 0);

  r = run({{"MAVO_GL_RENDERER", "bench: drawn as on a graphics card"}});
  EXPECT_EQ(r.env.count("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), 0u);
  EXPECT_EQ(r.probes, 0);

  probe_says(std::nullopt);
  r = run({});
  EXPECT_EQ(r.env.count("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), 0u);
  EXPECT_EQ(r.env.count("MAVO_GL_RENDERER"), 0u);
  EXPECT_NE(r.said.find("could not be asked"), std::string::npos) << r.said;
}

}  // namespace
}  // namespace mavo
