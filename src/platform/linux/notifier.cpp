// Notifications through libnotify, which speaks to the session's notification
// service over D-Bus.
#include <libnotify/notify.h>

#include <cstdio>
#include <mutex>

#include "core/log.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/notifier.h"

namespace mavo::platform {
namespace {

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) : m_app_name(std::move(app_name)) {}
  ~LibnotifyNotifier() override {
    if (m_initialised) notify_uninit();
  }

  Result<void> notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(m_mutex);
    if (!m_initialised) m_initialised = notify_init(m_app_name.c_str());
    // Asking the service who it is tells at once whether one runs: a notification
    // sent to nobody would otherwise vanish without a word.
    gchar *name = nullptr, *vendor = nullptr, *version = nullptr, *spec_version = nullptr;
    if (!m_initialised || !notify_get_server_info(&name, &vendor, &version, &spec_version))
      return fail(kNoNotificationService, 503);
    gtk::GCharPtr owned[] = {gtk::GCharPtr(name), gtk::GCharPtr(vendor), gtk::GCharPtr(version), gtk::GCharPtr(spec_version)};
    gtk::GObjectPtr<NotifyNotification> n(notify_notification_new(title.c_str(), body.c_str(), "app.mavo.companion"));
    GError* err = nullptr;
    if (!notify_notification_show(n.get(), &err)) {
      gtk::GErrorPtr e(err);
      log_error("LibnotifyNotifier::notify", e ? e->message : "unknown error");
      return fail("The notification could not be shown.", 502);
    }
    return {};
  }

 private:
  std::mutex m_mutex;
  std::string m_app_name;
  bool m_initialised = false;
};

}  // namespace

std::unique_ptr<Notifier> make_notifier(const std::string& app_name) {
  return std::make_unique<LibnotifyNotifier>(app_name);
}

}  // namespace mavo::platform
