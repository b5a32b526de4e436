// Machine facts from /proc, /sys/class/drm and /etc/os-release.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/linux/gl_renderer.h"
#include "platform/system_probe.h"

namespace mavo::platform {
namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives the same empty string as an empty one, and callers rely on
// that instead of handling errors. The stream is read to its end because files under /proc report
// a size of 0.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Strips both ends, since sysfs values end in a newline. The character goes through unsigned char
// because std::isspace is undefined for negative values.
std::string trim(std::string s) {
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && space(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && space(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// "Key:   123 kB" lines of /proc files, in bytes; 0 when missing.
std::uint64_t kib_field(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Comparing the colon as well keeps a key from matching a longer one that starts with it. A
    // line shorter than the key simply compares unequal.
    if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
    try {
      // stoull skips the padding and stops at the unit: "MemTotal:   16 kB" gives 16 * 1024 =
      // 16384.
      return std::stoull(line.substr(key.size() + 1)) * 1024;
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

// A shell-style value of os-release: quotes removed, backslash escapes undone.
std::string os_release_value(std::string v) {
  v = trim(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char quote = v.front();
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      // Only double quotes give the backslash a meaning; in single quotes it is kept. "a\"b" in
      // double quotes becomes a"b. The bound on i keeps a backslash right before the closing quote
      // from skipping onto that quote.
      if (quote == '"' && v[i] == '\\' && i + 2 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return v;
}

// Base 16 accepts the 0x prefix, so "0x8086\n" gives 0x8086. A missing file arrives as empty text,
// makes stoul throw and ends as 0, which gpus() takes as an unknown vendor.
unsigned hex_id(const std::string& text) {
  try {
    return static_cast<unsigned>(std::stoul(trim(text), nullptr, 16));
  } catch (const std::exception&) {
    return 0;
  }
}

// Vendor and device names from the PCI id list when it is installed.
std::string pci_name(const fs::path& root, unsigned vendor, unsigned device) {
  // The paths are relative on purpose: joining an absolute path to root would discard root.
  for (const char* list : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}) {
    std::ifstream in(root / list);
    if (!in) continue;
    std::string line, vendor_name;
    char want_vendor[8], want_device[8];
    std::snprintf(want_vendor, sizeof want_vendor, "%04x", vendor);
    std::snprintf(want_device, sizeof want_device, "%04x", device);
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // Vendors start in the first column, their devices follow after one tab and subsystems after
      // two. A device line therefore counts only once its vendor has been found, and lines with
      // two tabs are passed over.
      if (line[0] != '\t') {
        if (!vendor_name.empty()) break;  // past our vendor's devices
        if (line.compare(0, 4, want_vendor) == 0) vendor_name = trim(line.substr(4));
      } else if (!vendor_name.empty() && line.size() > 1 && line[1] != '\t' && line.compare(1, 4, want_device) == 0) {
        return vendor_name + " " + trim(line.substr(5));
      }
    }
    // A known vendor with an unlisted device still yields the vendor's name; the second list is
    // tried only when the first lacks the vendor.
    if (!vendor_name.empty()) return vendor_name;
  }
  return "";
}

// The files and links are looked up below m_root, so a directory tree can stand in for the
// machine. cpu_count() and gl_renderer() ask the running system whatever the root is.
class LinuxSystemProbe final : public SystemProbe {
 public:
  explicit LinuxSystemProbe(std::string root) : m_root(root.empty() ? fs::path("/") : fs::path(root)) {}

  MemoryFacts memory() override {
    // One read serves both fields, so they describe the same moment.
    const std::string info = read_text(m_root / "proc/meminfo");
    return {kib_field(info, "MemTotal"), kib_field(info, "MemAvailable")};
  }

  unsigned cpu_count() override {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 0;
  }

  std::vector<GpuAdapter> gpus() override {
    std::vector<std::pair<int, GpuAdapter>> found;
    std::error_code ec;
    // With the error code given, a missing directory yields an empty range and so no adapters.
    for (const auto& entry : fs::directory_iterator(m_root / "sys/class/drm", ec)) {
      const std::string name = entry.path().filename().string();
      // cardN is an adapter; cardN-HDMI-A-1 and the like are its connectors.
      if (name.size() < 5 || name.compare(0, 4, "card") != 0 ||
          !std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c); }))
        continue;
      const fs::path device = entry.path() / "device";
      std::error_code link_ec;
      const std::string driver = fs::read_symlink(device / "driver", link_ec).filename().string();
      // Software renderers have no hardware behind them.
      if (driver == "vkms" || driver == "vgem") continue;
      GpuAdapter gpu;
      const unsigned vendor = hex_id(read_text(device / "vendor"));
      const unsigned id = hex_id(read_text(device / "device"));
      gpu.name = vendor ? pci_name(m_root, vendor, id) : "";
      // The name falls back from the PCI list to the driver and then to the entry itself, such as
      // card0.
      if (gpu.name.empty()) gpu.name = driver.empty() ? name : driver;
      const std::string vram = trim(read_text(device / "mem_info_vram_total"));
      try {
        gpu.dedicated_vram_bytes = vram.empty() ? 0 : std::stoull(vram);
      } catch (const std::exception&) {
      }
      // The number is kept for sorting, because directory order is unspecified and as text card10
      // would come before card2.
      found.emplace_back(std::stoi(name.substr(4)), std::move(gpu));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GpuAdapter> out;
    // The limit applies after sorting, so the adapters with the lowest numbers are the ones kept.
    for (auto& [index, gpu] : found)
      if (out.size() < 16) out.push_back(std::move(gpu));
    return out;
  }

  std::string os_name() override {
    std::string text = read_text(m_root / "etc/os-release");
    if (text.empty()) text = read_text(m_root / "usr/lib/os-release");
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos || line[0] == '#') continue;
      // Splitting at the first equals sign leaves later ones in the value. A repeated key keeps
      // its last value.
      values[trim(line.substr(0, eq))] = os_release_value(line.substr(eq + 1));
    }
    for (const char* key : {"PRETTY_NAME", "NAME"})
      if (auto it = values.find(key); it != values.end() && !it->second.empty()) return it->second;
    return "";
  }

  std::uint64_t process_memory() override { return kib_field(read_text(m_root / "proc/self/status"), "VmRSS"); }

  std::string gl_renderer() override {
    // Runs once per probe; concurrent callers wait for it, and m_renderer does not change
    // afterwards, so it can be returned without a lock.
    std::call_once(m_renderer_once, [this] {
      // The launcher hands on the renderer it asked for before the host
      // started; the avatar bench names one to run the program as it runs on that one.
      const char* named = std::getenv("MAVO_GL_RENDERER");
      // A variable that is set but empty still counts as named, and nothing is probed then.
      m_renderer = named ? named : gtk::probe_gl_renderer();
    });
    return m_renderer;
  }

 private:
  fs::path m_root;
  std::once_flag m_renderer_once;
  std::string m_renderer;
};

}  // namespace

std::unique_ptr<SystemProbe> make_system_probe(const std::string& root) {
  return std::make_unique<LinuxSystemProbe>(root);
}

}  // namespace mavo::platform
