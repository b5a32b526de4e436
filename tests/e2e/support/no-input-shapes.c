/* Preloaded into the app by a desktop check: the X server seems to lack the
   SHAPE extension, as some servers do. */
typedef struct _XDisplay Display;
int XShapeQueryExtension(Display *display, int *event_base, int *error_base) {
  (void)display;
  (void)event_base;
  (void)error_base;
  return 0;
}
