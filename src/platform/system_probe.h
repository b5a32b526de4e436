#pragma once
// Facts about the machine and this process. Nothing here fails: what cannot
// be read is 0, empty or none.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mavo::platform {

struct MemoryFacts {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

struct GpuAdapter {
  std::string name;
  std::uint64_t dedicated_vram_bytes = 0;
};

class SystemProbe {
 public:
  virtual ~SystemProbe() = default;
  // Any thread, each call reads afresh.
  virtual MemoryFacts memory() = 0;
  // Logical processors online; 0 when unknown.
  virtual unsigned cpu_count() = 0;
  // Hardware graphics adapters in the system's order.
  virtual std::vector<GpuAdapter> gpus() = 0;
  // The operating system's product name; empty when unknown.
  virtual std::string os_name() = 0;
  // Resident memory of this process in bytes.
  virtual std::uint64_t process_memory() = 0;
  // The OpenGL renderer this machine's drivers give a program that draws
  // without a window ("llvmpipe (LLVM 15.0.6, 256 bits)"): what the web views'
  // WebGL gets, whose own name a page is shown masked. Empty when no driver
  // answers. Any thread; the first call asks the driver and may take tens of
  // milliseconds, later calls return what it said.
  virtual std::string gl_renderer() = 0;
};

// root: where /proc, /sys and /etc are found ("" for the real ones; tests
// point it at a folder of their own).
std::unique_ptr<SystemProbe> make_system_probe(const std::string& root = "");

}  // namespace mavo::platform
