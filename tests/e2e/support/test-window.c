/* A plain X11 window for the awareness checks: named by its first argument
   through _NET_WM_NAME, owned through _NET_WM_PID, of the class given as its
   second argument (WM_CLASS, when given), its id printed on the first line of
   standard output, then a line "typed <text>" for each key typed in it. It
   lives until it is killed. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* title = argc > 1 ? argv[1] : "window";
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) return 1;
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 40, 320, 200, 0, 0, 0xdddddd);
  XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                  PropModeReplace, (const unsigned char*)title, (int)strlen(title));
  XStoreName(dpy, w, title);
  if (argc > 2) {
    XClassHint hint = {argv[2], argv[2]};
    XSetClassHint(dpy, w, &hint);
  }
  long pid = getpid();
  XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  (const unsigned char*)&pid, 1);
  XSelectInput(dpy, w, StructureNotifyMask | KeyPressMask);
  XMapWindow(dpy, w);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == MapNotify) {
      printf("0x%lx\n", (unsigned long)w);
      fflush(stdout);
    } else if (e.type == KeyPress) {
      char text[16];
      int n = XLookupString(&e.xkey, text, sizeof text - 1, NULL, NULL);
      if (n > 0) {
        text[n] = 0;
        printf("typed %s\n", text);
        fflush(stdout);
      }
    }
  }
}
