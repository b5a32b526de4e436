// Restarting by exec: our descriptors are close-on-exec, so the single-instance
// lock is free again when the new image starts and takes it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/process.h"

namespace mavo::platform {
namespace {

class ExecProcessControl final : public ProcessControl {
 public:
  Result<void> restart() override {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < cmdline.size();) {
      auto end = cmdline.find('\0', start);
      if (end == std::string::npos) end = cmdline.size();
      args.push_back(cmdline.substr(start, end - start));
      start = end + 1;
    }
    if (args.empty()) return fail("Mavo could not restart itself.");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    log_error("ExecProcessControl::restart", std::strerror(errno));
    return fail("Mavo could not restart itself.");
  }
};

}  // namespace

std::unique_ptr<ProcessControl> make_process_control() { return std::make_unique<ExecProcessControl>(); }

}  // namespace mavo::platform
