// The program users start holds back the requests to end before it does
// anything else: followed call by call from its exec (a busy machine may stop
// it anywhere, for any time, and a request met before the hold ends it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace mavo {
namespace {

#if defined(__x86_64__)
// The first call the traced program makes after its exec, as the kernel saw it.
struct FirstCall {
  bool followed = false;  // false: this machine lets no process follow its child
  long number = -1;
  long how = -1;
  unsigned long set = 0;
};

FirstCall first_call_after_exec(const char* program) {
  FirstCall first;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) std::_Exit(126);
    ::raise(SIGSTOP);
    char* argv[] = {const_cast<char*>(program), nullptr};
    ::execv(program, argv);
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);  // its own stop
  if (!WIFSTOPPED(status) || ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                                      reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC |
                                                              PTRACE_O_EXITKILL)) != 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return first;
  }
  first.followed = true;
  bool execed = false, in_exec_call = false;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) break;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      execed = in_exec_call = true;  // the exit of the exec call comes next
      continue;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    if (!execed) continue;
    if (in_exec_call) {
      in_exec_call = false;
      continue;
    }
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
    first.number = static_cast<long>(regs.orig_rax);
    first.how = static_cast<long>(regs.rdi);
    errno = 0;
    const long word = ::ptrace(PTRACE_PEEKDATA, child, reinterpret_cast<void*>(regs.rsi), nullptr);
    if (errno == 0) first.set = static_cast<unsigned long>(word);
    break;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return first;
}

TEST(Launcher, HoldsTheRequestsToEndBeforeAnyOtherCall) {
  const char* launcher = std::getenv("MAVO_BINARY");
  ASSERT_NE(launcher, nullptr);
  const FirstCall first = first_call_after_exec(launcher);
  if (!first.followed) GTEST_SKIP() << "this machine lets no process follow the calls of its child";
  ASSERT_EQ(first.number, SYS_rt_sigprocmask) << "its first call was number " << first.number;
  EXPECT_EQ(first.how, SIG_BLOCK);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) EXPECT_TRUE(first.set & (1UL << (sig - 1))) << "signal " << sig;
}
#else
TEST(Launcher, HoldsTheRequestsToEndBeforeAnyOtherCall) { GTEST_SKIP() << "followed on x86-64 only"; }
#endif

}  // namespace
}  // namespace mavo
