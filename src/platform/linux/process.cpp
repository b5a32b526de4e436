// Restarting by exec: our descriptors are close-on-exec, so the single-instance
// lock is free again when the new image starts and takes it.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/linux/command_line.h"
#include "platform/process.h"

namespace mavo::platform {
namespace {

class ExecProcessControl final : public ProcessControl {
 public:
  Result<void> restart() override {
    std::vector<std::string> args = own_command_line();
    if (args.empty()) return fail("Mavo could not restart itself.");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    // A request to end that comes while the new start loads waits for its handlers.
    sigset_t ends;
    sigemptyset(&ends);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ends, sig);
    ::pthread_sigmask(SIG_BLOCK, &ends, nullptr);
    ::execv("/proc/self/exe", argv.data());
    const int error = errno;
    ::pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
    log_error("ExecProcessControl::restart", std::strerror(error));
    return fail("Mavo could not restart itself.");
  }
};

}  // namespace

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < cmdline.size();) {
    auto end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    args.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::unique_ptr<ProcessControl> make_process_control() { return std::make_unique<ExecProcessControl>(); }

}  // namespace mavo::platform
