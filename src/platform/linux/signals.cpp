// A self-pipe: the handler only writes one byte, which any thread may do at
// any moment; the watcher thread reads it and calls back.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "core/log.h"
#include "platform/signals.h"

namespace mavo::platform {
namespace {

int g_pipe[2] = {-1, -1};

void on_signal(int) {
  const int saved = errno;
  const char byte = 1;
  ssize_t ignored = ::write(g_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

void watch_end_requests(std::function<void()> on_request) {
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
    log_error("watch_end_requests", "no pipe for the signal handler");
    return;
  }
  std::thread([read_end = g_pipe[0], on_request = std::move(on_request)] {
    for (;;) {
      char byte = 0;
      ssize_t n = ::read(read_end, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      on_request();
    }
  }).detach();
  struct sigaction action{};
  action.sa_handler = &on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t ends;
  sigemptyset(&ends);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    ::sigaction(sig, &action, nullptr);
    sigaddset(&ends, sig);
  }
  // Held back by whoever started us (our launcher, a restart) until now: one
  // that came meanwhile is pending and arrives here.
  ::pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
}

}  // namespace mavo::platform
