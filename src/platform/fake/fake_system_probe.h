/*
 * Each query returns the present value of a public field, so a test changes the machine by
 * assigning to it.
 */
#pragma once
// Scripted machine facts.
#include "platform/system_probe.h"

namespace mavo::platform::fake {

class FakeSystemProbe final : public SystemProbe {
 public:
  MemoryFacts memory() override { return mem; }
  unsigned cpu_count() override { return cpus; }
  std::vector<GpuAdapter> gpus() override { return adapters; }
  std::string os_name() override { return os; }
  std::uint64_t process_memory() override { return resident; }
  std::string gl_renderer() override { return renderer; }

  // 16 GiB and 8 GiB; the ull suffix makes the shift 64-bit, as 16 << 30 does not fit a 32-bit
  // int.
  MemoryFacts mem{16ull << 30, 8ull << 30};
  unsigned cpus = 8;
  std::vector<GpuAdapter> adapters;
  std::string os = "Debian GNU/Linux 12 (bookworm)";
  std::uint64_t resident = 200ull << 20;
  std::string renderer = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
};

}  // namespace mavo::platform::fake
