/*
 * Decodes a whole PNG in one go through a GdkPixbufLoader and returns a pixbuf that outlives the
 * loader.
 */
#include "platform/linux/png_pixbuf.h"

namespace mavo::platform::gtk {

GObjectPtr<GdkPixbuf> pixbuf_from_png(const std::string& png, std::string* why) {
  if (png.empty()) return nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  GError* err = nullptr;
  // Closing can report an error of its own; it is skipped after a failed write, so err is filled
  // at most once.
  if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), &err) ||
      !gdk_pixbuf_loader_close(loader.get(), &err)) {
    GErrorPtr owned(err);
    if (why) *why = err ? err->message : "unknown error";
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  // The added reference is the caller's; the loader drops its own on return.
  return GObjectPtr<GdkPixbuf>(pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

}  // namespace mavo::platform::gtk
