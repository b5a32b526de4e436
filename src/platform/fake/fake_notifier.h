#pragma once
// In-memory notifications: without a service (the default) every call fails as
// the real one does.
#include <mutex>
#include <utility>
#include <vector>

#include "platform/notifier.h"

namespace mavo::platform::fake {

class FakeNotifier final : public Notifier {
 public:
  Result<void> notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex);
    if (!service_running) return fail(kNoNotificationService, 503);
    shown.emplace_back(title, body);
    return {};
  }

  std::mutex mutex;
  bool service_running = false;
  std::vector<std::pair<std::string, std::string>> shown;
};

}  // namespace mavo::platform::fake
