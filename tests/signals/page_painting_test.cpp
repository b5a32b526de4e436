// How the pages are painted is chosen by the launcher, from the GL renderer
// that will draw, before it hands over to the host: followed here with a
// stand-in host that reports the environment it was started with, and a
// stand-in probe that names a renderer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"

namespace mavo {
namespace {

namespace fs = std::filesystem;

struct Started {
  std::map<std::string, std::string> env;  // the host's, of the variables asked about
  std::string said;                        // the launcher's standard error
  int probes = 0;                          // how often the probe ran
  bool ended = false;                      // the launcher ended (within a loaded machine's bound)
};

constexpr const char* kAsked[] = {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "MAVO_GL_RENDERER", "MAVO_OWN_VARIABLES"};

std::string value(const Started& r, const char* name) { return r.env.count(name) ? r.env.at(name) : "unset"; }

bool printable(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7f) return false;
  return true;
}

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
           "for v in WEBKIT_SKIA_ENABLE_CPU_RENDERING MAVO_GL_RENDERER MAVO_OWN_VARIABLES; do\n"
           "  eval \"x=\\${$v+set}\"; [ \"$x\" = set ] && eval \"printf '%s=%s\\\\n' $v \\\"\\$$v\\\"\" >> '" + (dir / "env").string() + "'\n"
           "done\nexit 0\n");
  }
  void TearDown() override {
    std::ifstream in(dir / "probe-pid");
    if (int pid = 0; in >> pid && pid > 0) ::kill(pid, SIGKILL);
    fs::remove_all(dir);
  }

  void script(const std::string& name, const std::string& body) {
    std::ofstream(dir / name) << "#!/bin/sh\n" << body;
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  // The probe prints this line (none: no probe at all).
  void probe_says(std::optional<std::string> line) {
    fs::remove(dir / "libexec/mavo-gl-renderer");
    if (line) probe_runs("printf '%s\\n' '" + *line + "'\n");
  }
  // The probe runs this shell text; its process id is noted in "probe-pid".
  void probe_runs(const std::string& body) {
    script("libexec/mavo-gl-renderer", "echo x >> '" + (dir / "probes").string() + "'\necho $$ > '" +
                                           (dir / "probe-pid").string() + "'\n" + body);
  }
  // Whether the probe last started still runs.
  bool probe_runs_still() const {
    std::ifstream in(dir / "probe-pid");
    int pid = 0;
    return in >> pid && pid > 0 && ::kill(pid, 0) == 0;
  }

  // The launcher run with these variables set (the others asked about unset).
  Started run(const std::map<std::string, std::string>& set) {
    fs::remove(dir / "env");
    fs::remove(dir / "probes");
    fs::remove(dir / "said");
    fs::remove(dir / "probe-pid");
    const pid_t child = ::fork();
    if (child == 0) {
      for (const char* name : kAsked) ::unsetenv(name);
      for (const auto& [k, v] : set) ::setenv(k.c_str(), v.c_str(), 1);
      std::freopen((dir / "said").c_str(), "w", stderr);
      const std::string program = (dir / "mavo").string();
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execv(program.c_str(), argv);
      std::_Exit(127);
    }
    // Bounded as a loaded machine needs; a launcher that waits on a probe
    // without a bound is ended here and fails.
    Started r;
    int status = 0;
    for (int i = 0; i < 12000 && !r.ended; ++i) {
      r.ended = ::waitpid(child, &status, WNOHANG) == child;
      if (!r.ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!r.ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(r.ended) << "the launcher did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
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
// a GPU's renderer paints through GL, whatever devices the machine has. The
// variables set for her own run are named, so that what she starts gets none.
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
    EXPECT_EQ(value(r, "WEBKIT_SKIA_ENABLE_CPU_RENDERING"), c.cpu ? "1" : "unset");
    // The host is told the renderer, so that it does not ask again.
    EXPECT_EQ(value(r, "MAVO_GL_RENDERER"), c.renderer);
    EXPECT_EQ(value(r, "MAVO_OWN_VARIABLES"),
              c.cpu ? "MAVO_GL_RENDERER WEBKIT_SKIA_ENABLE_CPU_RENDERING" : "MAVO_GL_RENDERER");
    // Said once.
    EXPECT_EQ(r.said.find("mavo: painting: "), 0u) << r.said;
    EXPECT_EQ(r.said.find("mavo: painting: ", 1), std::string::npos) << r.said;
    EXPECT_NE(r.said.find(c.cpu ? "on the CPU" : "with the GL renderer"), std::string::npos) << r.said;
  }
}

// The probe's first line is its answer, taken as it arrives: the probe is
// ended then, and a probe that keeps running or never says a whole line holds
// the start no longer than its limit. No answer, or no GL context made, says
// nothing of the device that will draw: WebKit chooses.
TEST_F(PagePainting, TheProbesFirstLineIsTakenAndTheProbeEnded) {
  const std::string go = (dir / "go").string();
  const std::string forever = "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n";
  struct Case {
    const char* what;
    std::string body;
    const char* renderer;  // MAVO_GL_RENDERER as handed on
    const char* painting;  // WEBKIT_SKIA_ENABLE_CPU_RENDERING
    const char* said;
  } cases[] = {
      {"answers and keeps running", "echo 'llvmpipe (LLVM 15.0.6, 256 bits)'\n" + forever,
       "llvmpipe (LLVM 15.0.6, 256 bits)", "1", "on the CPU"},
      {"answers on its first line of several", "printf 'Mesa Intel(R) UHD Graphics 620\\nllvmpipe\\n'\n" + forever,
       "Mesa Intel(R) UHD Graphics 620", "unset", "with the GL renderer"},
      {"closes its output and keeps running", "exec >&-\n" + forever, "unset", "unset", "could not be asked"},
      {"says half a line and keeps running", "printf 'llvmpipe'\n" + forever, "unset", "unset", "could not be asked"},
      {"ends without a word", "exit 0\n", "unset", "unset", "could not be asked"},
      {"made no context", "echo\n", "", "unset", "no GL context could be made"},
      {"made no context and keeps running", "echo\n" + forever, "", "unset", "no GL context could be made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "go");
    probe_runs(c.body);
    const Started r = run({});
    EXPECT_EQ(value(r, "MAVO_GL_RENDERER"), c.renderer);
    EXPECT_EQ(value(r, "WEBKIT_SKIA_ENABLE_CPU_RENDERING"), c.painting);
    EXPECT_NE(r.said.find(c.said), std::string::npos) << r.said;
    EXPECT_TRUE(test::eventually([&] { return !probe_runs_still(); })) << "the probe runs on";
    std::ofstream(dir / "go") << "";
  }
}

// What the probe prints is a driver's text: only printable text of a sane
// length reaches the environment and the line said.
TEST_F(PagePainting, OnlyPrintableTextOfTheProbesLineIsKept) {
  probe_runs("printf 'Mesa \\033[31mIntel\\007  UHD\\r\\tGraphics '\n"
             "head -c 400 /dev/urandom | tr -d '\\n'\nprintf '\\n'\n");
  const Started r = run({});
  const std::string renderer = value(r, "MAVO_GL_RENDERER");
  EXPECT_EQ(renderer.rfind("Mesa [31mIntel UHDGraphics", 0), 0u) << renderer;
  EXPECT_TRUE(printable(renderer)) << renderer;
  EXPECT_LE(renderer.size(), 200u);
  std::istringstream said(r.said);
  for (std::string line; std::getline(said, line);) {
    EXPECT_TRUE(printable(line)) << line;
    EXPECT_LE(line.size(), 300u);
  }

  // A renderer named in the environment is said the same way, and still chosen by.
  const Started named = run({{"MAVO_GL_RENDERER", "llvmpipe \x1b]0;title\x07 (LLVM)"}});
  EXPECT_NE(named.said.find("on the CPU: the GL renderer is llvmpipe ]0;title (LLVM)\n"), std::string::npos) << named.said;
}

// A choice already in the environment is kept, and asks nothing; a renderer
// named in it is taken as it is; a probe that cannot run leaves the choice to
// WebKit. Only what the launcher set is named as set for her own run.
TEST_F(PagePainting, KeepsWhatTheEnvironmentSaysAndStartsTheHostWithoutAProbe) {
  probe_says("llvmpipe (LLVM 15.0.6, 256 bits)");
  Started r = run({{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}, {"MAVO_OWN_VARIABLES", "PATH HOME"}});
  EXPECT_EQ(r.env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"], "0");
  EXPECT_EQ(value(r, "MAVO_OWN_VARIABLES"), "unset") << "one inherited is not hers";
  EXPECT_EQ(r.probes, 0);

  r = run({{"MAVO_GL_RENDERER", "bench: drawn as on a graphics card"}});
  EXPECT_EQ(r.env.count("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), 0u);
  EXPECT_EQ(value(r, "MAVO_OWN_VARIABLES"), "unset");
  EXPECT_EQ(r.probes, 0);

  r = run({{"MAVO_GL_RENDERER", "llvmpipe"}});
  EXPECT_EQ(value(r, "WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1");
  EXPECT_EQ(value(r, "MAVO_OWN_VARIABLES"), "WEBKIT_SKIA_ENABLE_CPU_RENDERING");

  probe_says(std::nullopt);
  r = run({});
  EXPECT_EQ(r.env.count("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), 0u);
  EXPECT_EQ(r.env.count("MAVO_GL_RENDERER"), 0u);
  EXPECT_EQ(value(r, "MAVO_OWN_VARIABLES"), "unset");
  EXPECT_NE(r.said.find("could not be asked"), std::string::npos) << r.said;
}

}  // namespace
}  // namespace mavo
