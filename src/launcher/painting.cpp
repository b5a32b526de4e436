#include "launcher/painting.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <strings.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "platform/child_environment.h"

namespace mavo::launcher {
namespace {

constexpr char kPaintingVar[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr char kRendererVar[] = "MAVO_GL_RENDERER";
// A driver that takes longer than this to make its first context is not
// waited for: the pages are then painted as WebKit chooses.
constexpr int kProbeLimitMs = 10000;
// How long an ended probe is waited for; one stuck in the kernel (a GPU
// driver's call) is left behind rather than holding the start.
constexpr int kReapLimitMs = 2000;
// No renderer's name comes near this; what is longer is cut.
constexpr std::size_t kNameMax = 200;

void say(std::initializer_list<const char*> parts) {
  for (const char* s : parts) {
    ssize_t ignored = ::write(STDERR_FILENO, s, strlen(s));
    (void)ignored;
  }
}

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Ends the probe and collects it, waiting no longer than kReapLimitMs.
void end_probe(pid_t child) {
  ::kill(child, SIGKILL);
  const long long until = now_ms() + kReapLimitMs;
  for (;;) {
    const pid_t r = ::waitpid(child, nullptr, WNOHANG);
    if (r == child || (r < 0 && errno != EINTR) || now_ms() >= until) return;
    timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// The first line probe prints, as it arrives, into line (without its end).
// False when it could not be run, or ended or ran out of time before a whole
// line. The probe is ended either way: a driver may keep it running once it
// has answered, or keep it from ending after it closed its output.
bool ask(const char* probe, char* line, std::size_t size) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  if (child == 0) {
    // The probe can be ended as any program; the requests to end stay held here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(out[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    char* argv[] = {const_cast<char*>(probe), nullptr};
    ::execv(probe, argv);
    ::_exit(127);
  }
  ::close(out[1]);
  std::size_t used = 0;
  bool whole = false;
  const long long deadline = now_ms() + kProbeLimitMs;
  while (!whole) {
    const long long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !whole; ++i) {
      if (buffer[i] == '\n') whole = true;
      else if (used + 1 < size) line[used++] = buffer[i];
    }
  }
  ::close(out[0]);
  end_probe(child);
  line[used] = '\0';
  return whole;
}

}  // namespace

void printable_name(const char* text, char* out, std::size_t size) {
  std::size_t used = 0;
  const std::size_t limit = size ? (size - 1 < kNameMax ? size - 1 : kNameMax) : 0;
  for (const char* at = text; *at && used < limit; ++at) {
    const unsigned char c = static_cast<unsigned char>(*at);
    if (c >= 0x20 && c < 0x7f && (c != ' ' || (used > 0 && out[used - 1] != ' '))) out[used++] = static_cast<char>(c);
  }
  while (used > 0 && out[used - 1] == ' ') --used;
  if (size) out[used] = '\0';
}

bool renderer_is_software(const char* name) {
  for (const char* rasterizer : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    for (const char* at = name; *at; ++at)
      if (strncasecmp(at, rasterizer, strlen(rasterizer)) == 0) return true;
  return false;
}

void choose_page_painting(const char* probe) {
  // What this names was set here, for her own run; the programs she starts
  // get none of it (one inherited from elsewhere is not ours to keep).
  ::unsetenv(platform::kOwnVariables);
  char shown[kNameMax + 1];
  if (const char* chosen = std::getenv(kPaintingVar)) {
    printable_name(chosen, shown, sizeof shown);
    say({"mavo: painting: as the environment says (", kPaintingVar, "=", shown, ")\n"});
    return;
  }
  char name[kNameMax + 1];
  bool asked = false;
  if (const char* named = std::getenv(kRendererVar)) {
    printable_name(named, name, sizeof name);
  } else {
    char line[512];
    if (!ask(probe, line, sizeof line)) {
      say({"mavo: painting: as WebKit chooses: the GL renderer could not be asked (", probe, ")\n"});
      return;
    }
    printable_name(line, name, sizeof name);
    ::setenv(kRendererVar, name, 1);
    asked = true;
  }
  const bool cpu = *name && renderer_is_software(name);
  if (cpu) ::setenv(kPaintingVar, "1", 1);
  if (asked || cpu) {
    char own[sizeof kRendererVar + sizeof kPaintingVar];
    snprintf(own, sizeof own, "%s%s%s", asked ? kRendererVar : "", asked && cpu ? " " : "", cpu ? kPaintingVar : "");
    ::setenv(platform::kOwnVariables, own, 1);
  }
  // No context made says nothing of the device that will draw: a driver may
  // lack what the probe asks for and still draw on a GPU.
  if (!*name) say({"mavo: painting: as WebKit chooses: no GL context could be made\n"});
  else if (cpu) say({"mavo: painting: on the CPU: the GL renderer is ", name, "\n"});
  else say({"mavo: painting: with the GL renderer ", name, "\n"});
}

}  // namespace mavo::launcher
