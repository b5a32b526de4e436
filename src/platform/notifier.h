#pragma once
// Desktop notifications through the session's notification service.
#include <memory>
#include <string>

#include "core/result.h"

namespace mavo::platform {

inline constexpr const char* kNoNotificationService =
    "No notification service is running, so the notification could not be shown.";

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Any thread; blocks until the service has taken the notification. Fails with
  // kNoNotificationService when none runs.
  virtual Result<void> notify(const std::string& title, const std::string& body) = 0;
};

std::unique_ptr<Notifier> make_notifier(const std::string& app_name);

}  // namespace mavo::platform
