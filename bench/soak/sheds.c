// Loaded into the app's processes by the soak benches (LD_PRELOAD): notes
// each time WebKit sheds its caches under its memory limits. Every shed ends
// in malloc_trim, which nothing else in the web process calls; each call is
// one line in the file MAVO_BENCH_SHEDS names:
//   "<pid> <program> <wall clock ms> <duration us> <thread CPU us>"
// The time is CLOCK_REALTIME, as the page's performance.timeOrigin is, so a
// shed can be placed among the page's frames.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static long long now_us(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

int malloc_trim(size_t pad) {
  static int (*real)(size_t);
  if (!real) real = (int (*)(size_t))dlsym(RTLD_NEXT, "malloc_trim");
  if (!real) return 0;
  const int saved = errno;
  const long long wall = now_us(CLOCK_REALTIME), mono = now_us(CLOCK_MONOTONIC), cpu = now_us(CLOCK_THREAD_CPUTIME_ID);
  const int released = real(pad);
  const char* path = getenv("MAVO_BENCH_SHEDS");
  if (path) {
    char line[200];
    const int n = snprintf(line, sizeof line, "%d %s %lld %lld %lld\n", (int)getpid(), program_invocation_short_name,
                           wall / 1000, now_us(CLOCK_MONOTONIC) - mono, now_us(CLOCK_THREAD_CPUTIME_ID) - cpu);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ssize_t ignored = write(fd, line, (size_t)n);
      (void)ignored;
      close(fd);
    }
  }
  errno = saved;
  return released;
}
