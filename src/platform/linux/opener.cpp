// Opening addresses through GIO: it finds the default handler for the scheme
// and starts it with the address as an argument, with no shell in between,
// and with the environment her children get.
#include <gio/gio.h>

#include <cstdio>

#include "core/log.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/launch_context.h"
#include "platform/opener.h"

namespace mavo::platform {
namespace {

class GioOpener final : public Opener {
 public:
  Result<void> open_uri(const std::string& uri) override {
    GError* err = nullptr;
    auto context = gtk::child_launch_context();
    if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &err)) {
      gtk::GErrorPtr e(err);
      log_error("GioOpener::open_uri", e ? e->message : "unknown error");
      return fail("No application could open the link.", 502);
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<Opener> make_opener() { return std::make_unique<GioOpener>(); }

}  // namespace mavo::platform
