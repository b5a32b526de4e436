// The program a user starts. It holds back the requests to end (SIGTERM,
// SIGINT, SIGHUP) and becomes Mavo's host in the same process, which takes
// them up once its handlers are in place. Loading the host's libraries takes a
// while (seconds on a busy machine), and a request met in that while would end
// the program by the signal's default action. A blocked signal stays pending
// across exec. Linked statically, so that nothing is loaded before this runs.
//
// The hold is the first thing the program does, ahead of the C library's own
// start-up: a busy machine can stop a new process anywhere in that start-up
// for a good part of a second, and a request then met the default action too.
// What no program can hold is a request that comes before its first
// instruction has run; only whoever starts it can.
//
// Before it hands over, while it is the only thread, it sets what the
// environment must say for the whole run (how the pages are painted): the
// host's libraries start threads as they load, and changing the environment
// under a thread that reads it is not safe.
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "launcher/painting.h"

// The build decides whether the program has its own entry point, once, and
// links with it only then (see CMakeLists.txt); a build for which it is not
// written fails here rather than making a launcher that crashes.
#if MAVO_OWN_ENTRY
#if !defined(__x86_64__)
#error "the launcher's own entry point is written for x86-64 only"
#endif
// The entry point: rt_sigprocmask(SIG_BLOCK, the three,
// NULL, 8), then the C library's own entry, which reads only the stack as the
// kernel left it and rdx (zero at entry, and zero again here).
extern "C" const unsigned long mavo_entry_held = (1UL << (SIGHUP - 1)) | (1UL << (SIGINT - 1)) | (1UL << (SIGTERM - 1));
__asm__(
    ".globl mavo_entry\n"
    ".type mavo_entry, @function\n"
    "mavo_entry:\n"
    "  mov $14, %eax\n"  // rt_sigprocmask
    "  xor %edi, %edi\n"  // SIG_BLOCK
    "  lea mavo_entry_held(%rip), %rsi\n"
    "  xor %edx, %edx\n"
    "  mov $8, %r10d\n"
    "  syscall\n"
    "  xor %edx, %edx\n"
    "  jmp _start\n");
#endif

namespace {

void say(const char* a, const char* b, const char* c) {
  for (const char* s : {"mavo: cannot start ", a, b, c, "\n"}) {
    ssize_t ignored = ::write(STDERR_FILENO, s, strlen(s));
    (void)ignored;
  }
}

}  // namespace

int main(int, char** argv) {
  // Already held from the entry point where there is one; this is the hold elsewhere.
  sigset_t ends;
  sigemptyset(&ends);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ends, sig);
  sigprocmask(SIG_BLOCK, &ends, nullptr);

  // The host and the renderer's probe live beside this program, at MAVO_HOST
  // and MAVO_GL_PROBE below its folder.
  char path[PATH_MAX], probe[PATH_MAX];
  const char host[] = MAVO_HOST;
  const char gl_probe[] = MAVO_GL_PROBE;
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
    say("Mavo: ", "its own file could not be found", "");
    return 127;
  }
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  const size_t folder = slash ? static_cast<size_t>(slash + 1 - path) : 0;
  if (!slash || folder + sizeof host > sizeof path || folder + sizeof gl_probe > sizeof probe) {
    say("Mavo: ", "its folder's path is too long", "");
    return 127;
  }
  memcpy(probe, path, folder);
  memcpy(probe + folder, gl_probe, sizeof gl_probe);
  memcpy(slash + 1, host, sizeof host);
  mavo::launcher::choose_page_painting(probe);
  ::execv(path, argv);
  say(path, ": ", strerror(errno));
  return 127;
}
