// Frames of a window that reached the X server, as the server's damage
// reports tell them: reports less than 20 ms apart are one frame (a frame may
// come in several requests: without a compositing manager Mavo's host puts
// each frame into the pixels the server holds and then paints the window;
// a busy machine may hold the process up between them). Frames come at most
// 24 a second while she idles, so none of hers are merged; faster than 50 a
// second they would be. Prints "presented N" after the given seconds.
//   avatar_damage WINDOW-ID SECONDS
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The window may go while it is watched; what was counted until then stands.
static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s WINDOW-ID SECONDS\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  int events, errors;
  if (!XDamageQueryExtension(display, &events, &errors)) {
    fprintf(stderr, "the display has no damage extension\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const Window window = strtoul(argv[1], NULL, 0);
  const double until = now_ms() + atof(argv[2]) * 1e3;
  const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
  XSync(display, False);
  long frames = 0;
  double last = 0;
  for (double left; (left = until - now_ms()) > 0;) {
    if (!XPending(display)) {
      struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, (int)left + 1);
      if (!XPending(display)) continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != events + XDamageNotify) continue;
    XDamageSubtract(display, damage, None, None);
    const double at = now_ms();
    if (at - last > 20) ++frames;
    last = at;
  }
  printf("presented %ld\n", frames);
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return 0;
}
