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

namespace mavo::launcher {
namespace {

constexpr char kPaintingVar[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr char kRendererVar[] = "MAVO_GL_RENDERER";
// A driver that takes longer than this to make its first context is not
// waited for: the pages are then painted as WebKit chooses.
constexpr int kProbeLimitMs = 10000;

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

// The first line probe prints, into name. False when it could not be run,
// did not end within its limit, or ended otherwise than with status 0.
bool ask(const char* probe, char* name, std::size_t size) {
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
  const long long deadline = now_ms() + kProbeLimitMs;
  bool ended = false;
  for (;;) {
    const long long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    for (ssize_t i = 0; i < n && used + 1 < size; ++i) name[used++] = buffer[i];
  }
  ::close(out[0]);
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  name[used] = '\0';
  if (char* line_end = strchr(name, '\n')) *line_end = '\0';
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool renderer_is_software(const char* name) {
  for (const char* rasterizer : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    for (const char* at = name; *at; ++at)
      if (strncasecmp(at, rasterizer, strlen(rasterizer)) == 0) return true;
  return false;
}

void choose_page_painting(const char* probe) {
  if (const char* chosen = std::getenv(kPaintingVar)) {
    say({"mavo: painting: as the environment says (", kPaintingVar, "=", chosen, ")\n"});
    return;
  }
  char name[512];
  if (const char* named = std::getenv(kRendererVar)) {
    snprintf(name, sizeof name, "%s", named);
  } else if (!ask(probe, name, sizeof name)) {
    say({"mavo: painting: as WebKit chooses: the GL renderer could not be asked (", probe, ")\n"});
    return;
  } else {
    ::setenv(kRendererVar, name, 1);
  }
  // Without a GL context nothing draws on a GPU either.
  if (!*name || renderer_is_software(name)) {
    ::setenv(kPaintingVar, "1", 1);
    say({"mavo: painting: on the CPU: ", *name ? "the GL renderer is " : "no GL renderer answered", name, "\n"});
  } else {
    say({"mavo: painting: with the GL renderer ", name, "\n"});
  }
}

}  // namespace mavo::launcher
