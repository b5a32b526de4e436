/* What a desktop check needs to see and touch the screen as a user would:
     desktop-probe root RRGGBB            paints the root window (the desktop) one colour
     desktop-probe root none              gives the root window back its default background
     desktop-probe below RRGGBB X Y W H   a window about there that paints what is exposed of it; its id and
                                          where it landed ("ID X Y W H", screen pixels) on the first line, then
                                          "click X Y" (window coordinates) for every button press;
                                          it lives until it is killed
     desktop-probe row Y X0 X1            the screen's colours from (X0, Y) to (X1, Y), one RRGGBB a line
     desktop-probe shape WINDOW           "unshaped", or "shaped N" with the bounding shape's rectangles
     desktop-probe input WINDOW           "input N" with the rectangles of what takes the mouse (1 for all of it)
     desktop-probe shot FILE.png          the whole screen as a PNG
     desktop-probe first-look W H         waits for a window of about that size (a frame a few pixels larger
                                          counts) to map at the top of the window tree, and prints
                                          "colours N": how many colours the screen shows where it is at once */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned long colour(const char* hex) { return strtoul(hex, NULL, 16); }

static int root_colour(Display* dpy, const char* hex) {
  Window root = DefaultRootWindow(dpy);
  if (strcmp(hex, "none") == 0) XSetWindowBackgroundPixmap(dpy, root, None);
  else XSetWindowBackground(dpy, root, colour(hex));
  XClearWindow(dpy, root);
  XSync(dpy, False);
  return 0;
}

static _Noreturn void below(Display* dpy, char** argv) {
  int x = atoi(argv[3]), y = atoi(argv[4]), w = atoi(argv[5]), h = atoi(argv[6]);
  /* No background of its own: as a toolkit's window, it shows its colour only
     by painting what the server says was exposed. */
  XSetWindowAttributes attrs = {0};
  attrs.background_pixmap = None;
  attrs.event_mask = StructureNotifyMask | ExposureMask | ButtonPressMask;
  Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, (unsigned)w, (unsigned)h, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attrs);
  XSizeHints hints = {0};
  hints.flags = USPosition | USSize;
  hints.x = x, hints.y = y, hints.width = w, hints.height = h;
  XSetWMNormalHints(dpy, win, &hints);
  XStoreName(dpy, win, "desktop-probe");
  GC gc = XCreateGC(dpy, win, 0, NULL);
  XSetForeground(dpy, gc, colour(argv[2]));
  XMapWindow(dpy, win);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == MapNotify) {
      int rx = 0, ry = 0;
      Window child;
      XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
      printf("0x%lx %d %d %d %d\n", (unsigned long)win, rx, ry, w, h);
    }
    else if (e.type == Expose) XFillRectangle(dpy, win, gc, e.xexpose.x, e.xexpose.y, (unsigned)e.xexpose.width, (unsigned)e.xexpose.height);
    else if (e.type == ButtonPress) printf("click %d %d\n", e.xbutton.x, e.xbutton.y);
    fflush(stdout);
  }
}

static XImage* grab(Display* dpy, int x, int y, unsigned w, unsigned h) {
  return XGetImage(dpy, DefaultRootWindow(dpy), x, y, w, h, AllPlanes, ZPixmap);
}

static int row(Display* dpy, int y, int x0, int x1) {
  if (x1 < x0) return 2;
  XImage* img = grab(dpy, x0, y, (unsigned)(x1 - x0 + 1), 1);
  if (!img) return 1;
  for (int x = 0; x <= x1 - x0; x++) printf("%06lx\n", XGetPixel(img, x, 0) & 0xffffff);
  XDestroyImage(img);
  return 0;
}

static int shape(Display* dpy, const char* id) {
  Window win = (Window)strtoul(id, NULL, 0);
  int shaped = 0, clip = 0, xb, yb, xc, yc;
  unsigned wb, hb, wc, hc;
  if (!XShapeQueryExtents(dpy, win, &shaped, &xb, &yb, &wb, &hb, &clip, &xc, &yc, &wc, &hc)) return 1;
  if (!shaped) {
    puts("unshaped");
    return 0;
  }
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy, win, ShapeBounding, &count, &ordering);
  printf("shaped %d\n", count);
  if (rects) XFree(rects);
  return 0;
}

static int input(Display* dpy, const char* id) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy, (Window)strtoul(id, NULL, 0), ShapeInput, &count, &ordering);
  printf("input %d\n", count);
  if (rects) XFree(rects);
  return 0;
}

static int shot(Display* dpy, const char* path) {
  Screen* screen = DefaultScreenOfDisplay(dpy);
  int w = WidthOfScreen(screen), h = HeightOfScreen(screen);
  XImage* img = grab(dpy, 0, 0, (unsigned)w, (unsigned)h);
  if (!img) return 1;
  FILE* out = fopen(path, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  if (!out || !info || setjmp(png_jmpbuf(png))) return 1;
  png_init_io(png, out);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_bytep line = malloc((size_t)w * 3);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      unsigned long p = XGetPixel(img, x, y);
      line[x * 3] = (p >> 16) & 0xff, line[x * 3 + 1] = (p >> 8) & 0xff, line[x * 3 + 2] = p & 0xff;
    }
    png_write_row(png, line);
  }
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  free(line);
  fclose(out);
  XDestroyImage(img);
  return 0;
}

static int by_value(const void* a, const void* b) {
  unsigned long x = *(const unsigned long*)a, y = *(const unsigned long*)b;
  return x < y ? -1 : x > y;
}

static int first_look(Display* dpy, int w, int h) {
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type != MapNotify) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, e.xmap.window, &a) || a.width < w || a.width > w + 8 || a.height < h ||
        a.height > h + 8)
      continue;
    /* Read before anything draws into it: what the server itself shows there as it maps. */
    XImage* img = grab(dpy, a.x, a.y, (unsigned)a.width, (unsigned)a.height);
    if (!img) return 1;
    size_t n = (size_t)a.width * (size_t)a.height, k = 0;
    unsigned long* px = malloc(n * sizeof *px);
    for (int y = 0; y < a.height; y++)
      for (int x = 0; x < a.width; x++) px[k++] = XGetPixel(img, x, y) & 0xffffff;
    qsort(px, n, sizeof *px, by_value);
    size_t colours = n ? 1 : 0;
    for (size_t i = 1; i < n; i++) colours += px[i] != px[i - 1];
    printf("colours %zu\n", colours);
    fflush(stdout);
    free(px);
    XDestroyImage(img);
    return 0;
  }
}

int main(int argc, char** argv) {
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy || argc < 3) return 2;
  const char* mode = argv[1];
  if (strcmp(mode, "root") == 0) return root_colour(dpy, argv[2]);
  if (strcmp(mode, "below") == 0 && argc == 7) below(dpy, argv);
  if (strcmp(mode, "row") == 0 && argc == 5) return row(dpy, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  if (strcmp(mode, "shape") == 0) return shape(dpy, argv[2]);
  if (strcmp(mode, "input") == 0) return input(dpy, argv[2]);
  if (strcmp(mode, "shot") == 0) return shot(dpy, argv[2]);
  if (strcmp(mode, "first-look") == 0 && argc == 4) return first_look(dpy, atoi(argv[2]), atoi(argv[3]));
  return 2;
}
