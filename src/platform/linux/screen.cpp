// The primary monitor through XRandR, copied from the root window with
// XGetImage on a connection of the grabbing thread's own.
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

#include "core/log.h"
#include "platform/linux/x11.h"
#include "platform/linux/ximage_pixels.h"
#include "platform/screen.h"

namespace mavo::platform {
namespace {

constexpr const char* kNeedsX11 = "Screen capture needs an X11 desktop session.";

// A monitor's place in root window coordinates: one to the right of a 1920 pixel wide monitor has
// x 1920.
struct Area {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

struct ResourcesFree {
  void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
struct CrtcFree {
  void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};
// XDestroyImage frees the pixel data along with the image, so nothing may point into the data once
// this has run.
struct ImageFree {
  void operator()(XImage* i) const { XDestroyImage(i); }
};

// The part of the root window that a CRTC shows, or none when it is switched off (no mode or no
// size), which lets primary_area go on to another.
std::optional<Area> crtc_area(Display* dpy, XRRScreenResources* res, RRCrtc crtc) {
  if (crtc == None) return std::nullopt;
  std::unique_ptr<XRRCrtcInfo, CrtcFree> info(XRRGetCrtcInfo(dpy, res, crtc));
  if (!info || info->mode == None || info->width == 0 || info->height == 0) return std::nullopt;
  return Area{info->x, info->y, info->width, info->height};
}

// The primary output's monitor, else the first lit one; the whole root
// window when the server has no RandR.
Result<Area> primary_area(Display* dpy) {
  Window root = DefaultRootWindow(dpy);
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base)) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, root, &attrs) || attrs.width <= 0) return fail("No display found");
    // The root window is its own origin, so the area starts at 0, 0.
    return Area{0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height)};
  }
  // The "Current" call returns what the server already knows instead of probing the outputs again,
  // which can be slow.
  std::unique_ptr<XRRScreenResources, ResourcesFree> res(XRRGetScreenResourcesCurrent(dpy, root));
  if (!res) return fail("The screen's monitors could not be read.");
  // An output can be marked primary while it is unplugged or off. It then has no lit CRTC, and the
  // search falls through to the loop below.
  if (RROutput primary = XRRGetOutputPrimary(dpy, root); primary != None) {
    if (auto* out = XRRGetOutputInfo(dpy, res.get(), primary)) {
      auto area = crtc_area(dpy, res.get(), out->crtc);
      // Freed before the test, so that both ways out release it.
      XRRFreeOutputInfo(out);
      if (area) return *area;
    }
  }
  for (int i = 0; i < res->ncrtc; ++i)
    if (auto area = crtc_area(dpy, res.get(), res->crtcs[i])) return *area;
  return fail("No display found");
}

class X11ScreenGrabber final : public ScreenGrabber {
 public:
  // Opens a connection for this one grab, finds the area, copies it and converts the copy to RGBA.
  // The connection is declared first and so outlives the trap and the image.
  Result<RgbaImage> grab_primary() override {
    auto dpy = x11::open_display(kNeedsX11);
    if (!dpy) return dpy.error();
    Display* d = dpy->get();
    // Xlib's default handler ends the process on an X error, and the copy can raise one, for
    // instance BadMatch when the monitors change after the area was read.
    x11::ErrorTrap trap(d);
    auto area = primary_area(d);
    if (!area) return area.error();
    std::unique_ptr<XImage, ImageFree> image(
        XGetImage(d, DefaultRootWindow(d), area->x, area->y, area->width, area->height, AllPlanes, ZPixmap));
    if (!image || trap.sync() != 0) {
      log_error("capture", "XGetImage failed, error " + std::to_string(trap.sync()));
      return fail("The screen could not be copied.");
    }
    // The layout borrows the image's pixels, so the image has to live until the conversion is
    // done. The byte order and colour masks come from the server, since they differ between
    // displays.
    x11::ImageLayout layout{reinterpret_cast<const std::uint8_t*>(image->data),
                            image->width,
                            image->height,
                            image->bytes_per_line,
                            image->bits_per_pixel,
                            image->depth,
                            image->byte_order == MSBFirst,
                            image->red_mask,
                            image->green_mask,
                            image->blue_mask};
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(image->width);
    out.height = static_cast<std::uint32_t>(image->height);
    out.pixels = x11::rgba_from_image(layout);
    // The area is never empty here, so no pixels means that the layout could not be converted.
    if (out.pixels.empty()) return fail("Unexpected capture format");
    return out;
  }
};

}  // namespace

std::unique_ptr<ScreenGrabber> make_screen_grabber() { return std::make_unique<X11ScreenGrabber>(); }

}  // namespace mavo::platform
